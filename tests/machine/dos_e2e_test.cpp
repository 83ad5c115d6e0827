// The DOS layer end to end, as a user drives it through pc98: the command interpreter's
// prompt, DIR and a program run from it, and DOS's critical-error question answered by a key.
#include <gtest/gtest.h>
#include "tests/machine/dos_test_util.h"

// The probe drive copied to a fresh folder, with a NALVO directory and a text file in it.
static std::string e2e_drive() {
    std::string dir = temp_dir() + "/a";
    copy_tree(PROBE_DRIVE_DIR, dir);
    mkdir((dir + "/NALVO").c_str(), 0755);
    write_file(dir + "/NALVO/NALVO.INI", "-W\r\nwall.grp\r\n");
    return dir;
}

// Whether the PNG has light text pixels in the text cell band of row r (16 pixels a row).
static int row_has_text(const std::vector<uint32_t> &px, int r) {
    for (int y = r * 16; y < r * 16 + 16; y++)
        for (int x = 0; x < 640; x++)
            if ((px[(size_t)y * 640 + x] & 0xFF) > 0x80) return 1;
    return 0;
}

TEST(DosE2e, InterpreterSessionThroughPc98) {
    std::string dir = e2e_drive();
    std::string shot = temp_dir() + "/command.png";
    run_result r = run_pc98({"run", "--headless", "--drive", "A=" + dir, "--cd", "A:\\NALVO",
                             "--shot", shot, "--report", "A:\\COMMAND.COM"},
                            "type DIR\nkey RETURN\ntype ..\\dosexec ARGS from prompt\nkey RETURN\n"
                            "type EXIT\nkey RETURN\n");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("A:\\NALVO>DIR"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("NALVO    INI        14"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("        3 File(s)"), std::string::npos) << r.out;   // . and .. count
    EXPECT_EQ(host_bytes(dir + "/NALVO/ARGS.TXT"),
              "4\r\nA:\\DOSEXEC.EXE\r\nARGS\r\nfrom\r\nprompt\r\n");
    std::vector<uint32_t> px = read_png(shot);
    ASSERT_EQ(px.size(), 640u * 400u);
    EXPECT_TRUE(row_has_text(px, 1));   // the first prompt, under the blank line
}

TEST(DosE2e, CriticalErrorQuestionOnAnEmptyDrive) {
    std::string dir = e2e_drive();
    std::string shot = temp_dir() + "/critical.png";
    run_result r = run_pc98(
        {"run", "--headless", "--drive", "A=" + dir, "--drive", "B=nodisk", "DOSEXEC.EXE", "FAIL"},
        "shot " + shot + "\nkey f\n");
    EXPECT_EQ(r.status, 52) << r.out << r.err;   // the open failed with error 2
    EXPECT_NE(r.out.find("Not ready error reading drive B"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Abort, Retry, Fail?F"), std::string::npos) << r.out;
    std::vector<uint32_t> px = read_png(shot);
    ASSERT_EQ(px.size(), 640u * 400u);
    EXPECT_TRUE(row_has_text(px, 2));   // the question, shown while the key is awaited
}

TEST(DosE2e, FaultOptionReachesTheProgram) {
    std::string dir = e2e_drive();
    run_result r = run_pc98(
        {"run", "--headless", "--drive", "A=" + dir, "--fault", "create:1", "DOSEXEC.EXE", "ARGS"});
    EXPECT_EQ(r.status, 98) << r.out << r.err;   // ARGS.TXT could not be created
    EXPECT_FALSE(file_exists(dir + "/ARGS.TXT"));
}

TEST(DosE2e, AfterAChildEndsTheParentIsTheRunningProgramAgain) {
    std::string dir = e2e_drive();
    // the child gets the key; the parent then waits for one more that the script never sends
    run_result r =
        run_pc98({"run", "--headless", "--drive", "A=" + dir, "DOSEXEC.EXE", "SPAWN", "HWKEYS.EXE"},
                 "key ESC\n");
    EXPECT_EQ(r.status, 125) << r.out << r.err;
    EXPECT_NE(r.out.find("done"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("input script ended while A:\\DOSEXEC.EXE waits for input"),
              std::string::npos)
        << r.err;
}
