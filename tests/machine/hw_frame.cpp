// Frame composition: the displayed page's planes through the palette, graphics off, the text
// layer's attributes (shown, reverse, underline, colour, blank cells), the text cursor, the
// mouse cursor (picture blocks and mask blocks), and the PNG written from the same frame.
#include <gtest/gtest.h>
#include <string.h>
#include <vector>
#include "machine/dos.h"
#include "machine/font8x16.h"
#include "machine/hw.h"
#include "machine/machine.h"
#include "tests/support/e2e.h"

namespace {

// An asymmetric colour index for every pixel: each plane gets a different bit pattern.
int picture_index(int x, int y) {
    return (x * 3 + y * 7 + (x >> 3) + (y >> 4) * 5) & 15;
}

// Palette entry i: all 16 colours distinct, and no level equal in two channels of one entry.
uint32_t palette_rgb(int i) {
    // The levels repeat the formulas SetUp sends to ports AAh, ACh and AEh, so a change here must
    // be made there too. Entry 8 has g 8, r 7 and b 43 & 15 = 11.
    int g = i, r = 15 - i, b = (i * 5 + 3) & 15;
    // Multiplying by 17 spreads a 4-bit level over 8 bits, 0 to 0 and 15 to 255, so entry 8
    // becomes 7788BBh.
    return (uint32_t)(r * 17) << 16 | (uint32_t)(g * 17) << 8 | (uint32_t)(b * 17);
}

struct hw_frame : ::testing::Test {
    std::vector<uint32_t> px = std::vector<uint32_t>(FRAME_W * FRAME_H);
    void SetUp() override {
        machine_test_reset(nullptr);
        for (int i = 0; i < 16; i++) {
            port_out(0xA8, (uint8_t)i);
            port_out(0xAA, (uint8_t)i);
            port_out(0xAC, (uint8_t)(15 - i));
            port_out(0xAE, (uint8_t)((i * 5 + 3) & 15));
        }
        for (int y = 0; y < FRAME_H; y++)
            for (int x = 0; x < FRAME_W; x++)
                for (int p = 0; p < 4; p++)
                    if (picture_index(x, y) & (1 << p))
                        machine->gvram[0][p][y * 80 + x / 8] |= (uint8_t)(0x80 >> (x % 8));
        machine->graphics_shown = 1;
        machine->cursor_shown = 0;
        compose();
    }
    void compose() {
        frame_compose(machine, px.data());
    }
    uint32_t at(int x, int y) {
        return px[(size_t)y * FRAME_W + x];
    }
    uint32_t graphics(int x, int y) {
        return palette_rgb(picture_index(x, y));
    }
    void put_cell(int col, int row, uint8_t ch, uint8_t attr) {
        machine->tvram_chars[row * 160 + col * 2] = ch;
        machine->tvram_attrs[row * 160 + col * 2] = attr;
    }
};

TEST_F(hw_frame, planes_through_the_palette) {
    // Stops after five wrong pixels, since one broken plane would otherwise report a large part of
    // the frame.
    int bad = 0;
    for (int y = 0; y < FRAME_H && bad < 5; y++)
        for (int x = 0; x < FRAME_W && bad < 5; x++)
            if (at(x, y) != graphics(x, y)) {
                ADD_FAILURE() << "pixel " << x << "," << y << std::hex << ": expected "
                              << graphics(x, y) << ", got " << at(x, y);
                bad++;
            }
}

TEST_F(hw_frame, the_displayed_page_is_shown_not_the_accessed_one) {
    port_out(0xA6, 1);
    mem_writeb(0xE000, 0, 0x80);   // page 1: pixel 0,0 colour 8
    compose();
    EXPECT_EQ(graphics(0, 0), at(0, 0));
    port_out(0xA4, 1);
    compose();
    EXPECT_EQ(palette_rgb(8), at(0, 0));
    EXPECT_EQ(palette_rgb(0), at(1, 0));
}

TEST_F(hw_frame, graphics_off_is_black) {
    machine->graphics_shown = 0;
    compose();
    for (size_t i = 0; i < px.size(); i++) ASSERT_EQ(0u, px[i]) << "pixel " << i;
}

TEST_F(hw_frame, text_cells_by_attribute) {
    struct {
        uint8_t attr;
        uint32_t ink;
        int reverse, underline, shown;
    } cases[] = {
        {0xE1, 0xFFFFFF, 0, 0, 1}, {0x41, 0xFF0000, 0, 0, 1}, {0x21, 0x00FF00, 0, 0, 1},
        {0x81, 0x0000FF, 0, 0, 1}, {0xE5, 0xFFFFFF, 1, 0, 1}, {0xC9, 0xFF00FF, 0, 1, 1},
        {0x6D, 0xFFFF00, 1, 1, 1}, {0xE0, 0, 0, 0, 0},        {0xE4, 0, 0, 0, 0},
    };
    const uint8_t ch = 'R';   // no symmetry in either direction
    for (auto &c : cases) {
        SetUp();
        put_cell(7, 3, ch, c.attr);
        compose();
        for (int r = 0; r < 16; r++) {
            uint8_t bits = font8x16[ch][r];
            if (c.underline && r == 15) bits = 0xFF;
            if (c.reverse) bits ^= 0xFF;
            for (int b = 0; b < 8; b++) {
                int x = 56 + b, y = 48 + r;
                uint32_t want = c.shown && (bits & (0x80 >> b)) ? c.ink : graphics(x, y);
                ASSERT_EQ(want, at(x, y)) << std::hex << "attribute " << (int)c.attr << std::dec
                                          << ", cell pixel " << b << "," << r;
            }
        }
        EXPECT_EQ(graphics(55, 48), at(55, 48));
        EXPECT_EQ(graphics(64, 63), at(64, 63));
    }
}

TEST_F(hw_frame, glyphs_have_ink_and_blanks_show_the_graphics) {
    // The attribute test takes its expected pixels from this same font, so an empty glyph would go
    // unnoticed there; this count rules that out.
    int ink = 0;
    for (int r = 0; r < 16; r++) ink += __builtin_popcount(font8x16['R'][r]);
    EXPECT_GT(ink, 15);
    put_cell(0, 0, ' ', 0xE1);
    put_cell(1, 0, 0, 0xE1);
    compose();
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) ASSERT_EQ(graphics(x, y), at(x, y)) << x << "," << y;
}

TEST_F(hw_frame, function_key_row_is_blank_while_shown) {
    // Row 24 covers y 384 to 399, so the pixel checked at y 390 is inside the cell.
    put_cell(0, 24, 'R', 0xE5);
    compose();
    EXPECT_EQ(graphics(0, 390), at(0, 390));
    machine->fkey_shown = 0;
    compose();
    EXPECT_EQ(0xFFFFFFu, at(0, 390));
}

TEST_F(hw_frame, text_cursor_underlines_its_cell) {
    // The sequence counts from 1, so 4;5 is row 3, column 4: x 32 to 39 and y 48 to 63, with the
    // cursor on the last two lines.
    con_puts("\x1b[4;5H\x1b[>5l");
    compose();
    for (int x = 32; x < 40; x++) {
        EXPECT_EQ(0xFFFFFFu, at(x, 62)) << x;
        EXPECT_EQ(0xFFFFFFu, at(x, 63)) << x;
        EXPECT_EQ(graphics(x, 61), at(x, 61)) << x;
    }
    EXPECT_EQ(graphics(40, 63), at(40, 63));
    con_puts("\x1b[>5h");
    compose();
    EXPECT_EQ(graphics(32, 63), at(32, 63));
}

TEST_F(hw_frame, picture_cursor_is_white_with_a_black_outline) {
    uint8_t block[64] = {};
    block[0] = 0xC0;   // row 0: two pixels
    block[2] = 0x40;   // row 1: the second
    cpu_regs r = {};
    r.ax = 9;
    r.bx = 1;   // hot spot at the second pixel of row 0
    r.es_dx = block;
    int86(0x33, &r);
    r = {};
    r.ax = 4;
    r.cx = 101;
    r.dx = 50;
    int86(0x33, &r);
    compose();
    EXPECT_EQ(graphics(100, 50), at(100, 50));   // hidden: nothing drawn
    r = {};
    r.ax = 1;
    int86(0x33, &r);
    compose();
    struct {
        int x, y;
        uint32_t want;
    } px_cases[] = {
        {100, 50, 0xFFFFFF},
        {101, 50, 0xFFFFFF},
        {101, 51, 0xFFFFFF},
        {100, 51, 0},
        {99, 49, 0},
        {102, 52, 0},
        {99, 51, 0},
        {99, 52, graphics(99, 52)},
        {103, 50, graphics(103, 50)},
        {100, 53, graphics(100, 53)},
        {98, 50, graphics(98, 50)},
    };
    for (auto &c : px_cases) EXPECT_EQ(c.want, at(c.x, c.y)) << c.x << "," << c.y;
    // the pointer lies in the graphics: with them off the text screen shows none of it, and
    // it is back when they come on
    r = {};
    r.ax = 0x4100;
    int86(0x18, &r);
    compose();
    for (auto &c : px_cases) EXPECT_EQ(0u, at(c.x, c.y)) << c.x << "," << c.y;
    r.ax = 0x4000;
    int86(0x18, &r);
    compose();
    EXPECT_EQ(0xFFFFFFu, at(100, 50));
    EXPECT_EQ(0u, at(100, 51));
}

TEST_F(hw_frame, mask_cursor_ands_and_xors_the_screen) {
    uint8_t block[64];
    memset(block, 0xFF, 32);   // screen mask: keep everything ...
    memset(block + 32, 0, 32);
    block[0] = 0x3F;    // ... but the first two pixels of row 0
    block[32] = 0x50;   // cursor mask: pixels 1 and 3 of row 0
    cpu_regs r = {};
    r.ax = 9;
    r.es_dx = block;
    int86(0x33, &r);
    r = {};
    r.ax = 1;
    int86(0x33, &r);
    r = {};
    r.ax = 4;
    r.cx = 639 - 2;
    r.dx = 399;   // clipped at the right and bottom edges
    int86(0x33, &r);
    compose();
    EXPECT_EQ(0u, at(637, 399));                   // and 0, xor 0: black
    EXPECT_EQ(0xFFFFFFu, at(638, 399));            // and 0, xor 1: white
    EXPECT_EQ(graphics(639, 399), at(639, 399));   // and 1, xor 0: the screen
    r = {};
    r.ax = 4;
    r.cx = 10;
    r.dx = 10;
    int86(0x33, &r);
    compose();
    EXPECT_EQ(graphics(13, 10) ^ 0xFFFFFFu, at(13, 10));   // and 1, xor 1: inverted
    EXPECT_EQ(graphics(9, 10), at(9, 10));
}

TEST_F(hw_frame, png_holds_the_composed_frame) {
    put_cell(3, 2, 'g', 0x45);
    machine->mouse_show_count = 1;
    compose();
    std::string path = temp_dir() + "/frame.png";
    // The writer is given the machine, not px, so the file matches only if both frames come from
    // the same unchanged state.
    ASSERT_EQ(1, frame_write_png(machine, path.c_str()));
    std::vector<uint32_t> back = read_png(path);
    ASSERT_EQ(px.size(), back.size());
    EXPECT_TRUE(back == px);
    EXPECT_FALSE(file_exists(path + ".tmp"));
    EXPECT_EQ(0, frame_write_png(machine, "/nonexistent-folder/x.png"));
}

}   // namespace
