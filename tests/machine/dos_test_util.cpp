// Set-up of the DOS layer's tests: a fresh machine on a temp folder, host-side file reads.
#include "tests/machine/dos_test_util.h"

std::string dos_fresh_drive() {
    std::string dir = temp_dir();
    machine_test_reset(dir.c_str());
    return dir;
}

std::string host_bytes(const std::string &path) {
    return file_exists(path) ? read_file(path) : "<missing>";
}
