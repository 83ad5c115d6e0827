// The installation's font NALVO.FTT as the build lays it into the sample installation: its
// size, the printable characters' shapes and lines, the logo marks as the start menu's strip
// draws them, the submenu and delete marks, and a golden screenshot of text in it.
#include <gtest/gtest.h>
#include <string.h>
#include <set>
#include <string>
#include "kit/display.h"
#include "kit/draw.h"
#include "kit/frame.h"
#include "kit/text.h"
#include "machine/machine.h"
#include "tests/kit/draw_picture.h"
#include "tests/support/e2e.h"

namespace {

std::string font_bytes() {
    return read_file(std::string(PC98_DRIVE_A_DIR) + "/NALVO/NALVO.FTT");
}

uint8_t row_of(const std::string &font, int glyph, int row) {
    return (uint8_t)font[(size_t)glyph * 8 + row];
}

int glyph_ink(const std::string &font, int glyph) {
    int ink = 0;
    for (int r = 0; r < 8; r++) ink |= row_of(font, glyph, r);
    return ink;
}

TEST(TextFont, IsTwoThousandFortyEightBytes) {
    EXPECT_EQ(font_bytes().size(), 2048u);
}

TEST(TextFont, PrintableCharactersAreDistinctAndInk) {
    std::string font = font_bytes();
    ASSERT_EQ(font.size(), 2048u);
    EXPECT_EQ(glyph_ink(font, 0x20), 0) << "the blank has ink";
    std::set<std::string> seen;
    for (int g = 0x21; g <= 0x7E; g++) {
        EXPECT_NE(glyph_ink(font, g), 0) << "no ink in '" << (char)g << "'";
        EXPECT_TRUE(seen.insert(font.substr((size_t)g * 8, 8)).second)
            << "'" << (char)g << "' repeats a glyph";
    }
}

// Every printable glyph leaves columns 0, 6 and 7 blank except the underscore, which may run
// the cell's width, so neighbours never touch; letters and digits are 5 pixels wide.
TEST(TextFont, PrintableCharactersKeepTheirColumns) {
    std::string font = font_bytes();
    ASSERT_EQ(font.size(), 2048u);
    for (int g = 0x21; g <= 0x7E; g++) {
        if (g == '_') continue;
        EXPECT_EQ(glyph_ink(font, g) & 0x83, 0) << "'" << (char)g << "' leaves its columns 1-5";
    }
    const char *wide = "0234567890ABCDEFGHJKLMNOPQRSTUVWXYZabcdeghmnopqrsuvwxyz";
    for (const char *p = wide; *p; p++)
        EXPECT_EQ(glyph_ink(font, *p), 0x7C) << "'" << *p << "' is not 5 pixels wide";
}

// Capitals and digits stand on row 6 from row 0; lower case without ascenders starts at
// row 2; the descenders reach row 7, and nothing else does.
TEST(TextFont, LettersShareTheirLines) {
    std::string font = font_bytes();
    ASSERT_EQ(font.size(), 2048u);
    for (int g = 0x21; g <= 0x7E; g++) {
        bool capital = (g >= 'A' && g <= 'Z') || (g >= '0' && g <= '9');
        bool low = strchr("acemnorsuvwxz", g) != nullptr;
        bool descends = strchr("gjpqy,_", g) != nullptr;
        std::string name = std::string("'") + (char)g + "'";
        if (capital) {
            EXPECT_NE(row_of(font, g, 0), 0) << name << " does not reach row 0";
            EXPECT_NE(row_of(font, g, 6), 0) << name << " does not stand on row 6";
        }
        if (low) {
            EXPECT_EQ(row_of(font, g, 0) | row_of(font, g, 1), 0) << name << " rises above row 2";
            EXPECT_NE(row_of(font, g, 2), 0) << name << " does not start at row 2";
            EXPECT_NE(row_of(font, g, 6), 0) << name << " does not stand on row 6";
        }
        EXPECT_EQ(row_of(font, g, 7) != 0, descends) << name << " in row 7";
    }
}

// The start menu draws its five marks at these pixel rows, glyph quads 13, 9, 5, 5 and 1, in
// byte columns 0-1 over the strip's rows 319-381 (row 318 is the menu's white edge, column 0
// its white edge too).
TEST(TextFont, LogoMarksFitTheStripWithoutTouching) {
    std::string font = font_bytes();
    ASSERT_EQ(font.size(), 2048u);
    struct {
        int row, quad;
    } marks[] = {{316, 13}, {327, 9}, {339, 5}, {352, 5}, {366, 1}};
    int last_ink_row = 0;
    std::set<std::string> shapes;
    for (auto &m : marks) {
        std::string shape;
        int first = -1, last = -1;
        for (int r = 0; r < 16; r++) {
            int upper = r < 8 ? 0 : 2;
            uint8_t left = row_of(font, m.quad + upper, r % 8),
                    right = row_of(font, m.quad + upper + 1, r % 8);
            shape += (char)left;
            shape += (char)right;
            EXPECT_EQ(left & 0xC0, 0) << "mark " << m.quad << " row " << r << " on the menu's edge";
            if (left | right) {
                if (first < 0) first = r;
                last = r;
            }
        }
        ASSERT_GE(first, 0) << "mark " << m.quad << " is blank";
        EXPECT_GE(m.row + first, 319) << "mark " << m.quad;
        EXPECT_LE(m.row + last, 381) << "mark " << m.quad;
        EXPECT_GT(m.row + first, last_ink_row + 1) << "mark " << m.quad << " touches the one above";
        last_ink_row = m.row + last;
        shapes.insert(shape);
    }
    EXPECT_EQ(shapes.size(), 4u) << "the four quads are not four different marks";
}

TEST(TextFont, SubmenuAndDeleteMarks) {
    std::string font = font_bytes();
    ASSERT_EQ(font.size(), 2048u);
    EXPECT_NE(glyph_ink(font, 0x11), 0);
    EXPECT_NE(glyph_ink(font, 0x12), 0);
    EXPECT_NE(font.substr(0x11 * 8, 8), font.substr(0x12 * 8, 8));
    // The submenu mark points right: each row's ink ends further right than the row above
    // until the middle, and shrinks back below it.
    int widths[8];
    for (int r = 0; r < 8; r++) widths[r] = __builtin_popcount(row_of(font, 0x11, r));
    EXPECT_LT(widths[0], widths[3]);
    EXPECT_GT(widths[3], widths[6]);
}

TEST(TextGolden, TextInTheInstalledFont) {
    golden_screen_begin();
    std::string font = font_bytes();
    ASSERT_EQ(font.size(), 2048u);
    memcpy(font_table, font.data(), 2048);
    fill_cells(0, 280, 79, 399, 3);
    // the start menu's strip with its marks, the submenu mark on the "Program" row
    fill_cells(0, 318, 15, 382, 7);
    fill_cells(0, 318, 1, 382, 8);
    int rows[] = {316, 327, 339, 352, 366}, quads[] = {13, 9, 5, 5, 1};
    for (int i = 0; i < 5; i++) {
        draw_char(0, (int16_t)rows[i], (int16_t)quads[i], 15);
        draw_char(1, (int16_t)rows[i], (int16_t)(quads[i] + 1), 15);
        draw_char(0, (int16_t)(rows[i] + 8), (int16_t)(quads[i] + 2), 15);
        draw_char(1, (int16_t)(rows[i] + 8), (int16_t)(quads[i] + 3), 15);
    }
    draw_string(2, 322, "Program      \x11", 0);
    draw_string(2, 338, "Settings", 0);
    // every printable character, black on grey and white on blue
    char line[49] = {0};
    panel_raised(140, 284, 628, 318);
    for (int part = 0; part < 2; part++) {
        for (int i = 0; i < 48; i++)
            line[i] = (char)(0x20 + part * 48 + i < 0x7F ? 0x20 + part * 48 + i : 0);
        draw_string(19, (int16_t)(288 + part * 10), line, 0);
    }
    fill_rect(140, 326, 628, 360, 1);
    draw_string(19, 330, "The quick brown fox jumps over the lazy dog.", 15);
    draw_string(19, 342, "PACK MY BOX WITH FIVE DOZEN LIQUOR JUGS 0123", 14);
    panel_raised(606, 366, 617, 375);
    draw_char(76, 367, 18, 0);
    char caption[] = "Computer";
    caption_label(caption);
    EXPECT_EQ(golden_check("text", 0, 280, 640, 120), "");
}

}   // namespace
