// Tests of the picture converter tools/grp: the file layout of what it writes and reads, the
// nearest-colour round trip PNG -> GRP -> PNG, the ordered dither, the refusals, and the
// installed pictures against their sources.
#include <gtest/gtest.h>
#include <png.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <string>
#include <vector>
#include "tests/support/e2e.h"

namespace {

enum { W = 640, H = 400, GRP_BYTES = 96008, PLANE = 32000 };

int grp(const std::string &args) {
    std::string cmd = std::string(GRP_BIN) + " " + args + " 2>/dev/null";
    int status = system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void write_png(const std::string &path, const std::vector<uint32_t> &px, int w = W, int h = H) {
    std::vector<uint8_t> rgb;
    for (uint32_t p : px)
        rgb.insert(rgb.end(), {(uint8_t)(p >> 16), (uint8_t)(p >> 8), (uint8_t)p});
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = (png_uint_32)w;
    image.height = (png_uint_32)h;
    image.format = PNG_FORMAT_RGB;
    ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr)) << path;
}

// The RGB of colour c (0-7) through the default palette: level 10 of 15 is 170.
uint32_t colour_rgb(int c) {
    return (c & 2 ? 0xAA0000u : 0) | (c & 4 ? 0x00AA00u : 0) | (c & 1 ? 0x0000AAu : 0);
}

// The colour 0-7 nearest to rgb, by squared distance over the eight.
int nearest(uint32_t rgb) {
    int best = 0;
    long best_d = -1;
    for (int c = 0; c < 8; c++) {
        long d = 0;
        for (int s = 0; s < 24; s += 8) {
            long a = (rgb >> s) & 0xFF, b = (colour_rgb(c) >> s) & 0xFF;
            d += (a - b) * (a - b);
        }
        if (best_d < 0 || d < best_d) best = c, best_d = d;
    }
    return best;
}

std::string first_difference(const std::vector<uint32_t> &want, const std::vector<uint32_t> &got) {
    if (want.size() != got.size())
        return "sizes " + std::to_string(want.size()) + " and " + std::to_string(got.size());
    for (size_t i = 0; i < want.size(); i++)
        if (want[i] != got[i]) {
            char msg[120];
            snprintf(msg, sizeof msg, "pixel (%zu, %zu): expected %06X, actual %06X", i % W, i / W,
                     want[i], got[i]);
            return msg;
        }
    return "";
}

}   // namespace

// A picture file made by hand, one lone pixel in each plane at a place of its own, decodes
// to those pixels: the planes are colour bits 0, 1, 2 in that order, rows of 80 bytes, bit 7
// leftmost.
TEST(GrpTool, DecodesThePlaneLayout) {
    std::string dir = temp_dir();
    std::string file(GRP_BYTES, '\0');
    file[8 + 0] = (char)0x80;                          // plane 0: pixel (0, 0) blue
    file[8 + PLANE + 79] = (char)0x01;                 // plane 1: pixel (639, 0) red
    file[8 + 2 * PLANE + 399 * 80 + 2] = (char)0x10;   // plane 2: pixel (19, 399) green
    file[8 + 5 * 80 + 10] = (char)0x04;                // all three: pixel (85, 5) grey
    file[8 + PLANE + 5 * 80 + 10] = (char)0x04;
    file[8 + 2 * PLANE + 5 * 80 + 10] = (char)0x04;
    write_file(dir + "/hand.GRP", file);
    ASSERT_EQ(0, grp("decode " + dir + "/hand.GRP " + dir + "/hand.png"));
    std::vector<uint32_t> want(W * H, 0);
    want[0] = colour_rgb(1);
    want[639] = colour_rgb(2);
    want[399 * W + 19] = colour_rgb(4);
    want[5 * W + 85] = colour_rgb(7);
    EXPECT_EQ("", first_difference(want, read_png(dir + "/hand.png")));
}

// Any picture goes to a file of 96,008 bytes with a zero header and comes back as its nearest
// colours; the file read back and written again is the same.
TEST(GrpTool, RoundTripGivesTheQuantisedPicture) {
    std::string dir = temp_dir();
    std::vector<uint32_t> px(W * H), want(W * H);
    uint32_t seed = 99;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            seed = seed * 1664525u + 1013904223u;
            uint32_t r = (uint32_t)(x * 255 / 639), g = (uint32_t)(y * 255 / 399), b = (seed >> 24);
            // no value on the 85 midpoint, where two colours are as near
            if (r == 85) r = 84;
            if (g == 85) g = 86;
            if (b == 85) b = 84;
            px[y * W + x] = r << 16 | g << 8 | b;
            want[y * W + x] = colour_rgb(nearest(px[y * W + x]));
        }
    write_png(dir + "/in.png", px);
    ASSERT_EQ(0, grp("encode " + dir + "/in.png " + dir + "/pic.GRP"));
    std::string file = read_file(dir + "/pic.GRP");
    ASSERT_EQ((size_t)GRP_BYTES, file.size());
    EXPECT_EQ(std::string(8, '\0'), file.substr(0, 8));
    ASSERT_EQ(0, grp("decode " + dir + "/pic.GRP " + dir + "/out.png"));
    EXPECT_EQ("", first_difference(want, read_png(dir + "/out.png")));
    ASSERT_EQ(0, grp("encode " + dir + "/out.png " + dir + "/again.GRP"));
    EXPECT_TRUE(read_file(dir + "/again.GRP") == file)
        << "the decoded picture encodes to the same file";
}

// The dither leaves the eight colours as they are and spreads a level between them over the
// pixels: level 85 of every channel is grey in exactly half of each 8 x 8 block, black in the
// rest, with no coloured pixel.
TEST(GrpTool, OrderedDither) {
    std::string dir = temp_dir();
    std::vector<uint32_t> px(W * H);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            px[y * W + x] = x < 320 ? colour_rgb((x / 40 + y / 50) % 8) : 0x555555;
    write_png(dir + "/in.png", px);
    ASSERT_EQ(0, grp("encode " + dir + "/in.png " + dir + "/d.GRP --dither"));
    ASSERT_EQ(0, grp("decode " + dir + "/d.GRP " + dir + "/d.png"));
    std::vector<uint32_t> got = read_png(dir + "/d.png");
    ASSERT_EQ((size_t)(W * H), got.size());
    for (int y = 0; y < H; y++)
        for (int x = 0; x < 320; x++)
            ASSERT_EQ(px[y * W + x], got[y * W + x]) << "flat colour at (" << x << ", " << y << ")";
    for (int by = 0; by < H; by += 8)
        for (int bx = 320; bx < W; bx += 8) {
            int grey = 0;
            for (int y = by; y < by + 8; y++)
                for (int x = bx; x < bx + 8; x++) {
                    uint32_t p = got[y * W + x];
                    ASSERT_TRUE(p == 0 || p == colour_rgb(7)) << "pixel (" << x << ", " << y << ")";
                    grey += p != 0;
                }
            ASSERT_EQ(32, grey) << "block at (" << bx << ", " << by << ")";
        }
}

TEST(GrpTool, RefusesWhatIsNotAPicture) {
    std::string dir = temp_dir();
    write_png(dir + "/small.png", std::vector<uint32_t>(320 * 200, 0x123456), 320, 200);
    write_file(dir + "/short.GRP", std::string(GRP_BYTES - 1, '\0'));
    write_file(dir + "/long.GRP", std::string(GRP_BYTES + 1, '\0'));
    write_file(dir + "/text.png", "not a picture");
    struct {
        const char *args;
    } cases[] = {
        {"encode small.png out.GRP"}, {"encode text.png out.GRP"},
        {"encode none.png out.GRP"},  {"decode short.GRP out.png"},
        {"decode long.GRP out.png"},  {"encode small.png out.GRP --blur"},
        {"paint small.png out.GRP"},
    };
    for (auto &c : cases) {
        std::string args = c.args;
        for (const char *name :
             {"small.png", "text.png", "none.png", "short.GRP", "long.GRP", "out.GRP", "out.png"}) {
            size_t at = args.find(name);
            if (at != std::string::npos) args.replace(at, strlen(name), dir + "/" + name);
        }
        EXPECT_NE(0, grp(args)) << c.args;
    }
    EXPECT_FALSE(file_exists(dir + "/out.GRP"));
    EXPECT_FALSE(file_exists(dir + "/out.png"));
}

// The installed pictures are their sources, pixel for pixel: the sources are drawn in the
// eight colours, so what a reviewer sees in data/pictures is what the screen shows.
TEST(GrpTool, InstalledPicturesAreTheirSources) {
    std::string dir = temp_dir();
    struct {
        std::string grp, source;
    } cases[] = {
        {std::string(PC98_DRIVE_A_DIR) + "/NALVO/TITLE.GRP", "title.png"},
        {std::string(PC98_DRIVE_A_DIR) + "/NALVO/NALVO.GRP", "wallpaper.png"},
        {std::string(PC98_DIST_DIR_PATH) + "/SETUP.GRP", "setup.png"},
        {std::string(PC98_UPGRADE_DIR_PATH) + "/MENDER.GRP", "mender.png"},
    };
    for (auto &c : cases) {
        ASSERT_EQ(0, grp("decode " + c.grp + " " + dir + "/" + c.source)) << c.grp;
        std::vector<uint32_t> source =
            read_png(std::string(TEST_SOURCE_DIR) + "/../data/pictures/" + c.source);
        EXPECT_EQ("", first_difference(source, read_png(dir + "/" + c.source))) << c.source;
    }
}
