// Tests of changes through a backup (kit/backup.h): a swap cut off between its renames is
// finished or undone by the next start, the text rewrite leaves a folder alone, and the
// put-back of a complete change holds with renames failing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include "kit/backup.h"
#include "kit/kit.h"
#include "machine/dos_host.h"
#include "tests/kit/frame_support.h"

// What drive A holds under name: its bytes, or "-" for nothing.
static std::string held(const std::string &dir, const char *name) {
    return file_exists(dir + "/" + name) ? read_file(dir + "/" + name) : "-";
}

// The states a power cut can leave a swap of F.INI and F.BAK in (its spare is F.$NI), and what
// a start makes of each: the file takes its name back, or the swap is finished, and no spare
// stays.
TEST(BackupRecover, ASwapCutOffIsFinishedOrUndone) {
    const struct {
        const char *name;
        const char *file, *backup, *spare;       // before ("-": none)
        const char *file_after, *backup_after;   // after
        bool backup_known;
    } cases[] = {
        {"cut after the file stepped aside", "-", "new", "old", "old", "new", true},
        {"cut before the spare became the backup", "new", "-", "old", "new", "old", true},
        {"the same, the backup's name not known", "new", "-", "old", "new", "-", false},
        {"a spare beside a file and its backup", "new", "old", "stale", "new", "old", true},
        {"no spare: nothing to do", "new", "old", "-", "new", "old", true},
    };
    for (const auto &c : cases) {
        std::string dir = fresh_machine();
        for (auto f : {std::make_pair("F.INI", c.file), std::make_pair("F.BAK", c.backup),
                       std::make_pair("F.$NI", c.spare)})
            if (std::string(f.second) != "-") write_file(dir + "/" + f.first, f.second);
        backup_recover("F.INI", c.backup_known ? "F.BAK" : nullptr);
        EXPECT_EQ(held(dir, "F.INI"), c.file_after) << c.name;
        EXPECT_EQ(held(dir, "F.BAK"), c.backup_after) << c.name;
        EXPECT_EQ(held(dir, "F.$NI"), "-") << c.name;
    }
}

// The spare's name for names with a path, a short extension and none.
TEST(BackupRecover, SpareNames) {
    const struct {
        const char *name, *spare;
    } cases[] = {
        {"SUB\\NALVO.ICN", "SUB/NALVO.$CN"},
        {"A:X.B", "X.$"},
        {"NOEXT", "NOEXT.$"},
    };
    for (const auto &c : cases) {
        std::string dir = fresh_machine();
        mkdir((dir + "/SUB").c_str(), 0755);
        write_file(dir + "/" + c.spare, "old");
        backup_recover(c.name, nullptr);
        std::string name = c.name;
        if (name.rfind("A:", 0) == 0) name = name.substr(2);
        for (auto &ch : name)
            if (ch == '\\') ch = '/';
        EXPECT_EQ(held(dir, name.c_str()), "old") << c.name;
        EXPECT_FALSE(file_exists(dir + "/" + c.spare)) << c.name;
    }
}

// A folder under the text file's name is never moved nor written into: the answer is 0 and no
// backup is made; a read-only file is kept the same way.
TEST(BackupWriteText, AFolderOrAReadOnlyFileIsLeftAlone) {
    std::string dir = fresh_machine();
    ASSERT_EQ(0, mkdir((dir + "/MAP.DSK").c_str(), 0755));
    write_file(dir + "/MAP.DSK/KEEP", "kept");
    EXPECT_EQ(0, backup_write_text("MAP.DSK", "MAP.BAK", "new\n"));
    EXPECT_EQ(read_file(dir + "/MAP.DSK/KEEP"), "kept");
    EXPECT_FALSE(file_exists(dir + "/MAP.BAK"));

    write_file(dir + "/RO.TXT", "old");
    ASSERT_EQ(0, chmod((dir + "/RO.TXT").c_str(), 0444));
    EXPECT_EQ(0, backup_write_text("RO.TXT", "RO.BAK", "new\n"));
    EXPECT_EQ(read_file(dir + "/RO.TXT"), "old");
    EXPECT_FALSE(file_exists(dir + "/RO.BAK"));

    EXPECT_EQ(1, backup_write_text("NEW.TXT", "NEW.BAK", "new\n"));
    EXPECT_EQ(read_file(dir + "/NEW.TXT"), "new\r\n");
    EXPECT_FALSE(file_exists(dir + "/NEW.BAK")) << "a new file leaves no backup";
}

// A complete change put back while renames fail (from the first call, or from the swap's
// second rename) and one other call fails once: the old bytes are under the name again, by a
// copy when no rename works, and no spare is left.
TEST(BackupPutBack, HoldsWithRenamesFailing) {
    const struct {
        const char *name;
        uint32_t renames_from;
        int other, other_at;
    } cases[] = {
        {"renames fail", 1, -1, 0},
        {"renames fail, the copy's first write too", 1, FAULT_WRITE, 1},
        {"renames fail, the copy's first close too", 1, FAULT_CLOSE, 1},
        {"renames fail after the first", 2, -1, 0},
        {"renames fail after the first, a write once", 2, FAULT_WRITE, 1},
        {"renames fail after the second, a delete once", 3, FAULT_DELETE, 1},
    };
    for (const auto &c : cases) {
        std::string dir = fresh_machine();
        write_file(dir + "/F.INI", "new");
        write_file(dir + "/F.BAK", "old");
        dos_fault_add(FAULT_RENAME, c.renames_from, 1);
        if (c.other >= 0) dos_fault_add(c.other, (uint32_t)c.other_at, 0);
        EXPECT_EQ(1, backup_put_back("F.INI", "F.BAK")) << c.name;
        dos_layer_reset();
        EXPECT_EQ(held(dir, "F.INI"), "old") << c.name;
        EXPECT_EQ(held(dir, "F.$NI"), "-") << c.name;
    }
}
