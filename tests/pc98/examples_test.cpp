// The README's examples: each input script of examples/ run headless as its comment says, on
// a copy of the sample installation (the installer on a copy of the distribution), checking
// the report, the files it leaves and the screenshots it takes.
#include "tests/pc98/pc98_support.h"
#include <limits.h>
#include <unistd.h>

struct example_case {
    const char *script;                   // in examples/
    bool distribution;                    // drive A is a copy of the distribution, B empty
    std::vector<std::string> options;     // before the program
    std::vector<std::string> program;     // the program and its arguments
    const char *report;                   // the start of the report line
    const char *shot;                     // the screenshot the script takes ("" none)
    const char *file;                     // a file the run leaves, below drive A ("" none)
    const char *from_upgrade = nullptr;   // a program of the upgrade put into NALVO\PROGRAM first
};

TEST(Examples, EachRunsHeadlessAsTheReadmeShows) {
    const example_case cases[] = {
        {"rubblo.script",
         false,
         {"--cd", "A:\\NALVO", "--slot", "0"},
         {"RUBBLO.EXE", "NALVO.INI"},
         "exit=0 result=2 ",
         "rubblo-marked.png",
         "NALVO/NALVO.INI"},
        {"start.script",
         false,
         {"--cd", "A:\\NALVO", "--slot", "4"},
         {"SYSTEM\\START.EXE", "NALVO.INI"},
         "exit=0 result=3 ",
         "start-groups.png",
         ""},
        {"nalvoim.script",
         false,
         {"--cd", "A:\\NALVO", "--slot", "3"},
         {"SYSTEM\\NALVOIM.EXE", "NALVO.INI"},
         "exit=1 result=1 ",
         "nalvoim-picked.png",
         ""},
        {"topa.script",
         false,
         {"--cd", "A:\\NALVO", "--slot", "0"},
         {"TOPA.EXE", "NALVO.INI"},
         "exit=0 result=4 payload=TOPADRV.BAT",
         "topa-window.png",
         "NALVO/TOPADRV.BAT"},
        {"nalvoie.script",
         false,
         {"--cd", "A:\\NALVO", "--slot", "0"},
         {"PROGRAM\\NALVOIE.EXE", "NALVO.INI"},
         "exit=0 result=0 ",
         "nalvoie-painted.png",
         "NALVO/_EDITING.ICN"},
        {"title.script",
         false,
         {"--drive", "C=nodisk", "--cd", "A:\\NALVO", "--shot", "title-end.png"},
         {"NALVO_P1.EXE"},
         "exit=0 result=none",
         "title-end.png",
         "NALVO/NALVO.DSK"},
        {"boot.script",
         false,
         {"--drive", "C=nodisk"},
         {"COMMAND.COM", "/C", "A:\\NALVO\\NALVOA.BAT"},
         "exit=0 result=none",
         "boot-rubblo.png",
         "NALVO/NALVO.DSK"},
        {"bdpaint.script",
         false,
         {"--cd", "A:\\NALVO", "--slot", "0"},
         {"PROGRAM\\BDPAINT.EXE", "NALVO.INI"},
         "exit=0 result=2 ",
         "bdpaint-painted.png",
         "NALVO/NALVO.GBK",
         "BDPAINT.EXE"},
        {"setup.script",
         true,
         {"--drive", "C=nodisk"},
         {"SETUP.EXE", "/F"},
         "exit=0 result=none",
         "setup-done.png",
         "../b/NALVO/NALVO.INI"},
    };
    char here[PATH_MAX];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        std::string root = temp_dir(), a = root + "/a", b = root + "/b", cwd = root + "/cwd";
        copy_tree(c.distribution ? PC98_DIST_DIR : PC98_DRIVE_A_DIR, a);
        ASSERT_EQ(shell_status("mkdir '" + cwd + "' '" + b + "'"), 0);
        if (c.from_upgrade) {
            ASSERT_EQ(shell_status(std::string("cp '") + PC98_UPGRADE_DIR + "/" + c.from_upgrade +
                                   "' '" + a + "/NALVO/PROGRAM/'"),
                      0);
        }
        std::vector<std::string> args = {"run",
                                         "--headless",
                                         "--report",
                                         "--drive",
                                         "A=" + a,
                                         "--input",
                                         std::string(TEST_SOURCE_DIR) + "/../examples/" + c.script};
        if (c.distribution) args.insert(args.end(), {"--drive", "B=" + b});
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), c.program.begin(), c.program.end());
        // the scripts' shots are named relative to the folder pc98 runs in
        ASSERT_EQ(chdir(cwd.c_str()), 0);
        run_result r = run_pc98(args);
        ASSERT_EQ(chdir(here), 0);
        std::string report = report_line(r.out);
        EXPECT_EQ(report.substr(0, strlen(c.report)), c.report) << r.err;
        EXPECT_EQ(r.err, "");
        if (*c.shot) { EXPECT_EQ(read_png(cwd + "/" + c.shot).size(), 640u * 400u) << c.shot; }
        if (*c.file) { EXPECT_TRUE(file_exists(a + "/" + c.file)) << c.file; }
    }
}
