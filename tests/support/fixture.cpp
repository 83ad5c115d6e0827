// Temporary folders, whole-file reads and writes, tree copies and PNG reading for tests.
#include "tests/support/e2e.h"
#include <errno.h>
#include <fcntl.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

// Gives tests scratch folders, whole-file access and decoded pictures. The first temp_dir call
// creates one root for the process, and later calls add numbered folders under it, so callers
// never share one. Failure shows in the returned value: read_file gives "" for a file it cannot
// open, just as for an empty one, and read_png gives no pixels.
static std::string temp_root;

static void remove_temp_root() {
    if (!temp_root.empty()) {
        // The error_code overload reports a failed removal without throwing, which would terminate
        // the process inside an exit handler.
        std::error_code ec;
        fs::remove_all(temp_root, ec);
    }
}

std::string temp_dir() {
    static int counter;
    if (temp_root.empty()) {
        char tmpl[] = "/tmp/pc98test.XXXXXX";
        temp_root = mkdtemp(tmpl);
        // Registered once, as temp_root stays set; the variable keeps the folders whatever its
        // value, even empty.
        if (!getenv("PC98_KEEP_TEMP")) atexit(remove_temp_root);
    }
    std::string dir = temp_root + "/" + std::to_string(++counter);
    fs::create_directories(dir);
    return dir;
}

// Read into a string of the file's size, in one piece where the host allows: the fault
// matrix reads every file of a drive after each of its runs.
std::string read_file(const std::string &path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "";
    struct stat st;
    std::string bytes;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) bytes.resize((size_t)st.st_size);
    size_t got = 0;
    for (;;) {
        // A full buffer must grow before end of file can be seen: 2048 bytes read, growth to 6144,
        // a read returning 0, then the trim back to 2048.
        if (got == bytes.size()) bytes.resize(got + 4096);   // grown or not a regular file
        ssize_t n = read(fd, &bytes[got], bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += (size_t)n;
    }
    close(fd);
    bytes.resize(got);
    return bytes;
}

void write_file(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize)bytes.size());
}

bool file_exists(const std::string &path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

void copy_tree(const std::string &src, const std::string &dst) {
    fs::create_directories(dst);
    fs::copy(src, dst, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

std::vector<uint32_t> read_png(const std::string &path, int *width, int *height) {
    std::vector<uint32_t> pixels;
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return pixels;
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    // Row stride 0 means tightly packed rows, so pixel i starts at byte i * 3.
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return pixels;
    pixels.resize((size_t)image.width * image.height);
    // Bytes 12 34 56 (hex) become 0x123456; pixel (x, y) lands at y * width + x.
    for (size_t i = 0; i < pixels.size(); i++)
        pixels[i] = ((uint32_t)rgb[i * 3] << 16) | ((uint32_t)rgb[i * 3 + 1] << 8) | rgb[i * 3 + 2];
    if (width) *width = (int)image.width;
    if (height) *height = (int)image.height;
    return pixels;
}
