// Fuzz target: the font file load on short, long and damaged files. font_load must fill the
// font table with the file's first 2048 bytes and zeros past a short file's end; a name that
// is no regular file (a folder, a dangling link, a missing file) leaves the table as it was
// and says 0.
//
// Input: byte 0 picks the name font_file holds (the file itself, or one of the drive's
// objects that are no font file); the rest is the file's bytes.
#include "tests/fuzz/fuzz_support.h"
#include "kit/kit.h"
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static const char *const names[] = {"FONT.FTT", "A:\\FONT.FTT", "SUB", "DANGLING.FTT",
                                    "NONE.FTT", "SUB\\..\\FONT.FTT", "FIFO.FTT"};
enum { NAMES = sizeof names / sizeof names[0] };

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
    int pick = size ? data[0] % NAMES : 0;
    std::string bytes = size ? std::string((const char *)data + 1, size - 1) : "";
    fuzz_write(dir + "/FONT.FTT", bytes);
    strcpy(font_file, names[pick]);
    memset(font_table, 0xA5, FONT_BYTES);

    int ok = font_load();
    int is_font = strstr(names[pick], "FONT.FTT") != nullptr;
    std::string expected = is_font ? bytes.substr(0, FONT_BYTES) : std::string(FONT_BYTES, '\xA5');
    expected.resize(FONT_BYTES, '\0');
    std::string table((const char *)font_table, FONT_BYTES);
    FUZZ_CHECK(ok == is_font, std::string("font_load of ") + names[pick] + " said " +
                                  std::to_string(ok));
    FUZZ_CHECK(table == expected, std::string("font table after ") + names[pick] + "\n" +
                                      expected_actual(expected, table));
    return 0;
}
