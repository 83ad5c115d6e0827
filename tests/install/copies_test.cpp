// Tests of the installers' copies and rows, in process on a fresh machine: the template
// profile by its positions, a file put in place under every single failing kind of DOS call
// and a disk that fills up, and the progress panel's rows with a picture of it.
#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>
#include "install/install.h"
#include "install/installer.h"
#include "kit/kit.h"
#include "machine/dos_host.h"
#include "machine/machine.h"
#include "machine/platform.h"
#include "tests/support/e2e.h"

namespace fs = std::filesystem;

namespace {

// A fresh machine with drive A on a new folder, A:\ current, the installers' state reset.
std::string fresh() {
    std::string dir = temp_dir();
    machine_test_reset(dir.c_str());
    dos_chdir("A:\\");
    installer_reset();
    kit_reset();
    return dir;
}

// The names in a folder, sorted, subfolders as "NAME/".
std::vector<std::string> names_in(const std::string &dir) {
    std::vector<std::string> v;
    for (auto &e : fs::directory_iterator(dir))
        v.push_back(e.path().filename().string() + (e.is_directory() ? "/" : ""));
    std::sort(v.begin(), v.end());
    return v;
}

std::string crlf(const std::vector<std::string> &lines) {
    std::string s;
    for (auto &l : lines) s += l + "\r\n";
    return s;
}

// The text of row r of the text screen, cells from col for n cells.
std::string text_row(int r, int col, int n) {
    std::string s;
    for (int c = col; c < col + n; c++) s += (char)machine->tvram_chars[(r * 80 + c) * 2];
    return s;
}

}   // namespace

// --- the template profile ---

// Each position writes its lines as the table says; a template that ends early writes what it
// has and nothing more; lines past T6 are never written; formats know "%s" and "%%" only.
TEST(Template, WritesPositionsT1ToT6) {
    const std::vector<std::string> full = {
        "; T1 100%s",
        "-B%s\\NALVO.GRP",
        "-F%s\\NALVO.FTT",
        "; 50%% of %d %x %n",
        "-MTopa",
        "%s\\TOPA.EXE",
        "-D%s",
        "; T4 %s",
        "-MBin",
        "%s\\RUBBLO.EXE",
        "-MIcon",
        "%s\\PROGRAM\\NALVOIE.EXE",
        "-MEd",
        "EDLIN %s\\NALVO.INI %%",
        "*MCalc %s",
        "CALC.EXE %s",
        "; past T6",
        "-MLate",
    };
    const std::vector<std::string> written = {
        "; T1 100%s",
        "-BA:\\NALVO\\NALVO.GRP",
        "-FA:\\NALVO\\NALVO.FTT",
        "; 50% of %d %x %n",
        "-MTopa",
        "A:\\NALVO\\TOPA.EXE",
        "-DHHFRXXXXXXXXXXXXXXXXXXXXXX",
        "; T4 %s",
        "-MBin",
        "A:\\NALVO\\RUBBLO.EXE",
        "-MIcon",
        "A:\\NALVO\\PROGRAM\\NALVOIE.EXE",
        "-MEd",
        "EDLIN A:\\NALVO\\NALVO.INI %",
        "*MCalc %s",
        "CALC.EXE %s",
    };
    const struct {
        const char *name;
        size_t template_lines, written_lines;
    } cases[] = {
        {"all positions and two lines past T6", 18, 16},
        {"exactly T1 to T6", 16, 16},
        {"ends within T2", 3, 3},
        {"ends at T3", 6, 6},
        {"ends within T5", 11, 11},
        {"one line", 1, 1},
        {"empty", 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = fresh();
        fs::create_directory(dir + "/NALVO");
        write_file(
            dir + "/NALVOP.INI",
            crlf(std::vector<std::string>(full.begin(), full.begin() + (long)c.template_lines)));
        ASSERT_EQ(1, write_profile("NALVOP.INI", "A:\\NALVO\\NALVO.INI", "A:\\NALVO"));
        EXPECT_EQ(crlf(std::vector<std::string>(written.begin(),
                                                written.begin() + (long)c.written_lines)),
                  read_file(dir + "/NALVO/NALVO.INI"));
        EXPECT_EQ(std::vector<std::string>{"NALVO.INI"}, names_in(dir + "/NALVO"));
    }
}

// The boot file: every line a format with the directory ("%s") and its drive ("%d"), however
// many lines; the batch language's own "%1" and a lone "%" stay; an old boot file is replaced.
TEST(BootFile, FillsTheDriveAndDirectoryIntoEveryLine) {
    const std::string tmpl = crlf(
        {"@ECHO OFF", "REM installed in %s", "%d", "CD %s", "NALVO_P2.BAT %1 100%% %x %", "%d%s"});
    const struct {
        const char *dir;
        std::string written;
    } cases[] = {
        {"A:\\NALVO",
         crlf({"@ECHO OFF", "REM installed in A:\\NALVO", "A:", "CD A:\\NALVO",
               "NALVO_P2.BAT %1 100% %x %", "A:A:\\NALVO"})},
        {"b:\\MY_NALVO\\DESK",
         crlf({"@ECHO OFF", "REM installed in b:\\MY_NALVO\\DESK", "b:", "CD b:\\MY_NALVO\\DESK",
               "NALVO_P2.BAT %1 100% %x %", "b:b:\\MY_NALVO\\DESK"})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dir);
        std::string dir = fresh();
        fs::create_directory(dir + "/NALVO");
        write_file(dir + "/NALVOA.BAT", tmpl);
        write_file(dir + "/NALVO/NALVOA.BAT", "an old boot file");
        ASSERT_EQ(1, write_boot_file("NALVOA.BAT", "A:\\NALVO\\NALVOA.BAT", c.dir));
        EXPECT_EQ(c.written, read_file(dir + "/NALVO/NALVOA.BAT"));
        EXPECT_EQ(std::vector<std::string>{"NALVOA.BAT"}, names_in(dir + "/NALVO"));
    }
}

// --- a file put in place ---

namespace {

const std::string old_bytes = "the old program, installed before";
std::string new_bytes() {
    std::string s;
    for (int i = 0; i < 20000; i++) s += (char)(i * 7 + (i >> 8));
    return s;
}

struct fault_case {
    int kind;   // FAULT_*, or -1 for a disk that fills up after `at` bytes
    uint32_t at;
    bool sticky;
};

std::string describe(const fault_case &c) {
    static const char *const kinds[] = {"open",   "create", "read",  "write", "close",
                                        "rename", "delete", "mkdir", "chdir"};
    if (c.kind < 0) return "space " + std::to_string(c.at);
    return std::string(kinds[c.kind]) + ":" + std::to_string(c.at) + (c.sticky ? "+" : "");
}

}   // namespace

// Every kind of DOS call failing at each of its calls, once or from then on, and a disk full
// at a range of points, over an old file and onto a free name: the destination holds its old
// bytes (or is still absent) when the copy says 0 and the new bytes when it says 1, and no
// temporary name is left. The one exception, which no order of steps can avoid: deletes that
// fail from the removal of the old file on leave it under NALVOOLD beside the new file.
TEST(InstallFile, EverySingleFailingKindLeavesOldOrNewAndNoTemporaryFile) {
    const std::string fresh_bytes = new_bytes();
    std::vector<fault_case> cases;
    for (int kind : {FAULT_OPEN, FAULT_CREATE, FAULT_READ, FAULT_WRITE, FAULT_CLOSE, FAULT_RENAME,
                     FAULT_DELETE})
        for (uint32_t at = 1; at <= 8; at++)
            for (bool sticky : {false, true}) cases.push_back({kind, at, sticky});
    for (uint32_t at : {0u, 1u, 4096u, 8191u, 8192u, 8193u, 19999u, 20000u, 20001u, 40000u})
        cases.push_back({-1, at, false});
    for (bool had_old : {true, false})
        for (const auto &c : cases) {
            SCOPED_TRACE(describe(c) + (had_old ? " over an old file" : " onto a free name"));
            std::string dir = fresh();
            fs::create_directory(dir + "/NALVO");
            write_file(dir + "/NEW.EXE", fresh_bytes);
            if (had_old) write_file(dir + "/NALVO/START.EXE", old_bytes);
            if (c.kind < 0) machine->space_left = c.at;
            else ASSERT_TRUE(dos_fault_add(c.kind, c.at, c.sticky));
            int done = install_file("NEW.EXE", "A:\\NALVO\\START.EXE", (int32_t)fresh_bytes.size());
            machine->space_left = -1;
            for (auto &f : machine->faults) f = dos_fault{};
            std::string now = read_file(dir + "/NALVO/START.EXE");
            bool present = file_exists(dir + "/NALVO/START.EXE");
            if (done)
                EXPECT_TRUE(now == fresh_bytes) << "says copied, holds " << now.size() << " bytes";
            else if (had_old) EXPECT_EQ(old_bytes, now);
            else EXPECT_FALSE(present) << now.size() << " bytes under the name";
            std::vector<std::string> want = {"START.EXE"};
            if (!done && !had_old) want.clear();
            if (done && had_old && c.kind == FAULT_DELETE && c.sticky &&
                names_in(dir + "/NALVO").size() == 2)
                want = {"NALVOOLD.EXE", "START.EXE"};
            EXPECT_EQ(want, names_in(dir + "/NALVO"));
        }
}

// A copy that succeeds under no fault puts exactly the bytes in place, replacing an old file,
// and the copy of a program is a program of the machine again.
TEST(InstallFile, ReplacesTheOldFileWithTheSourceBytes) {
    std::string dir = fresh();
    fs::create_directory(dir + "/NALVO");
    const std::string fresh_bytes = new_bytes();
    write_file(dir + "/NEW.EXE", fresh_bytes);
    write_file(dir + "/NALVO/START.EXE", old_bytes);
    write_file(dir + "/NALVO/NALVOOLD.EXE", "left by an earlier copy");
    EXPECT_EQ(1, install_file("NEW.EXE", "A:\\NALVO\\START.EXE", (int32_t)fresh_bytes.size()));
    EXPECT_TRUE(read_file(dir + "/NALVO/START.EXE") == fresh_bytes);
    EXPECT_EQ(std::vector<std::string>{"START.EXE"}, names_in(dir + "/NALVO"));
    // a source shorter than the size the check found is a failed copy
    EXPECT_EQ(0, install_file("NEW.EXE", "A:\\NALVO\\START.EXE", (int32_t)fresh_bytes.size() + 1));
    EXPECT_TRUE(read_file(dir + "/NALVO/START.EXE") == fresh_bytes);
    EXPECT_EQ(std::vector<std::string>{"START.EXE"}, names_in(dir + "/NALVO"));
}

// The temporary names keep the folder and the extension of the destination.
TEST(InstallFile, TemporaryNamesKeepFolderAndExtension) {
    const struct {
        const char *dst, *tmp, *old;
    } cases[] = {
        {"A:\\NALVO\\SYSTEM\\START.EXE", "A:\\NALVO\\SYSTEM\\NALVOTMP.EXE",
         "A:\\NALVO\\SYSTEM\\NALVOOLD.EXE"},
        {"B:\\NALVO.INI", "B:\\NALVOTMP.INI", "B:\\NALVOOLD.INI"},
        {"B:README", "B:NALVOTMP", "B:NALVOOLD"},
        {"X.COM", "NALVOTMP.COM", "NALVOOLD.COM"},
    };
    for (const auto &c : cases) {
        char tmp[256], old[256];
        temp_names(c.dst, tmp, old, sizeof tmp);
        EXPECT_STREQ(c.tmp, tmp) << c.dst;
        EXPECT_STREQ(c.old, old) << c.dst;
    }
}

// --- the progress panel's rows ---

// The installer's 18 rows over its picture, with TITLE.GRP missing and one destination that
// cannot be written: labels from column 2, states from column 28 on rows 1 to 18.
TEST(CopyRows, EachEntryOnItsRowWithItsState) {
    std::string dir = fresh();
    fs::create_directories(dir + "/NALVO");
    for (auto sub : {"DOCUMENT", "PRODUCT", "PROGRAM", "SYSTEM"}) {
        fs::create_directories(dir + "/" + sub);
        fs::create_directories(dir + "/NALVO/" + sub);
    }
    write_file(dir + "/SETUP.GRP", read_file(std::string(PC98_DIST_DIR_PATH) + "/SETUP.GRP"));
    list_build(setup_program.sources, setup_program.count);
    for (int i = 0; i < inst.count; i++)
        if (std::string(inst.list[i].file) != "TITLE.GRP") {
            std::string host = dir + "/" + inst.list[i].file;
            for (auto &ch : host)
                if (ch == '\\') ch = '/';
            write_file(host, std::string("the file ") + inst.list[i].file);
        }
    write_file(dir + "/NALVOP.INI", "; profile\r\n-B%s\\NALVO.GRP\r\n");
    // the icon file's place is taken by a folder, so it cannot be copied
    fs::create_directory(dir + "/NALVO/NALVO.ICN");
    EXPECT_EQ(0, existence_check());
    snprintf(inst.install_dir, sizeof inst.install_dir, "A:\\NALVO");
    open_picture_screen("SETUP.GRP");
    con_puts(TOOL_SCREEN_PICTURE);
    backup_picture();
    picture_display_on();
    EXPECT_EQ(0, copy_entries(&setup_program));
    for (int i = 0; i < inst.count; i++) {
        std::string file = inst.list[i].file;
        std::string state = file == "TITLE.GRP" ? "no exists."
            : file == "NALVO.ICN"               ? "cannot copy."
                                                : "copied.";
        EXPECT_EQ(std::string(inst.list[i].label) + state,
                  text_row(i + 1, 2, 26 + (int)state.size()));
    }
    EXPECT_EQ("Nalvo Title graphics  ... no exists.", text_row(7, 2, 36));
    EXPECT_EQ("; profile\r\n-BA:\\NALVO\\NALVO.GRP\r\n", read_file(dir + "/NALVO/NALVO.INI"));
    EXPECT_FALSE(file_exists(dir + "/NALVO/NALVOP.INI"));
    std::string shot = temp_dir() + "/progress.png";
    ASSERT_TRUE(frame_write_png(machine, shot.c_str()));
    if (const char *keep = getenv("PC98_KEEP_SHOTS"))
        fs::copy_file(shot, std::string(keep) + "/progress.png",
                      fs::copy_options::overwrite_existing);
}

// The upgrade's notes name each file of the upgrade where the upgrade installer puts it: a
// program or profile by its path below the installation directory, a document on the line of
// DOCUMENT\ (the notes themselves as "these notes").
TEST(UpgradeNotes, NameEveryFileWhereTheUpgradePutsIt) {
    std::string doc = read_file(TEST_SOURCE_DIR "/../data/upgrade/UPGRADE.DOC");
    ASSERT_FALSE(doc.empty());
    size_t at = doc.find("    DOCUMENT\\");
    ASSERT_NE(std::string::npos, at) << doc;
    std::string documents = doc.substr(at, doc.find('\n', at) - at);
    for (int i = 0; i < mender_program.count; i++) {
        const struct list_source &f = mender_program.sources[i];
        std::string sub = f.subdir ? f.subdir : "", name = f.file;
        SCOPED_TRACE(sub + "\\" + name);
        if (sub == "DOCUMENT")
            EXPECT_NE(std::string::npos,
                      documents.find(name == "UPGRADE.DOC" ? "these notes" : name.c_str()))
                << documents;
        else if (sub.empty()) EXPECT_NE(std::string::npos, doc.find("    " + name + " ")) << doc;
        else EXPECT_NE(std::string::npos, doc.find("    " + sub + "\\" + name + " ")) << doc;
    }
}
