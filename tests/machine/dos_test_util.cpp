// Set-up of the DOS layer's tests: a fresh machine on a temp folder, host-side file reads, a
// file read through DOS.
#include "tests/machine/dos_test_util.h"

std::string dos_fresh_drive() {
    std::string dir = temp_dir();
    machine_test_reset(dir.c_str());
    return dir;
}

std::string host_bytes(const std::string &path) {
    return file_exists(path) ? read_file(path) : "<missing>";
}

std::string dos_read(const std::string &path) {
    dos_file *f = dos_fopen(path.c_str(), "rb");
    if (!f) return "<error " + std::to_string(dos_errno) + ">";
    char buf[64];
    size_t n = dos_fread(buf, 1, sizeof buf, f);
    dos_fclose(f);
    return std::string(buf, n);
}
