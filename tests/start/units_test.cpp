// In-process tests of the start menu's parts that need no screen: the hit tests of both
// menus, the drive kind string's normalisation, the field navigation of the dialogs over
// line_edit, and reading and writing START.INI on a machine whose drive A is a temp folder.
#include "start/dialogs.h"
#include "start/groups.h"
#include "start/start_menu.h"
#include "kit/kit.h"
#include "machine/dos_host.h"
#include "machine/machine.h"
#include "tests/support/e2e.h"
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>

// --- hit tests ---

struct hit_case {
    int16_t x, y, row;
};

TEST(StartMenuHit, RowsAndTheGapsBetweenThem) {
    const hit_case cases[] = {
        {16, 319, 1}, {127, 333, 1}, {15, 325, 0}, {128, 325, 0}, {60, 318, 0},
        {60, 334, 0}, {60, 335, 2},  {60, 349, 2}, {60, 350, 0},  {60, 351, 3},
        {60, 366, 0}, {60, 367, 4},  {60, 381, 4}, {60, 382, 0},  {60, 100, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.row, start_menu_hit(c.x, c.y)) << "at " << c.x << "," << c.y;
}

TEST(GroupMenuHit, RowsProgramRowAndOutside) {
    const hit_case cases[] = {
        {16, 319, -1},  {127, 333, -1}, {60, 334, 0},   {60, 335, 0},  {128, 159, 1},
        {223, 173, 1},  {224, 165, 0},  {127, 165, 0},  {128, 158, 0}, {128, 174, 0},
        {128, 175, 2},  {200, 303, 10}, {200, 310, 10}, {200, 318, 0}, {200, 319, 11},
        {200, 332, 11}, {200, 333, 0},  {170, 100, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.row, group_menu_hit(c.x, c.y)) << "at " << c.x << "," << c.y;
}

// --- drive kind string ---

TEST(DriveKinds, NormalisedToTwentySixKindLetters) {
    const struct {
        const char *typed, *stored;
    } cases[] = {
        {"hhf", "XXXXXXXXXXXXXXXXXXXXXXXXXX"},
        {"HF", "HFXXXXXXXXXXXXXXXXXXXXXXXX"},
        {"", "XXXXXXXXXXXXXXXXXXXXXXXXXX"},
        {"HFR?CXZ h", "HFR?CXXXXXXXXXXXXXXXXXXXXX"},
        {"CCCCCCCCCCCCCCCCCCCCCCCCCR", "CCCCCCCCCCCCCCCCCCCCCCCCCR"},
    };
    for (const auto &c : cases) {
        char buffer[27] = {0};
        strcpy(buffer, c.typed);
        drive_kinds_normalise(buffer);
        EXPECT_STREQ(c.stored, buffer) << "typed '" << c.typed << "'";
    }
}

// --- field navigation ---

class StartMachine : public ::testing::Test {
  protected:
    std::string dir;
    void SetUp() override {
        dir = temp_dir();
        machine_test_reset(dir.c_str());
    }
    void keys(const char *text) {
        for (const char *p = text; *p; p++) input_push_key((uint16_t)(uint8_t)*p, 0);
    }
    void scan(uint8_t code) {
        input_push_key((uint16_t)(code << 8), 0);
    }
};

TEST_F(StartMachine, NavigationStaysOnTheFirstAndLastField) {
    char first[8] = {0}, second[8] = {0};
    const struct dialog_field fields[] = {
        {nullptr, 20, 18, 24, 8, first},
        {nullptr, 20, 20, 26, 8, second},
    };
    // Each field starts with the cursor on its first character, so a second visit inserts
    // before what the first visit typed.
    keys("a");
    scan(SCAN_UP);
    keys("b");
    scan(SCAN_DOWN);
    keys("c");
    scan(SCAN_DOWN);
    keys("d");
    input_push_key(KEY_RETURN, 0);
    EXPECT_EQ(EDIT_RETURN, dialog_navigate(fields, 2));
    EXPECT_STREQ("ba", first);
    EXPECT_STREQ("dc", second);
}

TEST_F(StartMachine, NavigationEndsOnEscWithTheTextKept) {
    char first[8] = {0}, second[8] = {0};
    const struct dialog_field fields[] = {
        {nullptr, 20, 18, 24, 8, first},
        {nullptr, 20, 20, 26, 8, second},
    };
    scan(SCAN_DOWN);
    keys("xy");
    scan(SCAN_UP);
    keys("z");
    input_push_key(KEY_ESC, 0);
    EXPECT_EQ(EDIT_ESC, dialog_navigate(fields, 2));
    EXPECT_STREQ("z", first);
    EXPECT_STREQ("xy", second);
}

// --- START.INI ---

class GroupFile : public StartMachine {
  protected:
    std::string path() {
        return dir + "/START.INI";
    }
    void SetUp() override {
        StartMachine::SetUp();
        group_names_reset();
    }
};

static const char default_file[] =
    "[Define Groups]\r\nGroup0\r\nGroup1\r\nGroup2\r\nGroup3\r\nGroup4\r\nGroup5\r\n"
    "Group6\r\nGroup7\r\nGroup8\r\nGroup9\r\n";

TEST_F(GroupFile, MissingFileIsCreatedWithDefaultNames) {
    EXPECT_EQ(1, group_names_read());
    EXPECT_EQ(default_file, read_file(path()));
    EXPECT_STREQ("Group0", group_names[0]);
    EXPECT_STREQ("Group9", group_names[9]);
    EXPECT_STREQ("Desk Top", group_names[GROUP_DESKTOP]);
    EXPECT_FALSE(file_exists(dir + "/START.BAK"));
}

TEST_F(GroupFile, AnyFirstLineEmptyLinesLongNamesAndExtraLines) {
    write_file(path(),
               "whatever stands here\r\nAlpha\r\n\r\nABCDEFGHIJKLMN\r\nd\r\ne\r\nf\r\n"
               "g\r\nh\r\ni\r\nj\r\nignored\r\n");
    EXPECT_EQ(1, group_names_read());
    const char *expected[] = {"Alpha", "Group1", "ABCDEFGHIJ", "d", "e", "f", "g", "h", "i", "j"};
    for (int g = 0; g < GROUP_COUNT; g++)
        EXPECT_STREQ(expected[g], group_names[g]) << "group " << g;
}

TEST_F(GroupFile, FewerThanTenNamesReadsAsZeroAndLeavesTheFile) {
    const std::string text = "[Define Groups]\r\nA\r\nB\r\nC\r\nD\r\nE\r\nF\r\nG\r\nH\r\nI\r\n";
    write_file(path(), text);
    EXPECT_EQ(0, group_names_read());
    EXPECT_EQ(text, read_file(path()));
}

TEST_F(GroupFile, AnOverlongLineIsOneName) {
    // A line longer than one read of 255 characters must not spill into the next names.
    std::string text = "[Define Groups]\r\n" + std::string(300, 'L') + "\r\n";
    for (int g = 1; g < GROUP_COUNT; g++) text += "N" + std::to_string(g) + "\r\n";
    write_file(path(), text);
    EXPECT_EQ(1, group_names_read());
    EXPECT_STREQ("LLLLLLLLLL", group_names[0]);
    EXPECT_STREQ("N1", group_names[1]);
    EXPECT_STREQ("N9", group_names[9]);
}

TEST_F(GroupFile, WriteSettlesEmptyAndLongNames) {
    group_names_default();
    strcpy(group_names[2], "Painting");
    group_names[5][0] = 0;
    EXPECT_EQ(1, group_names_write());
    EXPECT_EQ("[Define Groups]\r\nGroup0\r\nGroup1\r\nPainting\r\nGroup3\r\nGroup4\r\nGroup5\r\n"
              "Group6\r\nGroup7\r\nGroup8\r\nGroup9\r\n",
              read_file(path()));
}

TEST_F(GroupFile, FailedWritesLeaveTheOldFile) {
    const std::string old = "[Define Groups]\r\nKeep\r\n";
    const struct {
        int kind;
        const char *what;
    } faults[] = {
        {FAULT_CREATE, "create"},
        {FAULT_WRITE, "write"},
        {FAULT_CLOSE, "close"},
    };
    for (const auto &f : faults) {
        write_file(path(), old);
        for (auto &k : machine->faults) k = {};
        dos_fault_add(f.kind, 1, 0);
        group_names_default();
        EXPECT_EQ(0, group_names_write()) << f.what;
        EXPECT_EQ(old, read_file(path())) << f.what;
        EXPECT_FALSE(file_exists(dir + "/START.BAK")) << f.what;
    }
}

TEST_F(GroupFile, FullDiskLeavesTheOldFile) {
    const std::string old = "[Define Groups]\r\nKeep\r\n";
    write_file(path(), old);
    machine->space_left = 20;
    group_names_default();
    EXPECT_EQ(0, group_names_write());
    EXPECT_EQ(old, read_file(path()));
}

// The old file is kept as START.BAK; an older START.BAK goes first.
TEST_F(GroupFile, TheOldFileBecomesTheBackup) {
    const std::string old = "[Define Groups]\r\nOld\r\n";
    write_file(path(), old);
    write_file(dir + "/START.BAK", "older\r\n");
    group_names_default();
    EXPECT_EQ(1, group_names_write());
    EXPECT_EQ(default_file, read_file(path()));
    EXPECT_EQ(old, read_file(dir + "/START.BAK"));
}

// When the old file cannot become the backup (the rename fails, or an old backup that cannot be
// deleted is in the way) nothing is written and the answer is 0.
TEST_F(GroupFile, AnOldFileThatCannotBecomeTheBackupIsKept) {
    const std::string old = "[Define Groups]\r\nOld\r\n";
    const struct {
        int kind;
        uint8_t sticky;
        int old_backup;
        const char *what;
    } cases[] = {
        {FAULT_RENAME, 0, 0, "rename fails"},
        {FAULT_DELETE, 1, 1, "old backup cannot be deleted"},
    };
    for (const auto &c : cases) {
        SetUp();
        write_file(path(), old);
        if (c.old_backup) write_file(dir + "/START.BAK", "older\r\n");
        dos_fault_add(c.kind, 1, c.sticky);
        group_names_default();
        EXPECT_EQ(0, group_names_write()) << c.what;
        EXPECT_EQ(old, read_file(path())) << c.what;
        EXPECT_EQ(c.old_backup != 0, file_exists(dir + "/START.BAK")) << c.what;
    }
}

TEST_F(GroupFile, UnwritableFolderGivesZero) {
    machine_map_folder(0, dir.c_str(), 1);
    EXPECT_EQ(0, group_names_read());
    EXPECT_FALSE(file_exists(path()));
}

// A START.INI that exists but cannot be opened or read is never written over: not by the
// reading at start (which only makes a missing file), nor by a later rename; no START.BAK is
// left. The file's lines: a first line and ten names, one read each.
TEST_F(GroupFile, AFileThatCannotBeOpenedOrReadIsKept) {
    const std::string mine =
        "[Define Groups]\r\nMine\r\nB\r\nC\r\nD\r\nE\r\nF\r\nG\r\nH\r\nI\r\nJ\r\n";
    const std::string outside = temp_dir() + "/START.INI";
    struct {
        const char *name;
        int fault, fail_at, sticky;
        int link_out;
    } cases[] = {
        {"the open fails", FAULT_OPEN, 1, 0, 0},
        {"the first read fails", FAULT_READ, 1, 0, 0},
        {"a read in the middle fails", FAULT_READ, 6, 0, 0},
        {"the last name's read fails", FAULT_READ, 11, 0, 0},
        {"every read fails", FAULT_READ, 1, 1, 0},
        {"a link leading out of the drive", -1, 0, 0, 1},
    };
    for (auto &c : cases) {
        SetUp();
        if (c.link_out) {
            write_file(outside, mine);
            ASSERT_EQ(0, symlink(outside.c_str(), path().c_str()));
        } else {
            write_file(path(), mine);
        }
        if (c.fault >= 0) { dos_fault_add(c.fault, (uint32_t)c.fail_at, (uint8_t)c.sticky); }
        EXPECT_EQ(0, group_names_read()) << c.name;
        for (auto &k : machine->faults) k = {};
        group_names_default();
        strcpy(group_names[0], "Renamed");
        EXPECT_EQ(0, group_names_write()) << c.name << ": the rename must not be written";
        EXPECT_EQ(mine, read_file(c.link_out ? outside : path())) << c.name;
        EXPECT_FALSE(file_exists(dir + "/START.BAK")) << c.name;
    }
}

// A FIFO is no file DOS can use: it is kept as it is and neither the reading nor a rename
// waits on it or makes a START.BAK; a missing file is made with the default names.
TEST_F(GroupFile, AFifoIsKeptAndNeverWaitedOn) {
    ASSERT_EQ(0, mkfifo(path().c_str(), 0644));
    EXPECT_EQ(GROUP_FILE_UNREADABLE, group_names_load());
    EXPECT_EQ(0, group_names_read());
    strcpy(group_names[0], "Renamed");
    EXPECT_EQ(0, group_names_write());
    struct stat st;
    ASSERT_EQ(0, lstat(path().c_str(), &st));
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_FALSE(file_exists(dir + "/START.BAK"));
}

// A write whose old START.INI cannot be replaced (it became a FIFO or a link leading out of
// the drive after it was read, or it is read-only, even while every delete fails) answers 0,
// keeps the old file and makes no other file.
TEST_F(GroupFile, AnOldFileThatCannotBeReplacedIsKeptWithoutATemporaryFile) {
    const std::string old = "[Define Groups]\r\nKeep\r\n";
    const std::string outside = temp_dir() + "/START.INI";
    struct {
        const char *what;
        const char *object;
        int delete_fails, sticky;
    } cases[] = {
        {"fifo", "fifo", 0, 0},
        {"link out of the drive", "link", 0, 0},
        {"read-only while every delete fails", "readonly", 1, 1},
    };
    for (auto &c : cases) {
        SetUp();
        std::string obj = c.object;
        if (obj == "fifo") { ASSERT_EQ(0, mkfifo(path().c_str(), 0644)); }
        if (obj == "link") {
            write_file(outside, old);
            ASSERT_EQ(0, symlink(outside.c_str(), path().c_str()));
        }
        if (obj == "file" || obj == "readonly") write_file(path(), old);
        if (obj == "readonly") chmod(path().c_str(), 0444);
        dos_fault_add(FAULT_DELETE, (uint32_t)c.delete_fails, (uint8_t)c.sticky);
        group_names_default();
        EXPECT_EQ(0, group_names_write()) << c.what;
        EXPECT_FALSE(file_exists(dir + "/START.BAK")) << c.what;
        if (obj != "fifo") {
            EXPECT_EQ(old, read_file(obj == "link" ? outside : path())) << c.what;
        }
    }
}

// A NUL byte ends the name of its line, not the line: the next names stay in their places.
TEST_F(GroupFile, ANulByteEndsTheNameNotTheLine) {
    write_file(path(),
               std::string("[Define Groups]\r\nAb\0cd\r\nB\r\n\0\r\nD\r\nE\r\nF\r\nG\r\n"
                           "H\r\nI\r\nJ\r\n",
                           51));
    EXPECT_EQ(1, group_names_read());
    const char *expected[] = {"Ab", "B", "Group2", "D", "E", "F", "G", "H", "I", "J"};
    for (int g = 0; g < GROUP_COUNT; g++)
        EXPECT_STREQ(expected[g], group_names[g]) << "group " << g;
}
