// End-to-end tests of the title program NALVO_P1.EXE, run through pc98 as a start of the
// system runs it: on a machine with drives A and B folders and C a drive without a disk,
// from a copy of the built installation. They check the drive map on disk, the report on
// the text screen, the screen it leaves, and a screenshot taken from outside in the middle
// of the probe.
//
//   fixture   the installation copy, the run, the report's lines, the machine afterwards
//   tests     the map, the check list, every file missing, maps that must survive, the
//             blank screen at the end, the title screen during the probe
#include <gtest/gtest.h>
#include <signal.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>
#include "machine/machine.h"
#include "tests/support/e2e.h"

namespace fs = std::filesystem;

namespace {

// --- fixture ---

const std::string probed_map = "oo" + std::string(24, 'x') + "\r\n";
const std::string old_map = "oxoxoxoxoxoxoxoxoxoxoxoxox\r\n";

const char *const check_labels[9] = {
    "Nalvo main loop       ... ", "Nalvo main program    ... ", "Nalvo Profile         ... ",
    "Nalvo default font    ... ", "Nalvo Wall paper      ... ", "Nalvo Title graphics  ... ",
    "Nalvo default icon    ... ", "Nalvo Topa program    ... ", "Nalvo Rubblo program  ... ",
};

struct title_run {
    run_result r;
    std::vector<std::string> lines;   // what it printed, one console line each
};

class Title : public ::testing::Test {
  protected:
    std::string a, b, install, machine_file;

    // Drive A: the built installation with the check list's files that the build does not
    // make yet (the main loop, the shell, the icon file, the computer window) as small files.
    void SetUp() override {
        a = temp_dir() + "/a";
        b = temp_dir();
        copy_tree(PC98_DRIVE_A_DIR, a);
        install = a + "/NALVO";
        ASSERT_TRUE(file_exists(install + "/NALVO_P1.EXE")) << "build the nalvo_p1 target first";
        for (const char *stale : {"NALVO.DSK", "NALVODSK.BAK"}) fs::remove(install + "/" + stale);
        for (const char *name : {"NALVO_P2.BAT", "NALVO.EXE", "NALVO.ICN", "TOPA.EXE"})
            if (!file_exists(install + "/" + name))
                write_file(install + "/" + name, std::string("stand-in ") + name);
        machine_file = temp_dir() + "/machine";
    }

    std::vector<std::string> drives(const std::string &a_opt = "") {
        return {"--drive", "A=" + a + a_opt, "--drive", "B=" + b, "--drive", "C=nodisk"};
    }

    std::vector<uint32_t> shot_during_probe(const std::string &shot);

    // Runs the title program as A:\NALVO\NALVO_P1.EXE from the root of A, with extra options.
    title_run run(const std::vector<std::string> &extra = {},
                  const std::string &program = "A:\\NALVO\\NALVO_P1.EXE") {
        std::vector<std::string> args = {"run",        "--headless", "--machine",
                                         machine_file, "--cd",       "A:\\"};
        for (auto &s : drives()) args.push_back(s);
        for (auto &s : extra) args.push_back(s);
        args.push_back(program);
        title_run t;
        t.r = run_pc98(args);
        std::string line;
        for (char c : t.r.out) {
            if (c == '\n') t.lines.push_back(line), line.clear();
            else if (c != '\r') line += c;
        }
        t.lines.push_back(line);
        return t;
    }
};

// The nine check lines after the folder line, or the lines found when they are not there.
std::vector<std::string> check_lines(const title_run &t, const std::string &folder) {
    std::string head = "Nalvo Folder " + folder + " confirming.";
    for (size_t i = 0; i < t.lines.size(); i++)
        if (t.lines[i] == head && i + 9 < t.lines.size())
            return std::vector<std::string>(t.lines.begin() + (long)i + 1,
                                            t.lines.begin() + (long)i + 10);
    return t.lines;
}

std::vector<std::string> expected_checks(const std::vector<int> &exists) {
    std::vector<std::string> v;
    for (int i = 0; i < 9; i++)
        v.push_back(std::string(check_labels[i]) + (exists[i] ? "exists." : "no exists."));
    return v;
}

void set_dos_attrib(const std::string &path, uint8_t attrib) {
    ASSERT_EQ(0, setxattr(path.c_str(), "user.dos.attrib", &attrib, 1, 0)) << path;
}

// --- tests ---

TEST_F(Title, ProbesTheDrivesIntoTheMapOfItsOwnDirectory) {
    title_run t = run();
    ASSERT_EQ(0, t.r.status) << t.r.err;
    EXPECT_EQ(probed_map, read_file(install + "/NALVO.DSK"));
    EXPECT_EQ(28u, read_file(install + "/NALVO.DSK").size());
    EXPECT_FALSE(file_exists(a + "/NALVO.DSK"))
        << "written in the current directory, not the program's";
    EXPECT_FALSE(file_exists(install + "/NALVODSK.BAK"));
    EXPECT_EQ(expected_checks({1, 1, 1, 1, 1, 1, 1, 1, 1}), check_lines(t, "A:\\NALVO"));
    EXPECT_NE(std::string::npos, t.r.out.find("Starting ... Ek Nalvo 98 now.\n"));

    // the banner: after the clear and the move to the last row, five lines of 49 characters,
    // three of them text centred between the borders, then an empty line and the folder line
    const std::string start = "\x1b*\x1b[24;1H";
    ASSERT_GE(t.lines.size(), 7u);
    ASSERT_EQ(start, t.lines[0].substr(0, start.size()));
    std::vector<std::string> banner(t.lines.begin(), t.lines.begin() + 5);
    banner[0] = banner[0].substr(start.size());
    const std::string border = "+" + std::string(47, '-') + "+";
    EXPECT_EQ(border, banner[0]);
    EXPECT_EQ(border, banner[4]);
    for (int i = 1; i <= 3; i++) {
        const std::string &l = banner[i];
        ASSERT_EQ(49u, l.size()) << l;
        EXPECT_EQ('|', l.front());
        EXPECT_EQ('|', l.back());
        size_t left = l.find_first_not_of(' ', 1) - 1, right = 47 - (l.find_last_not_of(' ', 47));
        EXPECT_TRUE(left >= 1 && (right == left || right == left + 1)) << "not centred: " << l;
    }
    EXPECT_EQ("", t.lines[5]);
    EXPECT_EQ("Nalvo Folder A:\\NALVO confirming.", t.lines[6]);
    EXPECT_EQ(std::string::npos, t.r.out.find("Retry")) << "no critical-error question for drive C";
}

// Only ordinary files count, as DOS's search with attribute 0 finds them: hidden and system
// files and directories are missing, read-only and archive files exist.
TEST_F(Title, CheckListCountsOrdinaryFilesOnly) {
    set_dos_attrib(install + "/NALVO.INI", 0x02);   // hidden
    set_dos_attrib(install + "/NALVO.FTT", 0x04);   // system
    fs::remove(install + "/TOPA.EXE");
    fs::create_directory(install + "/TOPA.EXE");      // a directory of that name
    chmod((install + "/RUBBLO.EXE").c_str(), 0555);   // read-only
    set_dos_attrib(install + "/NALVO.ICN", 0x20);     // archive
    fs::remove(install + "/NALVO.EXE");               // missing
    title_run t = run();
    ASSERT_EQ(0, t.r.status) << t.r.err;
    EXPECT_EQ(expected_checks({1, 0, 0, 0, 1, 1, 1, 0, 1}), check_lines(t, "A:\\NALVO"));
    EXPECT_EQ(probed_map, read_file(install + "/NALVO.DSK"));
}

TEST_F(Title, WithEveryFileMissingItStillChecksNineAndWritesTheMap) {
    fs::create_directory(a + "/EMPTY");
    fs::copy_file(install + "/NALVO_P1.EXE", a + "/EMPTY/NALVO_P1.EXE");
    title_run t = run({}, "A:\\EMPTY\\NALVO_P1.EXE");
    ASSERT_EQ(0, t.r.status) << t.r.err;
    EXPECT_EQ(expected_checks({0, 0, 0, 0, 0, 0, 0, 0, 0}), check_lines(t, "A:\\EMPTY"));
    EXPECT_EQ(probed_map, read_file(a + "/EMPTY/NALVO.DSK"));
}

// The old map is replaced only by a whole new one: a drive that refuses writes, a failing
// create, write, close or rename, or a full disk leave it as it was, with no file of the
// attempt left behind; with nothing failing the new map replaces it. When the old map cannot
// even get its name back, it is kept under its side name.
TEST_F(Title, AFailedWriteKeepsTheOldMap) {
    struct {
        std::vector<std::string> opts;
        std::string a_opt, map, side;
    } cases[] = {
        {{}, "", probed_map, old_map},
        {{}, ":ro", old_map, ""},
        {{"--fault", "create:1"}, "", old_map, ""},
        {{"--fault", "write:1+"}, "", old_map, ""},
        {{"--fault", "close:1+"}, "", old_map, ""},
        {{"--fault", "rename:1+"}, "", old_map, ""},   // the old map to its backup name
        {{"--fault", "delete:1+"}, "", probed_map, old_map},
        {{"--space", "10"}, "", old_map, ""},
    };
    for (auto &c : cases) {
        std::string label = c.a_opt;
        for (auto &o : c.opts) label += " " + o;
        fs::remove_all(a);
        SetUp();
        write_file(install + "/NALVO.DSK", old_map);
        std::vector<std::string> args = {"run", "--headless", "--cd", "A:\\"};
        for (auto &s : drives(c.a_opt)) args.push_back(s);
        for (auto &s : c.opts) args.push_back(s);
        args.push_back("A:\\NALVO\\NALVO_P1.EXE");
        run_result r = run_pc98(args);
        EXPECT_EQ(0, r.status) << label << ": " << r.err;
        EXPECT_EQ(c.map, read_file(install + "/NALVO.DSK")) << label;
        EXPECT_EQ(c.side, read_file(install + "/NALVODSK.BAK")) << label;
        EXPECT_EQ(std::string::npos, r.out.find("Retry")) << label;
    }
}

// An old backup goes first: the backup is always the map before the last write.
TEST_F(Title, TheBackupIsTheMapBeforeTheLastWrite) {
    write_file(install + "/NALVO.DSK", old_map);
    write_file(install + "/NALVODSK.BAK", "older\r\n");
    title_run t = run();
    ASSERT_EQ(0, t.r.status) << t.r.err;
    EXPECT_EQ(probed_map, read_file(install + "/NALVO.DSK"));
    EXPECT_EQ(old_map, read_file(install + "/NALVODSK.BAK"));
}

// At the end the graphics are on, in the 16-colour mode, with the default palette and the
// planes cleared; the text screen is cleared with the cursor and the key row hidden.
TEST_F(Title, LeavesABlankScreenWithTheDefaultPalette) {
    std::string shot = temp_dir() + "/end.png";
    title_run t = run({"--shot", shot});
    ASSERT_EQ(0, t.r.status) << t.r.err;
    std::vector<uint32_t> px = read_png(shot);
    ASSERT_EQ(640u * 400u, px.size());
    for (size_t i = 0; i < px.size(); i++)
        ASSERT_EQ(0u, px[i]) << "pixel (" << i % 640 << ", " << i / 640 << ") of " << shot;
    char err[200];
    ASSERT_TRUE(machine_attach_file(machine_file.c_str(), err, sizeof err)) << err;
    static const int defaults[16][3] = {
        // red, green, blue
        {0, 0, 0},   {0, 0, 10},   {10, 0, 0},  {10, 0, 10},  {0, 10, 0}, {0, 10, 10},
        {10, 10, 0}, {10, 10, 10}, {7, 7, 7},   {0, 0, 15},   {15, 0, 0}, {15, 0, 15},
        {0, 15, 0},  {0, 15, 15},  {15, 15, 0}, {15, 15, 15},
    };
    for (int e = 0; e < 16; e++) {
        EXPECT_EQ(defaults[e][0], machine->palette[e][1]) << "red of " << e;
        EXPECT_EQ(defaults[e][1], machine->palette[e][0]) << "green of " << e;
        EXPECT_EQ(defaults[e][2], machine->palette[e][2]) << "blue of " << e;
    }
    EXPECT_EQ(1, machine->graphics_shown);
    EXPECT_EQ(0xC0, machine->display_area);
    EXPECT_EQ(1, machine->colour_mode);
    EXPECT_EQ(0, machine->display_page);
    EXPECT_EQ(0, machine->cursor_shown);
    EXPECT_EQ(0, machine->fkey_shown);
    for (int p = 0; p < 4; p++)
        for (int off = 0; off < GVRAM_PICTURE_BYTES; off++)
            ASSERT_EQ(0, machine->gvram[0][p][off]) << "plane " << p << " offset " << off;
}

namespace {

// The colour of gradient entry k on the screen (level l shows as l * 17).
uint32_t gradient_rgb(int k) {
    static const int g[8][3] = {{0, 0, 10},   {0, 0, 15},  {0, 10, 15}, {0, 15, 15},
                                {10, 15, 15}, {0, 15, 15}, {0, 10, 15}, {0, 0, 15}};
    return (uint32_t)(g[k][0] * 17) << 16 | (uint32_t)(g[k][1] * 17) << 8 |
        (uint32_t)(g[k][2] * 17);
}

int gradient_index(uint32_t rgb) {
    for (int k = 0; k < 5; k++)
        if (gradient_rgb(k) == rgb) return k;
    return -1;
}

pid_t start_pc98(const std::vector<std::string> &args, const std::string &dir) {
    pid_t pid = fork();
    if (pid == 0) {
        child_redirect(dir + "/stdout", dir + "/stderr");
        setpgid(0, 0);
        std::vector<char *> argv = {const_cast<char *>(PC98_BIN)};
        for (auto &s : args) argv.push_back(const_cast<char *>(s.c_str()));
        argv.push_back(nullptr);
        unsetenv("PC98_MACHINE");
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

double seconds_since(const struct timespec &start) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)(now.tv_sec - start.tv_sec) + (now.tv_nsec - start.tv_nsec) / 1e9;
}

}   // namespace

// The program reads no input, so the title screen is shot from outside while it runs in real
// time: `pc98 shot` of its machine file, until a shot shows the colour bar. Returns that shot
// (empty when none showed the bar) after the run has ended with status 0 and its map.
std::vector<uint32_t> Title::shot_during_probe(const std::string &shot) {
    std::string dir = temp_dir();
    std::vector<std::string> args = {"run",        "--headless", "--realtime", "--machine",
                                     machine_file, "--cd",       "A:\\"};
    for (auto &s : drives()) args.push_back(s);
    args.push_back("A:\\NALVO\\NALVO_P1.EXE");
    pid_t pid = start_pc98(args, dir);
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    std::vector<uint32_t> px;
    int status = 0, ended = 0;
    while (!ended && seconds_since(start) < 60) {
        if (waitpid(pid, &status, WNOHANG) == pid) ended = 1;
        run_result r = run_pc98({"shot", "--machine", machine_file, shot});
        if (r.status == 0) {   // else the machine file is not there yet
            px = read_png(shot);
            if (px.size() == 640u * 400u && gradient_index(px[360 * 640 + 20]) >= 0) break;
            px.clear();
        }
        usleep(10000);
    }
    if (!ended) {
        while (waitpid(pid, &status, WNOHANG) != pid && seconds_since(start) < 90) usleep(10000);
        if (seconds_since(start) >= 90) kill(-pid, SIGKILL), waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(dir + "/stderr");
    EXPECT_EQ(probed_map, read_file(install + "/NALVO.DSK"));
    return px;
}

namespace {

// "" when the shot shows `picture` above and below the colour bar, and the sixteen blocks in
// the cycled gradient: block i shows entry (i - s) mod 8 for the step s, or (i - s + 1) mod 8
// for the entries that the step being set has not reached yet; both blocks of a colour alike.
std::string title_screen_check(const std::vector<uint32_t> &px,
                               const std::vector<uint32_t> &picture) {
    char msg[120];
    if (px.size() != 640u * 400u) return "no shot showed the colour bar";
    for (int y = 0; y < 400; y++) {
        if (y >= 350 && y <= 370) continue;
        for (int x = 0; x < 640; x++)
            if (picture[y * 640 + x] != px[y * 640 + x]) {
                snprintf(msg, sizeof msg, "pixel (%d, %d): expected %06X, actual %06X", x, y,
                         picture[y * 640 + x], px[y * 640 + x]);
                return msg;
            }
    }
    int blocks[16];
    for (int i = 0; i < 16; i++) {
        uint32_t colour = px[360 * 640 + 40 * i + 20];
        blocks[i] = gradient_index(colour);
        if (blocks[i] < 0) return "block " + std::to_string(i) + " is no colour of the gradient";
        for (int y = 350; y <= 370; y++)
            for (int x = 40 * i; x < 40 * i + 40; x++)
                if (px[y * 640 + x] != colour)
                    return "block " + std::to_string(i) + " is not of one colour";
    }
    for (int s = 0; s < 8; s++) {
        int fits = 1;
        for (int i = 0; i < 16; i++) {
            uint32_t got = gradient_rgb(blocks[i]);
            if (got != gradient_rgb(((i % 8) - s + 8) % 8) &&
                got != gradient_rgb(((i % 8) - s + 9) % 8))
                fits = 0;
        }
        if (fits) return "";
    }
    return "the blocks show no step of the gradient";
}

}   // namespace

TEST_F(Title, TheTitleScreenDuringTheProbe) {
    std::string shot = temp_dir() + "/probe.png";
    std::vector<uint32_t> px = shot_during_probe(shot);
    std::vector<uint32_t> title =
        read_png(std::string(TEST_SOURCE_DIR) + "/../data/pictures/title.png");
    EXPECT_EQ("", title_screen_check(px, title)) << shot;
}

// A missing TITLE.GRP is not reported: the screen is black apart from the colour bar.
TEST_F(Title, WithoutItsPictureTheProbeShowsTheBarOnBlack) {
    fs::remove(install + "/TITLE.GRP");
    std::string shot = temp_dir() + "/probe.png";
    std::vector<uint32_t> px = shot_during_probe(shot);
    EXPECT_EQ("", title_screen_check(px, std::vector<uint32_t>(640 * 400, 0))) << shot;
}

}   // namespace
