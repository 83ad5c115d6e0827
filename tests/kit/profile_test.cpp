// Tests of the profile file: the settings readers, the item-pair reading, the backup names,
// the four rewrites as one table of input file, change and expected file, the backup rules
// on disk, and fault injection into every DOS call of every rewrite.
#include <gtest/gtest.h>
#include <errno.h>
#include <string.h>
#include "kit/kit.h"
#include "machine/dos_host.h"
#include "machine/host_calls.h"
#include "tests/kit/frame_support.h"

using namespace std::string_literals;   // "a\0b"s: text with NUL bytes

// Text as a DOS text file holds it: every LF as CR LF.
static std::string crlf(const std::string &s) {
    // Goes by the string's length, so NUL bytes pass through. The input must have bare LFs; a CR
    // already in it would be doubled.
    std::string out;
    for (char c : s) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// n item pairs "<marker>T<i>\nC<i>\n" from number `first`.
static std::string pairs(const char *marker, int first, int n) {
    // For example, pairs("-M", 5, 1) gives "-MT5\nC5\n": the number appears in title and command,
    // so a pair that was split or mixed up is easy to see.
    std::string s;
    for (int i = first; i < first + n; i++)
        s += std::string(marker) + "T" + std::to_string(i) + "\nC" + std::to_string(i) + "\n";
    return s;
}

// A fresh machine whose drive A holds USER.INI with text (LF written as CR LF).
static std::string profile_fixture(const std::string &text, const char *name = "USER.INI") {
    std::string dir = fresh_machine();
    write_file(dir + "/" + name, crlf(text));
    // The reset clears profile_name along with the other strings, so the name has to be set after
    // it.
    kit_reset();
    strcpy(profile_name, name);
    return dir;
}

// --- settings readers ---

TEST(ProfileRead, Settings) {
    // These feed the length rows. A value of 200 characters is cut to 127. In the long-line row a
    // # and 254 x's put "-BNOT" 255 characters into its line, where it must count as the rest of a
    // comment and not as a setting.
    std::string x300(300, 'x'), x200(200, 'y'), y127 = x200.substr(0, 127);
    struct {
        const char *name;
        std::string text;
        const char *wall, *kinds, *font, *icon;
    } cases[] = {
        {"all four", "-BW.GRP\n-DHHFR\n-FF.FTT\n-II.ICN\n", "W.GRP", "HHFR", "F.FTT", "I.ICN"},
        {"empty -B", "-B\n", "", "", "", ""},
        {"30 drive letters", "-DHHFRXXXXXXXXXXXXXXXXXXXXXABCD\n", "", "HHFRXXXXXXXXXXXXXXXXXXXXXA",
         "", ""},
        {"lower-case letters", "-bw\n-dhf\n-ff\n-ii\n", "w", "hf", "f", "i"},
        {"last one counts", "-FONE\n-FTWO\n", "", "", "TWO", ""},
        {"blanks kept", "-B A B  \n", " A B  ", "", "", ""},
        {"cut to 127", "-B" + x200 + "\n", y127.c_str(), "", "", ""},
        {"item lines and other lines skipped", "-MEdit\nED\n*MOld\nOLD\n#-BX\n-X\n", "", "", "",
         ""},
        {"a command line is no setting", "-BW\n-MEdit\n-BNOT\n*MO\n-IZ\n", "W", "", "", ""},
        {"a long line's rest is no line", "#" + x300.substr(0, 254) + "-BNOT\n-FF\n", "", "", "F",
         ""},
        {"last line without a line end", "-IA.ICN", "", "", "", "A.ICN"},
        {"a value ends at a NUL byte, its line at its line end", "-BW\0X\n-FF\n-I\0\n-DH"s, "W",
         "H", "F", ""},
    };
    for (auto &c : cases) {
        // The fixture clears all settings, so an expected "" shows that this profile set nothing,
        // not that an earlier row left nothing behind.
        profile_fixture(c.text);
        ASSERT_EQ(1, profile_read()) << c.name;
        EXPECT_STREQ(c.wall, wallpaper_file) << c.name;
        EXPECT_STREQ(c.kinds, drive_kinds) << c.name;
        EXPECT_STREQ(c.font, font_file) << c.name;
        EXPECT_STREQ(c.icon, icon_file) << c.name;
    }
}

TEST(ProfileRead, FontAndIconOnlyAndMissingFiles) {
    profile_fixture("-BW\n-DHH\n-fF.FTT\n-IICN\n", "ICONS.INI");
    // The lower-case name must find ICONS.INI, as DOS names ignore case. The -B and -D lines are
    // in the file, but this reader must leave their settings empty.
    EXPECT_EQ(1, profile_read_font_icon("icons.ini"));
    EXPECT_STREQ("F.FTT", font_file);
    EXPECT_STREQ("ICN", icon_file);
    EXPECT_STREQ("", wallpaper_file);
    EXPECT_STREQ("", drive_kinds);
    EXPECT_EQ(0, profile_read_font_icon("NONE.INI"));
    strcpy(profile_name, "NONE.INI");
    EXPECT_EQ(0, profile_read());
    struct profile_item table[ITEM_TABLE_MAX];
    // This reader reports a missing file as -1, since 0 would mean a profile without items; the
    // two settings readers answer 0 instead.
    EXPECT_EQ(-1, profile_read_items(table));
}

// A read error is never the end of the profile: each reader fails at whichever of its reads
// the error strikes, the first, one in the middle or the one that would meet the end, also
// when the host's read fails rather than the DOS call.
TEST(ProfileRead, ReadErrorFailsEveryReader) {
    // Eight lines take nine reads, the ninth meeting the end of the file. The item reader's 18 is
    // twice that.
    const std::string text = "#c\n-BW\n-MA\nca\n-FF\n*MB\ncb\n-II\n";   // 8 lines
    struct profile_item table[ITEM_TABLE_MAX];
    struct {
        const char *name;
        int reads;
        // The wrappers give the three readers one signature and one failure value: the 0 of the
        // settings readers becomes -1, which is what the item reader answers by itself.
        int (*read)(struct profile_item *);
    } readers[] = {
        {"profile_read", 9, [](struct profile_item *) { return profile_read() ? 1 : -1; }},
        {"profile_read_font_icon", 9,
         [](struct profile_item *) { return profile_read_font_icon("USER.INI") ? 1 : -1; }},
        {"profile_read_items", 18, [](struct profile_item *t) { return profile_read_items(t); }},
    };
    for (auto &r : readers) {
        profile_fixture(text);
        ASSERT_NE(-1, r.read(table)) << r.name;
        // Pins the number of reads in an undisturbed run. The loop below goes up to that number,
        // so it would miss reads if the count in the table were too low.
        EXPECT_EQ((uint32_t)r.reads, machine->faults[FAULT_READ].calls) << r.name;
        for (int n = 1; n <= r.reads; n++) {
            profile_fixture(text);
            // The file is intact and only the n-th read fails. The last n strikes the read that
            // would have found the end, the one most easily mistaken for a normal end.
            dos_fault_add(FAULT_READ, (uint32_t)n, 0);
            EXPECT_EQ(-1, r.read(table)) << r.name << ", read " << n << " fails";
            machine->faults[FAULT_READ] = dos_fault{};
        }
        profile_fixture(text);
        // Here the failure comes from the host's read underneath the DOS layer, so it also checks
        // that the layer passes the error up and does not turn it into an end of file.
        host_fail_call(HOST_READ, 1, EIO, 1);
        EXPECT_EQ(-1, r.read(table)) << r.name << ", the host read fails";
        // Removes the planned host failure, so the next reader starts without it.
        host_calls_reset();
    }
}

// --- item pairs ---

// The table as "D:title|command" and "W:title|command" joined by ";".
static std::string items_text(const struct profile_item *t, int n) {
    // Any kind other than ITEM_DESKTOP prints as W, so this is meant for filled entries only. For
    // n of 0 or below the result is empty.
    std::string s;
    for (int i = 0; i < n; i++) {
        if (i) s += ";";
        s += std::string(t[i].kind == ITEM_DESKTOP ? "D:" : "W:") + t[i].title + "|" + t[i].command;
    }
    return s;
}

// An item is a pair of lines, and the line after an item line is its command whatever it looks
// like: "-MA\n-MB\n" is one item A with the command "-MB". If the file ends right after an item
// line, the item still counts and its command is empty.
TEST(ProfileItems, ReadingIntoTheTable) {
    std::string c200(200, 'c');
    struct {
        const char *name;
        std::string text;
        int count;
        std::string expected;
    } cases[] = {
        {"title cut to 4", "-MEditor\nA:\\ED.EXE\n", 1, "D:Edit|A:\\ED.EXE"},
        {"lower-case m", "-mab\nC1\n*mxy\nC2\n", 2, "D:ab|C1;W:xy|C2"},
        {"desktop items first", "*MW1\ncw\n-BX\n-MD1\ncd\n", 2, "D:D1|cd;W:W1|cw"},
        {"empty title", "-M\ncmd\n", 1, "D:|cmd"},
        {"command cut to 127", "-MT\n" + c200 + "\n", 1, "D:T|" + c200.substr(0, 127)},
        {"the line after an item line is its command", "-MA\n-MB\n*MC\n*MD\n", 2,
         "D:A|-MB;W:C|*MD"},
        {"item line ending the file", "-MA\nca\n-MLast", 2, "D:A|ca;D:Last|"},
        {"item line and line end ending the file", "-MLast\n", 1, "D:Last|"},
        {"blanks in a command kept", "-MT\n  RUN X  \n", 1, "D:T|  RUN X  "},
        {"NUL bytes end the fields, not the lines", "-MA\0B\nc\0d\n#\0\n-MB\ncb\n"s, 2,
         "D:A|c;D:B|cb"},
    };
    struct profile_item table[ITEM_TABLE_MAX];
    for (auto &c : cases) {
        profile_fixture(c.text);
        EXPECT_EQ(c.count, profile_read_items(table)) << c.name;
        EXPECT_EQ(c.expected, items_text(table, c.count)) << c.name;
        // The entry after the last item must be marked free, so that a walk over the table can
        // find its end without the count.
        EXPECT_EQ(ITEM_FREE, table[c.count].kind) << c.name;
    }
}

TEST(ProfileItems, TableHoldsThirtySix) {
    struct profile_item table[ITEM_TABLE_MAX];
    // The waste-bin item stands first in the file and still finds no room, because desktop items
    // are placed first and these 36 fill the table.
    profile_fixture(pairs("*M", 100, 1) + pairs("-M", 0, 36));
    EXPECT_EQ(36, profile_read_items(table));
    EXPECT_EQ(ITEM_DESKTOP, table[35].kind) << "with 36 desktop items no waste-bin item enters";
    EXPECT_STREQ("T35", table[35].title);
    // 34 desktop items leave two places, so T100 and T101 enter and T102 is dropped. The two
    // waste-bin items begin at entry 34.
    profile_fixture(pairs("-M", 0, 34) + pairs("*M", 100, 3));
    EXPECT_EQ(36, profile_read_items(table));
    EXPECT_EQ("W:T100|C100;W:T101|C101", items_text(table + 34, 2));
    // Of 40 items, numbers 0 to 35 are kept, so the last entry holds C35.
    profile_fixture(pairs("-M", 0, 40));
    EXPECT_EQ(36, profile_read_items(table));
    EXPECT_STREQ("C35", table[35].command);
}

// --- backup names ---

TEST(ProfileBackup, NameRules) {
    // Too long to derive a name from, so the rule has to refuse it and not cut it.
    std::string long_name = std::string(130, 'A') + ".INI";
    struct {
        int rule;
        std::string name;
        const char *ext, *fallback;
        // A null pointer means the rule must refuse the name. The rules differ when the file name
        // has no extension: P1 refuses, or cuts at a dot in a folder name ("A:\D.IR\SETUP" gives
        // "A:\D.PBK"); P2 takes the fallback; P3 looks at the file name alone and refuses. P4
        // answers PROFILE.BAK whatever the name is.
        const char *expected;
    } cases[] = {
        {BACKUP_P1, "A:\\DESK\\USER.INI", ".PBK", "NALVO.PBK", "A:\\DESK\\USER.PBK"},
        {BACKUP_P1, "user.ini", ".PBK", "NALVO.PBK", "user.PBK"},
        {BACKUP_P1, "SETUP", ".PBK", "NALVO.PBK", nullptr},
        {BACKUP_P1, ".INI", ".PBK", "NALVO.PBK", nullptr},
        {BACKUP_P1, "A:\\D.IR\\SETUP", ".PBK", "NALVO.PBK", "A:\\D.PBK"},
        {BACKUP_P1, long_name, ".PBK", "NALVO.PBK", nullptr},
        {BACKUP_P2, "SETUP", ".PBK", "NALVO.PBK", "NALVO.PBK"},
        {BACKUP_P2, "A:\\X\\USER.INI", ".PBK", "NALVO.PBK", "A:\\X\\USER.PBK"},
        {BACKUP_P2, "ICONS.ICN", ".IBK", "NALVO.IBK", "ICONS.IBK"},
        {BACKUP_P2, "ICONS", ".IBK", "NALVO.IBK", "NALVO.IBK"},
        {BACKUP_P3, "A:\\D.IR\\SETUP", ".PBK", nullptr, nullptr},
        {BACKUP_P3, "A:/D.IR/SETUP", ".PBK", nullptr, nullptr},
        {BACKUP_P3, "A:\\D.IR\\USER.INI", ".PBK", nullptr, "A:\\D.IR\\USER.PBK"},
        {BACKUP_P3, "SETUP", ".PBK", nullptr, nullptr},
        {BACKUP_P4, "A:\\X\\USER.INI", ".PBK", nullptr, "PROFILE.BAK"},
        {BACKUP_P4, "SETUP", ".PBK", nullptr, "PROFILE.BAK"},
    };
    for (auto &c : cases) {
        char out[BACKUP_NAME_BYTES] = "untouched";
        int ok = backup_name_derive(c.name.c_str(), c.rule, c.ext, c.fallback, out);
        // The comparison is with true or false, so the function has to answer exactly 1 or 0.
        EXPECT_EQ(c.expected != nullptr, ok) << c.rule << " " << c.name;
        if (c.expected) { EXPECT_STREQ(c.expected, out) << c.rule << " " << c.name; }
    }
}

// --- rewrites: input, change, expected file ---

enum rewrite_op { OP_SETTINGS, OP_APPEND, OP_ITEMS_AS_READ, OP_ITEMS_MOVE_TO_WASTE, OP_DELETE };

// One row of the rewrite table. Both texts have bare LFs and are turned into DOS text by the test.
// As an empty after means unchanged, a row cannot expect an empty file.
struct rewrite_case {
    const char *name;
    std::string before;
    rewrite_op op;
    int n;               // OP_DELETE: item; OP_ITEMS_MOVE_TO_WASTE: desktop entry
    std::string after;   // "" : unchanged
};

// The values the settings change writes.
static void settings_values() {
    // Has to run after the fixture, whose reset would clear these four strings again.
    strcpy(wallpaper_file, "W.GRP");
    strcpy(icon_file, "I.ICN");
    strcpy(font_file, "F.FTT");
    strcpy(drive_kinds, "HHFRXXXXXXXXXXXXXXXXXXXXXX");
}

// What a caller holds before its rewrite: the settings values, and the item lists as read
// from the profile (with entry n moved to the front of the waste list for a move).
static struct profile_item desktop_list[ITEM_TABLE_MAX], waste_list[ITEM_TABLE_MAX];
// The lengths of the two lists. They are set only for the two item operations; the other
// operations do not use the lists.
static int desktop_n, waste_n;

static void rewrite_prepare(rewrite_op op, int n) {
    settings_values();
    if (op != OP_ITEMS_AS_READ && op != OP_ITEMS_MOVE_TO_WASTE) return;
    struct profile_item table[ITEM_TABLE_MAX];
    // Reads the profile itself, so profile_name must already name the fixture's file, and no fault
    // may be planned yet.
    int count = profile_read_items(table);
    desktop_n = waste_n = 0;
    for (int i = 0; i < count; i++) {
        // n is an index into the table. Desktop items come first there, so any n below their
        // number picks a desktop item.
        int to_waste = table[i].kind == ITEM_WASTE || (op == OP_ITEMS_MOVE_TO_WASTE && i == n);
        if (!to_waste) desktop_list[desktop_n++] = table[i];
    }
    // The moved entry goes in before the others. Its kind still says desktop, yet the expected
    // files show it with "*M": the list an item is in decides how it is written.
    if (op == OP_ITEMS_MOVE_TO_WASTE) waste_list[waste_n++] = table[n];
    for (int i = 0; i < count; i++)
        if (table[i].kind == ITEM_WASTE) waste_list[waste_n++] = table[i];
}

// Kept apart from the preparation so that a fault can be set between the two and strike the
// rewrite alone. The title "Editor" is longer than the four characters kept, so the expected files
// show "Edit". Both item operations end in the default branch.
static int rewrite_apply(rewrite_op op, int n, int rule) {
    switch (op) {
    case OP_SETTINGS: return profile_write_settings(rule);
    case OP_APPEND: return profile_append_item(rule, "Editor", "A:\\ED.EXE /X");
    case OP_DELETE: return profile_delete_item(rule, n);
    default: return profile_write_items(rule, desktop_list, desktop_n, waste_list, waste_n);
    }
}

// Runs the change of op on profile_name; returns the rewrite's answer.
static int rewrite_run(rewrite_op op, int n, int rule = BACKUP_P1) {
    rewrite_prepare(op, n);
    return rewrite_apply(op, n, rule);
}

static std::vector<rewrite_case> rewrite_cases() {
    std::string x300(300, 'x');
    // "-BKEEP" stands 254 characters into a comment line. A rewrite that took a long line in
    // pieces could mistake it for a setting and replace it; the whole line has to come through
    // unchanged.
    std::string long_other = "#" + x300.substr(0, 253) + "-BKEEP\n";
    // Some rows depend on the 36-entry table. With 37 desktop items and one in the waste bin, T36
    // and T100 do not fit and are known only from the file. After moving entry 5 the file must
    // hold desktop 0 to 4 and 6 to 36, then T5, then T100. In the delete rows n counts desktop
    // items from 0 and skips waste-bin ones, so with A, W, B, C, D the 2 means C. A last line
    // without a line end gets one before anything is added behind it.
    return {
        {"settings replace every occurrence, upper case, append missing in order B I F D",
         "#c\n-bOLD\n-MEd\n-BNOT\n-fA\n-FB\n", OP_SETTINGS, 0,
         "#c\n-BW.GRP\n-MEd\n-BNOT\n-FF.FTT\n-FF.FTT\n-II.ICN\n-DHHFRXXXXXXXXXXXXXXXXXXXXXX\n"},
        {"settings on a file whose last line has no line end", "#x", OP_SETTINGS, 0,
         "#x\n-BW.GRP\n-II.ICN\n-FF.FTT\n-DHHFRXXXXXXXXXXXXXXXXXXXXXX\n"},
        {"settings keep a long line whole", long_other + "-D\n", OP_SETTINGS, 0,
         long_other + "-DHHFRXXXXXXXXXXXXXXXXXXXXXX\n-BW.GRP\n-II.ICN\n-FF.FTT\n"},
        {"append an item", "-MA\nca\n", OP_APPEND, 0, "-MA\nca\n-MEdit\nA:\\ED.EXE /X\n"},
        {"append after a last line without a line end", "-Ixx", OP_APPEND, 0,
         "-Ixx\n-MEdit\nA:\\ED.EXE /X\n"},
        {"append after an item line ending the file", "-MA", OP_APPEND, 0,
         "-MA\n\n-MEdit\nA:\\ED.EXE /X\n"},
        {"items to the end, desktop first, upper case", "-BW\n-MA\nca\n#k\n*mX\ncx\n-mB\ncb\n-FF\n",
         OP_ITEMS_AS_READ, 0, "-BW\n#k\n-FF\n-MA\nca\n-MB\ncb\n*MX\ncx\n"},
        {"items: an item line ending the file", "#k\n-MA\nca\n-MZ", OP_ITEMS_AS_READ, 0,
         "#k\n-MA\nca\n-MZ\n\n"},
        {"items past the table survive an unchanged write",
         "-BW\n" + pairs("*M", 100, 2) + pairs("-M", 0, 38), OP_ITEMS_AS_READ, 0,
         "-BW\n" + pairs("-M", 0, 38) + pairs("*M", 100, 2)},
        {"items past the table stay behind their kind after a change",
         pairs("-M", 0, 37) + pairs("*M", 100, 1), OP_ITEMS_MOVE_TO_WASTE, 5,
         pairs("-M", 0, 5) + pairs("-M", 6, 31) + pairs("*M", 5, 1) + pairs("*M", 100, 1)},
        {"delete moves the item behind the last line",
         "-MA\nca\n*MW\ncw\n-MB\ncb\n-MC\ncc\n#k\n-MD\ncd\n", OP_DELETE, 2,
         "-MA\nca\n*MW\ncw\n-MB\ncb\n#k\n-MD\ncd\n*MC\ncc\n"},
        {"delete keeps a lower-case m", "-MA\nca\n-mb\ncb\n#k\n", OP_DELETE, 1,
         "-MA\nca\n#k\n*mb\ncb\n"},
        {"delete of an item line ending the file", "-MA\nca\n-MZ", OP_DELETE, 1,
         "-MA\nca\n*MZ\n\n"},
        {"delete past the last item copies unchanged", "-MA\nca\n#k", OP_DELETE, 1, ""},
        {"delete after a last line without a line end", "-MA\nca\n#k", OP_DELETE, 0,
         "#k\n*MA\nca\n"},
        {"items past the table after a last line without a line end",
         pairs("-M", 0, 36) + "*MW\ncw\n-MX\ncx", OP_ITEMS_AS_READ, 0,
         pairs("-M", 0, 36) + "-MX\ncx\n*MW\ncw\n"},
        {"delete takes n above 99 as 99", pairs("-M", 0, 101), OP_DELETE, 150,
         pairs("-M", 0, 99) + pairs("-M", 100, 1) + pairs("*M", 99, 1)},
        {"delete carries a long command whole", "-MA\n" + x300 + "\n-MB\ncb\n", OP_DELETE, 0,
         "-MB\ncb\n*MA\n" + x300 + "\n"},
        {"delete: a command line that looks like an item counts as a command",
         "-MA\n-MNOT\n-MB\ncb\n", OP_DELETE, 1, "-MA\n-MNOT\n*MB\ncb\n"},
        // A NUL byte is a byte of its line: lines holding one are copied whole, and the line
        // after one is a line of its own.
        {"settings: lines with NUL bytes copied, the next setting still replaced",
         "#a\0b\n-BOLD\n-F\0x\n"s, OP_SETTINGS, 0,
         "#a\0b\n-BW.GRP\n-FF.FTT\n-II.ICN\n-DHHFRXXXXXXXXXXXXXXXXXXXXXX\n"s},
        {"append: a command with a NUL byte copied", "-MA\nc\0a\n-MB\ncb\n"s, OP_APPEND, 0,
         "-MA\nc\0a\n-MB\ncb\n-MEdit\nA:\\ED.EXE /X\n"s},
        {"items: a comment with a NUL byte kept, the next item kept",
         "#k\0x\n-MA\nca\n\0\n-MB\ncb\n"s, OP_ITEMS_AS_READ, 0, "#k\0x\n\0\n-MA\nca\n-MB\ncb\n"s},
        {"delete: NUL bytes in the moved pair and in a line before it",
         "-MA\nca\n#z\0z\n-MB\0b\nc\0b\n-MC\ncc\n"s, OP_DELETE, 1,
         "-MA\nca\n#z\0z\n-MC\ncc\n*MB\0b\nc\0b\n"s},
    };
}

TEST(ProfileRewrite, Transformations) {
    for (const rewrite_case &c : rewrite_cases()) {
        std::string dir = profile_fixture(c.before);
        EXPECT_EQ(1, rewrite_run(c.op, c.n)) << c.name;
        // The expected text is the row's before when after is empty, so an unchanged result still
        // has to be written and answered with 1.
        std::string expected = crlf(c.after.empty() ? c.before : c.after);
        EXPECT_EQ(expected, read_file(dir + "/USER.INI")) << c.name;
        // The backup must equal the old file byte for byte, also in rows where the rewrite changes
        // nothing.
        EXPECT_EQ(crlf(c.before), read_file(dir + "/USER.PBK")) << c.name << ": the backup";
    }
}

TEST(ProfileRewrite, AppendedFieldsAreCutToTheirLengths) {
    std::string dir = profile_fixture("#k\n");
    std::string c200(200, 'c');
    // The title keeps 4 characters and the command 127. The line feed in the command stands at
    // position 200, past the cut, so EXTRA does not become a line of the profile.
    EXPECT_EQ(1, profile_append_item(BACKUP_P1, "LONGTITLE", (c200 + "\nEXTRA").c_str()));
    EXPECT_EQ(crlf("#k\n-MLONG\n" + c200.substr(0, 127) + "\n"), read_file(dir + "/USER.INI"));
}

// --- backup rules on disk ---

TEST(ProfileRewrite, BackupRulesOnDisk) {
    struct {
        const char *profile;
        int rule;
        // Expected answer of the rewrite. With 0 the profile must stay as it was and no backup may
        // appear, so the backup column is null.
        int ok;
        const char *backup;
    } cases[] = {
        {"USER.INI", BACKUP_P1, 1, "USER.PBK"}, {"SETUP", BACKUP_P1, 0, nullptr},
        {"SETUP", BACKUP_P2, 1, "NALVO.PBK"},   {"SETUP", BACKUP_P3, 0, nullptr},
        {"USER.INI", BACKUP_P3, 1, "USER.PBK"}, {"USER.INI", BACKUP_P4, 1, "PROFILE.BAK"},
        {"USER.PBK", BACKUP_P1, 0, nullptr},   // the backup would be the profile itself
        {"PROFILE.BAK", BACKUP_P4, 0, nullptr},
    };
    const std::string before = "-BOLD\n-MA\nca\n";
    for (auto &c : cases) {
        std::string dir = profile_fixture(before, c.profile);
        EXPECT_EQ(c.ok, rewrite_run(OP_SETTINGS, 0, c.rule)) << c.profile << " " << c.rule;
        std::string now = read_file(dir + "/" + c.profile);
        if (c.ok) {
            // Makes sure that the rewrite did something; otherwise the backup check after it would
            // prove little.
            EXPECT_NE(crlf(before), now) << c.profile;
            EXPECT_EQ(crlf(before), read_file(dir + "/" + c.backup)) << c.profile;
        } else {
            EXPECT_EQ(crlf(before), now) << c.profile << " " << c.rule << ": unchanged";
            // Looks for every backup name the rules could give here. The profile's own name is
            // skipped, since two rows use a backup name for the profile itself and that file must
            // exist.
            for (const char *b : {"USER.PBK", "NALVO.PBK", "SETUP.PBK", "PROFILE.BAK"})
                if (strcmp(b, c.profile) != 0) {
                    EXPECT_FALSE(file_exists(dir + "/" + b)) << c.profile << ": " << b;
                }
        }
    }
}

TEST(ProfileRewrite, AnOldBackupIsReplacedAndTheNewOneKept) {
    std::string dir = profile_fixture("-BFIRST\n");
    // Puts a file in the way of the rename, which the rewrite must replace and not treat as an
    // error.
    write_file(dir + "/USER.PBK", "stale backup");
    strcpy(wallpaper_file, "SECOND");
    EXPECT_EQ(1, profile_write_settings(BACKUP_P1));
    EXPECT_EQ(crlf("-BFIRST\n"), read_file(dir + "/USER.PBK"));
    std::string second = read_file(dir + "/USER.INI");
    // The other three settings are empty after the reset. They are missing from the file, so they
    // are added all the same, as lines with no value, in the order I, F, D.
    EXPECT_EQ(crlf("-BSECOND\n-I\n-F\n-D\n"), second);
    strcpy(wallpaper_file, "THIRD");
    EXPECT_EQ(1, profile_write_settings(BACKUP_P1));
    // The backup is one step behind: after the second rewrite it holds the result of the first,
    // and "-BFIRST" is gone.
    EXPECT_EQ(second, read_file(dir + "/USER.PBK"));
    EXPECT_EQ(crlf("-BTHIRD\n-I\n-F\n-D\n"), read_file(dir + "/USER.INI"));
}

TEST(ProfileRewrite, ProfileThatCannotBeRenamedIsLeft) {
    std::string dir = profile_fixture("-BOLD\n");
    // USER.INI exists, but the name now points to a file that does not. The rewrite must answer 0
    // and create neither a new profile nor a backup under that name.
    strcpy(profile_name, "NONE.INI");
    EXPECT_EQ(0, profile_write_settings(BACKUP_P1));
    EXPECT_FALSE(file_exists(dir + "/NONE.INI"));
    EXPECT_FALSE(file_exists(dir + "/NONE.PBK"));
}

// --- fault injection ---

// Fails the fail_at-th call of kind (or runs out of space after `space` bytes when kind is
// -1) during the rewrite of op, then checks that the profile holds exactly its old or its new
// content and that the answer says which.
static void fault_check(const rewrite_case &c, const std::string &expected_new, int kind,
                        int fail_at, long space, int *failures) {
    std::string dir = profile_fixture(c.before);
    // Comes before the fault is set, because the preparation may read the profile, and that read
    // must not be the one that fails.
    rewrite_prepare(c.op, c.n);
    // kind chooses between two sorts of trouble: from 0 up, one failing call given by its number;
    // at -1, a disk with only space bytes left.
    if (kind >= 0) dos_fault_add(kind, (uint32_t)fail_at, 0);
    else machine->space_left = space;
    int ok = rewrite_apply(c.op, c.n, BACKUP_P1);
    // Takes away all faults and the space limit (-1 stands for no limit) before the result is
    // looked at.
    for (int k = 0; k < FAULT_KINDS; k++) machine->faults[k] = dos_fault{};
    machine->space_left = -1;
    std::string now = read_file(dir + "/USER.INI");
    std::string where = std::string(c.name) + ", fault kind " + std::to_string(kind) + " at " +
        std::to_string(kind >= 0 ? fail_at : space);
    EXPECT_TRUE(file_exists(dir + "/USER.INI")) << where << ": profile missing";
    // Either answer is accepted, since a fault need not stop the rewrite. What counts is that the
    // answer and the file agree: 1 with the complete new text, 0 with the complete old one.
    if (ok) {
        EXPECT_EQ(expected_new, now) << where << ": answered 1";
    } else {
        EXPECT_EQ(crlf(c.before), now) << where << ": answered 0";
    }
    // Counted so that the caller can tell whether the faults had any effect.
    if (!ok) (*failures)++;
}

TEST(ProfileRewriteFaults, EveryFailingCallLeavesOldOrNewContent) {
    const int kinds[] = {FAULT_OPEN,  FAULT_CREATE, FAULT_READ,  FAULT_WRITE,
                         FAULT_CLOSE, FAULT_RENAME, FAULT_DELETE};
    // One case of each change, with enough lines that the copy takes many reads and writes.
    std::vector<rewrite_case> cases;
    std::string body = "-BOLD\n#comment line\n" + pairs("-M", 0, 6) + pairs("*M", 50, 2) + "-FF\n";
    cases.push_back({"settings", body, OP_SETTINGS, 0, ""});
    cases.push_back({"append", body, OP_APPEND, 0, ""});
    cases.push_back({"items", body, OP_ITEMS_MOVE_TO_WASTE, 2, ""});
    cases.push_back({"delete", body, OP_DELETE, 3, ""});
    for (const rewrite_case &c : cases) {
        std::string dir = profile_fixture(c.before);
        ASSERT_EQ(1, rewrite_run(c.op, c.n)) << c.name;
        // The expected new text comes from a run without faults, not from the table; the exact
        // texts are checked in Transformations.
        std::string expected_new = read_file(dir + "/USER.INI");
        // If old and new text were equal, the later checks could not tell a finished rewrite from
        // one that was undone.
        ASSERT_NE(crlf(c.before), expected_new) << c.name;
        int failures = 0;
        // Tries the first 40 calls of each kind. Where a rewrite makes fewer calls, the fault is
        // not reached and the run must simply end with the new text.
        for (int kind : kinds)
            for (int n = 1; n <= 40; n++) fault_check(c, expected_new, kind, n, 0, &failures);
        // The limits go from no space at all to one byte less than the new file needs, so that
        // even its last byte can fail to fit.
        for (long space : {0L, 1L, 10L, 40L, 100L, 150L, (long)expected_new.size() - 1})
            fault_check(c, expected_new, -1, 0, space, &failures);
        // Guards against an empty test: if the faults did not reach the rewrite, every run would
        // answer 1 and all the checks above would still pass.
        EXPECT_GT(failures, 10) << c.name << ": the faults were reached";
    }
}

TEST(ProfileRewriteFaults, FailedWriteIsReportedAndUndone) {
    std::string before = "-BOLD\n" + pairs("-M", 0, 3);
    std::string dir = profile_fixture(before);
    // The second write fails, so the rewrite is already under way when the error comes and has
    // something to undo.
    dos_fault_add(FAULT_WRITE, 2, 1);
    EXPECT_EQ(0, rewrite_run(OP_SETTINGS, 0));
    machine->faults[FAULT_WRITE] = dos_fault{};
    EXPECT_EQ(crlf(before), read_file(dir + "/USER.INI"));
    // No backup may be left: the old file has to get its first name back, not stay as USER.PBK
    // with a copy beside it.
    EXPECT_FALSE(file_exists(dir + "/USER.PBK")) << "the backup has the profile's name again";
}
