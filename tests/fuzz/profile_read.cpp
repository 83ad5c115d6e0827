// Fuzz target: the profile readers on any file. profile_read, profile_read_font_icon and
// profile_read_items must give exactly what the profile's lines hold: the last of each setting
// cut to what the kit keeps, the desktop items in file order, then the waste-bin items while
// the table has room, titles cut to 4 and commands to 127 characters.
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/profile_model.h"
#include "kit/kit.h"
#include <string.h>

// Writes the input as a profile, has the kit read it three ways, and compares each result with
// what the model derives from the same file's text view. Settings are compared one by one; item
// tables are rendered as text on both sides, so that a single string comparison covers order,
// kinds, titles and commands. The kit's state is reset between the two settings readers, so the
// second is judged on its own.
static void check_setting(const std::vector<model_line> &lines, char letter, const char *actual,
                          int read) {
    std::string expected = read ? model_setting(lines, letter) : "";
    FUZZ_CHECK(expected == actual,
               std::string("setting -") + letter + "\n" + expected_actual(expected, actual));
}

// The item table profile_read_items should fill, as "D:title|command" lines.
static std::string expected_items(const std::vector<model_line> &lines) {
    std::string out;
    int count = 0;
    // One pass per kind puts all desktop items ahead of the waste-bin ones, so when the table
    // fills up it is the latter that are dropped first.
    for (int kind : {MODEL_DESKTOP, MODEL_WASTE})
        for (size_t i = 0; i < lines.size(); i++)
            if (lines[i].kind == kind && count < ITEM_TABLE_MAX) {
                // The index i + 1 is in range because model_lines follows each item line with a
                // command line, adding an empty one at the end of the text if needed.
                out += std::string(kind == MODEL_DESKTOP ? "D:" : "W:") +
                    model_field(lines[i].text, 2, ITEM_TITLE_MAX) + "|" +
                    model_field(lines[i + 1].text, 0, ITEM_COMMAND_MAX) + "\n";
                count++;
            }
    return out;
}

static std::string table_items(const struct profile_item *table, int count) {
    std::string out;
    for (int i = 0; i < count; i++) {
        const struct profile_item &it = table[i];
        // Must come before the appends below, which read both arrays up to their NUL.
        FUZZ_CHECK(memchr(it.title, 0, sizeof it.title) && memchr(it.command, 0, sizeof it.command),
                   "entry " + std::to_string(i) + " is not terminated");
        out += std::string(it.kind == ITEM_DESKTOP     ? "D:"
                               : it.kind == ITEM_WASTE ? "W:"
                                                       : "?:") +
            it.title + "|" + it.command + "\n";
    }
    return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::string dir = fuzz_folder("profile_read");
    fuzz_machine(dir);
    fuzz_write(dir + "/USER.INI", data, size);
    std::vector<model_line> lines = model_lines(dos_text("USER.INI"));

    strcpy(profile_name, "USER.INI");
    FUZZ_CHECK(profile_read() == 1, "profile_read failed");
    check_setting(lines, 'B', wallpaper_file, 1);
    check_setting(lines, 'D', drive_kinds, 1);
    check_setting(lines, 'F', font_file, 1);
    check_setting(lines, 'I', icon_file, 1);

    // Clears what profile_read stored; otherwise the old wallpaper and drive values would fail the
    // checks for empty ones below.
    kit_reset();
    FUZZ_CHECK(profile_read_font_icon("a:user.ini") == 1, "profile_read_font_icon failed");
    check_setting(lines, 'B', wallpaper_file, 0);
    check_setting(lines, 'D', drive_kinds, 0);
    check_setting(lines, 'F', font_file, 1);
    check_setting(lines, 'I', icon_file, 1);

    strcpy(profile_name, "USER.INI");
    struct profile_item table[ITEM_TABLE_MAX];
    // A non-zero fill makes entries that the reader never touches show up in the last loop.
    memset(table, 0x55, sizeof table);
    int count = profile_read_items(table);
    // Checked first because table_items indexes the table up to count.
    FUZZ_CHECK(count >= 0 && count <= ITEM_TABLE_MAX, "count " + std::to_string(count));
    std::string expected = expected_items(lines), actual = table_items(table, count);
    FUZZ_CHECK(expected == actual, "item table\n" + expected_actual(expected, actual));
    for (int i = count; i < ITEM_TABLE_MAX; i++)
        FUZZ_CHECK(table[i].kind == ITEM_FREE && !table[i].title[0] && !table[i].command[0],
                   "entry " + std::to_string(i) + " past the count is not zeroed");
    return 0;
}
