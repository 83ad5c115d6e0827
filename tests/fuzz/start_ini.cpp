// Fuzz target: START.INI read and written back. group_names_load must take the ten names from
// lines 2-11 (each up to its line end, cut to 10 characters, "Group<n>" for an empty one),
// say 1 exactly when the file held those ten lines, and keep "Desk Top" in entry 10;
// group_names_write must then leave exactly "[Define Groups]" and the ten names, no
// temporary file, and a file that reads back as the same names.
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/profile_model.h"
#include "start/groups.h"
#include <stdio.h>
#include <string.h>

// The names the table should hold after a load of text, and whether all ten were there.
static std::string expected_names(const std::string &text, int *complete) {
    std::vector<std::string> lines;
    for (size_t pos = 0; pos < text.size();) {
        size_t nl = text.find('\n', pos);
        size_t end = nl == std::string::npos ? text.size() : nl;
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    *complete = lines.size() >= GROUP_ROWS;
    std::string out;
    for (int g = 0; g < GROUP_COUNT; g++) {
        std::string name = (size_t)g + 1 < lines.size() ? model_field(lines[g + 1], 0, GROUP_NAME_MAX) : "";
        out += (name.empty() ? "Group" + std::to_string(g) : name) + "\n";
    }
    return out + "Desk Top\n";
}

static std::string table_names(void) {
    std::string out;
    for (int g = 0; g < GROUP_ROWS; g++) {
        FUZZ_CHECK(memchr(group_names[g], 0, GROUP_NAME_BYTES), "name " + std::to_string(g) +
                                                                    " is not terminated");
        out += std::string(group_names[g]) + "\n";
    }
    return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::string dir = fuzz_folder("start_ini");
    fuzz_machine(dir);
    std::string old((const char *)data, size);
    fuzz_write(dir + "/START.INI", old);
    int complete;
    std::string expected = expected_names(dos_text("START.INI"), &complete);

    group_names_default();
    int loaded = group_names_load();
    std::string names = table_names();
    FUZZ_CHECK(names == expected, "names read from\n" + shown(old) + "\n" +
                                      expected_actual(expected, names));
    FUZZ_CHECK(loaded == complete, "group_names_load said " + std::to_string(loaded));

    FUZZ_CHECK(group_names_write() == 1, "group_names_write failed");
    std::string want = crlf("[Define Groups]\n" + expected.substr(0, expected.rfind("Desk Top")));
    std::string got = fuzz_read(dir + "/START.INI");
    FUZZ_CHECK(want == got, "START.INI written\n" + expected_actual(want, got));
    FUZZ_CHECK(!fuzz_exists(dir + "/START.NEW"), "START.NEW left behind");

    group_names_default();
    FUZZ_CHECK(group_names_load() == 1, "the written file does not read back whole");
    std::string again = table_names();
    FUZZ_CHECK(again == expected, "names read back\n" + expected_actual(expected, again));
    return 0;
}
