// End-to-end tests of START.EXE and the stand-in GRP.EXE, driven through pc98 as a user
// drives them: scripts of pointer moves, rests counted in polls, clicks and typing, on a copy
// of the sample installation. Each test checks the report line (result and payload), the
// files on disk and, where the picture is the point, the screen.
//
//   the fixture: a fresh copy of drive A, a run of START.EXE, screen probes
//   the main menu: the rest on "Program", clicks outside, between rows, ShutDown
//   the group submenu: launching a group, "Desk Top", closing it by resting, renaming
//   START.INI as found on disk
//   the dialogs: Additional Program, Property, Command Line, and failing rewrites
//   a stop from outside during Property's rewrite of a large profile
#include "tests/support/e2e.h"
#include "tests/pc98/pc98_support.h"
#include "tests/wastebin/golden.h"
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <string>
#include <vector>

// Pointer positions on the menus.
static const char open_groups[] = "move 60 325\nidle 1001\n";   // rest on "Program"
static const char click_property[] = "click 60 342\n";
static const char click_command_line[] = "click 60 358\n";
static const char click_shutdown[] = "click 60 374\n";
static const char click_desktop[] = "click 170 326\n";
// The y of group row r (1-10) of the submenu.
static int group_y(int r) {
    return 143 + 16 * r + 7;
}
static std::string click_group(int r) {
    return "click 170 " + std::to_string(group_y(r)) + "\n";
}

class StartRun : public ::testing::Test {
  protected:
    std::string root, install, shot;
    run_result last;

    void SetUp() override {
        root = temp_dir();
        copy_tree(PC98_DRIVE_A_DIR, root);
        install = root + "/NALVO";
        // the installed system with a profile of six desktop and five waste-bin items
        put("NALVO.INI", read_file(std::string(TEST_SOURCE_DIR) + "/support/sample_profile.ini"));
        shot = temp_dir() + "/end.png";
    }

    // Runs START.EXE with the script; extra options go before the program. Returns the
    // report line.
    std::string run(const std::string &script, const std::vector<std::string> &extra = {},
                    const std::string &slot = "5", const std::string &arg = "NALVO.INI",
                    const std::string &drive_suffix = "") {
        std::vector<std::string> args = {
            "run",    "--headless", "--drive", "A=" + root + drive_suffix,
            "--cd",   "A:\\NALVO",  "--slot",  slot,
            "--shot", shot,         "--report"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back("SYSTEM\\START.EXE");
        args.push_back(arg);
        last = run_pc98(args, script);
        return report_line(last.out);
    }
    std::string file(const char *name) {
        return read_file(install + "/" + name);
    }
    void put(const char *name, const std::string &text) {
        write_file(install + "/" + name, text);
    }
    std::string shot_path(const char *name) {
        return shot.substr(0, shot.rfind('/') + 1) + name;
    }
};

// Screen probes on a PNG: a pixel, and whether the submenu's face is on the screen (its grey
// at a place where the main menu's shell picture is otherwise seen).
struct screen {
    std::vector<uint32_t> px;
    explicit screen(const std::string &path) : px(read_png(path)) {}
    bool ok() const {
        return px.size() == 640u * 400u;
    }
    uint32_t at(int x, int y) const {
        return px[y * 640 + x];
    }
    // The main menu's grey face between two rows, where nothing else is drawn.
    uint32_t grey() const {
        return at(120, 334);
    }
    bool submenu() const {
        return at(220, 250) == grey() && at(217, 158) == grey();
    }
    bool highlighted(int x, int y) const {
        return at(x, y) != grey();
    }
};

static const char result0[] = "result=0";

// --- the main menu ---

TEST_F(StartRun, SubmenuOpensOnlyAfterMoreThanThousandPolls) {
    std::string before = shot_path("before.png"), after = shot_path("after.png");
    std::string report = run("move 60 325\nidle 1000\nshot " + before + "\nidle 2\nshot " + after +
                             "\nclick 5 5\nclick 5 5\n");
    EXPECT_NE(std::string::npos, report.find(result0)) << report << last.err;
    screen a(before), b(after);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_FALSE(a.submenu()) << "open after 1000 polls of rest";
    EXPECT_TRUE(b.submenu()) << "not open after 1001 polls of rest";
    EXPECT_TRUE(a.highlighted(100, 325)) << "Program row not highlighted";
}

TEST_F(StartRun, MovingOffAndBackRestartsTheCount) {
    std::string mid = shot_path("mid.png");
    std::string report = run("move 60 325\nidle 800\nmove 60 342\nmove 60 325\nidle 800\nshot " +
                             mid + "\nclick 5 5\n");
    EXPECT_EQ(0, last.status) << last.out << last.err;
    EXPECT_NE(std::string::npos, report.find(result0)) << report;
    screen s(mid);
    ASSERT_TRUE(s.ok());
    EXPECT_FALSE(s.submenu());
}

TEST_F(StartRun, ClicksOutsideBetweenRowsAndOnRows) {
    const struct {
        const char *script;
        const char *result;
    } cases[] = {
        {"click 5 5\n", "result=0"},
        {"click 300 200\n", "result=0"},
        {"click 60 334\n", "result=0"},
        {"click 60 350\n", "result=0"},
        {"click 60 366\n", "result=0"},
        {"click 130 340\n", "result=0"},
        {"click 60 382\n", "result=0"},
        {"click 60 325\nclick right 60 374\nclick 60 374\n",
         "result=3"},   // Program, right: nothing
    };
    for (const auto &c : cases) {
        std::string report = run(c.script);
        EXPECT_EQ(0, last.status) << c.script << last.err;
        EXPECT_NE(std::string::npos, report.find(c.result)) << c.script << report;
    }
}

TEST_F(StartRun, LogoStripAndSubmenuMarkAreTheFontsGlyphs) {
    std::string menu = shot_path("menu.png");
    run("shot " + menu + "\nclick 5 5\n");
    screen s(menu);
    ASSERT_TRUE(s.ok());
    const std::string font = file("NALVO.FTT");
    ASSERT_EQ(2048u, font.size());
    const uint32_t white = s.at(0, 350), dark = s.at(128, 350), black = s.at(300, 100);
    ASSERT_NE(white, dark);
    // What the strip shows without its marks: the shell's black above the panel, the white
    // frame lines at x 0 and row 318, the dark grey strip.
    uint32_t want[66][16];
    for (int y = 316; y < 382; y++)
        for (int x = 0; x < 16; x++)
            want[y - 316][x] = y < 318 ? black : (x == 0 || y == 318) ? white : dark;
    const int marks[5][2] = {{316, 13}, {327, 9}, {339, 5}, {352, 5}, {366, 1}};
    for (const auto &m : marks)
        for (int g = 0; g < 4; g++)
            for (int r = 0; r < 8; r++)
                for (int b = 0; b < 8; b++)
                    if ((uint8_t)font[(m[1] + g) * 8 + r] & (0x80 >> b))
                        want[m[0] + (g / 2) * 8 + r - 316][(g % 2) * 8 + b] = white;
    int wrong = 0;
    for (int y = 316; y < 382; y++)
        for (int x = 0; x < 16; x++)
            if (s.at(x, y) != want[y - 316][x] && wrong++ < 5)
                ADD_FAILURE() << "logo pixel " << x << "," << y << ": expected " << std::hex
                              << want[y - 316][x] << " actual " << s.at(x, y);
    EXPECT_EQ(0, wrong);
    // The submenu mark 11h closes the "Program" label, black on the grey row.
    for (int r = 0; r < 8; r++)
        for (int b = 0; b < 8; b++) {
            bool ink = (uint8_t)font[0x11 * 8 + r] & (0x80 >> b);
            EXPECT_EQ(ink ? black : s.grey(), s.at(120 + b, 322 + r)) << "mark " << b << "," << r;
        }
}

// --- the group submenu ---

TEST_F(StartRun, TenthGroupLaunchesTheGroupProgramWithSlotNine) {
    std::string grp = shot_path("grp.png");
    std::string report =
        run(std::string(open_groups) + click_group(10) + "shot " + grp + "\nkey RETURN\n");
    EXPECT_EQ(0, last.status) << last.err;
    EXPECT_NE(std::string::npos, last.out.find("payload=group=9 name=Tools profile=NALVO.INI"))
        << last.out;
    EXPECT_NE(std::string::npos, report.find(result0)) << report;
    screen s(grp);
    ASSERT_TRUE(s.ok());
    EXPECT_FALSE(s.submenu()) << "the start menu's screen was not restored before the launch";
}

TEST_F(StartRun, EachGroupRowLaunchesItsGroup) {
    const char *names[] = {"Accessory", "Office",  "Graphics", "Music",     "Games",
                           "Utility",   "Develop", "Network",  "Documents", "Tools"};
    for (int r = 1; r <= 9; r += 4) {
        run(std::string(open_groups) + click_group(r) + "key RETURN\n");
        std::string want = "payload=group=" + std::to_string(r - 1) + " name=" + names[r - 1];
        EXPECT_NE(std::string::npos, last.out.find(want)) << want << "\n" << last.out;
    }
}

TEST_F(StartRun, TestModePrintsThePathAndTheGroup) {
    run(std::string(open_groups) + click_group(4) + "key RETURN\n", {}, "5", "-t");
    EXPECT_NE(std::string::npos, last.out.find("A:\\NALVO\\SYSTEM\\GRP.EXE 3\n")) << last.out;
    EXPECT_NE(std::string::npos, last.out.find("payload=group=3 name=Music profile=NALVO.INI"))
        << last.out;
}

TEST_F(StartRun, AtTheRootThePathHasOneBackslash) {
    // An installation at the root of drive A: the current directory is "A:\".
    std::string flat = temp_dir();
    copy_tree(install, flat);
    last = run_pc98({"run", "--headless", "--drive", "A=" + flat, "--cd", "A:\\", "--report",
                     "SYSTEM\\START.EXE", "-t"},
                    std::string(open_groups) + click_group(2) + "key RETURN\n");
    EXPECT_NE(std::string::npos, last.out.find("A:\\SYSTEM\\GRP.EXE 1\n")) << last.out << last.err;
    EXPECT_NE(std::string::npos, last.out.find("payload=group=1 name=Office ")) << last.out;
}

TEST_F(StartRun, MissingGroupProgramEndsFatallyWithTheGroupInTheMailbox) {
    std::remove((install + "/SYSTEM/GRP.EXE").c_str());
    std::string report = run(std::string(open_groups) + click_group(7));
    EXPECT_EQ(1, last.status);
    EXPECT_NE(std::string::npos, last.out.find("This Program needs Ek Nalvo System\n")) << last.out;
    EXPECT_NE(std::string::npos, report.find("result=6")) << report;
}

TEST_F(StartRun, ClickOnProgramRowOrOutsideLeavesTheSubmenu) {
    // A click on "Program" or outside both menus leaves the submenu without a choice: the main
    // menu is back on its own (no submenu on the screen) and still takes a click, ShutDown.
    for (const char *leave : {"click 60 325\n", "click 400 100\n"}) {
        std::string back = shot_path("back.png");
        std::string report = run(std::string(open_groups) + leave + "move 60 374\nshot " + back +
                                 "\n" + click_shutdown);
        EXPECT_EQ(0, last.status) << leave << last.err;
        EXPECT_NE(std::string::npos, report.find("result=3")) << leave << report;
        screen s(back);
        ASSERT_TRUE(s.ok());
        EXPECT_FALSE(s.submenu()) << leave;
    }
}

TEST_F(StartRun, RestingOutsideClosesTheSubmenuAndRestingOnProgramDoesNot) {
    std::string open = shot_path("open.png"), closed = shot_path("closed.png");
    std::string still = shot_path("still.png");
    std::string report = run(std::string(open_groups) + "move 60 326\nidle 3000\nshot " + open +
                             "\nmove 300 200\nidle 1000\nshot " + still + "\nidle 1\nshot " +
                             closed + "\nclick 5 5\n");
    EXPECT_EQ(0, last.status) << last.err;
    EXPECT_NE(std::string::npos, report.find(result0)) << report;
    screen o(open), c(closed), t(still);
    ASSERT_TRUE(o.ok() && c.ok() && t.ok());
    EXPECT_TRUE(o.submenu()) << "closed while resting on Program";
    EXPECT_TRUE(t.submenu()) << "closed after only 1000 polls of rest outside";
    EXPECT_FALSE(c.submenu()) << "still open after resting outside";
    EXPECT_EQ(o.grey(), c.at(120, 334)) << "main menu not redrawn";
}

TEST_F(StartRun, DeskTopOpensTheNewItemDialog) {
    const std::string before = file("NALVO.INI");
    std::string report = run(std::string(open_groups) + click_desktop +
                             "type Editor\nkey DOWN\ntype EDIT.EXE /X\nkey RETURN\n");
    EXPECT_NE(std::string::npos, report.find("result=2")) << report << last.err;
    EXPECT_EQ(before + "-MEdit\r\nEDIT.EXE /X\r\n", file("NALVO.INI"));
    EXPECT_EQ(before, file("NALVO.PBK"));
}

TEST_F(StartRun, DeskTopWithThirtySixItemsGivesZeroWithoutDialog) {
    const std::string before = file("NALVO.INI");
    std::string report = run(std::string(open_groups) + click_desktop, {}, "36");
    EXPECT_EQ(0, last.status) << last.err;
    EXPECT_NE(std::string::npos, report.find(result0)) << report;
    EXPECT_EQ(before, file("NALVO.INI"));
    // With 35 the dialog is there and waits for its keys.
    report = run(std::string(open_groups) + click_desktop + "type A\nkey RETURN\n", {}, "35");
    EXPECT_NE(std::string::npos, report.find("result=2")) << report;
    EXPECT_EQ(before + "-MA\r\n\r\n", file("NALVO.INI"));
}

// Rename group row 3 ("Graphics") with the keys typed after the right click.
TEST_F(StartRun, RenamingAGroup) {
    const std::string sample = file("START.INI");
    const std::string dels =
        "key DEL\nkey DEL\nkey DEL\nkey DEL\nkey DEL\nkey DEL\nkey DEL\nkey DEL\n";
    const struct {
        std::string keys;
        const char *stored;
    } cases[] = {
        {dels + "type Painting\nkey RETURN\n", "Painting"},
        {dels + "type Paint\nkey DOWN\n", "Paint"},
        {"type XYZ\nkey RETURN\n", "XYZGraphic"},   // 11 characters, cut to 10
        {dels + "key RETURN\n", nullptr},           // empty: the old name stays
        {dels + "type Other\nkey ESC\n", nullptr},
        {dels + "type Other\nkey UP\n", nullptr},
    };
    for (const auto &c : cases) {
        put("START.INI", sample);
        std::string script = std::string(open_groups) + "move 170 " + std::to_string(group_y(3)) +
            "\ndown right\nup right\n" + c.keys + click_group(3) + "key RETURN\n";
        run(script);
        std::string name = c.stored ? c.stored : "Graphics";
        EXPECT_NE(std::string::npos, last.out.find("payload=group=2 name=" + name + " "))
            << c.keys << last.out << last.err;
        if (c.stored) {
            EXPECT_EQ(
                "[Define Groups]\r\nAccessory\r\nOffice\r\n" + name +
                    "\r\nMusic\r\nGames\r\nUtility\r\nDevelop\r\nNetwork\r\nDocuments\r\nTools\r\n",
                file("START.INI"))
                << c.keys;
        } else {
            EXPECT_EQ(sample, file("START.INI")) << c.keys;
        }
    }
}

TEST_F(StartRun, RenameOnAReadOnlyDriveKeepsTheNameForTheRun) {
    const std::string sample = file("START.INI");
    // Renames group 0 to New (or leaves it with ESC), moves off the rows and shoots the
    // submenu.
    auto rename_shot = [&](const char *drive, const char *end_key, const char *name) {
        std::string png = shot_path(name);
        std::string dels;
        for (int i = 0; i < 9; i++) dels += "key DEL\n";
        run(std::string(open_groups) + "move 170 " + std::to_string(group_y(1)) +
                "\ndown right\nup right\n" + dels + "type New\nkey " + end_key +
                "\nmove 300 200\nshot " + png + "\nclick 5 5\nclick 5 5\n",
            {}, "5", "NALVO.INI", drive);
        return screen(png);
    };
    screen ro = rename_shot(":ro", "RETURN", "ro.png");
    EXPECT_EQ(0, last.status) << last.err;
    EXPECT_EQ(sample, file("START.INI"));
    screen kept = rename_shot(":ro", "ESC", "kept.png");
    screen rw = rename_shot("", "RETURN", "rw.png");
    EXPECT_NE(sample, file("START.INI"));
    ASSERT_TRUE(ro.ok() && kept.ok() && rw.ok());
    int differ_rw = 0, differ_kept = 0;
    for (int y = 158; y <= 333; y++)
        for (int x = 128; x <= 223; x++) {
            differ_rw += ro.at(x, y) != rw.at(x, y);
            differ_kept += ro.at(x, y) != kept.at(x, y);
        }
    EXPECT_EQ(0, differ_rw) << "the read-only run does not show the new name";
    EXPECT_LT(0, differ_kept) << "the new name is not drawn";
}

// --- START.INI as found ---

TEST_F(StartRun, StartIniWithAnyFirstLineIsReadLikeTheOriginal) {
    put("START.INI",
        "; my groups\r\nOne\r\nTwo\r\nThree\r\nFour\r\nFive\r\nSix\r\nSeven\r\n"
        "Eight\r\nNine\r\nTen\r\n");
    // A rename writes the whole table as the start menu holds it.
    run(std::string(open_groups) + "move 170 " + std::to_string(group_y(10)) +
        "\ndown right\nup right\ntype X\nkey RETURN\nclick 5 5\nclick 5 5\n");
    EXPECT_EQ("[Define Groups]\r\nOne\r\nTwo\r\nThree\r\nFour\r\nFive\r\nSix\r\nSeven\r\nEight\r\n"
              "Nine\r\nXTen\r\n",
              file("START.INI"));
}

TEST_F(StartRun, StartIniWithFewerThanTenNamesShowsTheDefaults) {
    put("START.INI", "[Define Groups]\r\nOne\r\nTwo\r\nThree\r\n");
    run(std::string(open_groups) + "move 170 " + std::to_string(group_y(1)) +
        "\ndown right\nup right\nkey DEL\nkey DEL\nkey DEL\nkey DEL\nkey DEL\nkey DEL\n"
        "type First\nkey RETURN\nclick 5 5\nclick 5 5\n");
    EXPECT_EQ("[Define Groups]\r\nFirst\r\nGroup1\r\nGroup2\r\nGroup3\r\nGroup4\r\nGroup5\r\n"
              "Group6\r\nGroup7\r\nGroup8\r\nGroup9\r\n",
              file("START.INI"));
}

TEST_F(StartRun, MissingStartIniIsCreated) {
    std::remove((install + "/START.INI").c_str());
    std::string report = run("click 5 5\n");
    EXPECT_NE(std::string::npos, report.find(result0)) << report;
    EXPECT_EQ("[Define Groups]\r\nGroup0\r\nGroup1\r\nGroup2\r\nGroup3\r\nGroup4\r\nGroup5\r\n"
              "Group6\r\nGroup7\r\nGroup8\r\nGroup9\r\n",
              file("START.INI"));
}

// A START.INI that exists but could not be opened or read, or that DOS cannot use as a file
// (a FIFO, a link leading out of the drive), is never written over: the menu shows the
// default names, a rename keeps its new name for the run only, the file keeps its bytes and no
// other file is made. Nor is a read-only file replaced. A rename that is written leaves the old
// file as START.BAK. The run's DOS calls on a one-line profile: opens 1 the profile, 2 the
// font, 3 START.INI; reads 1-2 the profile, 3 the font, 4-14 the lines of START.INI.
TEST_F(StartRun, StartIniThatCannotBeReadIsNeverWrittenOver) {
    const std::string mine =
        "[Define Groups]\r\nMine\r\nB\r\nC\r\nD\r\nE\r\nF\r\nG\r\nH\r\nI\r\nJ\r\n";
    const std::string renamed =
        "[Define Groups]\r\nNewMine\r\nB\r\nC\r\nD\r\nE\r\nF\r\nG\r\nH\r\nI\r\nJ\r\n";
    const std::string outside = temp_dir() + "/START.INI";
    struct {
        const char *name;
        std::vector<std::string> faults;
        const char *object;
    } cases[] = {
        {"no fault: the rename is written", {}, "file"},
        {"the open fails", {"--fault=open:3"}, "file"},
        {"the first line's read fails", {"--fault=read:4"}, "file"},
        {"a name's read fails", {"--fault=read:9"}, "file"},
        {"every read from the first line on fails", {"--fault=read:4+"}, "file"},
        {"a FIFO", {}, "fifo"},
        {"a link out of the drive", {}, "link"},
        {"a read-only file while every delete fails", {"--fault=delete:1+"}, "readonly"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string obj = c.object, at = install + "/START.INI";
        std::remove(at.c_str());
        std::remove((install + "/START.BAK").c_str());
        put("NALVO.INI", "-FNALVO.FTT\r\n");
        if (obj == "file" || obj == "readonly") put("START.INI", mine);
        if (obj == "readonly") chmod(at.c_str(), 0444);
        if (obj == "fifo") { ASSERT_EQ(0, mkfifo(at.c_str(), 0644)); }
        if (obj == "link") {
            write_file(outside, mine);
            ASSERT_EQ(0, symlink(outside.c_str(), at.c_str()));
        }
        std::string report =
            run(std::string(open_groups) + "move 170 " + std::to_string(group_y(1)) +
                    "\ndown right\nup right\nkey HOME\ntype New\nkey RETURN\n"
                    "click 5 5\nclick 5 5\n",
                c.faults);
        EXPECT_NE(std::string::npos, report.find(result0)) << report << last.err;
        bool written = c.faults.empty() && obj == "file";
        EXPECT_FALSE(file_exists(install + "/START.NEW"));
        EXPECT_EQ(written, file_exists(install + "/START.BAK"));
        if (written) { EXPECT_EQ(mine, file("START.BAK")); }
        if (obj == "fifo") {
            struct stat st;
            ASSERT_EQ(0, lstat(at.c_str(), &st));
            EXPECT_TRUE(S_ISFIFO(st.st_mode));
        } else {
            EXPECT_EQ(written ? renamed : mine, read_file(obj == "link" ? outside : at));
        }
    }
}

// --- the dialogs ---

static const char lower_profile[] =
    "; test profile\r\n-bWALL.GRP\r\n-MTopa\r\nTOPA.EXE\r\n-dHHFR\r\n-fNALVO.FTT\r\n"
    "-iNALVO.ICN\r\n*MOld\r\nOLD.EXE\r\n-bOLD.GRP\r\n";

TEST_F(StartRun, PropertyConfirmedUnchangedRewritesInUpperCase) {
    put("NALVO.INI", lower_profile);
    std::string report = run(std::string(click_property) + "key RETURN\n");
    EXPECT_NE(std::string::npos, report.find("result=2")) << report << last.err;
    EXPECT_EQ("; test profile\r\n-BOLD.GRP\r\n-MTopa\r\nTOPA.EXE\r\n"
              "-DHHFRXXXXXXXXXXXXXXXXXXXXXX\r\n-FNALVO.FTT\r\n-INALVO.ICN\r\n*MOld\r\n"
              "OLD.EXE\r\n-BOLD.GRP\r\n",
              file("NALVO.INI"));
    EXPECT_EQ(lower_profile, file("NALVO.PBK"));
}

// A profile whose host name is Japanese (日本.INI in UTF-8), named by its Shift-JIS form, with a
// kana title: the rewrite replaces that file under its own name, its backup has the name's
// stem, and the kana are kept as they are.
TEST_F(StartRun, ProfileWithAJapaneseNameIsRewrittenUnderItsName) {
    const std::string kana_profile = std::string(lower_profile) + "*M\xb6\xc5\r\nKANA.EXE\r\n";
    write_file(install + "/日本.INI", kana_profile);
    std::string report =
        run(std::string(click_property) + "key RETURN\n", {}, "5", "\x93\xfa\x96\x7b.INI");
    EXPECT_NE(std::string::npos, report.find("result=2")) << report << last.err;
    EXPECT_EQ("; test profile\r\n-BOLD.GRP\r\n-MTopa\r\nTOPA.EXE\r\n"
              "-DHHFRXXXXXXXXXXXXXXXXXXXXXX\r\n-FNALVO.FTT\r\n-INALVO.ICN\r\n*MOld\r\n"
              "OLD.EXE\r\n-BOLD.GRP\r\n*M\xb6\xc5\r\nKANA.EXE\r\n",
              read_file(install + "/日本.INI"));
    EXPECT_EQ(kana_profile, read_file(install + "/日本.PBK"));   // the backup of its name
    EXPECT_FALSE(file_exists(install + "/\x93\xfa\x96\x7b.INI"));
}

TEST_F(StartRun, PropertyDriveFieldIsNormalised) {
    std::string clear;
    for (int i = 0; i < 26; i++) clear += "key DEL\n";
    const struct {
        const char *typed, *stored;
    } cases[] = {
        {"hhf", "XXXXXXXXXXXXXXXXXXXXXXXXXX"},
        {"HF", "HFXXXXXXXXXXXXXXXXXXXXXXXX"},
        {"C?RZ", "C?RXXXXXXXXXXXXXXXXXXXXXXX"},
    };
    for (const auto &c : cases) {
        put("NALVO.INI", lower_profile);
        std::string report = run(std::string(click_property) + "key DOWN\nkey DOWN\nkey DOWN\n" +
                                 clear + "type " + c.typed + "\nkey RETURN\n");
        EXPECT_NE(std::string::npos, report.find("result=2")) << report;
        EXPECT_NE(std::string::npos,
                  file("NALVO.INI").find(std::string("\r\n-D") + c.stored + "\r\n"))
            << c.typed << "\n"
            << file("NALVO.INI");
    }
}

TEST_F(StartRun, PropertyCursorStaysOnFirstAndLastField) {
    put("NALVO.INI", lower_profile);
    std::string report = run(std::string(click_property) +
                             "key UP\ntype Z\nkey DOWN\nkey DOWN\nkey DOWN\nkey DOWN\ntype H\n"
                             "key UP\nkey UP\nkey UP\nkey UP\ntype Y\nkey RETURN\n");
    EXPECT_NE(std::string::npos, report.find("result=2")) << report;
    std::string p = file("NALVO.INI");
    EXPECT_NE(std::string::npos, p.find("\r\n-IYZNALVO.ICN\r\n")) << p;
    EXPECT_NE(std::string::npos, p.find("\r\n-DHHHFRXXXXXXXXXXXXXXXXXXXXX\r\n")) << p;
    EXPECT_NE(std::string::npos, p.find("\r\n-FNALVO.FTT\r\n")) << p;
}

TEST_F(StartRun, PropertyDialogShowsTheSettings) {
    std::string dialog = shot_path("property.png");
    run(std::string(click_property) + "shot " + dialog + "\nkey ESC\n");
    screen s(dialog);
    ASSERT_TRUE(s.ok());
    // The raised box's face and the black fields: the Icon File Name field from pixel row 222.
    EXPECT_EQ(s.grey(), s.at(140, 210));
    EXPECT_EQ(0u, s.at(600, 230) & 0xFFFFFF);
}

// The menus and each dialog pixel for pixel: the submenu open with its fourth group under
// the pointer, a group being renamed, and each dialog part-way through typing over the main
// menu (its raised box, the title, the blue labels over the black fields, and the texts on the
// text screen in the fields' cells: the Property fields showing the sample profile's settings,
// the cursor on the second). Set PC98_UPDATE_GOLDEN=1 to write the pictures anew after a
// deliberate change of the look.
TEST_F(StartRun, GoldenPictures) {
    const std::string on_group4 = "move 170 " + std::to_string(group_y(4)) + "\n";
    const std::string leave_menus = "click 5 5\nclick 5 5\n";
    const struct {
        const char *name;
        std::string keys, after;
    } pictures[] = {
        {"submenu", std::string(open_groups) + on_group4, leave_menus},
        {"rename", std::string(open_groups) + on_group4 + "down right\nup right\ntype Z\n",
         "key ESC\n" + leave_menus},
        {"additional_program",
         std::string(open_groups) + click_desktop + "type Editor\nkey DOWN\ntype EDIT.EXE /X\n",
         "key ESC\n"},
        {"property", std::string(click_property) + "key DOWN\n", "key ESC\n"},
        {"command_line", std::string(click_command_line) + "type DIR A:\\ /W\nkey LEFT\n",
         "key ESC\n"},
    };
    for (const auto &p : pictures) {
        SCOPED_TRACE(p.name);
        std::string png = shot_path((std::string(p.name) + ".png").c_str());
        std::string report = run(p.keys + "shot " + png + "\n" + p.after);
        EXPECT_NE(std::string::npos, report.find(result0)) << report << last.err;
        EXPECT_EQ("",
                  golden_mismatch(std::string(TEST_SOURCE_DIR) + "/start/golden/" + p.name + ".png",
                                  png));
    }
}

// A group named in half-width katakana in START.INI (ｵﾝｶﾞｸ in place of Music) shows in the
// submenu in the font's kana, here under the pointer (highlighted); START.INI is left as it was.
TEST_F(StartRun, KanaGroupNameShowsInTheSubmenu) {
    std::string groups = file("START.INI");
    size_t at = groups.find("\r\nMusic\r\n");
    ASSERT_NE(std::string::npos, at) << groups;
    groups.replace(at + 2, 5, "\xb5\xdd\xb6\xde\xb8");
    put("START.INI", groups);
    std::string png = shot_path("submenu_kana.png");
    std::string report = run(std::string(open_groups) + "move 170 " + std::to_string(group_y(4)) +
                             "\nshot " + png + "\nclick 5 5\nclick 5 5\n");
    EXPECT_NE(std::string::npos, report.find(result0)) << report << last.err;
    EXPECT_EQ(
        "", golden_mismatch(std::string(TEST_SOURCE_DIR) + "/start/golden/submenu_kana.png", png));
    EXPECT_EQ(groups, file("START.INI"));
}

TEST_F(StartRun, PropertyCancelledLeavesTheProfile) {
    const std::string before = file("NALVO.INI");
    std::string report = run(std::string(click_property) + "type ZZ\nkey ESC\n");
    EXPECT_NE(std::string::npos, report.find(result0)) << report;
    EXPECT_EQ(before, file("NALVO.INI"));
    EXPECT_FALSE(file_exists(install + "/NALVO.PBK"));
}

TEST_F(StartRun, FailedRewritesGiveZeroAndLeaveTheProfileWhole) {
    const std::string before = file("NALVO.INI");
    const struct {
        std::vector<std::string> options;
        const char *drive;
    } cases[] = {
        {{"--fault=rename:1"}, ""},
        {{"--fault=create:1"}, ""},
        {{"--fault=write:1+"}, ""},
        {{"--space", "40"}, ""},
        {{}, ":ro"},
        // Reads 1-28 are the settings of the sample profile's 27 lines, 29 the font, 30-40
        // START.INI; the rewrite's copy reads the backup's lines from 41, its end at 68.
        {{"--fault=read:45"}, ""},
        {{"--fault=read:68"}, ""},
    };
    const std::string dialogs[] = {
        std::string(click_property) + "key RETURN\n",
        std::string(open_groups) + click_desktop + "type New\nkey RETURN\n",
    };
    for (const auto &c : cases) {
        for (const auto &d : dialogs) {
            put("NALVO.INI", before);
            std::remove((install + "/NALVO.PBK").c_str());
            std::string report = run(d, c.options, "5", "NALVO.INI", c.drive);
            const std::string what = d + c.drive + (c.options.empty() ? "" : c.options[0]);
            EXPECT_NE(std::string::npos, report.find(result0)) << what << report << last.err;
            EXPECT_EQ(before, file("NALVO.INI")) << what;
        }
    }
}

TEST_F(StartRun, CommandLine) {
    const struct {
        const char *keys;
        const char *result;
        const char *payload;
    } cases[] = {
        {"type DIR A:\\ /W\nkey RETURN\n", "result=4", "payload=DIR A:\\\\ /W"},
        {"type CHKDSK\nkey DOWN\n", "result=4", "payload=CHKDSK"},
        {"key RETURN\n", "result=0", nullptr},
        {"type FORMAT B:\nkey ESC\n", "result=0", "payload=FORMAT B:"},   // left, not to be run
    };
    for (const auto &c : cases) {
        std::string report = run(std::string(click_command_line) + c.keys);
        EXPECT_NE(std::string::npos, report.find(c.result)) << c.keys << report << last.err;
        if (c.payload) { EXPECT_NE(std::string::npos, report.find(c.payload)) << c.keys << report; }
    }
}

TEST_F(StartRun, CommandLineInTestModeIsPrinted) {
    std::string report =
        run(std::string(click_command_line) + "type VER\nkey RETURN\n", {}, "5", "-t");
    EXPECT_NE(std::string::npos, report.find("result=4")) << report;
    EXPECT_NE(std::string::npos, last.out.find("VER\n")) << last.out;
}

TEST_F(StartRun, ShutDownGivesThree) {
    std::string report = run(click_shutdown);
    EXPECT_NE(std::string::npos, report.find("result=3")) << report << last.err;
}

// --- a stop from outside ---

// Property confirmed on a profile of 1.7 MB (comment lines that the rewrite keeps), pc98 sent
// SIGTERM, SIGINT or SIGHUP at 48 moments spread over the run (its start, the dialog, the
// rewrite, its end): the profile is its old or its new bytes, its backup none or the old
// ones, no spare is left, and pc98 ends with 128 + the signal (or 0, the run over before).
TEST_F(StartRun, ASignalDuringPropertysRewriteOfALargeProfileLeavesItWhole) {
    std::string old_profile = lower_profile;
    for (int i = 0; i < 20000; i++) {
        char line[96];
        snprintf(line, sizeof line, "; comment line %06d, kept as it is by every rewrite %s\r\n", i,
                 "..............................");
        old_profile += line;
    }
    put("NALVO.INI", old_profile);
    std::string script = temp_dir() + "/s.txt";
    write_file(script, std::string(click_property) + "key RETURN\n");
    ASSERT_NE(run(std::string(click_property) + "key RETURN\n").find("result=2"), std::string::npos)
        << last.err;
    const std::string new_profile = file("NALVO.INI");
    ASSERT_NE(new_profile, old_profile);
    static const int signals[] = {SIGTERM, SIGINT, SIGHUP};
    std::string out = temp_dir();
    for (int i = 0; i < 48; i++) {
        int sig = signals[i % 3];
        SCOPED_TRACE(std::string(strsignal(sig)) + " after " + std::to_string(i * 500) + " us");
        put("NALVO.INI", old_profile);
        std::remove((install + "/NALVO.PBK").c_str());
        pid_t pc98 = pc98_start({"--drive", "A=" + root, "--cd", "A:\\NALVO", "--slot", "5",
                                 "--input", script, "SYSTEM\\START.EXE", "NALVO.INI"},
                                out + "/out", out + "/err");
        usleep((useconds_t)(i * 500));
        kill(pc98, sig);
        int status = 0;
        waitpid(pc98, &status, 0);
        int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        EXPECT_TRUE(code == 128 + sig || code == 0) << code << ": " << read_file(out + "/err");
        std::string now = file("NALVO.INI");
        EXPECT_TRUE(now == old_profile || now == new_profile) << now.size() << " bytes";
        EXPECT_TRUE(!file_exists(install + "/NALVO.PBK") || file("NALVO.PBK") == old_profile)
            << file("NALVO.PBK").size() << " bytes in the backup";
        EXPECT_FALSE(file_exists(install + "/NALVO.$NI")) << "the spare was left";
    }
}
