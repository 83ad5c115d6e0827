// End-to-end tests of the command interpreter's DIR as users type it: a folder argument, a
// pattern, the /W switch (alone or stuck to the folder), and the header naming the folder
// listed, on a small drive of its own.
#include "tests/pc98/pc98_support.h"
#include <sys/stat.h>

TEST(CommandDir, ListsTheFolderGivenWideOrLong) {
    std::string a = temp_dir();
    write_file(a + "/COMMAND.COM", read_file(std::string(PC98_DRIVE_A_DIR) + "/COMMAND.COM"));
    chmod((a + "/COMMAND.COM").c_str(), 0755);
    mkdir((a + "/SUB").c_str(), 0755);
    mkdir((a + "/SUB/INNER").c_str(), 0755);
    write_file(a + "/SUB/ALPHA.TXT", "12345");
    write_file(a + "/SUB/BETA.EXE", "");
    write_file(a + "/SUB/C", "xy");
    write_file(a + "/SUB/D.DOC", "z");
    write_file(a + "/SUB/E.DOC", "z");
    write_file(a + "/SUB/F.DOC", "z");
    struct dir_case {
        const char *cd;   // the current directory
        const char *command;
        std::vector<std::string> lines;   // what is listed, between the header and the count
        const char *header;               // "" when the command fails before it
        int status;
    };
    const std::string sub_header = " Directory of  A:\\SUB";
    const dir_case cases[] = {
        {"A:\\",
         "DIR SUB\\*.DOC",
         {"D        DOC         1", "E        DOC         1", "F        DOC         1"},
         "A:\\SUB",
         0},
        {"A:\\",
         "DIR SUB /W",
         {"[.]             [..]            ALPHA.TXT       BETA.EXE        C               ",
          "D.DOC           E.DOC           F.DOC           [INNER]         "},
         "A:\\SUB",
         0},
        {"A:\\",
         "DIR \\SUB/w",
         {"[.]             [..]            ALPHA.TXT       BETA.EXE        C               ",
          "D.DOC           E.DOC           F.DOC           [INNER]         "},
         "A:\\SUB",
         0},
        {"A:\\SUB",
         "DIR INNER",
         {".              <DIR>", "..             <DIR>"},
         "A:\\SUB\\INNER",
         0},
        {"A:\\SUB",
         "DIR /W A:\\SUB\\INNER",
         {"[.]             [..]            "},
         "A:\\SUB\\INNER",
         0},
        {"A:\\SUB", "DIR A:\\", {"COMMAND  COM ", "SUB            <DIR>"}, "A:\\", 0},
        {"A:\\SUB", "DIR *.TXT", {"ALPHA    TXT         5"}, "A:\\SUB", 0},
        {"A:\\", "DIR SUB /X", {"Invalid switch - /X"}, "", 1},
        {"A:\\", "DIR SUB INNER", {"Too many parameters"}, "", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        run_result r = run_pc98({"run", "--headless", "--drive", "A=" + a, "--cd", c.cd,
                                 "A:\\COMMAND.COM", "/C", c.command});
        EXPECT_EQ(r.status, c.status) << r.err;
        std::vector<std::string> lines = output_lines(r.out);
        std::vector<std::string> listed;
        if (*c.header) {
            ASSERT_GE(lines.size(), 4u) << r.out;
            EXPECT_EQ(lines[1], std::string(" Directory of  ") + c.header);
            listed.assign(lines.begin() + 3, lines.end() - 1);
            EXPECT_NE(lines.back().find(" File(s) "), std::string::npos) << lines.back();
        } else {
            listed = lines;
        }
        // the size of COMMAND.COM is the build's
        for (auto &l : listed)
            if (l.rfind("COMMAND  COM ", 0) == 0) l = "COMMAND  COM ";
        EXPECT_EQ(listed, c.lines) << r.out;
    }
}
