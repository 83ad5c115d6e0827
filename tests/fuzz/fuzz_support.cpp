// The fuzz targets' shared machine, files and checks.
//
//   the temporary folder   fuzz_temp, fuzz_folder
//   the machine            fuzz_machine, fuzz_quiet_stdout
//   files                  host reads and writes, the DOS text view, lines, crlf
//   checks                 fuzz_fail, shown, expected_actual
#include "tests/fuzz/fuzz_support.h"
#include "kit/frame.h"
#include "machine/dos_host.h"
#include "machine/machine.h"
#include "machine/platform.h"
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>
#include <stdlib.h>
#include <string.h>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

// --- the temporary folder ---

static std::string temp_root;

static void temp_remove(void) {
    // The error_code overload keeps a failed removal from throwing during exit, and the empty test
    // keeps remove_all off an unset path.
    std::error_code ec;
    if (!temp_root.empty()) fs::remove_all(temp_root, ec);
}

const std::string &fuzz_temp(void) {
    if (temp_root.empty()) {
        const char *base = getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/pc98fuzz.XXXXXX";
        // mkdtemp overwrites the six X's in place, so it needs the string's own writable buffer;
        // tmpl then holds the real path.
        if (!mkdtemp(tmpl.data())) {
            perror("pc98 fuzz: mkdtemp");
            abort();
        }
        temp_root = tmpl;
        // Exit handlers do not run on abort, so a failed property leaves its files behind. Setting
        // PC98_KEEP_TEMP to any value, even an empty one, keeps them after a normal exit too.
        if (!getenv("PC98_KEEP_TEMP")) atexit(temp_remove);
    }
    return temp_root;
}

// Wipes whatever an earlier call with the same name left, so callers that build a folder once must
// keep the returned path.
std::string fuzz_folder(const char *name) {
    std::string dir = fuzz_temp() + "/" + name;
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    return dir;
}

// --- the machine ---

void fuzz_machine(const std::string &folder) {
    static std::string attached;
    if (attached != folder) {
        machine_test_reset(folder.c_str());
        attached = folder;
    } else {
        // Same folder as the last input: skip the full reset and undo only the DOS layer's state,
        // the current directories and the current drive, so a chdir in one input cannot steer the
        // next.
        dos_layer_reset();
        for (int d = 0; d < DRIVE_COUNT; d++) machine->drives[d].cwd[0] = 0;
        machine->current_drive = 0;
    }
    kit_reset();
}

void fuzz_quiet_stdout(void) {
    int null = open("/dev/null", O_WRONLY);
    // With stdout closed, open may itself return 1; closing that would undo the redirection.
    if (null >= 0 && null != 1) {
        dup2(null, 1);
        close(null);
    }
}

// --- files ---

void fuzz_write(const std::string &path, const void *bytes, size_t n) {
    FILE *f = fopen(path.c_str(), "wb");
    // fclose is checked as well because buffered bytes may fail to reach the file only then.
    if (!f || fwrite(bytes, 1, n, f) != n || fclose(f) != 0) {
        perror(path.c_str());
        abort();
    }
}

void fuzz_write(const std::string &path, const std::string &bytes) {
    fuzz_write(path, bytes.data(), bytes.size());
}

std::string fuzz_read(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

int fuzz_exists(const std::string &path) {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as existing.
    return fs::exists(fs::symlink_status(path, ec));
}

std::string dos_text(const char *dos_path) {
    dos_file *f = dos_fopen(dos_path, "r");
    if (!f) return "<missing>";
    std::string text;
    char buf[512];
    size_t n;
    while ((n = dos_fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    dos_fclose(f);
    return text;
}

// A final newline adds no empty line, but blank lines inside are kept: "a\n\nb\n" gives "a", "",
// "b".
std::vector<std::string> text_lines(const std::string &text) {
    std::vector<std::string> lines;
    for (size_t pos = 0; pos < text.size();) {
        size_t nl = text.find('\n', pos);
        size_t end = nl == std::string::npos ? text.size() : nl;
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return lines;
}

std::string crlf(const std::string &text) {
    std::string out;
    for (char c : text) {
        // A CR already there is not recognised: "\r\n" becomes "\r\r\n".
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// --- checks ---

std::string shown(const std::string &bytes) {
    std::string out;
    char hex[8];
    // Unsigned, so that byte 0xA5 prints as \xA5 and not sign-extended. The backslash is escaped
    // too, as \x5C, which keeps it distinct from the escapes.
    for (unsigned char c : bytes) {
        if (c == '\n') {
            out += "\\n\n";
        } else if (c < 0x20 || c > 0x7E || c == '\\') {
            snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += (char)c;
        }
    }
    return out;
}

std::string expected_actual(const std::string &expected, const std::string &actual) {
    return "expected:\n" + shown(expected) + "\nactual:\n" + shown(actual);
}

void fuzz_fail(const char *what, const std::string &details) {
    fprintf(stderr, "\nproperty failed: %s\n%s\n", what, details.c_str());
    fflush(stderr);
    abort();
}
