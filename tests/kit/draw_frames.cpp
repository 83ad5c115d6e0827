// The bevel frames, pixel for pixel: small frames drawn as pictures (one hex digit a pixel,
// '.' for the background left as it was), the clamping of the big ones, the rows and columns
// of a titled window, the cell boxes' one-pixel difference, and golden screenshots of them all.
#include <gtest/gtest.h>
#include <string.h>
#include <vector>
#include "kit/display.h"
#include "kit/draw.h"
#include "kit/text.h"
#include "machine/machine.h"
#include "tests/kit/draw_picture.h"

namespace {

struct DrawFrames : ::testing::Test {
    void SetUp() override {
        machine_test_reset(nullptr);
        background_fill();
    }
    // x and y place the upper left pixel of the art, not the corner handed to the drawing call.
    // Frames reach outside their corners, by one pixel for a panel and four for a window, so
    // callers pass a point that much further up and left. Everything around the art has to be
    // background still, and the bytes behind the picture are checked too.
    void expect_art(int x, int y, const std::vector<std::string> &rows) {
        picture want = picture_background();
        picture_art(&want, x, y, rows);
        EXPECT_EQ(picture_check(want), "");
        EXPECT_EQ(beyond_picture_check(), "");
    }
    // Page 0's planes as they stand.
    std::vector<uint8_t> planes() {
        // The planes of a page lie one after another in the array, so a single pointer and the
        // size of gvram[0] take in the whole page, including the bytes past the visible picture.
        const uint8_t *p = &machine->gvram[0][0][0];
        return std::vector<uint8_t>(p, p + sizeof machine->gvram[0]);
    }
};

TEST_F(DrawFrames, PanelRaised) {
    // The corners are inclusive, 8 by 6 pixels, and the outline of 8 lies one pixel outside them,
    // which makes the art 10 by 8. The bevel is two pixels wide and cut slantwise where light
    // meets shadow: the light in row 50 ends at x 106, in row 51 at x 105.
    panel_raised(100, 50, 107, 55);
    expect_art(99, 49,
               {
                   "8888888888",
                   "8fffffff88",
                   "8ffffff888",
                   "8ff7777888",
                   "8ff7777888",
                   "8f88888888",
                   "8888888888",
                   "8888888888",
               });
}

TEST_F(DrawFrames, PanelRaisedCornersInEitherOrder) {
    panel_raised(107, 55, 100, 50);
    std::vector<uint8_t> swapped = planes();
    // The background is filled in again so that the second panel is not drawn over the first,
    // which would hide any pixel it failed to set.
    background_fill();
    panel_raised(100, 50, 107, 55);
    EXPECT_TRUE(planes() == swapped);
}

TEST_F(DrawFrames, BevelRaisedAndSunkenDrawOnlyTheEdges) {
    // Without an outline the art starts at the given corner itself. The sunken bevel is not simply
    // the raised one with its colours exchanged: where the edges meet at the upper right and lower
    // left, both have 8, so (207, 60) and (307, 60) are the same colour.
    bevel_raised(200, 60, 207, 65);
    bevel_sunken(300, 60, 307, 65);
    picture want = picture_background();
    picture_art(&want, 200, 60,
                {
                    "fffffff8",
                    "ffffff88",
                    "ff....88",
                    "ff....88",
                    "f8888888",
                    "88888888",
                });
    picture_art(&want, 300, 60,
                {
                    "88888888",
                    "8888888f",
                    "88....ff",
                    "88....ff",
                    "88ffffff",
                    "8fffffff",
                });
    EXPECT_EQ(picture_check(want), "");
}

TEST_F(DrawFrames, WindowTitled) {
    std::vector<std::string> art;
    art.push_back(std::string(18, 'f') + "8");
    art.push_back("f" + std::string(17, '7') + "8");
    // r is the screen row, with the art's first line at 96, four above the given 100. The title
    // bar takes rows 98 to 109 and x 100 to 109, one pixel short of the right corner at 110. The
    // title uses up height inside the corners: of rows 100 to 114 only 112 to 114 are left for the
    // white field.
    for (int r = 98; r <= 109; r++) art.push_back("f777" + std::string(10, '1') + "77778");
    art.push_back("f" + std::string(17, '7') + "8");
    art.push_back("f77" + std::string(12, '8') + "7778");
    for (int r = 112; r <= 114; r++) art.push_back("f778" + std::string(11, 'f') + "7778");
    for (int r = 115; r <= 117; r++) art.push_back("f" + std::string(17, '7') + "8");
    art.push_back(std::string(19, '8'));
    window_titled(100, 100, 110, 114);
    expect_art(96, 96, art);
}

TEST_F(DrawFrames, WindowPlain) {
    std::vector<std::string> art;
    art.push_back(std::string(18, 'f') + "8");
    for (int r = 197; r <= 198; r++) art.push_back("f" + std::string(17, '7') + "8");
    art.push_back("f77" + std::string(12, '8') + "7778");
    // With no title the field fills the given rectangle exactly, 11 rows of 11 pixels. The frame
    // adds four pixels on each side, so the whole window is 19 by 19 from (296, 196).
    for (int r = 200; r <= 210; r++) art.push_back("f778" + std::string(11, 'f') + "7778");
    for (int r = 211; r <= 213; r++) art.push_back("f" + std::string(17, '7') + "8");
    art.push_back(std::string(19, '8'));
    window_plain(300, 200, 310, 210);
    expect_art(296, 196, art);
}

TEST_F(DrawFrames, WindowTitledRowsAndColumns) {
    // A larger window shows that the parts follow the corners. Many spots sit in pairs on the two
    // sides of a boundary: (299, 98) is the last pixel of the title bar and (300, 98) already the
    // grey face, (96, 96) is the frame and (95, 150) the background next to it.
    window_titled(100, 100, 300, 200);
    struct {
        int x, y, colour;
    } spots[] = {
        {96, 96, 15},
        {304, 96, 8},
        {96, 204, 8},
        {304, 204, 8},
        {96, 203, 15},
        {100, 97, 7},
        {100, 98, 1},
        {299, 98, 1},
        {300, 98, 7},
        {150, 109, 1},
        {150, 110, 7},
        {99, 111, 8},
        {300, 111, 8},
        {301, 111, 7},
        {99, 112, 8},
        {99, 200, 8},
        {99, 201, 7},
        {100, 112, 15},
        {300, 112, 15},
        {300, 200, 15},
        {150, 201, 7},
        {301, 150, 7},
        {95, 150, background_colour(95, 150)},
        {305, 150, background_colour(305, 150)},
        {150, 95, background_colour(150, 95)},
        {150, 205, background_colour(150, 205)},
    };
    for (auto &s : spots)
        EXPECT_EQ(screen_colour(s.x, s.y), s.colour) << "(" << s.x << "," << s.y << ")";
}

// Frames at the screen's edges are drawn as their clamped corners give them.
TEST_F(DrawFrames, ClampedAtTheScreenEdges) {
    // The limits leave room for what is drawn outside the corners: one pixel for a panel, so x
    // stays in 1 to 638, and four for a window, so x stays in 4 to 635. In the second case the
    // rows are out of order as well as out of range: 700 and -3 come out as 398 and 1.
    struct {
        void (*draw)(int16_t, int16_t, int16_t, int16_t);
        int given[4], as[4];
    } cases[] = {
        {panel_raised, {0, 0, 639, 399}, {1, 1, 638, 398}},
        {panel_raised, {-50, 700, 900, -3}, {1, 1, 638, 398}},
        {window_titled, {0, 0, 639, 399}, {4, 4, 635, 395}},
        {window_plain, {0, 0, 639, 399}, {4, 4, 635, 395}},
    };
    for (auto &c : cases) {
        background_fill();
        // The clamped corners are drawn first and their planes kept as the expected result, then
        // the given ones are drawn on a fresh background.
        c.draw((int16_t)c.as[0], (int16_t)c.as[1], (int16_t)c.as[2], (int16_t)c.as[3]);
        std::vector<uint8_t> want = planes();
        background_fill();
        c.draw((int16_t)c.given[0], (int16_t)c.given[1], (int16_t)c.given[2], (int16_t)c.given[3]);
        EXPECT_TRUE(planes() == want)
            << c.given[0] << "," << c.given[1] << "," << c.given[2] << "," << c.given[3];
        EXPECT_EQ(beyond_picture_check(), "");
    }
}

TEST_F(DrawFrames, PanelOnTheWholeScreenHasItsOutlineOnTheBorder) {
    // The corners are clamped to (1, 1) and (638, 398), which puts the outline exactly on the
    // outermost pixels. The light top edge then runs from x 1 to 637, and 638 belongs to the
    // shadow.
    panel_raised(0, 0, 639, 399);
    int spots[][3] = {
        {0, 0, 8},     {639, 0, 8},   {0, 399, 8},  {639, 399, 8}, {320, 0, 8},  {0, 200, 8},
        {1, 1, 15},    {2, 2, 15},    {637, 1, 15}, {638, 1, 8},   {1, 397, 15}, {1, 398, 8},
        {638, 398, 8}, {637, 397, 8}, {3, 3, 7},    {636, 396, 7},
    };
    for (auto &s : spots)
        EXPECT_EQ(screen_colour(s[0], s[1]), s[2]) << "(" << s[0] << "," << s[1] << ")";
}

TEST_F(DrawFrames, CellBoxesDifferByOnePixelAtTheLowerRight) {
    // Across, the box is given in byte columns of eight pixels, and down in pixel rows: columns 2
    // to 3 are x 16 to 31, with the lines one pixel outside at 15 and 32. The raised box leaves
    // (32, 10) and (32, 14) as background, while the sunken one draws its right line from the
    // first row down to the corner.
    cell_box_raised(2, 10, 3, 13);
    cell_box_sunken(6, 10, 7, 13);
    std::string grey(16, '7'), black(16, '0');
    picture want = picture_background();
    picture_art(&want, 15, 9,
                {
                    std::string(18, 'f'),
                    "f" + grey + ".",
                    "f" + grey + "8",
                    "f" + grey + "8",
                    "f" + grey + "8",
                    "f" + std::string(16, '8') + ".",
                });
    picture_art(&want, 47, 9,
                {
                    std::string(18, '8'),
                    "8" + black + "f",
                    "8" + black + "f",
                    "8" + black + "f",
                    "8" + black + "f",
                    "8" + std::string(17, 'f'),
                });
    EXPECT_EQ(picture_check(want), "");
}

TEST_F(DrawFrames, CellBoxSunkenFramesItsField) {
    // Columns 20 to 24 are x 160 to 199, since 24 * 8 + 7 = 199, so the lines fall on 159 and 200.
    // The left line runs down to row 307 and the bottom line starts at 160, which gives the lower
    // left corner to the dark side.
    cell_box_sunken(20, 286, 24, 306);
    picture want = picture_background();
    picture_rect(&want, 159, 285, 200, 285, 8);
    picture_rect(&want, 159, 286, 159, 307, 8);
    picture_rect(&want, 160, 286, 199, 306, 0);
    picture_rect(&want, 160, 307, 200, 307, 15);
    picture_rect(&want, 200, 286, 200, 306, 15);
    EXPECT_EQ(picture_check(want), "");
}

// A box at byte column 0 has its left line one pixel off the screen: it is dropped, not
// drawn at the right end of the row above.
TEST_F(DrawFrames, CellBoxAtTheLeftEdgeDropsItsOffScreenLine) {
    cell_box_raised(0, 10, 1, 12);
    picture want = picture_background();
    picture_rect(&want, 0, 9, 16, 9, 15);
    picture_rect(&want, 0, 10, 15, 12, 7);
    picture_rect(&want, 0, 13, 15, 13, 8);
    // The right line begins at row 11, one below the top of the box, and (16, 13) stays
    // background, the same gaps a raised box has away from the edge.
    picture_rect(&want, 16, 11, 16, 12, 8);
    EXPECT_EQ(picture_check(want), "");
}

TEST(DrawGolden, Frames) {
    golden_screen_begin();
    fill_cells(0, 0, 79, 399, 3);
    window_titled(12, 8, 180, 120);
    window_plain(200, 20, 300, 90);
    panel_raised(20, 140, 90, 170);
    bevel_raised(110, 140, 140, 170);
    bevel_sunken(160, 140, 190, 170);
    cell_box_raised(26, 100, 37, 130);
    cell_box_sunken(28, 108, 35, 122);
    // These edges do not fall on byte boundaries: 213 is the sixth pixel of its byte and 250 the
    // third of its own, while 261 and 262 lie within a single byte.
    fill_rect(213, 40, 250, 60, 12);
    fill_rect(261, 44, 262, 80, 6);
    // Each swatch is 10 pixels wide with a gap of 2, the last one from x 190 to 199. The swatch of
    // colour 3, at x 46 to 55, cannot be told from the ground, which has the same colour.
    for (int i = 0; i < 16; i++)
        fill_rect((int16_t)(10 + i * 12), 180, (int16_t)(19 + i * 12), 190, (int16_t)i);
    EXPECT_EQ(golden_check("frames", 0, 0, 320, 200), "");
}

}   // namespace
