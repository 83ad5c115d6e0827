// End-to-end tests of the shell stand-in NALVO.EXE and the boot through NALVOA.BAT, driven
// through pc98 as a user drives them, on a fresh copy of the sample installation: the boot to
// the desktop and its layout, the slot and argument each accessory gets, what the shell does
// with each result, the real accessories opened from the desktop, and the shut-down.
//
//   fixture      installation copy, the probe accessory SHSLOT.EXE, runs of the shell and boots
//   screen       the layout of the items, colours of the default palette
//   boot         the desktop of the sample, the golden picture, the shut-down ending the loop
//   contract     slots and arguments; results 0, 3, 4 and none; commands that are no accessory
//   accessories  the waste bin, the start menu's groups and command line, the icon manager
#include <gtest/gtest.h>
#include <stdint.h>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>
#include "machine/machine.h"
#include "tests/support/e2e.h"
#include "tests/wastebin/golden.h"

namespace {

// --- fixture ---
struct point {
    int x, y;
};
// The middle of item k's box, and the Start button.
point item_point(int k) {
    return {20 + 48 * (k % 12) + 20, 16 + 56 * (k / 12) + 20};
}
const point start_point = {30, 390};

std::string click(point p, const char *button = "left") {
    return std::string("click ") + button + " " + std::to_string(p.x) + " " + std::to_string(p.y) +
        "\n";
}
// A rest after an action that starts a program, so that the events after it reach that
// program and none is taken by the shell's last polls.
const char settle[] = "idle 50\n";
// The start menu's rows (the menu opened with HELP), the group rows of its submenu.
const char menu_rest_on_program[] = "move 60 325\nidle 1001\n";
const std::string menu_command_line = "click left 60 358\n";
const std::string menu_shutdown = "click left 60 374\n";
int group_y(int r) {
    return 143 + 16 * r + 7;
}
// The installed profile's desktop items: Topa, Bin, Icon, DOS (and Disk in the waste bin); the
// build's sample installation adds Ap, the kit's sample accessory.
const int installed_items = 4;
const int sample_items = installed_items + 1;
const std::string shut_down = std::string("key HELP\n") + settle + menu_shutdown + settle;

const char press_any_key[] = "Press any key to return to Nalvo.";

class Shell : public ::testing::Test {
  protected:
    std::string root, install, shots;
    run_result last;

    void SetUp() override {
        root = temp_dir() + "/a";
        copy_tree(PC98_DRIVE_A_DIR, root);
        install = root + "/NALVO";
        shots = temp_dir();
        ASSERT_TRUE(file_exists(install + "/NALVO.EXE")) << "build the nalvo_exe target first";
        for (const char *left : {"NALVO.PBK", "PROFILE.BAK", "NALVO.BAK", "START.BAK"})
            std::filesystem::remove(install + "/" + left);
    }
    std::string file(const std::string &name) {
        return read_file(install + "/" + name);
    }
    void put(const std::string &name, const std::string &text) {
        write_file(install + "/" + name, text);
    }
    std::string shot(const char *name) {
        return shots + "/" + name;
    }

    // The probe accessory in place of the installed program path (a path under NALVO).
    void probe_as(const std::string &path) {
        std::string to = install + "/" + path;
        for (char &c : to)
            if (c == '\\') c = '/';
        std::filesystem::remove(to);
        std::filesystem::copy_file(std::string(PROBE_DRIVE_DIR) + "/SHSLOT.EXE", to);
        std::filesystem::permissions(to, std::filesystem::perms::owner_all);
    }
    // What the probe runs logged, a line each.
    std::vector<std::string> probe_log() {
        std::vector<std::string> lines;
        std::string text = file("SHSLOT.LOG"), line;
        for (char c : text) {
            if (c == '\n') lines.push_back(line), line.clear();
            else if (c != '\r') line += c;
        }
        return lines;
    }

    // The shell started from the installation directory with the profile name, as the main
    // loop starts it.
    int shell(const std::string &script, const std::string &profile = "NALVO.INI") {
        last = run_pc98({"run", "--headless", "--drive", "A=" + root, "--cd", "A:\\NALVO",
                         "NALVO.EXE", profile},
                        script);
        return last.status;
    }
    // A boot: COMMAND.COM /C A:\NALVO\NALVOA.BAT from drive A's root.
    int boot(const std::string &script) {
        last = run_pc98({"run", "--headless", "--drive", "A=" + root, "--drive", "C=nodisk",
                         "COMMAND.COM", "/C", "A:\\NALVO\\NALVOA.BAT"},
                        script);
        return last.status;
    }
    bool said(const std::string &text) const {
        return last.out.find(text) != std::string::npos;
    }
};

// --- screen ---
struct screen {
    std::vector<uint32_t> px;
    explicit screen(const std::string &path) : px(read_png(path)) {}
    bool ok() const {
        return px.size() == 640u * 400u;
    }
    uint32_t at(int x, int y) const {
        return px[y * 640 + x];
    }
};

// Colour c of the kit's default palette as the screen shows it.
uint32_t default_rgb(int c) {
    int level = (c & 8) ? 15 : 10;
    int r = (c & 2) ? level : 0, g = (c & 4) ? level : 0, b = (c & 1) ? level : 0;
    if (c == 8) r = g = b = 7;
    return (uint32_t)(r * 17) << 16 | (uint32_t)(g * 17) << 8 | (uint32_t)(b * 17);
}
const uint32_t white = 0xFFFFFF, dark = 0x777777;

// The white pixels of the title row of item k (8 pixel rows under the box), by x.
std::vector<int> title_pixels(const screen &s, int k) {
    std::vector<int> xs;
    int y0 = 16 + 56 * (k / 12) + 44;
    for (int x = 0; x < 640; x++)
        for (int y = y0; y < y0 + 8; y++)
            if (s.at(x, y) == white && x >= 16 + 48 * (k % 12) && x < 64 + 48 * (k % 12)) {
                xs.push_back(x);
                break;
            }
    return xs;
}

// --- boot ---

// The boot runs the title program, then the shell: the sample's five items with their icons
// and titles where the layout puts them, item 0 selected, the Start button at the bottom
// left. The shut-down from the start menu ends the main loop and so the boot.
TEST_F(Shell, BootReachesTheDesktopAndTheShutDownEndsTheLoop) {
    ASSERT_EQ(0, boot("idle 10\nshot " + shot("desk.png") + "\n" + shut_down)) << last.err;
    EXPECT_TRUE(said("Nalvo main program    ... exists.")) << last.out;
    EXPECT_FALSE(said("Nalvo has stopped.")) << last.out;
    EXPECT_EQ("", last.err);
    EXPECT_EQ(28u, file("NALVO.DSK").size())
        << "the title program ran in the installation directory";

    std::string golden = TEST_SOURCE_DIR "/shell/golden/desktop.png";
    EXPECT_EQ("", golden_mismatch(golden, shot("desk.png")));

    screen s(shot("desk.png"));
    ASSERT_TRUE(s.ok());
    // Titles: Topa Bin Icon DOS Ap, each centred by byte columns under its box.
    const struct {
        const char *title;
        int first_col;
    } titles[] = {
        {"Topa", 3}, {"Bin", 9}, {"Icon", 15}, {"DOS", 21}, {"Ap", 28},
    };
    for (int k = 0; k < sample_items; k++) {
        std::vector<int> xs = title_pixels(s, k);
        ASSERT_FALSE(xs.empty()) << "no title under item " << k;
        int width = (int)strlen(titles[k].title) * 8;
        EXPECT_GE(xs.front(), titles[k].first_col * 8) << titles[k].title;
        EXPECT_LT(xs.back(), titles[k].first_col * 8 + width) << titles[k].title;
    }
    EXPECT_TRUE(title_pixels(s, sample_items).empty()) << "an item too many";
    // The boxes: a dark outline around each, the selected one sunken (dark at its top left
    // edge), the others raised (white there).
    for (int k = 0; k < sample_items; k++) {
        int x0 = 20 + 48 * k, y0 = 16;
        EXPECT_EQ(dark, s.at(x0 - 1, y0 + 20)) << "outline of item " << k;
        EXPECT_EQ(dark, s.at(x0 + 40, y0 + 20)) << "outline of item " << k;
        EXPECT_EQ(k == 0 ? dark : white, s.at(x0, y0 + 20)) << "edge of item " << k;
    }
    // The Start button's grey face and its outline at (0, 380)-(63, 399).
    EXPECT_EQ(default_rgb(7), s.at(50, 390));
    EXPECT_EQ(dark, s.at(64, 390));
}

// The system installed with the installer into a directory of the user's choice boots from
// there, on either drive, with no COMMAND.COM on any drive: the desktop with the four items,
// the probe written into that directory, the shut-down ending the boot.
TEST(InstalledBoot, AnyDirectoryOnAnyDriveBootsToTheDesktopAndShutsDown) {
    for (const char *dir : {"A:\\MYNALVO", "B:\\NALVO", "A:\\NALVO"}) {
        SCOPED_TRACE(dir);
        std::string dist = temp_dir() + "/dist", a = temp_dir(), b = temp_dir();
        copy_tree(PC98_DIST_DIR, dist);
        std::string keys;
        for (int i = 0; i < 8; i++) keys += "key DEL\n";
        keys += std::string("type ") + dir + "\nkey RETURN\nkey y\nkey RETURN\n";
        run_result r =
            run_pc98({"run", "--headless", "--drive", "A=" + a, "--drive", "B=" + b, "--drive",
                      "C=nodisk", "--drive", "D=" + dist, "--cd", "D:\\", "SETUP.EXE", "/F"},
                     keys);
        ASSERT_EQ(0, r.status) << r.out << r.err;
        std::string host = (dir[0] == 'A' ? a : b) + "/" + (dir + 3);
        ASSERT_TRUE(file_exists(host + "/NALVOA.BAT")) << r.out;
        std::string desk = temp_dir() + "/desk.png";
        r = run_pc98({"run", "--headless", "--drive", "A=" + a, "--drive", "B=" + b, "--drive",
                      "C=nodisk", "COMMAND.COM", "/C", std::string(dir) + "\\NALVOA.BAT"},
                     "idle 10\nshot " + desk + "\n" + shut_down);
        EXPECT_EQ(0, r.status) << r.out << r.err;
        EXPECT_EQ("", r.err);
        EXPECT_EQ(std::string::npos, r.out.find("Invalid directory")) << r.out;
        EXPECT_EQ(std::string::npos, r.out.find("Bad command")) << r.out;
        EXPECT_EQ(std::string::npos, r.out.find("Nalvo has stopped.")) << r.out;
        EXPECT_EQ(28u, read_file(host + "/NALVO.DSK").size()) << "no probe in " << host;
        screen s(desk);
        ASSERT_TRUE(s.ok()) << desk;
        for (int k = 0; k < installed_items; k++)
            EXPECT_FALSE(title_pixels(s, k).empty()) << "no item " << k << " in " << desk;
        EXPECT_FALSE(file_exists(a + "/COMMAND.COM") || file_exists(b + "/COMMAND.COM"));
    }
}

// Item titles in half-width katakana (ﾄﾊﾟ, ｺﾞﾐ) show on the desktop in the font's kana, centred
// by their bytes as any title is; the shut-down ends the shell with 3 and leaves the profile
// as it was.
TEST_F(Shell, KanaTitlesShowOnTheDesktop) {
    std::string profile = file("NALVO.INI");
    for (auto [from, to] : {std::pair<std::string, std::string>{"-MTopa\r\n", "-M\xc4\xca\xdf\r\n"},
                            {"-MBin\r\n", "-M\xba\xde\xd0\r\n"}}) {
        size_t at = profile.find(from);
        ASSERT_NE(std::string::npos, at) << from;
        profile.replace(at, from.size(), to);
    }
    put("NALVO.INI", profile);
    ASSERT_EQ(3, shell("idle 10\nshot " + shot("kana.png") + "\n" + shut_down)) << last.err;
    EXPECT_EQ("",
              golden_mismatch(TEST_SOURCE_DIR "/shell/golden/desktop_kana.png", shot("kana.png")));
    EXPECT_EQ(profile, file("NALVO.INI"));
}

// --- contract ---

// Each accessory, opened the ways a user opens it, gets the mailbox with its slot, the profile
// name as its only argument and the installation directory as the current one. The probe
// answers 3 each time: only the start menu's 3 shuts down.
TEST_F(Shell, EachAccessoryGetsItsSlotAndTheProfileName) {
    for (const char *p : {"TOPA.EXE", "RUBBLO.EXE", "SYSTEM\\START.EXE", "SYSTEM\\NALVOIM.EXE",
                          "PROGRAM\\NALVOIE.EXE"})
        probe_as(p);
    put("USER.INI", file("NALVO.INI"));
    const struct {
        const char *how;
        std::string script;
        const char *path;
        int slot;
    } cases[] = {
        {"Start button", click(start_point), "SYSTEM\\START.EXE", sample_items},
        {"HELP", "key HELP\n", "SYSTEM\\START.EXE", sample_items},
        {"right click on item 3", click(item_point(3), "right"), "SYSTEM\\NALVOIM.EXE", 3},
        {"click on the selected item 0", click(item_point(0)), "TOPA.EXE", 0},
        {"two clicks on item 1", click(item_point(1)) + click(item_point(1)), "RUBBLO.EXE", 0},
        {"keys to item 2", "key RIGHT\nkey RIGHT\nkey RETURN\n", "PROGRAM\\NALVOIE.EXE", 0},
        {"a click on item 1 after a key selected it, clicks beside the items before",
         click({300, 200}) + click({64, 36}) + click({40, 60}) + click({30, 390}, "right") +
             "key RIGHT\n" + settle + click(item_point(1)),
         "RUBBLO.EXE", 0},
        {"keys to item 3 (RIGHT past the last item and DOWN stay), a DOS prompt",
         "key RIGHT\nkey RIGHT\nkey RIGHT\nkey RIGHT\nkey RIGHT\nkey LEFT\nkey DOWN\nkey RETURN\n",
         "", -1},
    };
    for (const auto &c : cases) {
        std::filesystem::remove(install + "/SHSLOT.LOG");
        // The last case runs no accessory: EXIT leaves the prompt, a key comes back from it.
        std::string script = c.script + settle +
            (c.slot < 0 ? std::string("type EXIT\nkey RETURN\n") + settle + "key SPACE\n" : "") +
            (c.slot == sample_items ? "" : std::string("key HELP\n") + settle);
        EXPECT_EQ(3, shell(script, "USER.INI")) << c.how << last.err;
        std::vector<std::string> log = probe_log();
        std::string start =
            "path=A:\\NALVO\\SYSTEM\\START.EXE slot=" + std::to_string(sample_items) +
            " argc=2 arg1=USER.INI cwd=A:\\NALVO";
        if (c.slot == sample_items) {
            EXPECT_EQ(std::vector<std::string>{start}, log) << c.how;
        } else if (c.slot >= 0) {
            std::string want = std::string("path=A:\\NALVO\\") + c.path +
                " slot=" + std::to_string(c.slot) + " argc=2 arg1=USER.INI cwd=A:\\NALVO";
            EXPECT_EQ((std::vector<std::string>{want, start}), log) << c.how;
        } else {
            EXPECT_EQ(std::vector<std::string>{start}, log) << c.how;
            EXPECT_TRUE(said("A:\\NALVO>EXIT")) << last.out;
            EXPECT_FALSE(said("Bad command or file name")) << last.out;
        }
    }
}

// What the shell does with each answer of the start menu: 0 redraws, 4 runs the payload's
// command line on the text screen and comes back after a key, no answer is reported with a
// line naming the program and comes back after a key or a click, a program that cannot be
// started likewise; 3 ends the shell with status 3.
TEST_F(Shell, ResultsOfTheStartMenu) {
    probe_as("SYSTEM\\START.EXE");
    const struct {
        const char *answers;
        std::string after;
        const char *says;
    } cases[] = {
        {"0\n", "", nullptr},
        {"4 ECHO typed-for-the-shell\n", "key SPACE\n", "typed-for-the-shell"},
        {"none\n", "key SPACE\n", "SYSTEM\\START.EXE ended without a result (exit status 1)."},
        {"none\n", click({300, 200}), "SYSTEM\\START.EXE ended without a result (exit status 1)."},
        {"4\n", "key SPACE\n", press_any_key},   // an empty command line
    };
    for (const auto &c : cases) {
        std::filesystem::remove(install + "/SHSLOT.LOG");
        put("SHSLOT.TXT", c.answers);
        std::string script = std::string("key HELP\n") + settle + c.after + "key HELP\n" + settle;
        EXPECT_EQ(3, shell(script)) << c.answers << last.err;
        EXPECT_EQ(2u, probe_log().size()) << c.answers << last.out;
        if (c.says) {
            EXPECT_TRUE(said(c.says)) << c.answers << last.out;
            EXPECT_TRUE(said(press_any_key)) << c.answers << last.out;
        }
    }
    // The start menu missing altogether: the line says so, and the desktop comes back.
    std::filesystem::remove(install + "/SYSTEM/START.EXE");
    std::filesystem::remove(install + "/SHSLOT.LOG");
    probe_as("RUBBLO.EXE");
    put("SHSLOT.TXT", "0\n");
    EXPECT_EQ(125,
              shell("key HELP\n" + std::string(settle) + "key SPACE\n" + settle +
                    click(item_point(1)) + click(item_point(1)) + settle));
    EXPECT_TRUE(said("Cannot start SYSTEM\\START.EXE.")) << last.out;
    EXPECT_EQ(1u, probe_log().size()) << "the desktop did not come back";
}

// A fresh installation has no group program: a group chosen in the start menu fails to start,
// the start menu ends as a failure with the group's number in the mailbox, and the shell says
// so and comes back to the desktop as it was, whatever the number (2 would reload, 3 shut
// down, 4 run a command).
TEST_F(Shell, AGroupProgramThatCannotStartIsReportedAndTheDesktopComesBack) {
    std::filesystem::remove(install + "/SYSTEM/GRP.EXE");
    const std::string profile = file("NALVO.INI");
    for (int row : {3, 4, 5}) {
        SCOPED_TRACE("group " + std::to_string(row - 1));
        std::string before = shot("before.png"), message = shot("message.png"),
                    after = shot("after.png");
        std::string on_group = "move 170 " + std::to_string(group_y(row)) + "\n";
        ASSERT_EQ(3,
                  shell("idle 10\nshot " + before + "\nkey HELP\n" + settle + menu_rest_on_program +
                        on_group + click({170, group_y(row)}) + settle + "shot " + message +
                        "\nkey SPACE\n" + settle + "move 0 0\nshot " + after + "\n" + shut_down))
            << last.out << last.err;
        EXPECT_TRUE(said("Cannot start the group program SYSTEM\\GRP.EXE.")) << last.out;
        EXPECT_TRUE(said(press_any_key)) << last.out;
        EXPECT_EQ(profile, file("NALVO.INI"));
        screen m(message);
        ASSERT_TRUE(m.ok());
        EXPECT_EQ(0u, m.at(320, 300)) << "the graphics are not off under the message";
        EXPECT_EQ(read_png(before), read_png(after)) << "the desktop is not as it was: " << after;
    }
}

// The computer window's 4 runs TOPADRV.BAT: a prompt on the drive it names, which EXIT leaves;
// after a key the desktop is back, and the installation directory is the current one again.
TEST_F(Shell, ComputerWindowPromptOnADriveAndExitComesBack) {
    probe_as("TOPA.EXE");
    probe_as("SYSTEM\\START.EXE");
    put("SHSLOT.TXT", "4 TOPADRV.BAT\n");
    put("TOPADRV.BAT",
        "@ECHO OFF\r\nECHO Type 'EXIT' to return to the Nalvo.\r\nB:\r\nCOMMAND.COM\r\n");
    // Drive B holds a command interpreter of its own, which the batch file's last line finds
    // in the current directory.
    std::string b = temp_dir();
    write_file(b + "/ON_B.TXT", "x");
    std::filesystem::copy_file(root + "/COMMAND.COM", b + "/COMMAND.COM");
    last = run_pc98({"run", "--headless", "--drive", "A=" + root, "--drive", "B=" + b, "--cd",
                     "A:\\NALVO", "NALVO.EXE", "NALVO.INI"},
                    "key RETURN\n" + std::string(settle) +
                        "type DIR\nkey RETURN\ntype EXIT\nkey RETURN\n" +
                        "idle 5\nkey SPACE\nkey HELP\n" + settle);
    EXPECT_EQ(3, last.status) << last.err;
    EXPECT_TRUE(said("Type 'EXIT' to return to the Nalvo.")) << last.out;
    EXPECT_TRUE(said("B:\\>")) << last.out;
    EXPECT_TRUE(said("ON_B     TXT")) << last.out;
    std::vector<std::string> log = probe_log();
    ASSERT_EQ(2u, log.size());
    EXPECT_NE(std::string::npos, log[1].find("cwd=A:\\NALVO")) << log[1];
}

// A command that is no accessory runs through COMMAND.COM with the graphics off and the text
// screen shown; accessories are told by their installed path in any case, with or without
// .EXE, alone or after the installation directory.
TEST_F(Shell, CommandsAndTheAccessoriesAmongThem) {
    probe_as("RUBBLO.EXE");
    probe_as("SYSTEM\\START.EXE");
    put("SHSLOT.TXT", "0\n0\n");
    put("NALVO.INI",
        "-FNALVO.FTT\r\n-INALVO.ICN\r\n-MEcho\r\nECHO from-the-item\r\n"
        "-Ma\r\nrubblo /X\r\n-Mb\r\na:\\nalvo\\RUBBLO.EXE\r\n-Mc\r\nXRUBBLO.EXE\r\n");
    std::string during = shot("command.png");
    ASSERT_EQ(3,
              shell(click(item_point(0)) + settle + "shot " + during + "\nkey SPACE\n" +
                    "key RIGHT\nkey RETURN\n" + settle + "key RIGHT\nkey RETURN\n" + settle +
                    "key RIGHT\nkey RETURN\n" + settle + "key SPACE\nkey HELP\n" + settle))
        << last.err;
    EXPECT_TRUE(said("from-the-item")) << last.out;
    EXPECT_TRUE(said("Bad command or file name")) << "XRUBBLO.EXE is no accessory: " << last.out;
    std::vector<std::string> log = probe_log();
    ASSERT_EQ(3u, log.size()) << last.out;
    EXPECT_NE(std::string::npos, log[0].find("RUBBLO.EXE slot=0 argc=2 arg1=NALVO.INI")) << log[0];
    EXPECT_NE(std::string::npos, log[1].find("RUBBLO.EXE slot=0 argc=2 arg1=NALVO.INI")) << log[1];
    screen s(during);
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(0u, s.at(320, 300)) << "the graphics are not off under the command";
}

// Without its profile the shell does not start: status 4, which ends the main loop at once
// instead of starting the shell again and again.
TEST_F(Shell, AnUnreadableProfileStopsTheMainLoop) {
    EXPECT_EQ(4, shell("", "MISSING.INI"));
    EXPECT_TRUE(said("Nalvo cannot start: the profile MISSING.INI or its font cannot be read."))
        << last.out;
    last = run_pc98({"run", "--headless", "--drive", "A=" + root, "--cd", "A:\\NALVO",
                     "A:\\COMMAND.COM", "/C", "NALVO_P2.BAT", "MISSING.INI"});
    EXPECT_EQ(0, last.status) << last.err;
    EXPECT_TRUE(said("Nalvo has stopped.")) << last.out;
    // The profile gone while the waste bin ran, which answers 2: the shell says so after a
    // key and ends with 4.
    probe_as("RUBBLO.EXE");
    put("SHSLOT.TXT", "2 -rm NALVO.INI\n");
    EXPECT_EQ(4, shell(click(item_point(1)) + click(item_point(1)) + settle + "key SPACE\n"));
    EXPECT_TRUE(said("The profile or the font cannot be read any more.")) << last.out;
}

// A shell that cannot start ends the boot with a message naming it instead of being started
// again and again: NALVO.EXE missing, or a file of that name that is no program (a failed start
// leaves the error level as it was). The run ends as a program's run ends, in a few lines, the
// message on the screen.
TEST_F(Shell, AShellThatCannotStartEndsTheBoot) {
    const struct {
        const char *name;
        const char *replaced_by;   // nullptr: removed
        const char *shown;         // the interpreter's own line before it, or nullptr
    } cases[] = {{"removed", nullptr, nullptr},
                 {"no program", "MZ but not a program\r\n", "Invalid program format"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(install + "/NALVO.EXE");
        if (c.replaced_by) put("NALVO.EXE", c.replaced_by);
        std::string kept = temp_dir() + "/machine", end = shot("end.png");
        last = run_pc98({"run", "--headless", "--report", "--machine", kept, "--shot", end,
                         "--drive", "A=" + root, "--drive", "C=nodisk", "COMMAND.COM", "/C",
                         "A:\\NALVO\\NALVOA.BAT"});
        EXPECT_EQ(0, last.status) << last.err;
        EXPECT_EQ("exit=0 result=none", report_line(last.out));
        EXPECT_EQ("", last.err);
        size_t lines = std::count(last.out.begin(), last.out.end(), '\n');
        EXPECT_LT(lines, 40u) << last.out;
        size_t at = last.out.find("Cannot start NALVO.EXE.\r\nNalvo has stopped.\r\n");
        EXPECT_NE(std::string::npos, at) << last.out;
        EXPECT_EQ(at, last.out.rfind("Cannot start NALVO.EXE.")) << "said more than once";
        EXPECT_FALSE(said("Bad command or file name")) << last.out;
        if (c.shown) { EXPECT_TRUE(said(c.shown)) << last.out; }
        // The text screen's rows from the top, as the kept machine holds them.
        char err[200];
        ASSERT_TRUE(machine_attach_file(kept.c_str(), err, sizeof err)) << err;
        std::vector<std::string> rows;
        for (int r = 0; r < 4; r++) {
            std::string row;
            for (int k = 0; k < 80; k++) row += (char)machine->tvram_chars[(r * 80 + k) * 2];
            rows.push_back(row.substr(0, row.find_last_not_of(' ') + 1));
        }
        std::vector<std::string> want = {"Cannot start NALVO.EXE.", "Nalvo has stopped.", ""};
        if (c.shown) {
            want.insert(want.begin(), c.shown);
        } else {
            want.push_back("");
        }
        EXPECT_EQ(want, rows);
        EXPECT_TRUE(screen(end).ok()) << end;
    }
}

// The main loop acts on each end of the shell as before: 0, 1 and 2 start it again, 3 ends the
// loop quietly, 4 and more stop it with "Nalvo has stopped."; each start is the shell's with the
// profile name. The probe takes the shell's place and ends with the statuses it is given.
TEST_F(Shell, TheMainLoopActsOnEachEndOfTheShell) {
    probe_as("NALVO.EXE");
    const struct {
        const char *ends;   // SHSLOT.TXT: one "exit STATUS" line a start
        size_t starts;
        bool stopped;
    } cases[] = {{"exit 0\nexit 1\nexit 2\nexit 3\n", 4, false},
                 {"exit 2\nexit 4\n", 2, true},
                 {"exit 137\n", 1, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ends);
        std::filesystem::remove(install + "/SHSLOT.LOG");
        put("SHSLOT.TXT", c.ends);
        last = run_pc98({"run", "--headless", "--drive", "A=" + root, "--cd", "A:\\NALVO",
                         "COMMAND.COM", "/C", "NALVO_P2.BAT", "NALVO.INI"});
        EXPECT_EQ(0, last.status) << last.out << last.err;
        EXPECT_EQ(c.stopped, said("Nalvo has stopped.")) << last.out;
        EXPECT_FALSE(said("Cannot start")) << last.out;
        std::vector<std::string> log = probe_log();
        EXPECT_EQ(c.starts, log.size()) << file("SHSLOT.LOG");
        for (const auto &line : log)
            EXPECT_NE(std::string::npos, line.find("argc=2 arg1=NALVO.INI")) << line;
    }
}

// --- accessories ---

// The waste bin recovers Disk: after its 2 the desktop is read anew and Disk is the last item.
TEST_F(Shell, RecoveredItemAppearsAfterTheWasteBin) {
    std::string after = shot("after.png");
    ASSERT_EQ(3,
              shell(click(item_point(1)) + click(item_point(1)) + settle + "click 140 24\n" +
                    "click 80 390\n" + settle + "shot " + after + "\n" + shut_down))
        << last.err;
    EXPECT_NE(std::string::npos, file("NALVO.INI").find("-MDisk\r\nNALVO_P1.EXE\r\n"));
    screen s(after);
    ASSERT_TRUE(s.ok());
    std::vector<int> xs = title_pixels(s, sample_items);
    ASSERT_FALSE(xs.empty()) << "no Disk on the desktop: " << after;
    int first_col = 3 + 6 * sample_items;   // four letters fill the four columns of the icon
    EXPECT_GE(xs.front(), first_col * 8);
    EXPECT_LT(xs.back(), (first_col + 4) * 8);
}

// A group renamed in the start menu is the group's name in the next start menu.
TEST_F(Shell, RenamedGroupInTheNextStartMenu) {
    std::string dels;
    for (int i = 0; i < 8; i++) dels += "key DEL\n";
    std::string on_group3 = "move 170 " + std::to_string(group_y(3)) + "\n";
    std::string script = std::string("key HELP\n") + settle + menu_rest_on_program + on_group3 +
        "down right\nup right\n" + dels + "type Paint\nkey RETURN\n" +
        "click 400 100\nclick 400 100\n" + settle + "key HELP\n" + settle + menu_rest_on_program +
        on_group3 + click({170, group_y(3)}) + "key RETURN\n" + settle + shut_down;
    probe_as("SYSTEM\\GRP.EXE");
    ASSERT_EQ(3, shell(script)) << last.err << last.out;
    // the group program was started for group 2, whose name START.INI now holds
    EXPECT_NE(std::string::npos, file("SHSLOT.LOG").find("path=A:\\NALVO\\SYSTEM\\GRP.EXE slot=2 "))
        << file("SHSLOT.LOG");
    EXPECT_NE(std::string::npos, file("START.INI").find("\r\nPaint\r\n"));
}

// A command line typed in the start menu's dialog runs through COMMAND.COM.
TEST_F(Shell, CommandLineOfTheStartMenuRuns) {
    ASSERT_EQ(3,
              shell(std::string("key HELP\n") + settle + menu_command_line +
                    "type ECHO typed-in-the-menu\nkey RETURN\n" + settle + "key SPACE\n" +
                    shut_down))
        << last.err;
    EXPECT_TRUE(said("typed-in-the-menu")) << last.out;
    EXPECT_TRUE(said(press_any_key)) << last.out;
}

// The icon manager assigns icon 22 to item 3: after its 1 the item shows icon 22.
TEST_F(Shell, IconAssignedByTheManagerIsDrawn) {
    std::string after = shot("after.png");
    auto box = [](int n) { return point{40 * (n % 15) + 40, 40 * (n / 15) + 43}; };
    ASSERT_EQ(3,
              shell(click(item_point(3), "right") + settle + click(box(22)) + click(box(22)) +
                    settle + "shot " + after + "\n" + shut_down))
        << last.err;
    std::string icn = file("NALVO.ICN");
    ASSERT_EQ(64100u, icn.size());
    ASSERT_EQ(22, icn[3]);
    screen s(after);
    ASSERT_TRUE(s.ok());
    // Icon 22 through its mask at byte column 21, row 20, over the grey of the box.
    const unsigned char *rec = (const unsigned char *)icn.data() + 100 + 640 * 22;
    int differ = 0, coloured = 0;
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) {
            int byte = 4 * y + x / 8, bit = 7 - x % 8;
            if ((rec[byte] >> bit) & 1) continue;
            int c = 0;
            for (int p = 0; p < 4; p++) c |= ((rec[128 * (p + 1) + byte] >> bit) & 1) << p;
            coloured++;
            if (s.at(168 + x, 20 + y) != default_rgb(c)) differ++;
        }
    EXPECT_GT(coloured, 0) << "icon 22 is empty";
    EXPECT_EQ(0, differ) << "pixels of icon 22 not drawn at item 3: " << after;
}

// --- accessories of others ---

// A program that carries the accessory note is started as the suite's accessories are,
// whatever its name or path: the mailbox with its item's number as the slot, the profile as
// the only argument (what follows the program on the item's line is not passed), the
// installation directory current; its 4 runs the payload and its 2 reads the profile anew.
// The same program without the note, and a data file under a program's name, run through
// COMMAND.COM.
TEST_F(Shell, ProgramsWithTheAccessoryNoteAreStartedAsAccessories) {
    std::string program = install + "/PROGRAM/";
    std::filesystem::copy_file(std::string(PROBE_DRIVE_DIR) + "/SHSLOTK.EXE", program + "MINE.EXE");
    std::filesystem::copy_file(std::string(PROBE_DRIVE_DIR) + "/SHSLOT.EXE", program + "PLAIN.EXE");
    write_file(program + "DATA.EXE", "not a program\r\n");
    put("NALVO.INI",
        "-FNALVO.FTT\r\n-INALVO.ICN\r\n-MMine\r\nprogram\\mine.exe /X Y\r\n"
        "-MAbs\r\nA:\\NALVO\\PROGRAM\\MINE\r\n-MPln\r\nPROGRAM\\PLAIN.EXE\r\n"
        "-MData\r\nPROGRAM\\DATA.EXE\r\n");
    put("SHSLOT.TXT", "4 ECHO from-an-accessory\r\n0\r\n2 -rm NALVO.INI\r\n");
    auto open = [](int k) { return click(item_point(k)) + click(item_point(k)) + settle; };
    const std::string back = std::string("key SPACE\n") + settle;
    EXPECT_EQ(4,
              shell(click(item_point(0)) + settle + back + open(2) + back + open(3) + back +
                    open(1) + back))
        << last.err;
    std::vector<std::string> log = probe_log();
    ASSERT_EQ(3u, log.size()) << last.out;
    EXPECT_EQ("path=A:\\NALVO\\PROGRAM\\MINE.EXE slot=0 argc=2 arg1=NALVO.INI cwd=A:\\NALVO",
              log[0]);
    EXPECT_NE(std::string::npos, log[1].find("PLAIN.EXE slot=none argc=1 ")) << log[1];
    EXPECT_EQ("path=A:\\NALVO\\PROGRAM\\MINE.EXE slot=1 argc=2 arg1=NALVO.INI cwd=A:\\NALVO",
              log[2]);
    EXPECT_TRUE(said("from-an-accessory")) << last.out;
    EXPECT_TRUE(said("The profile or the font cannot be read any more.")) << last.out;
    EXPECT_FALSE(said("PROGRAM\\DATA.EXE ended")) << "a data file started as an accessory";
}

// A user adds the kit's sample accessory to the desktop with the start menu's "Desk Top"
// dialog, as its makefile says: after the start menu's 2 the item is on the desktop, and
// opening it shows the sample's window over the desktop until a click; then the desktop is
// back as it was.
TEST_F(Shell, TheSampleAddedWithTheDeskTopDialogOpensFromTheDesktop) {
    const std::string item = "-MAp\r\nPROGRAM\\APNALVO.EXE\r\n";
    std::string profile = file("NALVO.INI");
    size_t at = profile.find(item);
    ASSERT_NE(std::string::npos, at) << "the build's installation has no item for the sample";
    put("NALVO.INI", profile.erase(at, item.size()));
    std::string before = shot("before.png"), window = shot("window.png"), after = shot("after.png");
    ASSERT_EQ(3,
              shell("shot " + before + "\nkey HELP\n" + settle + menu_rest_on_program +
                    "click 170 326\ntype Ap\nkey DOWN\ntype PROGRAM\\APNALVO.EXE\nkey RETURN\n" +
                    settle + click(item_point(4)) + click(item_point(4)) + settle + "shot " +
                    window + "\n" + click({300, 200}) + settle + "shot " + after + "\n" +
                    shut_down))
        << last.err << last.out;
    EXPECT_EQ(profile + item, file("NALVO.INI"));
    screen b(before), w(window), a(after);
    ASSERT_TRUE(b.ok() && w.ok() && a.ok());
    EXPECT_TRUE(title_pixels(b, 4).empty()) << "the item was there before the dialog";
    EXPECT_FALSE(title_pixels(a, 4).empty()) << "no item Ap on the desktop: " << after;
    // The sample's window: white inside, over the wallpaper, gone after the click.
    // (400, 230): an empty part of the window, away from the pointer at (300, 200)
    EXPECT_EQ(white, w.at(400, 230)) << window;
    EXPECT_NE(white, a.at(400, 230)) << after;
    EXPECT_EQ(b.at(400, 230), a.at(400, 230)) << after;
}

// The upgrade's Backdrop Painter opened from the desktop: a red stroke saved answers 2, and
// the desktop after it shows the new backdrop; closed without a save, the old one stays.
TEST_F(Shell, TheBackdropPainterChangesTheBackdropOfTheDesktop) {
    std::filesystem::copy_file(std::string(PC98_UPGRADE_DIR) + "/BDPAINT.EXE",
                               install + "/PROGRAM/BDPAINT.EXE");
    put("NALVO.INI", file("NALVO.INI") + "-MPnt\r\nPROGRAM\\BDPAINT.EXE\r\n");
    const std::string stroke = "click left 224 385\nclick left 475 385\n"   // red, largest brush
                               "move 100 300\ndown left\nmove 400 300\nup left\n";
    const std::string open =
        click(item_point(sample_items)) + click(item_point(sample_items)) + settle;
    const std::string old = file("NALVO.GRP");
    std::string before = shot("before.png"), kept = shot("kept.png"), saved = shot("saved.png");
    ASSERT_EQ(3,
              shell("shot " + before + "\n" + open + stroke + "click left 600 385\n" + settle +
                    "shot " + kept + "\n" + open + stroke + "click left 540 385\n" +
                    "click left 600 385\n" + settle + "shot " + saved + "\n" + shut_down))
        << last.err << last.out;
    EXPECT_NE(old, file("NALVO.GRP"));
    EXPECT_EQ(old, file("NALVO.GBK"));
    screen b(before), k(kept), s(saved);
    ASSERT_TRUE(b.ok() && k.ok() && s.ok());
    const uint32_t red = default_rgb(2);
    for (int x : {100, 250, 400}) {
        EXPECT_NE(red, b.at(x, 300)) << x;
        EXPECT_EQ(b.at(x, 300), k.at(x, 300)) << "closed without a save: " << kept;
        EXPECT_EQ(red, s.at(x, 300)) << "the saved backdrop is not shown: " << saved;
    }
    EXPECT_EQ(b.at(250, 310), s.at(250, 310)) << "beside the stroke";
}

}   // namespace
