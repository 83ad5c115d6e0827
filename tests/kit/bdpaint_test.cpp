// End-to-end tests of the kit's second example, the Backdrop Painter BDPAINT.EXE (built from
// the installed kit into the upgrade), driven through pc98 as the shell starts it on a copy of
// the sample installation whose wallpaper is a small test picture: strokes painted with the
// mouse land in the saved picture exactly, the bar never does, a second save leaves the
// first under the backup name, and the result says whether the picture was saved.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <filesystem>
#include <string>
#include <vector>
#include "tests/support/e2e.h"

namespace {

enum { W = 640, H = 400, PLANE = 32000, HEADER = 8 };

struct point {
    int x, y;
};

// A picture as one colour 0-7 a pixel, and as the bytes of its file.
typedef std::vector<int> picture;
std::string picture_file(const picture &p) {
    std::string f(HEADER + 3 * PLANE, '\0');
    for (int i = 0; i < W * H; i++)
        for (int b = 0; b < 3; b++)
            if (p[i] & (1 << b)) f[HEADER + b * PLANE + i / 8] |= (char)(0x80 >> (i % 8));
    return f;
}
// The test picture: no symmetry, a different bit pattern in each plane.
picture test_picture() {
    picture p(W * H);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) p[y * W + x] = ((x / 7) ^ (y / 5) ^ (x * y / 97)) & 7;
    return p;
}

// What the user does: a colour and a brush chosen on the bar (whose top row is bar_y), then a
// stroke along path, a polyline of horizontal and vertical pieces.
struct stroke {
    int colour, brush;
    std::vector<point> path;
};
const int brush_size[] = {1, 3, 7};
std::string at(point p) {
    return std::to_string(p.x) + " " + std::to_string(p.y);
}
std::string click_at(point p) {
    return "click left " + at(p) + "\n";
}
point swatch(int c, int bar_y) {
    return {152 + 30 * c + 12, bar_y + 13};
}
point brush(int b, int bar_y) {
    return {408 + 28 * b + 12, bar_y + 13};
}
point save_button(int bar_y) {
    return {540, bar_y + 13};
}
point close_button(int bar_y) {
    return {600, bar_y + 13};
}
std::string paint(const stroke &s, int bar_y) {
    std::string script = click_at(swatch(s.colour, bar_y)) + click_at(brush(s.brush, bar_y));
    script += "move " + at(s.path[0]) + "\ndown left\n";
    for (size_t i = 1; i < s.path.size(); i++) script += "move " + at(s.path[i]) + "\n";
    return script + "up left\n";
}
// The stroke on the picture: the brush's square at every point of the path.
void paint_model(picture &p, const stroke &s) {
    int h = brush_size[s.brush] / 2;
    auto dab = [&](int x, int y) {
        for (int dy = -h; dy <= h; dy++)
            for (int dx = -h; dx <= h; dx++)
                if (x + dx >= 0 && x + dx < W && y + dy >= 0 && y + dy < H)
                    p[(y + dy) * W + x + dx] = s.colour;
    };
    dab(s.path[0].x, s.path[0].y);
    for (size_t i = 1; i < s.path.size(); i++) {
        point a = s.path[i - 1], b = s.path[i];
        int sx = (b.x > a.x) - (b.x < a.x), sy = (b.y > a.y) - (b.y < a.y);
        for (point q = a; q.x != b.x || q.y != b.y; q.x += sx, q.y += sy) dab(q.x, q.y);
        dab(b.x, b.y);
    }
}
// The first pixel where two picture files differ, or "" when they are the same.
std::string picture_mismatch(const std::string &want, const std::string &got) {
    if (want.size() != got.size())
        return "size " + std::to_string(got.size()) + ", expected " + std::to_string(want.size());
    for (size_t i = 0; i < want.size(); i++)
        if (want[i] != got[i]) {
            if (i < HEADER) return "header byte " + std::to_string(i);
            size_t at = (i - HEADER) % PLANE;
            return "plane " + std::to_string((i - HEADER) / PLANE) + " at x " +
                std::to_string(at % 80 * 8) + ".." + std::to_string(at % 80 * 8 + 7) + ", y " +
                std::to_string(at / 80);
        }
    return "";
}

class Bdpaint : public ::testing::Test {
  protected:
    std::string root, install, picture_path, backup_path;

    void SetUp() override {
        root = temp_dir() + "/a";
        copy_tree(PC98_DRIVE_A_DIR, root);
        install = root + "/NALVO";
        picture_path = install + "/NALVO.GRP";
        backup_path = install + "/NALVO.GBK";
        std::filesystem::copy_file(std::string(PC98_UPGRADE_DIR) + "/BDPAINT.EXE",
                                   install + "/PROGRAM/BDPAINT.EXE");
        write_file(picture_path, picture_file(test_picture()));
    }
    // The painter started as the shell starts it; the report line.
    std::string run(const std::string &script, run_result *r = nullptr) {
        run_result got = run_pc98({"run", "--headless", "--report", "--drive", "A=" + root, "--cd",
                                   "A:\\NALVO", "--slot", "5", "PROGRAM\\BDPAINT.EXE", "NALVO.INI"},
                                  script);
        if (r) *r = got;
        EXPECT_EQ("", got.err);
        return report_line(got.out);
    }
};

const char saved[] = "exit=0 result=2 ", not_saved[] = "exit=0 result=0 ";
const int bottom = 372, top = 0;   // the bar's top row at the bottom and after a right click

// Strokes with each brush, in colours with each plane bit, through the bar's rows and past
// the picture's edges, saved and ended: the saved picture is the old one with exactly those
// pixels changed, the old one is the backup; with ESC or Close without a save, nothing
// changes.
TEST_F(Bdpaint, StrokesLandInTheSavedPictureAndTheBarNever) {
    const stroke across = {4, 1, {{100, 100}, {200, 100}, {200, 399}}};   // through the bar
    const stroke edge = {3, 2, {{0, 50}, {0, 10}, {639, 10}}};
    const stroke fine = {1, 0, {{300, 300}, {301, 300}}};
    const stroke under_bar = {6, 2, {{50, 390}, {150, 390}}};
    const struct {
        const char *what;
        std::vector<stroke> strokes;
        bool bar_to_top, save;
        const char *end;   // the script's last line
        const char *report;
    } cases[] = {
        {"three strokes, Save, Close", {across, edge, fine}, false, true, "close", saved},
        {"a stroke, Save, ESC", {fine}, false, true, "key ESC\n", saved},
        {"a stroke where the bar was, with the bar at the top",
         {under_bar},
         true,
         true,
         "close",
         saved},
        {"strokes, ESC without Save", {across, fine}, false, false, "key ESC\n", not_saved},
        {"strokes, Close without Save", {edge}, false, false, "close", not_saved},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        std::filesystem::remove(backup_path);
        picture want = test_picture();
        const std::string old = read_file(picture_path);
        int bar_y = bottom;
        std::string script = "idle 5\n";
        if (c.bar_to_top) script += "click right 320 200\n", bar_y = top;
        for (const stroke &s : c.strokes) {
            script += paint(s, bar_y);
            paint_model(want, s);
        }
        if (c.save) script += click_at(save_button(bar_y));
        script += std::string(c.end) == "close" ? click_at(close_button(bar_y)) : c.end;
        EXPECT_EQ(c.report, run(script).substr(0, strlen(c.report)));
        if (c.save) {
            EXPECT_EQ("", picture_mismatch(picture_file(want), read_file(picture_path)));
            EXPECT_EQ(old, read_file(backup_path)) << "the backup is not the old picture";
        } else {
            EXPECT_EQ(old, read_file(picture_path));
            EXPECT_FALSE(file_exists(backup_path));
        }
    }
}

// A second save leaves the first under the backup name; what the screen shows is the
// picture with the bar over it.
TEST_F(Bdpaint, ASecondSaveLeavesTheFirstAsTheBackup) {
    const stroke first = {2, 1, {{20, 20}, {220, 20}}}, second = {5, 2, {{20, 200}, {20, 300}}};
    picture after_first = test_picture();
    paint_model(after_first, first);
    picture after_second = after_first;
    paint_model(after_second, second);
    std::string shot = temp_dir() + "/painted.png";
    EXPECT_EQ(saved,
              run("idle 5\n" + paint(first, bottom) + click_at(save_button(bottom)) +
                  paint(second, bottom) + click_at(save_button(bottom)) + "shot " + shot + "\n" +
                  click_at(close_button(bottom)))
                  .substr(0, strlen(saved)));
    EXPECT_EQ("", picture_mismatch(picture_file(after_first), read_file(backup_path)));
    EXPECT_EQ("", picture_mismatch(picture_file(after_second), read_file(picture_path)));
    std::vector<uint32_t> px = read_png(shot);
    ASSERT_EQ(px.size(), 640u * 400u);
    // colours 2 (red) and 5 (green and blue) of the default palette; the bar's grey face
    EXPECT_EQ(0xAA0000u, px[20 * W + 120]);
    EXPECT_EQ(0x00AAAAu, px[250 * W + 20]);
    EXPECT_EQ(0xAAAAAAu, px[395 * W + 500]);
}

// A save that cannot be made changes nothing and rings the bell: a read-only picture, no
// picture named in the profile, a picture that cannot be read whole. A missing picture is
// painted on black and saved new.
TEST_F(Bdpaint, SavesThatCannotBeMadeAndAMissingPicture) {
    const stroke s = {7, 1, {{320, 200}, {330, 200}}};
    const std::string script =
        "idle 5\n" + paint(s, bottom) + click_at(save_button(bottom)) + "key ESC\n";
    const std::string old = read_file(picture_path);
    run_result r;

    chmod(picture_path.c_str(), 0444);
    EXPECT_EQ(not_saved, run(script, &r).substr(0, strlen(not_saved)));
    EXPECT_EQ(old, read_file(picture_path));
    EXPECT_FALSE(file_exists(backup_path));
    EXPECT_NE(std::string::npos, r.out.find('\a')) << "no bell for the refused save";
    chmod(picture_path.c_str(), 0644);

    std::string profile = read_file(install + "/NALVO.INI");
    size_t b = profile.find("\r\n-B") + 2;
    ASSERT_GT(b, 2u);
    std::string without = profile;
    without.erase(b, profile.find("\r\n", b) + 2 - b);
    ASSERT_EQ(std::string::npos, without.find("-B"));
    write_file(install + "/NALVO.INI", without);
    EXPECT_EQ(not_saved, run(script, &r).substr(0, strlen(not_saved)));
    EXPECT_NE(std::string::npos, r.out.find('\a')) << "no bell for the refused save";
    EXPECT_EQ(old, read_file(picture_path));
    write_file(install + "/NALVO.INI", profile);

    // A picture shorter than a whole one: what was not read would come out black, so it is
    // not saved over.
    const std::string part = old.substr(0, 40000);
    write_file(picture_path, part);
    EXPECT_EQ(not_saved, run(script, &r).substr(0, strlen(not_saved)));
    EXPECT_NE(std::string::npos, r.out.find('\a')) << "no bell for the refused save";
    EXPECT_EQ(part, read_file(picture_path));
    EXPECT_FALSE(file_exists(backup_path));

    std::filesystem::remove(picture_path);
    picture want(W * H, 0);
    paint_model(want, s);
    EXPECT_EQ(saved, run(script).substr(0, strlen(saved)));
    EXPECT_EQ("", picture_mismatch(picture_file(want), read_file(picture_path)));
    EXPECT_FALSE(file_exists(backup_path));
}

}   // namespace
