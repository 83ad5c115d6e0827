// Fuzz target: a disk image of any bytes as drive B, through the container parser, the FAT
// layer and the DOS calls. The properties: no read or write of the image file reaches past
// the file's end (every pread and pwrite on it is checked), every listing and read ends, and
// a file the DOS layer made and closed without error reads back as it was written.
//
// Input: byte 0 picks the name's extension (bits 0-1: .img, .fdi, .hdi, .d88) and the
// partition (bits 2-3); the rest is the image file.
#include "tests/fuzz/fuzz_support.h"
#include "machine/dos_host.h"
#include "machine/dos_image.h"
#include "machine/host_calls.h"
#include "machine/machine.h"
#include "machine/platform.h"
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static const char *const extensions[] = {".img", ".fdi", ".hdi", ".d88"};
static ino_t image_ino;
static dev_t image_dev;

// The image file's size when fd is the image, else -1.
static off_t image_size(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_ino != image_ino || st.st_dev != image_dev) return -1;
    return st.st_size;
}

static ssize_t checked_pread(int fd, void *buf, size_t n, off_t off) {
    off_t size = image_size(fd);
    FUZZ_CHECK(size < 0 || (off >= 0 && (uint64_t)off + n <= (uint64_t)size),
               "pread of " + std::to_string(n) + " at " + std::to_string(off) + " of " +
                   std::to_string(size));
    return pread(fd, buf, n, off);
}

static ssize_t checked_pwrite(int fd, const void *buf, size_t n, off_t off) {
    off_t size = image_size(fd);
    FUZZ_CHECK(size < 0 || (off >= 0 && (uint64_t)off + n <= (uint64_t)size),
               "pwrite of " + std::to_string(n) + " at " + std::to_string(off) + " of " +
                   std::to_string(size));
    return pwrite(fd, buf, n, off);
}

// Lists dir and reads its files, down to depth 3; counts the entries seen.
static void walk(const std::string &dir, int depth, int *seen) {
    struct dos_find f;
    std::string pattern = dir + "\\*.*";
    int attrib = DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_DIRECTORY;
    for (int r = dos_findfirst(pattern.c_str(), attrib, &f); r == 0 && *seen < 2000;
         r = dos_findnext(&f)) {
        (*seen)++;
        std::string path = dir + "\\" + f.name;
        if (f.attrib & DOS_ATTR_DIRECTORY) {
            if (depth < 3 && strcmp(f.name, ".") && strcmp(f.name, ".."))
                walk(path, depth + 1, seen);
            continue;
        }
        dos_file *in = dos_fopen(path.c_str(), "rb");
        char buf[512];
        while (in && dos_fread(buf, 1, sizeof buf, in) > 0) {}
        if (in) dos_fclose(in);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::string dir = fuzz_folder("disk_image");
    fuzz_machine(dir);
    if (size < 1) return 0;
    std::string path = dir + "/disk" + extensions[data[0] & 3];
    for (const char *e : extensions) {
        unlink((dir + "/disk" + e).c_str());
        unlink((dir + "/disk" + e + ".journal").c_str());
    }
    fuzz_write(path, data + 1, size - 1);
    struct stat st;
    if (stat(path.c_str(), &st) != 0) fuzz_fail("set-up", "stat " + path);
    image_ino = st.st_ino;
    image_dev = st.st_dev;
    host.pread = checked_pread;
    host.pwrite = checked_pwrite;
    machine_map_image(1, path.c_str(), (data[0] >> 2) & 3, 0);

    int seen = 0;
    walk("B:", 0, &seen);
    struct dos_diskfree df;
    dos_getdiskfree(2, &df);
    static const char made[] = "made by the fuzz target, and read back whole\n";
    dos_file *f = dos_fopen("B:\\NEW.TXT", "wb");
    if (f) {
        size_t put = dos_fwrite(made, 1, sizeof made, f);
        if (dos_fclose(f) == 0 && put == sizeof made) {
            std::string back;
            dos_file *in = dos_fopen("B:\\NEW.TXT", "rb");
            FUZZ_CHECK(in != nullptr, "NEW.TXT was written but cannot be opened");
            char buf[256];
            size_t n;
            while ((n = dos_fread(buf, 1, sizeof buf, in)) > 0) back.append(buf, n);
            dos_fclose(in);
            FUZZ_CHECK(back == std::string(made, sizeof made),
                       expected_actual(std::string(made, sizeof made), back));
        }
    }
    dos_mkdir("B:\\NEWDIR");
    dos_rename("B:\\NEW.TXT", "B:\\NEWDIR\\MOVED.TXT");
    seen = 0;
    walk("B:", 0, &seen);
    struct dos_find any;
    if (dos_findfirst("B:\\*.*", 0, &any) == 0) {
        std::string victim = std::string("B:\\") + any.name;
        dos_file *w = dos_fopen(victim.c_str(), "r+b");
        if (w) {
            dos_fputs("over", w);
            dos_fclose(w);
        }
        dos_remove(victim.c_str());
    }
    dos_layer_reset();   // puts the real host calls back
    machine_unmap(1);
    return 0;
}
