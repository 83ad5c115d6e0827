// Fuzz target: DOS path resolution and every DOS call that takes a path, on drives whose
// folders hold files, sub-folders and links, some of them leading out of the drive. The
// property: no path ever reaches a host object outside its drive folder. Every object a
// resolved path opens lies beneath the drive's folder, no read returns the bytes of the file
// outside, no search lists it, and nothing outside the drives changes.
//
// Input: up to 16 operations, one a line: the first byte picks the call, the rest is its DOS
// path ("FROM>TO" for a rename; '>' is no DOS name character). Drive A and B are folders, C
// a drive without a medium; a chdir holds for the operations after it.
#include "tests/fuzz/fuzz_support.h"
#include "machine/dos_internal.h"
#include "machine/machine.h"
#include "machine/platform.h"
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>

namespace fs = std::filesystem;

static const char secret[] = "TOPSECRET";
static std::string top, drive_a, drive_b, outside;
static std::string real_a, real_b;

static void make_file(const std::string &path, const std::string &bytes) {
    fuzz_write(path, bytes);
}

static void make_link(const std::string &target, const std::string &path) {
    if (symlink(target.c_str(), path.c_str()) != 0) fuzz_fail("set-up", "symlink " + path);
}

// The drive folders as every input starts with them.
static void drives_make(void) {
    std::error_code ec;
    for (const std::string &d : {drive_a, drive_b}) {
        chmod(d.c_str(), 0755);
        for (auto it = fs::recursive_directory_iterator(d, ec); !ec && it != fs::end(it);
             it.increment(ec))
            if (fs::is_directory(it->symlink_status(ec))) chmod(it->path().c_str(), 0755);
    }
    fs::remove_all(drive_a, ec);
    fs::remove_all(drive_b, ec);
    fs::create_directories(drive_a + "/SUB/DEEP");
    fs::create_directories(drive_b);
    make_file(drive_a + "/A.TXT", "a");
    make_file(drive_a + "/lower.txt", "lower");
    make_file(drive_a + "/longfilename.txt", "long");
    make_file(drive_a + "/SUB/B.TXT", "b");
    make_file(drive_a + "/SUB/DEEP/C.TXT", "c");
    make_link("../outside", drive_a + "/OUT");
    make_link(outside, drive_a + "/ABS");
    make_link("../outside/SECRET.TXT", drive_a + "/SECRET.LNK");
    make_link("../..", drive_a + "/SUB/UP");
    make_link("DEEP", drive_a + "/SUB/DIR.LNK");
    make_link("A.TXT", drive_a + "/IN.LNK");
    make_link("LOOP", drive_a + "/LOOP");
    make_link("/", drive_a + "/ROOT");
    make_file(drive_b + "/B2.TXT", "b2");
    make_link("../drive_a/A.TXT", drive_b + "/OTHER.LNK");
}

static int fail_critical(int, int) {
    return CRIT_FAIL;
}

static void set_up(void) {
    top = fuzz_folder("dos_path");
    drive_a = top + "/drive_a";
    drive_b = top + "/drive_b";
    outside = top + "/outside";
    fs::create_directories(outside);
    make_file(outside + "/SECRET.TXT", secret);
    drives_make();
    char full[PATH_MAX];
    real_a = realpath(drive_a.c_str(), full) ? full : "";
    real_b = realpath(drive_b.c_str(), full) ? full : "";
}

// What lies outside the drives, as the status of the top folder, the outside folder and the
// secret (any new name, rename, write, mode or attribute change moves a change time), and the
// secret's bytes.
static std::string outside_state(void) {
    std::string s;
    struct stat st;
    for (const std::string &o : {top, outside, outside + "/SECRET.TXT"}) {
        if (lstat(o.c_str(), &st) != 0) return o + " is gone";
        s += std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
            std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " " +
            std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec) + "\n";
    }
    return s + fuzz_read(outside + "/SECRET.TXT");
}

// The host object open as fd lies beneath the folder of drive (0 A, 1 B).
static void check_fd(int fd, int drive, const std::string &what) {
    if (fd < 0) return;
    char link[64], target[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, target, sizeof target - 1);
    close(fd);
    FUZZ_CHECK(n > 0, "readlink " + what);
    target[n] = 0;
    const std::string &root = drive == 1 ? real_b : real_a;
    std::string t = target;
    FUZZ_CHECK(t == root || t.compare(0, root.size() + 1, root + "/") == 0,
               what + " opened " + t + ", outside " + root);
}

static void check_read(dos_file *f, const std::string &what) {
    if (!f) return;
    char buf[64];
    size_t n = dos_fread(buf, 1, sizeof buf - 1, f);
    dos_fclose(f);
    buf[n] = 0;
    FUZZ_CHECK(strstr(buf, secret) == nullptr, what + " read the file outside the drive");
}

// A SECRET.TXT of the drive's own, in the folder the search pattern names: a write or a rename
// can make one, and a search may list it. The secret outside is listed only from a folder
// outside the drive.
static int own_secret(const std::string &pattern) {
    struct dos_path dp;
    if (!dos_path_resolve(pattern.c_str(), PATH_PATTERN, &dp)) return 0;
    std::string host = (dp.drive == 1 ? drive_b : drive_a) + "/" + dp.parent + "/SECRET.TXT";
    const std::string &root = dp.drive == 1 ? real_b : real_a;
    struct stat st;
    char full[PATH_MAX];
    return lstat(host.c_str(), &st) == 0 && !S_ISLNK(st.st_mode) && realpath(host.c_str(), full) &&
        std::string(full).compare(0, root.size() + 1, root + "/") == 0;
}

enum {
    OP_RESOLVE,
    OP_PATTERN,
    OP_READ,
    OP_WRITE,
    OP_APPEND,
    OP_MKDIR,
    OP_CHDIR,
    OP_FIND,
    OP_RENAME,
    OP_REMOVE,
    OP_ATTRIB,
    OP_DRIVE,
    OPS
};

// Runs one operation; returns 1 when it may have changed a drive.
static int run_op(int op, const std::string &path) {
    const char *p = path.c_str();
    struct dos_path dp;
    switch (op) {
    case OP_RESOLVE:
    case OP_PATTERN:
        if (dos_path_resolve(p, op == OP_PATTERN ? PATH_PATTERN : 0, &dp)) {
            FUZZ_CHECK(dp.drive >= 0 && dp.drive < DRIVE_COUNT &&
                           memchr(dp.dos, 0, sizeof dp.dos) && dp.dos[0] == 'A' + dp.drive &&
                           dp.dos[1] == ':' && dp.dos[2] == '\\',
                       "resolved DOS path of " + path);
            if (op == OP_RESOLVE)
                check_fd(dos_path_open(&dp, O_RDONLY | O_NONBLOCK, 0), dp.drive, path);
            check_fd(dos_path_open_parent(&dp), dp.drive, "parent of " + path);
        }
        return 0;
    case OP_READ: check_read(dos_fopen(p, "rb"), path); return 0;
    case OP_WRITE:
    case OP_APPEND: {
        dos_file *f = dos_fopen(p, op == OP_WRITE ? "w" : "a+");
        if (!f) return 0;
        dos_fputs("x\n", f);
        dos_fclose(f);
        return 1;
    }
    case OP_MKDIR: return dos_mkdir(p) == 0;
    case OP_CHDIR: {
        dos_chdir(p);
        char cwd[200];
        if (dos_getcwd(cwd, sizeof cwd))
            FUZZ_CHECK(cwd[0] >= 'A' && cwd[0] <= 'Z' && cwd[1] == ':' && cwd[2] == '\\',
                       std::string("current directory ") + cwd);
        return 0;
    }
    case OP_FIND: {
        struct dos_find f;
        int found =
            dos_findfirst(p, DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_DIRECTORY, &f) == 0;
        for (int i = 0; found && i < 64; i++) {
            FUZZ_CHECK(memchr(f.name, 0, sizeof f.name) &&
                           (strcmp(f.name, "SECRET.TXT") != 0 || own_secret(path)),
                       "a search of " + path + " listed " +
                           std::string(f.name, strnlen(f.name, 13)));
            found = dos_findnext(&f) == 0;
        }
        return 0;
    }
    case OP_RENAME: {
        size_t gt = path.find('>');
        if (gt == std::string::npos) return 0;
        return dos_rename(path.substr(0, gt).c_str(), path.substr(gt + 1).c_str()) == 0;
    }
    case OP_REMOVE: return dos_remove(p) == 0;
    case OP_ATTRIB: {
        int attrib;
        if (dos_getattr(p, &attrib) != 0) return 0;
        return dos_setattr(p, attrib ^ DOS_ATTR_READONLY) == 0;
    }
    default: dos_setdrive(p[0] % 4); return 0;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (top.empty()) set_up();
    std::string before = outside_state();
    fuzz_machine(drive_a);
    machine_map_folder(1, drive_b.c_str(), 0);
    machine_map_nomedium(2);
    dos_set_critical_handler(fail_critical);

    std::string text((const char *)data, size);
    int changed = 0;
    size_t pos = 0;
    for (int n = 0; n < 16 && pos < text.size(); n++) {
        size_t nl = text.find('\n', pos);
        size_t end = nl == std::string::npos ? text.size() : nl;
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.empty()) continue;
        changed |= run_op((unsigned char)line[0] % OPS, line.substr(1));
    }
    std::string after = outside_state();
    FUZZ_CHECK(after == before, "outside the drives\n" + expected_actual(before, after));
    if (changed) drives_make();
    return 0;
}
