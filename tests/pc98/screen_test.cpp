// End-to-end tests of pc98's screenshots: a script's shot at its poll, --shot at the end,
// `pc98 shot` of a kept machine, and VRAM carried over between runs of a kept machine.
// FEDRAW.EXE draws the picture described in tests/probes/fedraw.cpp; the expected frame is
// computed here from that description, pixel by pixel.
#include "tests/pc98/pc98_support.h"
#include <stdio.h>

enum : uint32_t {
    BLACK = 0x000000,
    BLUE = 0x0000FF,
    RED = 0xFF0000,
    MAGENTA = 0xFF00FF,
    GREEN = 0x00FF00,
    WHITE = 0xFFFFFF,
};

// The colour FEDRAW leaves at (x, y); first_poll: the picture before rows 40-59 of plane 0
// were cleared.
static uint32_t fedraw_pixel(int x, int y, bool first_poll) {
    int value = 0;
    if (x >= 16 && x < 80 && y >= (first_poll ? 40 : 60) && y < 120) value |= 1;
    if (x >= 48 && x < 112 && y >= 80 && y < 200) value |= 2;
    if (x >= 160 && x < 320 && y >= 150 && y < 260) value |= 4;
    if (x >= 400 && x < 560 && (x % 8) >= 4 && y >= 300 && y < 380) value |= 8;
    static const uint32_t colour[16] = {BLACK,    BLUE,  RED,   MAGENTA, GREEN, 0x00FFFF,
                                        0xFFFF00, WHITE, WHITE, WHITE,   WHITE, WHITE,
                                        WHITE,    WHITE, WHITE, WHITE};
    return colour[value];
}

// Checks a PNG against FEDRAW's picture; reports the number of wrong pixels and the first.
static void expect_fedraw_png(const std::string &path, bool first_poll) {
    int w = 0, h = 0;
    std::vector<uint32_t> px = read_png(path, &w, &h);
    ASSERT_EQ(w, 640) << path;
    ASSERT_EQ(h, 400) << path;
    int wrong = 0;
    std::string first;
    for (int y = 0; y < 400; y++) {
        for (int x = 0; x < 640; x++) {
            uint32_t want = fedraw_pixel(x, y, first_poll), got = px[(size_t)y * 640 + x];
            if (want != got && wrong++ == 0) {
                char buf[96];
                snprintf(buf, sizeof buf, "(%d, %d): expected %06X, actual %06X", x, y, want, got);
                first = buf;
            }
        }
    }
    EXPECT_EQ(wrong, 0) << path << ": first wrong pixel " << first;
}

TEST(Pc98Shot, ScriptShotAtItsPollAndFinalShot) {
    std::string dir = temp_dir();
    std::string mid = dir + "/mid.png", final_png = dir + "/final.png";
    run_result r = run_probe({"--shot", final_png}, "FEDRAW.EXE", {}, "shot " + mid + "\n");
    EXPECT_EQ(r.status, 0) << r.err;
    expect_fedraw_png(mid, true);
    expect_fedraw_png(final_png, false);
    // the two pictures differ exactly in rows 40-59 of the blue block
    EXPECT_EQ(read_png(mid)[50 * 640 + 20], BLUE);
    EXPECT_EQ(read_png(final_png)[50 * 640 + 20], BLACK);
}

TEST(Pc98Shot, KeptMachineCarriesVramAndShotCommandSavesIt) {
    std::string dir = temp_dir(), m = dir + "/kept.m98";
    ASSERT_EQ(run_probe({"--machine", m}, "FEDRAW.EXE").status, 0);
    // a second program that draws nothing: the picture is still there at its end
    run_result r = run_probe({"--machine", m, "--shot", dir + "/second.png"}, "FEEXIT.EXE");
    EXPECT_EQ(r.status, 0) << r.err;
    expect_fedraw_png(dir + "/second.png", false);
    r = run_pc98({"shot", "--machine", m, dir + "/shot.png"});
    EXPECT_EQ(r.status, 0) << r.err;
    expect_fedraw_png(dir + "/shot.png", false);
    // a fresh machine shows nothing of it
    r = run_probe({"--shot", dir + "/fresh.png"}, "FEEXIT.EXE");
    std::vector<uint32_t> fresh = read_png(dir + "/fresh.png");
    ASSERT_EQ(fresh.size(), 640u * 400u);
    EXPECT_EQ(fresh[100 * 640 + 60], BLACK);
}

TEST(Pc98Shot, UnwritableShotFileIsAnError) {
    run_result r = run_probe({"--shot", "/no/such/folder/x.png"}, "FEEXIT.EXE");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("/no/such/folder/x.png"), std::string::npos) << r.err;
    EXPECT_EQ(report_line(r.out), "exit=0 result=none");
}

TEST(Pc98Shot, UnwritableScriptShotIsAnErrorToo) {
    run_result r = run_probe({}, "FEPOLL.EXE", {"mouse", "2"}, "shot /no/such/folder/s.png\n");
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_NE(r.err.find("/no/such/folder/s.png"), std::string::npos) << r.err;
    EXPECT_EQ(report_line(r.out), "exit=0 result=none");
}

TEST(Pc98Shot, RelativeScriptShotIsInPc98sCurrentFolder) {
    std::string dir = temp_dir();
    write_file(dir + "/s.txt", "shot rel.png\n");
    EXPECT_EQ(shell_status("cd '" + dir + "' && " + PC98_BIN +
                           " run --headless --input s.txt "
                           "--drive A=" +
                           PROBE_DRIVE_DIR + " FEDRAW.EXE"),
              0);
    expect_fedraw_png(dir + "/rel.png", true);
}
