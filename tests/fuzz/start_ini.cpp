// Fuzz target: START.INI read and written back, with or without one failing host call.
// group_names_load must take the ten names from lines 2-11 (each up to its line end, cut to
// 10 characters, "Group<n>" for an empty one), say 1 exactly when the file held those ten
// lines, and keep "Desk Top" in entry 10; group_names_write must then leave exactly
// "[Define Groups]" and the ten names, no temporary file, and a file that reads back as the
// same names. With a failing call the load says the file is unreadable (and the write then
// refuses) or reads it whole, and a write that says 0 leaves the old bytes.
//
// Input: byte 0 the kind of host call to fail (none for most values; even: in the load, odd:
// in the write), byte 1 which call of that kind, then the file.
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/profile_model.h"
#include "start/groups.h"
#include "machine/host_calls.h"
#include <errno.h>
#include <algorithm>
#include <stdio.h>
#include <string.h>

// The names the table should hold after a load of text, and whether all ten were there.
static std::string expected_names(const std::string &text, int *complete) {
    std::vector<std::string> lines = text_lines(text);
    *complete = lines.size() >= GROUP_ROWS;
    std::string out;
    for (int g = 0; g < GROUP_COUNT; g++) {
        std::string name =
            (size_t)g + 1 < lines.size() ? model_field(lines[g + 1], 0, GROUP_NAME_MAX) : "";
        out += (name.empty() ? "Group" + std::to_string(g) : name) + "\n";
    }
    return out + "Desk Top\n";
}

static std::string table_names(void) {
    std::string out;
    for (int g = 0; g < GROUP_ROWS; g++) {
        FUZZ_CHECK(memchr(group_names[g], 0, GROUP_NAME_BYTES),
                   "name " + std::to_string(g) + " is not terminated");
        out += std::string(group_names[g]) + "\n";
    }
    return out;
}

static const int fault_kinds[] = {HOST_READ,    HOST_WRITE, HOST_RENAMEAT2, HOST_UNLINKAT,
                                  HOST_OPENAT2, HOST_CLOSE, HOST_FSTAT,     HOST_GETDENTS64};
enum { FAULT_KINDS = sizeof fault_kinds / sizeof fault_kinds[0], HEAD = 2 };

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::string dir = fuzz_folder("start_ini");
    fuzz_machine(dir);
    group_names_reset();
    uint8_t head[HEAD] = {};
    size_t used = std::min(size, (size_t)HEAD);
    memcpy(head, data, used);
    int fault = head[0] < 4 * FAULT_KINDS ? fault_kinds[head[0] / 2 % FAULT_KINDS] : -1;
    int in_write = head[0] & 1;
    unsigned fault_at = head[1] % 16 + 1;
    std::string old((const char *)data + used, size - used);
    fuzz_write(dir + "/START.INI", old);
    remove((dir + "/START.NEW").c_str());
    int complete;
    std::string expected = expected_names(dos_text("START.INI"), &complete);
    std::string what = fault < 0 ? ""
                                 : " with host call " + std::to_string(fault) + " number " +
            std::to_string(fault_at) + " failing in the " + (in_write ? "write" : "load");

    group_names_default();
    if (fault >= 0 && !in_write) host_fail_call(fault, fault_at, EIO, 0);
    int loaded = group_names_load();
    host_calls_reset();
    FUZZ_CHECK(loaded != GROUP_FILE_MISSING, "START.INI taken for missing" + what);
    if (loaded == GROUP_FILE_UNREADABLE) {
        FUZZ_CHECK(fault >= 0 && !in_write, "START.INI unreadable" + what);
        FUZZ_CHECK(group_names_write() == 0, "START.INI written over after a failed load");
        std::string now = fuzz_read(dir + "/START.INI");
        FUZZ_CHECK(now == old, "START.INI after a failed load\n" + expected_actual(old, now));
        FUZZ_CHECK(!fuzz_exists(dir + "/START.NEW"), "START.NEW left behind" + what);
        return 0;
    }
    std::string names = table_names();
    FUZZ_CHECK(names == expected,
               "names read from\n" + shown(old) + what + "\n" + expected_actual(expected, names));
    FUZZ_CHECK(loaded == complete, "group_names_load said " + std::to_string(loaded) + what);

    if (fault >= 0 && in_write)
        host_fail_call(fault, fault_at, fault == HOST_WRITE ? ENOSPC : EIO, 0);
    int written = group_names_write();
    host_calls_reset();
    FUZZ_CHECK(!fuzz_exists(dir + "/START.NEW"), "START.NEW left behind" + what);
    if (!written) {
        FUZZ_CHECK(fault >= 0 && in_write, "group_names_write failed" + what);
        std::string now = fuzz_read(dir + "/START.INI");
        FUZZ_CHECK(now == old,
                   "START.INI after a failed write" + what + "\n" + expected_actual(old, now));
        return 0;
    }
    std::string want = crlf("[Define Groups]\n" + expected.substr(0, expected.rfind("Desk Top")));
    std::string got = fuzz_read(dir + "/START.INI");
    FUZZ_CHECK(want == got, "START.INI written" + what + "\n" + expected_actual(want, got));

    group_names_reset();
    group_names_default();
    FUZZ_CHECK(group_names_load() == 1, "the written file does not read back whole");
    std::string again = table_names();
    FUZZ_CHECK(again == expected, "names read back\n" + expected_actual(expected, again));
    return 0;
}
