// Fuzz target: the font file load on short, long and damaged files, with or without one
// failing host call. font_load must fill the font table with the file's first 2048 bytes and
// zeros past a short file's end; a name that is no regular file (a folder, a dangling link, a
// missing file, a FIFO) or a failing call leaves the table as it was and says 0.
//
// Input: byte 0 picks the name font_file holds (the file itself, or one of the drive's
// objects that are no font file); byte 1 the host call to fail and which one (none for most
// values); the rest is the file's bytes.
#include "tests/fuzz/fuzz_support.h"
#include "kit/kit.h"
#include "machine/host_calls.h"
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static const char *const names[] = {"FONT.FTT", "A:\\FONT.FTT",      "SUB",     "DANGLING.FTT",
                                    "NONE.FTT", "SUB\\..\\FONT.FTT", "FIFO.FTT"};
enum { NAMES = sizeof names / sizeof names[0] };
static const int fault_kinds[] = {HOST_READ, HOST_OPENAT2, HOST_FSTAT, HOST_LSEEK};
enum { FAULT_KINDS = sizeof fault_kinds / sizeof fault_kinds[0] };

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::string dir;
    if (dir.empty()) {
        dir = fuzz_folder("font_load");
        mkdir((dir + "/SUB").c_str(), 0755);
        if (symlink("NOWHERE.FTT", (dir + "/DANGLING.FTT").c_str()) != 0 ||
            mkfifo((dir + "/FIFO.FTT").c_str(), 0644) != 0)
            fuzz_fail("set-up", "cannot make the link or the FIFO");
    }
    fuzz_machine(dir);
    int pick = size > 0 ? data[0] % NAMES : 0;
    int fault = size > 1 && data[1] < 4 * FAULT_KINDS ? fault_kinds[data[1] % FAULT_KINDS] : -1;
    unsigned fault_at = size > 1 ? data[1] / FAULT_KINDS + 1 : 1;
    std::string bytes = size > 2 ? std::string((const char *)data + 2, size - 2) : "";
    fuzz_write(dir + "/FONT.FTT", bytes);
    strcpy(font_file, names[pick]);
    memset(font_table, 0xA5, FONT_BYTES);

    if (fault >= 0) host_fail_call(fault, fault_at, EIO, 0);
    int ok = font_load();
    host_calls_reset();
    int is_font = strstr(names[pick], "FONT.FTT") != nullptr;
    std::string what = std::string("font_load of ") + names[pick] +
        (fault < 0 ? ""
                   : " with host call " + std::to_string(fault) + " number " +
                 std::to_string(fault_at) + " failing");
    std::string expected = ok ? bytes.substr(0, FONT_BYTES) : std::string(FONT_BYTES, '\xA5');
    expected.resize(FONT_BYTES, '\0');
    std::string table((const char *)font_table, FONT_BYTES);
    FUZZ_CHECK(ok == is_font || (fault >= 0 && !ok), what + " said " + std::to_string(ok));
    FUZZ_CHECK(table == expected, what + "\n" + expected_actual(expected, table));
    return 0;
}
