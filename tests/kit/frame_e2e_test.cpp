// End-to-end runs of the kit's entry point through pc98 with the probe KITFRAME.EXE: the
// result and payload in the report, the test switch, the fatal path, the STOP key and a
// critical error during the body, the shell's picture restored at the end, and a launch.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <string>
#include <vector>
#include "tests/kit/frame_support.h"

static const char kitframe_profile[] =
    "-FFONT.FTT\r\n-BWALL.GRP\r\n-DHHFRX\r\n-IICON.ICN\r\n#RESULT 33\r\n";

// A drive folder with the probe, a profile NALVO.INI and a font.
static std::string kitframe_drive() {
    std::string dir = temp_dir();
    write_file(dir + "/KITFRAME.EXE", read_file(PROBE_DRIVE_DIR "/KITFRAME.EXE"));
    chmod((dir + "/KITFRAME.EXE").c_str(), 0755);
    write_file(dir + "/NALVO.INI", kitframe_profile);
    write_file(dir + "/FONT.FTT", font_bytes());
    return dir;
}

// pc98 run on the drive with the options, then the probe and its arguments.
static run_result kitframe_run(const std::string &dir, std::vector<std::string> options,
                               const std::vector<std::string> &args,
                               const std::string &script = "") {
    std::vector<std::string> all = {"run", "--headless", "--report", "--drive", "A=" + dir};
    all.insert(all.end(), options.begin(), options.end());
    all.push_back("KITFRAME.EXE");
    all.insert(all.end(), args.begin(), args.end());
    return run_pc98(all, script);
}

static const std::string payload_start = "KITFRAME slot=";
static const char fatal_text[] = "This Program needs Ek Nalvo System";

TEST(FrameEndToEnd, ResultAndPayloadInTheReport) {
    std::string dir = kitframe_drive();
    run_result r = kitframe_run(dir, {"--slot", "7"}, {"NALVO.INI", "260"});
    EXPECT_EQ(0, r.status) << r.err;
    std::string font = font_bytes();
    char glyph_bytes[8];
    snprintf(glyph_bytes, sizeof glyph_bytes, "%02X%02X", (uint8_t)font[0x41 * 8],
             (uint8_t)font[2047]);
    EXPECT_EQ("exit=0 result=4 payload=KITFRAME slot=7 test=0 stop=0 crit=0 err=0 font=" +
                  std::string(glyph_bytes) + " wall=WALL.GRP kinds=HHFRX icon=ICON.ICN",
              report_line(r.out));
}

TEST(FrameEndToEnd, TestSwitchRunsWithoutAMailbox) {
    std::string dir = kitframe_drive();
    run_result r = kitframe_run(dir, {}, {"-Tanything"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_NE(std::string::npos,
              report_line(r.out).find("result=33 payload=KITFRAME slot=0 test=1 "))
        << report_line(r.out);
}

// The pixel at (x, y), as 0xRRGGBB, of a 640 x 400 screenshot.
static uint32_t pixel(const std::vector<uint32_t> &png, int x, int y) {
    return png.empty() ? 0xDEAD : png[(size_t)y * 640 + x];
}

TEST(FrameEndToEnd, FatalPath) {
    // With no argument the mailbox is never read, so the starter's slot is still there; every
    // later failure comes after the read, which consumed the signature.
    struct {
        const char *name;
        std::vector<std::string> options, args;
        const char *profile;
        const char *report;
    } cases[] = {
        {"no argument", {"--slot", "1"}, {}, kitframe_profile, "exit=1 result=1 payload="},
        {"no mailbox", {}, {"NALVO.INI"}, kitframe_profile, "exit=1 result=none"},
        {"slot 255", {"--slot", "255"}, {"NALVO.INI"}, kitframe_profile, "exit=1 result=none"},
        {"no profile", {"--slot", "1"}, {"NONE.INI"}, kitframe_profile, "exit=1 result=none"},
        {"no font line", {"--slot", "1"}, {"NALVO.INI"}, "-BWALL.GRP\r\n", "exit=1 result=none"},
    };
    for (auto &c : cases) {
        std::string dir = kitframe_drive();
        write_file(dir + "/NALVO.INI", c.profile);
        // on a kept machine that shows the shell's picture
        std::string shot = dir + "/fatal.png", machine_file = dir + "/machine.bin";
        ASSERT_EQ(0, kitframe_run(dir, {"--machine", machine_file}, {"/PAINT"}).status);
        std::vector<std::string> options = c.options;
        options.push_back("--machine");
        options.push_back(machine_file);
        options.push_back("--shot");
        options.push_back(shot);
        run_result r = kitframe_run(dir, options, c.args);
        EXPECT_EQ(1, r.status) << c.name;
        EXPECT_NE(std::string::npos, r.out.find(std::string(fatal_text) + "\n")) << c.name;
        EXPECT_EQ(c.report, report_line(r.out)) << c.name;
        std::vector<uint32_t> png = read_png(shot);
        ASSERT_FALSE(png.empty()) << c.name;
        EXPECT_EQ(0x0000AAu, pixel(png, 400, 200)) << c.name << ": the picture is not touched";
        EXPECT_EQ(0xAA00AAu, pixel(png, 600, 30)) << c.name;
    }
}

TEST(FrameEndToEnd, StopKeyCriticalErrorAndTheShellPictureRestored) {
    std::string dir = kitframe_drive();
    std::string machine_file = dir + "/machine.bin";
    // The shell's picture: a blue screen, a magenta band top right, a green block bottom left.
    run_result paint = kitframe_run(dir, {"--machine", machine_file}, {"/PAINT"});
    ASSERT_EQ(0, paint.status) << paint.err;
    std::string mid = dir + "/mid.png", end = dir + "/end.png";
    run_result r = kitframe_run(
        dir, {"--machine", machine_file, "--slot", "3", "--drive", "B=nodisk", "--shot", end},
        {"NALVO.INI", "5", "PB"}, "shot " + mid + "\nstop\nidle 1\n");
    EXPECT_EQ(0, r.status) << r.err;
    std::string report = report_line(r.out);
    EXPECT_NE(std::string::npos,
              report.find("result=5 payload=KITFRAME slot=3 test=0 stop=1 "
                          "crit=1 err=2 "))
        << report;
    EXPECT_EQ(std::string::npos, r.out.find("Abort")) << "no critical-error prompt";
    std::vector<uint32_t> during = read_png(mid), after = read_png(end);
    ASSERT_FALSE(during.empty());
    ASSERT_FALSE(after.empty());
    // during the body: its cyan block top left, its red bar, the shell's band still there
    EXPECT_EQ(0x00AAAAu, pixel(during, 5, 5));
    EXPECT_EQ(0xFF0000u, pixel(during, 400, 260));
    EXPECT_EQ(0xAA00AAu, pixel(during, 600, 30));
    // after the end: the shell's picture exactly
    EXPECT_EQ(0x0000AAu, pixel(after, 5, 5));
    EXPECT_EQ(0x0000AAu, pixel(after, 400, 260));
    EXPECT_EQ(0xAA00AAu, pixel(after, 600, 30));
    EXPECT_EQ(0x00FF00u, pixel(after, 50, 350));
    EXPECT_EQ(0x0000AAu, pixel(after, 50, 200));
}

TEST(FrameEndToEnd, LaunchReplacesTheProgramWithTheCodeAsSlot) {
    std::string dir = kitframe_drive();
    run_result r = kitframe_run(dir, {"--slot", "7"}, {"NALVO.INI", "9", "L", "KITFRAME.EXE"});
    EXPECT_EQ(0, r.status) << r.err;
    // The launched copy got slot 9 and the profile as its only argument (no code given, so
    // its result comes from the profile's #RESULT line).
    EXPECT_NE(std::string::npos, report_line(r.out).find("result=33 payload=KITFRAME slot=9 "))
        << report_line(r.out);
}

TEST(FrameEndToEnd, LaunchOfAMissingProgramTakesTheFatalPathAfterWritingTheMailbox) {
    std::string dir = kitframe_drive();
    run_result r = kitframe_run(dir, {"--slot", "7"}, {"NALVO.INI", "9", "L", "NONE.EXE"});
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.out.find(fatal_text));
    EXPECT_NE(std::string::npos, report_line(r.out).find("exit=1 result=9 payload=KITFRAME slot=7"))
        << report_line(r.out);
}
