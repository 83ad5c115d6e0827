// Drives: selecting and querying the current drive, free space, and critical errors on a
// drive without a medium, answered by a handler or by a key at DOS's own question.
#include <gtest/gtest.h>
#include <string.h>
#include "tests/machine/dos_test_util.h"

static std::string screen_text() {
    std::string all;
    for (int r = 0; r < TEXT_ROWS; r++) {
        std::string s;
        for (int c = 0; c < TEXT_COLS; c++)
            s += (char)machine->tvram_chars[(r * TEXT_COLS + c) * 2];
        while (!s.empty() && s.back() == ' ') s.pop_back();
        all += s + "\n";
    }
    return all;
}

static size_t count_of(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

TEST(DosDrive, SelectAndQuery) {
    std::string a = dos_fresh_drive();
    std::string c = temp_dir();
    machine_map_folder(2, c.c_str(), 0);
    machine_map_nomedium(1);
    EXPECT_EQ(dos_getdrive(), 0);
    dos_setdrive(2);
    EXPECT_EQ(dos_getdrive(), 2);
    dos_setdrive(3);   // absent: the current drive stays
    EXPECT_EQ(dos_getdrive(), 2);
    dos_setdrive(26);
    dos_setdrive(-1);
    EXPECT_EQ(dos_getdrive(), 2);
    dos_setdrive(1);   // known but empty: selecting it raises nothing
    EXPECT_EQ(dos_getdrive(), 1);
}

TEST(DosDrive, CurrentDirectoryOfADamagedDriveTableStaysInItsFields) {
    // attach refuses such a machine; should the state change under a process all the same,
    // the current directory is read within its field and a current drive out of range is
    // refused rather than indexed
    std::string a = dos_fresh_drive();
    memset(machine->drives[0].cwd, 'Q', sizeof machine->drives[0].cwd);
    machine->drives[1].kind = DRIVE_FOLDER;   // the bytes that follow the field
    char buf[512];
    ASSERT_NE(dos_getcwd(buf, sizeof buf), nullptr);
    EXPECT_EQ(std::string(buf), "A:\\" + std::string(DOS_DIR_MAX, 'Q'));
    machine->current_drive = 200;
    EXPECT_EQ(dos_getcwd(buf, sizeof buf), nullptr);
    EXPECT_EQ(dos_errno, DOSERR_INVALID_DRIVE);
}

TEST(DosDrive, FreeSpaceInClusters) {
    dos_fresh_drive();
    struct dos_diskfree info = {};
    ASSERT_EQ(dos_getdiskfree(1, &info), 0);
    EXPECT_EQ(info.bytes_per_sector, 512u);
    EXPECT_GE(info.sectors_per_cluster, 1u);
    EXPECT_LE(info.sectors_per_cluster, 64u);
    EXPECT_GT(info.total_clusters, 0u);
    EXPECT_LE(info.total_clusters, 65525u);
    EXPECT_LE(info.avail_clusters, info.total_clusters);
    machine->space_left = 10 * 512 * (int64_t)info.sectors_per_cluster + 100;
    ASSERT_EQ(dos_getdiskfree(0, &info), 0);
    EXPECT_EQ(info.avail_clusters, 10u);   // the space limit shows as free space
    EXPECT_EQ(dos_getdiskfree(4, &info), DOSERR_INVALID_DRIVE);
}

static int handler_calls, handler_drive, handler_answer;
static std::string handler_medium;   // when set, a retry finds this folder in the drive

static int test_handler(int drive, int error) {
    handler_calls++;
    handler_drive = drive;
    EXPECT_EQ(error, 2);
    if (!handler_medium.empty()) machine_map_folder(drive, handler_medium.c_str(), 0);
    return handler_answer;
}

// A fresh machine with drive B empty and the test handler installed, answering `answer`.
static void empty_drive_b_with_handler(int answer, const std::string &medium) {
    dos_fresh_drive();
    machine_map_nomedium(1);
    handler_calls = 0;
    handler_answer = answer;
    handler_medium = medium;
    dos_set_critical_handler(test_handler);
}

TEST(DosCritical, HandlerFailsTheCallWithoutAPrompt) {
    empty_drive_b_with_handler(CRIT_FAIL, "");
    struct row {
        const char *what;
        int result;
    };
    struct dos_diskfree info;
    struct dos_find f;
    const row rows[] = {
        {"fopen", dos_fopen("B:\\X.TXT", "r") ? 0 : -1},
        {"chdir", dos_chdir("B:\\")},
        {"mkdir", dos_mkdir("B:NEW")},
        {"findfirst", dos_findfirst("B:*.*", 0, &f)},
        {"diskfree", dos_getdiskfree(2, &info) ? -1 : 0},
    };
    for (const row &r : rows) EXPECT_EQ(r.result, -1) << r.what;
    EXPECT_EQ(dos_errno, 2);
    EXPECT_EQ(handler_calls, 5);
    EXPECT_EQ(handler_drive, 1);
    EXPECT_EQ(screen_text().find("Abort"), std::string::npos) << screen_text();
}

TEST(DosCritical, HandlerRetryFindsTheInsertedDisk) {
    std::string disk = temp_dir();
    write_file(disk + "/ON.TXT", "disk");
    empty_drive_b_with_handler(CRIT_RETRY, disk);
    dos_file *f = dos_fopen("B:ON.TXT", "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(dos_fgetc(f), 'd');
    dos_fclose(f);
    EXPECT_EQ(handler_calls, 1);
    handler_medium.clear();
}

TEST(DosCritical, PromptAnsweredByKeys) {
    dos_fresh_drive();
    machine_map_nomedium(1);
    input_push_key(0x1372, 0);   // "r": retry, the drive is still empty
    input_push_key(0x1E78, 0);   // "x": not an answer, ignored
    input_push_key(0x2166, 0);   // "f": fail
    input_close();
    EXPECT_EQ(dos_fopen("B:\\X.TXT", "r"), nullptr);
    EXPECT_EQ(dos_errno, 2);
    std::string text = screen_text();
    EXPECT_NE(text.find("Not ready error reading drive B"), std::string::npos) << text;
    EXPECT_EQ(count_of(text, "Abort, Retry, Fail?"), 2u) << text;
    EXPECT_NE(text.find("Abort, Retry, Fail?R\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Abort, Retry, Fail?F\n"), std::string::npos) << text;
}

TEST(DosCritical, DriveReadyProbeAsTheTitleProgramDoesIt) {
    // select, read back, free space: an empty drive answers 0 without a prompt
    empty_drive_b_with_handler(CRIT_FAIL, "");
    struct dos_diskfree info;
    int ready[3];
    for (int d = 0; d < 3; d++) {
        int before = handler_calls;
        dos_setdrive(d);
        int back = dos_getdrive();
        dos_getdiskfree(d + 1, &info);
        ready[d] = back == d && handler_calls == before;
    }
    EXPECT_EQ(ready[0], 1);
    EXPECT_EQ(ready[1], 0);
    EXPECT_EQ(ready[2], 0);
    EXPECT_EQ(screen_text().find("Abort"), std::string::npos);
}
