// End-to-end tests of the installer SETUP.EXE and the upgrade installer MENDER.EXE, run
// through pc98 as a user runs them: drive A a copy of the built distribution, drive B the
// drive to install onto. They check the installed tree on disk, the exit status, the text of
// the panels left on a kept machine and screenshots of the input and result panels.
//
//   fixture   the distributions (files the build does not make yet as small stand-ins)
//   tests     a clean install, the dialog's cases, missing files, an install over an old
//             one, a disk that fills up and failing writes, the upgrade
#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>
#include "machine/machine.h"
#include "tests/support/e2e.h"

namespace fs = std::filesystem;

namespace {

// --- fixture ---

const char *const setup_files[18] = {
    "NALVOA.BAT",
    "NALVO_P1.EXE",
    "NALVO_P2.BAT",
    "NALVO.EXE",
    "NALVO.FTT",
    "NALVO.GRP",
    "TITLE.GRP",
    "NALVO.ICN",
    "TOPA.EXE",
    "RUBBLO.EXE",
    "SYSTEM/START.EXE",
    "SYSTEM/NALVOIM.EXE",
    "PROGRAM/NALVOIE.EXE",
    "DOCUMENT/NALVO.DOC",
    "PRODUCT/APNALVO.C",
    "PRODUCT/APNALVO.H",
    "PRODUCT/MAKEFILE.REF",
    "NALVOP.INI",
};
struct upgrade_file {
    const char *name, *dest;
};
const upgrade_file upgrade_files[13] = {
    {"QUOR.DOC", "DOCUMENT/QUOR.DOC"},
    {"VANTLE.DOC", "DOCUMENT/VANTLE.DOC"},
    {"QUOR.INI", "QUOR.INI"},
    {"KIRVANE.INI", "KIRVANE.INI"},
    {"NALVO_TQ.JSW", "DOCUMENT/NALVO_TQ.JSW"},
    {"UPGRADE.DOC", "DOCUMENT/UPGRADE.DOC"},
    {"QUINTREL.COM", "QUINTREL.COM"},
    {"BDPAINT.EXE", "PROGRAM/BDPAINT.EXE"},
    {"TOPA.EXE", "SYSTEM/TOPA.EXE"},
    {"QUOR.EXE", "PROGRAM/QUOR.EXE"},
    {"KIRVANE.EXE", "KIRVANE.EXE"},
    {"START.EXE", "SYSTEM/START.EXE"},
    {"GRP.EXE", "SYSTEM/GRP.EXE"},
};

// Every file and folder under dir, relative, sorted; folders end in "/".
std::vector<std::string> tree(const std::string &dir) {
    std::vector<std::string> v;
    if (!fs::exists(dir)) return v;
    for (auto &e : fs::recursive_directory_iterator(dir))
        v.push_back(fs::relative(e.path(), dir).string() + (e.is_directory() ? "/" : ""));
    std::sort(v.begin(), v.end());
    return v;
}

// The tree a clean install makes: the list's files (the template as NALVO.INI) and the
// four subdirectories.
std::vector<std::string> installed_tree() {
    std::vector<std::string> v = {"DOCUMENT/", "PRODUCT/", "PROGRAM/", "SYSTEM/"};
    for (const char *f : setup_files) v.push_back(std::string(f) == "NALVOP.INI" ? "NALVO.INI" : f);
    std::sort(v.begin(), v.end());
    return v;
}

// Whether text is the boot file NALVOA.BAT written for the installation directory dir: it
// changes to dir's drive and then to dir, runs the title program and the main loop, and holds
// no "%" of its template.
bool filled_boot_file(const std::string &text, const std::string &dir) {
    std::string moves = "\r\n" + dir.substr(0, 2) + "\r\nCD " + dir + "\r\nNALVO_P1.EXE\r\n" +
        "NALVO_P2.BAT NALVO.INI\r\n";
    return text.rfind("@ECHO OFF\r\n", 0) == 0 && text.find(moves) != std::string::npos &&
        text.find('%') == std::string::npos;
}

// "key DEL" eight times (the default A:\NALVO gone), the text, RETURN.
std::string type_dir(const std::string &text) {
    std::string s;
    for (int i = 0; i < 8; i++) s += "key DEL\n";
    return s + "type " + text + "\nkey RETURN\n";
}

struct tool_run {
    run_result r;
    std::string rows[25];   // the text screen at the end, one string a row
    int bells = 0;
};

class Installer : public ::testing::Test {
  protected:
    std::string dist, upgrade, b, machine_file;

    // Copies of both distributions, with each listed file the build does not make yet as a
    // small stand-in; drive B an empty folder.
    void SetUp() override {
        dist = temp_dir() + "/dist";
        upgrade = temp_dir() + "/upgrade";
        b = temp_dir();
        copy_tree(PC98_DIST_DIR_PATH, dist);
        copy_tree(PC98_UPGRADE_DIR_PATH, upgrade);
        ASSERT_TRUE(file_exists(dist + "/SETUP.EXE")) << "build the distribution first";
        for (const char *f : setup_files)
            if (!file_exists(dist + "/" + f)) {
                fs::create_directories(fs::path(dist + "/" + f).parent_path());
                write_file(dist + "/" + f, std::string("stand-in ") + f);
            }
        for (const auto &f : upgrade_files)
            if (!file_exists(upgrade + "/" + f.name))
                write_file(upgrade + "/" + f.name, std::string("stand-in ") + f.name);
        machine_file = temp_dir() + "/machine";
    }

    // Runs PROGRAM from A:\ with drive A the folder a, B the target, C a drive without a disk.
    tool_run run(const std::string &script, const std::vector<std::string> &extra = {},
                 const std::string &program = "SETUP.EXE",
                 const std::vector<std::string> &args = {}, const std::string &a = "") {
        fs::remove(machine_file);
        std::vector<std::string> argv = {"run",        "--headless", "--machine",
                                         machine_file, "--drive",    "A=" + (a.empty() ? dist : a),
                                         "--drive",    "B=" + b,     "--drive",
                                         "C=nodisk",   "--cd",       "A:\\"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back(program);
        argv.insert(argv.end(), args.begin(), args.end());
        tool_run t;
        t.r = run_pc98(argv, script);
        for (char c : t.r.out) t.bells += c == '\a';
        char err[200];
        if (machine_attach_file(machine_file.c_str(), err, sizeof err))
            for (int r = 0; r < 25; r++)
                for (int c = 0; c < 80; c++)
                    t.rows[r] += (char)machine->tvram_chars[(r * 80 + c) * 2];
        return t;
    }
    std::string row(const tool_run &t, int r, size_t n) {
        return t.rows[r].substr(3, n);
    }
    // The install script: the directory typed (or the default), "y" when it is asked for.
    tool_run install(const std::string &keys = "key RETURN\nkey y\n",
                     const std::vector<std::string> &extra = {},
                     const std::string &last = "key RETURN\n") {
        return run(keys + last, extra);
    }
    std::string shot_keep(const std::string &name) {
        const char *keep = getenv("PC98_KEEP_SHOTS");
        return (keep ? std::string(keep) : temp_dir()) + "/" + name;
    }
};

// --- tests ---

// A clean install onto an empty drive: the tree holds exactly the list's files and folders,
// each byte for byte the distribution's, the template written as NALVO.INI with the directory
// and the drive kinds; the result panel; exit 0. Screenshots of the input and result panels.
TEST_F(Installer, CleanInstallOntoAnEmptyDrive) {
    std::string input = shot_keep("input.png"), result = shot_keep("result.png");
    tool_run t = run("shot " + input + "\n" + type_dir("B:\\NALVO") + "key y\nshot " + result +
                     "\nkey RETURN\n");
    EXPECT_EQ(0, t.r.status) << t.r.out << t.r.err;
    EXPECT_EQ(installed_tree(), tree(b + "/NALVO"));
    for (const char *f : setup_files) {
        if (std::string(f) == "NALVOP.INI" || std::string(f) == "NALVOA.BAT") continue;
        EXPECT_TRUE(read_file(dist + "/" + f) == read_file(b + "/NALVO/" + f)) << f;
    }
    // the boot file goes to the installation's drive and directory
    EXPECT_TRUE(filled_boot_file(read_file(b + "/NALVO/NALVOA.BAT"), "B:\\NALVO"));
    std::string profile = read_file(b + "/NALVO/NALVO.INI");
    EXPECT_NE(std::string::npos, profile.find("\r\n-BB:\\NALVO\\NALVO.GRP\r\n")) << profile;
    EXPECT_NE(std::string::npos, profile.find("\r\n-DHHFRXXXXXXXXXXXXXXXXXXXXXX\r\n")) << profile;
    EXPECT_EQ(std::string::npos, profile.find('%')) << profile;
    for (const std::string &png : {input, result})
        EXPECT_EQ(640u * 400u, read_png(png).size()) << png;
    // the installed programs run: the copies are programs of the machine
    run_result r =
        run_pc98({"run", "--headless", "--drive", "A=" + b, "--cd", "A:\\NALVO", "NALVO_P1.EXE"});
    EXPECT_EQ(0, r.status) << r.err;
}

// The result panel's text, and the text screen and planes given back after the key.
TEST_F(Installer, ResultPanelThenTheScreenGivenBack) {
    tool_run t = run(type_dir("B:\\NALVO") + "key y\n");
    EXPECT_EQ(125, t.r.status);
    EXPECT_EQ("Installation terminated.", row(t, 7, 24));
    EXPECT_EQ("Please modify the AutoExec.BAT.", row(t, 8, 31));
    EXPECT_EQ("Please press any key.", row(t, 9, 21));
    t = run(type_dir("B:\\NALVO") + "key RETURN\n");
    EXPECT_EQ(0, t.r.status);
    EXPECT_EQ(std::string(80, ' '), t.rows[7]);
    EXPECT_EQ(1, machine->cursor_shown);
    EXPECT_EQ(1, machine->fkey_shown);
    for (int p = 0; p < 4; p++)
        for (int off = 0; off < 32000; off++)
            ASSERT_EQ(0, machine->gvram[0][p][off]) << p << " " << off;
}

// The directory dialog's cases. Each script ends at the input panel or the result panel, so
// the run ends waiting for a key (125) with that panel's text on the screen.
TEST_F(Installer, DirectoryDialogCases) {
    const struct {
        const char *name;
        std::string keys;
        std::vector<std::string> extra;
        const char *folder;      // the folder made on B, or "" for none
        const char *profile_b;   // the -B line of NALVO.INI
        int panel_row7;          // 0: the input panel again, 1: the result panel
    } cases[] = {
        {"lower-case drive and name kept as typed",
         type_dir("b:\\nalvo") + "key y\n",
         {},
         "NALVO",
         "-Bb:\\nalvo\\NALVO.GRP",
         1},
        {"blanks become _ and the last \\ goes",
         type_dir("B:\\MY NALVO\\") + "key y\n",
         {},
         "MY_NALVO",
         "-BB:\\MY_NALVO\\NALVO.GRP",
         1},
        {"a deeper directory is made step by step",
         type_dir("B:\\APPS\\DESK\\NALVO") + "key y\n",
         {},
         "APPS/DESK/NALVO",
         "-BB:\\APPS\\DESK\\NALVO\\NALVO.GRP",
         1},
        {"no backslash after the colon", type_dir("B:NALVO"), {}, "", "", 0},
        {"no drive letter", type_dir("1:\\NALVO"), {}, "", "", 0},
        {"a drive without a disk", type_dir("C:\\NALVO"), {}, "", "", 0},
        {"a drive that does not exist", type_dir("Q:\\NALVO"), {}, "", "", 0},
        {"n at Make ?", type_dir("B:\\NALVO") + "key n\n", {}, "", "", 0},
        {"other keys ignored at Make ?",
         type_dir("B:\\NALVO") + "key x\nkey RETURN\nkey ESC\nkey 1\nkey Y\n",
         {},
         "NALVO",
         "-BB:\\NALVO\\NALVO.GRP",
         1},
        {"a directory that cannot be made",
         type_dir("B:\\NALVO") + "key y\n",
         {"--fault", "mkdir:1+"},
         "",
         "",
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(b);
        fs::create_directory(b);
        tool_run t = run(c.keys, c.extra);
        EXPECT_EQ(125, t.r.status) << t.r.err;
        if (c.panel_row7) {
            EXPECT_EQ("Installation terminated.", row(t, 7, 24));
        } else {
            EXPECT_EQ("Nalvo System Installer.", row(t, 7, 23));
            EXPECT_EQ("Please input Install Directory.", row(t, 8, 31));
            EXPECT_EQ("A:\\NALVO ", t.rows[10].substr(2, 9));
        }
        if (c.folder[0]) {
            std::string profile = read_file(b + "/" + c.folder + "/NALVO.INI");
            EXPECT_NE(std::string::npos, profile.find(std::string("\r\n") + c.profile_b + "\r\n"))
                << profile;
            EXPECT_TRUE(file_exists(b + "/" + c.folder + "/SYSTEM/START.EXE"));
        } else {
            EXPECT_EQ(std::vector<std::string>{}, tree(b));
        }
    }
}

// ESC or a cursor key at the input panel leaves with 1, the screen given back, nothing made.
TEST_F(Installer, LeavingTheInputPanelEndsWithOne) {
    for (const char *key : {"ESC", "UP", "DOWN"}) {
        tool_run t = run(std::string("type X\nkey ") + key + "\n");
        EXPECT_EQ(1, t.r.status) << key << t.r.err;
        EXPECT_EQ(std::string(80, ' '), t.rows[7]) << key;
        EXPECT_EQ(1, machine->cursor_shown) << key;
        EXPECT_EQ(std::vector<std::string>{}, tree(b)) << key;
    }
}

// Missing files: without an argument the report and exit 1 before anything is written; with
// one the rest is installed and the pass still succeeds.
TEST_F(Installer, MissingFilesWithoutAndWithAnArgument) {
    fs::remove(dist + "/TITLE.GRP");
    tool_run t = run("");
    EXPECT_EQ(1, t.r.status) << t.r.err;
    EXPECT_NE(std::string::npos, t.r.out.find("Nalvo Title graphics  ... no exists.\n")) << t.r.out;
    EXPECT_NE(std::string::npos, t.r.out.find("Nalvo Wall paper      ... exists.\n")) << t.r.out;
    EXPECT_NE(std::string::npos, t.r.out.find("SetUp missing some files.\n")) << t.r.out;
    EXPECT_EQ(std::vector<std::string>{}, tree(b));

    t = run(type_dir("B:\\NALVO") + "key y\n", {}, "SETUP.EXE", {"anything"});
    EXPECT_EQ("Installation terminated.", row(t, 7, 24));
    std::vector<std::string> want = installed_tree();
    want.erase(std::find(want.begin(), want.end(), "TITLE.GRP"));
    EXPECT_EQ(want, tree(b + "/NALVO"));
}

// Over an existing installation: the listed files and NALVO.INI are replaced, the folders used
// as they are, the user's own files left, no question asked and no temporary file left.
TEST_F(Installer, OverAnExistingInstallation) {
    ASSERT_EQ(0, install(type_dir("B:\\NALVO") + "key y\n").r.status);
    write_file(b + "/NALVO/RUBBLO.EXE", "an old waste bin");
    write_file(b + "/NALVO/NALVO.INI", "-MMine\r\nMINE.EXE\r\n");
    write_file(b + "/NALVO/SYSTEM/MINE.EXE", "the user's own");
    tool_run t = install(type_dir("B:\\NALVO"));
    EXPECT_EQ(0, t.r.status) << t.r.err;
    EXPECT_TRUE(read_file(dist + "/RUBBLO.EXE") == read_file(b + "/NALVO/RUBBLO.EXE"));
    EXPECT_EQ(std::string::npos, read_file(b + "/NALVO/NALVO.INI").find("Mine"));
    EXPECT_EQ("the user's own", read_file(b + "/NALVO/SYSTEM/MINE.EXE"));
    std::vector<std::string> want = installed_tree();
    want.push_back("SYSTEM/MINE.EXE");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(want, tree(b + "/NALVO"));
}

// A disk that fills up part-way and writes that fail, over an existing installation: every
// file holds its old or its new bytes, no temporary file is left, the failure panel shows
// with a bell and the end after it is 1.
TEST_F(Installer, FailedCopiesLeaveEveryFileWhole) {
    ASSERT_EQ(0, install(type_dir("B:\\NALVO") + "key y\n").r.status);
    const std::string installed = b + "/NALVO";
    std::vector<std::string> names = installed_tree();
    for (const auto &n : names)
        if (n.back() != '/') write_file(installed + "/" + n, "old " + n);
    const std::vector<std::vector<std::string>> faults = {
        {"--space", "300000"},    {"--space", "5000"},      {"--fault", "write:3"},
        {"--fault", "write:40+"}, {"--fault", "close:4"},   {"--fault", "read:2+"},
        {"--fault", "create:5"},  {"--fault", "rename:7+"},
    };
    for (const auto &f : faults) {
        SCOPED_TRACE(f[0] + " " + f[1]);
        tool_run t = run(type_dir("B:\\NALVO") + "key RETURN\n", f);
        EXPECT_EQ(1, t.r.status) << t.r.err;
        t = run(type_dir("B:\\NALVO"), f);
        EXPECT_EQ("Cannot copy Any Items.", row(t, 7, 22));
        EXPECT_EQ("Please try once more.", row(t, 8, 21));
        EXPECT_GE(t.bells, 1);
        EXPECT_EQ(names, tree(installed));
        for (const auto &n : names) {
            if (n.back() == '/') continue;
            std::string now = read_file(installed + "/" + n);
            std::string fresh =
                read_file(dist + "/" + (n == "NALVO.INI" ? std::string("NALVOP.INI") : n));
            if (n == "NALVO.INI") EXPECT_TRUE(now == "old " + n || now.rfind("; ", 0) == 0) << n;
            else if (n == "NALVOA.BAT")
                EXPECT_TRUE(now == "old " + n || filled_boot_file(now, "B:\\NALVO")) << now;
            else
                EXPECT_TRUE(now == "old " + n || now == fresh)
                    << n << " holds " << now.size() << " bytes";
        }
    }
}

// The upgrade: each file into the installation directory or its subdirectory, byte for byte;
// NALVO.INI and the rest of the installation left alone; its own texts.
TEST_F(Installer, UpgradeGoesIntoTheInstallationAndItsSubdirectories) {
    ASSERT_EQ(0, install(type_dir("B:\\NALVO") + "key y\n").r.status);
    const std::string profile = read_file(b + "/NALVO/NALVO.INI");
    const std::string font = read_file(b + "/NALVO/NALVO.FTT");
    std::string result = shot_keep("mender_result.png");
    tool_run t =
        run(type_dir("B:\\NALVO") + "shot " + result + "\n", {}, "MENDER.EXE", {}, upgrade);
    EXPECT_EQ(125, t.r.status) << t.r.err;
    EXPECT_EQ("Installation terminated.", row(t, 7, 24));
    EXPECT_EQ("Please read Documents and Exec.", row(t, 8, 31));
    for (const auto &f : upgrade_files)
        EXPECT_TRUE(read_file(upgrade + "/" + f.name) == read_file(b + "/NALVO/" + f.dest))
            << f.dest;
    EXPECT_TRUE(file_exists(b + "/NALVO/QUINTREL.COM"));
    EXPECT_TRUE(file_exists(b + "/NALVO/SYSTEM/TOPA.EXE"));
    EXPECT_EQ(profile, read_file(b + "/NALVO/NALVO.INI"));
    EXPECT_EQ(font, read_file(b + "/NALVO/NALVO.FTT"));
    std::vector<std::string> want = installed_tree();
    for (const auto &f : upgrade_files)
        if (std::find(want.begin(), want.end(), f.dest) == want.end()) want.push_back(f.dest);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(want, tree(b + "/NALVO"));
    // a sample program of the upgrade runs and says its name
    run_result r =
        run_pc98({"run", "--headless", "--drive", "A=" + b, "--cd", "A:\\NALVO", "QUINTREL.COM"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("QUINTREL.COM")) << r.out;
    // the main loop stays the installed one: a boot whose shell cannot start ends at once
    EXPECT_EQ(read_file(dist + "/NALVO_P2.BAT"), read_file(b + "/NALVO/NALVO_P2.BAT"));
    fs::remove(b + "/NALVO/NALVO.EXE");
    r = run_pc98({"run", "--headless", "--drive", "A=" + temp_dir(), "--drive", "B=" + b, "--drive",
                  "C=nodisk", "COMMAND.COM", "/C", "B:\\NALVO\\NALVOA.BAT"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("Cannot start NALVO.EXE.\r\nNalvo has stopped."))
        << r.out;
    // without an argument and with a file missing, the upgrade's own closing line
    fs::remove(upgrade + "/QUOR.DOC");
    t = run("", {}, "MENDER.EXE", {}, upgrade);
    EXPECT_EQ(1, t.r.status);
    EXPECT_NE(
        std::string::npos,
        t.r.out.find("Doc file of Quorbel   ... no exists.\nDoc file of Vantle    ... exists.\n"))
        << t.r.out;
    EXPECT_NE(std::string::npos, t.r.out.find("Mender missing some files.\n")) << t.r.out;
}

}   // namespace
