// The plane drawing primitives, pixel for pixel over a background with a different pattern in
// each plane: pixels, read-back, byte cells, the clipped rectangle, lines, and that nothing is
// ever written outside the 640 x 400 picture.
#include <gtest/gtest.h>
#include <algorithm>
#include "kit/draw.h"
#include "machine/machine.h"
#include "tests/kit/draw_picture.h"

namespace {

struct DrawPrimitives : ::testing::Test {
    void SetUp() override {
        machine_test_reset(nullptr);
        background_fill();
    }
    void expect_screen(const picture &p) {
        EXPECT_EQ(picture_check(p), "");
        EXPECT_EQ(beyond_picture_check(), "");
    }
};

TEST_F(DrawPrimitives, PixelInsideAndOutside) {
    struct {
        int x, y, colour, result;
    } cases[] = {
        {640, 0, 15, 0},  {0, -1, 15, 0}, {-1, 5, 15, 0},   {0, 400, 15, 0}, {-32768, 32767, 15, 0},
        {639, 399, 6, 1}, {0, 0, 9, 1},   {321, 17, 29, 1},   // 29 has the plane bits of 13
    };
    picture want = picture_background();
    for (auto &c : cases) {
        EXPECT_EQ(draw_pixel((int16_t)c.x, (int16_t)c.y, (int16_t)c.colour), c.result)
            << "(" << c.x << "," << c.y << ")";
        if (c.result) picture_rect(&want, c.x, c.y, c.x, c.y, c.colour & 15);
    }
    expect_screen(want);
}

TEST_F(DrawPrimitives, ReadPixelGivesEachPlanesBit) {
    for (int i = 0; i < 200; i++) {
        int x = (i * 97) % 640, y = (i * 61) % 400;
        ASSERT_EQ(read_pixel((int16_t)x, (int16_t)y), background_colour(x, y))
            << "(" << x << "," << y << ")";
    }
    draw_pixel(300, 200, 13);
    EXPECT_EQ(read_pixel(300, 200), 13);
    draw_pixel(301, 200, 29);
    EXPECT_EQ(read_pixel(301, 200), 13);
    EXPECT_EQ(read_pixel(302, 200), background_colour(302, 200));
}

TEST_F(DrawPrimitives, FillCellsWritesWholeBytesInsideThePictureOnly) {
    struct {
        int col0, y0, col1, y1, colour;
    } cases[] = {
        {3, 10, 5, 12, 5},      {0, 0, 0, 0, 10},
        {78, 395, 82, 420, 12},   // past the right edge and the bottom: dropped, no wrap
        {-3, 50, 1, 51, 3},     {10, 60, 9, 70, 15},   // col1 < col0: nothing
    };
    picture want = picture_background();
    for (auto &c : cases) {
        fill_cells((int16_t)c.col0, (int16_t)c.y0, (int16_t)c.col1, (int16_t)c.y1,
                   (int16_t)c.colour);
        if (c.col1 >= c.col0) picture_rect(&want, c.col0 * 8, c.y0, c.col1 * 8 + 7, c.y1, c.colour);
    }
    expect_screen(want);
}

TEST_F(DrawPrimitives, FillRectClampsOrdersAndMasks) {
    struct {
        int x0, y0, x1, y1, colour;
    } cases[] = {
        {10, 20, 13, 20, 10},       // one byte, mask 3Ch
        {5, 30, 21, 33, 6},         // left mask 07h, right mask FCh, one whole byte between
        {13, 40, 10, 36, 9},        // corners in the other order
        {16, 50, 23, 52, 3},        // exactly one byte column
        {-20, 60, 3, 61, 12},       // clamped at the left
        {630, 390, 900, 1000, 5},   // clamped at the right and the bottom
        {0, 100, 639, 100, 14},     // a whole row
        {200, 150, 200, 150, 1},    // one pixel
    };
    picture want = picture_background();
    for (auto &c : cases) {
        fill_rect((int16_t)c.x0, (int16_t)c.y0, (int16_t)c.x1, (int16_t)c.y1, (int16_t)c.colour);
        picture_rect(&want, std::clamp(c.x0, 0, 639), std::clamp(c.y0, 0, 399),
                     std::clamp(c.x1, 0, 639), std::clamp(c.y1, 0, 399), c.colour);
    }
    expect_screen(want);
}

TEST_F(DrawPrimitives, FillRectOneByteTouchesOnlyMask3C) {
    fill_rect(10, 20, 13, 20, 10);   // planes 1 and 3 set, 0 and 2 cleared
    int off = 20 * 80 + 1;
    for (int p = 0; p < 4; p++) {
        uint8_t bg = background_byte(p, off);
        uint8_t want = (10 >> p) & 1 ? (uint8_t)(bg | 0x3C) : (uint8_t)(bg & ~0x3C);
        EXPECT_EQ(machine->gvram[0][p][off], want) << "plane " << p;
        EXPECT_EQ(machine->gvram[0][p][off - 1], background_byte(p, off - 1)) << "plane " << p;
        EXPECT_EQ(machine->gvram[0][p][off + 1], background_byte(p, off + 1)) << "plane " << p;
    }
}

TEST_F(DrawPrimitives, FillRectPastEveryEdgeFillsTheWholeScreen) {
    fill_rect(700, 500, -20, -10, 11);
    picture want = picture_background();
    picture_rect(&want, 0, 0, 639, 399, 11);
    expect_screen(want);
}

TEST_F(DrawPrimitives, LinesDrawTheirPixelsAndDropThoseOffTheScreen) {
    struct {
        char kind;
        int at, from, to, colour;
        int x0, y0, x1, y1;
    } cases[] = {
        {'v', 37, 10, 20, 13, 37, 10, 37, 20},
        {'v', 38, 50, 40, 15, 0, 0, -1, -1},           // y0 > y1: nothing
        {'v', 100, -3, 2, 6, 100, 0, 100, 2},          // rows above the screen dropped
        {'v', 101, 397, 405, 7, 101, 397, 101, 399},   // rows below (the mailbox bytes) dropped
        {'v', -1, 30, 40, 15, 0, 0, -1, -1},   // left of the screen: not the row above's end
        {'h', 60, 3, 20, 9, 3, 60, 20, 60},
        {'h', 61, 8, 15, 2, 8, 61, 15, 61},   // exactly one byte
        {'h', 62, 9, 9, 4, 9, 62, 9, 62},
        {'h', 63, 20, 3, 15, 0, 0, -1, -1},   // x1 < x0: nothing
        {'h', 64, -5, 3, 1, 0, 64, 3, 64},
        {'h', 65, 630, 650, 14, 630, 65, 639, 65},
        {'h', 400, 0, 639, 15, 0, 0, -1, -1},
        {'h', -1, 0, 639, 15, 0, 0, -1, -1},
    };
    picture want = picture_background();
    for (auto &c : cases) {
        if (c.kind == 'v')
            draw_vline((int16_t)c.at, (int16_t)c.from, (int16_t)c.to, (int16_t)c.colour);
        else draw_hline((int16_t)c.at, (int16_t)c.from, (int16_t)c.to, (int16_t)c.colour);
        if (c.x1 >= c.x0) picture_rect(&want, c.x0, c.y0, c.x1, c.y1, c.colour);
    }
    expect_screen(want);
}

}   // namespace
