// Text output: glyphs and strings on the planes with a test font whose glyphs have no
// symmetry, the caption label, the text-screen cell writers and the console sequences.
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include "kit/draw.h"
#include "kit/frame.h"
#include "kit/text.h"
#include "machine/machine.h"
#include "tests/kit/draw_picture.h"

namespace {

// Multiplying code and row by odd numbers and keeping the low byte gives lopsided shapes: code 0
// has 0x1D in row 0 and 0xA5 in row 1. Pass only codes 0-255. The shift brings higher bits into
// the result, so 0x141 would not give the rows of 0x41 (code >> 3 is 0x28 against 0x08).
uint8_t test_glyph_row(int code, int row) {
    return (uint8_t)((code * 73 + row * 151 + 29) ^ (row * 0x11) ^ (code >> 3));
}

// Each test starts from a reset machine with the background painted and all 256 glyphs taken from
// test_glyph_row. Expected pictures use the same function, so they do not depend on the installed
// font.
struct TextOutput : ::testing::Test {
    void SetUp() override {
        machine_test_reset(nullptr);
        background_fill();
        for (int g = 0; g < 256; g++)
            for (int r = 0; r < 8; r++) font_table[g * 8 + r] = test_glyph_row(g, r);
    }
    // The glyph's ink in colour, its other pixels left as they are, at byte column col.
    static void paint_glyph(picture *p, int col, int y, int code, int colour) {
        // Bit 0x80 is the leftmost pixel. Each ink bit becomes a rectangle whose corners coincide,
        // so column 7, bit 3 paints x 59 alone.
        for (int r = 0; r < 8; r++)
            for (int b = 0; b < 8; b++)
                if (test_glyph_row(code, r) & (0x80 >> b))
                    picture_rect(p, col * 8 + b, y + r, col * 8 + b, y + r, colour);
    }
    // A row is 80 cells of two bytes, hence the stride of 160: column 33 of row 7 starts at byte 7
    // * 160 + 66 = 1186.
    static int cell_char(int col, int row) {
        return machine->tvram_chars[row * 160 + col * 2];
    }
    static int cell_second(int col, int row) {
        return machine->tvram_chars[row * 160 + col * 2 + 1];
    }
    // Attributes use the same stride as the characters; this reads only the even byte of the cell.
    static int cell_attr(int col, int row) {
        return machine->tvram_attrs[row * 160 + col * 2];
    }
};

TEST_F(TextOutput, DrawCharInksTheGlyphBitsOnlyInEveryPlane) {
    // The cases cover two adjoining cells, ink in colour 0, the last cell of the picture (x
    // 632-639, rows 392-399) and a code above 0xFF.
    struct {
        int col, y, code, colour;
    } cases[] = {
        {7, 33, 0xA7, 10},   {8, 33, 0x41, 5},    {0, 0, 0x03, 0},
        {79, 392, 0xFE, 15}, {40, 100, 0x141, 6},
    };
    picture want = picture_background();
    for (auto &c : cases) {
        draw_char((int16_t)c.col, (int16_t)c.y, (int16_t)c.code, (int16_t)c.colour);
        // The mask turns 0x141 into 0x41, the glyph draw_char is expected to use.
        paint_glyph(&want, c.col, c.y, c.code & 0xFF, c.colour);
    }
    EXPECT_EQ(picture_check(want), "");
}

TEST_F(TextOutput, GlyphOutsideThePictureIsDropped) {
    draw_char(80, 10, 0x41, 15);
    draw_char(-1, 10, 0x41, 15);
    draw_char(5, 396, 0x42, 15);   // rows 396-399 drawn, 400-403 (the mailbox) not
    picture want = picture_background();
    // Only the glyph's first four rows are expected; column 5 starts at x 40.
    for (int r = 0; r < 4; r++)
        for (int b = 0; b < 8; b++)
            if (test_glyph_row(0x42, r) & (0x80 >> b))
                picture_rect(&want, 40 + b, 396 + r, 40 + b, 396 + r, 15);
    EXPECT_EQ(picture_check(want), "");
    EXPECT_EQ(beyond_picture_check(), "");
}

TEST_F(TextOutput, GlyphFetchCopiesTheLowEightBitsCode) {
    uint8_t rows[8];
    // 0x2C5 has bits above the low byte, so the fetch must yield glyph 0xC5.
    glyph_fetch(0x2C5, rows);
    for (int r = 0; r < 8; r++) EXPECT_EQ(rows[r], test_glyph_row(0xC5, r)) << "row " << r;
}

TEST_F(TextOutput, DrawStringStopsAtItsEnd) {
    draw_string(3, 50, "Ab\xF0z", 9);
    picture want = picture_background();
    const char *s = "Ab\xF0z";
    // The cast matters for 0xF0: where char is signed it would be negative and select the wrong
    // test glyph.
    for (int i = 0; i < 4; i++) paint_glyph(&want, 3 + i, 50, (uint8_t)s[i], 9);
    EXPECT_EQ(picture_check(want), "");
}

// Drawn from column -20, characters 20-79 land in columns 0-59; the 81st and later would
// land in columns 60-79.
TEST_F(TextOutput, DrawStringDrawsAtMostEightyCharacters) {
    char text[101];
    // Consecutive codes make a shifted string show up: column 0 must hold code 0x35 and column 59
    // code 0x70.
    for (int i = 0; i < 100; i++) text[i] = (char)(0x21 + i);
    text[100] = 0;
    draw_string(-20, 200, text, 12);
    picture want = picture_background();
    for (int c = 0; c < 60; c++) paint_glyph(&want, c, 200, 0x21 + c + 20, 12);
    EXPECT_EQ(picture_check(want), "");
}

TEST_F(TextOutput, FiveArgumentFormDrawsTheSame) {
    // The fifth argument must leave the picture unchanged, whatever its value here.
    draw_string(10, 70, "Icon", 4, 1234);
    picture want = picture_background();
    for (int i = 0; i < 4; i++) paint_glyph(&want, 10 + i, 70, (uint8_t) "Icon"[i], 4);
    EXPECT_EQ(picture_check(want), "");
}

TEST_F(TextOutput, BlackTextOverGreyKeepsTheGreyBetweenStrokes) {
    panel_raised(50, 50, 300, 70);
    draw_string(8, 55, "Hello", 0);
    for (int i = 0; i < 5; i++)
        for (int r = 0; r < 8; r++)
            for (int b = 0; b < 8; b++) {
                int x = (8 + i) * 8 + b, y = 55 + r;
                // Every pixel of the five cells is checked, so a blank bit that painted anything
                // over the panel's grey 7 would fail too.
                int ink = test_glyph_row((uint8_t) "Hello"[i], r) & (0x80 >> b);
                ASSERT_EQ(screen_colour(x, y), ink ? 0 : 7) << "(" << x << "," << y << ")";
            }
}

TEST_F(TextOutput, CaptionLabelCutsALongTextToTwenty) {
    char text[32];
    strcpy(text, "ABCDEFGHIJKLMNOPQRSTUVWXY");
    // The label shortens the caller's own buffer, so it needs a writable array. The terminator
    // replaces 'U' at index 20, and 'V' at index 21 must survive.
    caption_label(text);
    EXPECT_STREQ(text, "ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(text[21], 'V');
    EXPECT_EQ(caption_rect.x0, 58);
    EXPECT_EQ(caption_rect.y0, 385);
    // The right edge follows the text kept: 70 + 8 * 20 = 230, against 70 for an empty text and 94
    // for three characters.
    EXPECT_EQ(caption_rect.x1, 230);
    EXPECT_EQ(caption_rect.y1, 397);
    EXPECT_EQ(screen_colour(57, 391), 8);   // outline
    EXPECT_EQ(screen_colour(231, 391), 8);
    EXPECT_EQ(screen_colour(232, 391), background_colour(232, 391));
    for (int i = 0; i < 20; i++)   // the 20 characters in black on the grey face
        for (int r = 0; r < 8; r++)
            for (int b = 0; b < 8; b++) {
                int x = (8 + i) * 8 + b, y = 388 + r;
                int ink = test_glyph_row(text[i], r) & (0x80 >> b);
                ASSERT_EQ(screen_colour(x, y), ink ? 0 : 7) << "(" << x << "," << y << ")";
            }
    // A 21st character would start at x (8 + 20) * 8 = 224, where the face must still be plain
    // grey.
    for (int y = 388; y <= 395; y++)   // no 21st character
        for (int x = 224; x <= 228; x++)
            ASSERT_EQ(screen_colour(x, y), 7) << "(" << x << "," << y << ")";
}

TEST_F(TextOutput, CaptionLabelOfAnEmptyOrShortText) {
    char empty[4] = {0, 'x', 'y', 0};
    caption_label(empty);
    EXPECT_EQ(caption_rect.x0, 58);
    EXPECT_EQ(caption_rect.x1, 70);
    EXPECT_EQ(empty[1], 'x');
    // The letters after the terminator show that a short text is left alone; the comparison covers
    // all eight bytes.
    char shorter[8] = {'A', 'b', 'c', 0, 'Q', 'R', 'S', 0};
    caption_label(shorter);
    EXPECT_EQ(caption_rect.x1, 94);
    EXPECT_EQ(memcmp(shorter, "Abc\0QRS", 8), 0);
}

TEST_F(TextOutput, TextPutFieldWritesLettersThenBlanks) {
    // Filling the whole row first exposes any write outside the field, and shows which bytes of a
    // cell the call changes and which it keeps.
    for (int c = 0; c < 80; c++) {
        machine->tvram_chars[3 * 160 + c * 2] = 'Q';
        machine->tvram_chars[3 * 160 + c * 2 + 1] = 0x55;
        machine->tvram_attrs[3 * 160 + c * 2] = 0x41;
    }
    // The last argument is the final column, inclusive: 10 to 14 is five cells, two letters and
    // three blanks. Attributes stay as they were.
    text_put_field(10, 3, "ok", 14);
    const char *want = "ok   ";
    for (int c = 10; c <= 14; c++) {
        EXPECT_EQ(cell_char(c, 3), want[c - 10]) << "column " << c;
        EXPECT_EQ(cell_second(c, 3), 0) << "column " << c;
        EXPECT_EQ(cell_attr(c, 3), 0x41) << "column " << c;
    }
    EXPECT_EQ(cell_char(9, 3), 'Q');
    EXPECT_EQ(cell_char(15, 3), 'Q');
    // A last column before the first is an empty field, so nothing is written.
    text_put_field(20, 3, "never", 19);
    EXPECT_EQ(cell_char(20, 3), 'Q');
}

TEST_F(TextOutput, TextCellsStayOnTheScreen) {
    // This cell directly follows column 79 of row 3 in memory, so a field running past the right
    // edge would overwrite it.
    machine->tvram_chars[4 * 160] = 'Q';
    text_put_field(78, 3, "abcd", 81);
    EXPECT_EQ(cell_char(78, 3), 'a');
    EXPECT_EQ(cell_char(79, 3), 'b');
    EXPECT_EQ(cell_char(0, 4), 'Q');
    // Row 25 lies just below the screen's rows 0-24. Its bytes are saved and compared, so the test
    // assumes nothing about their contents.
    uint8_t below_char = machine->tvram_chars[25 * 160 + 4],
            below_attr = machine->tvram_attrs[25 * 160 + 4];
    text_put_char(2, 25, 'z');
    text_cursor_mark(2, 25, 1);
    EXPECT_EQ(machine->tvram_chars[25 * 160 + 4], below_char);
    EXPECT_EQ(machine->tvram_attrs[25 * 160 + 4], below_attr);
}

TEST_F(TextOutput, TextPutCharAndCursorMark) {
    // A nonzero second attribute byte lets the test see that text_cursor_mark clears it.
    machine->tvram_attrs[7 * 160 + 33 * 2 + 1] = 0x99;
    text_put_char(33, 7, 'W');
    EXPECT_EQ(cell_char(33, 7), 'W');
    EXPECT_EQ(cell_second(33, 7), 0);
    text_cursor_mark(33, 7, 5);
    // Marks 5 and 0 give 0xE5 and 0xE1, which differ only in bit 0x04, reverse video in PC-98 text
    // attributes. The character stays.
    EXPECT_EQ(cell_attr(33, 7), 0xE5);
    EXPECT_EQ(machine->tvram_attrs[7 * 160 + 33 * 2 + 1], 0);
    text_cursor_mark(33, 7, 0);
    EXPECT_EQ(cell_attr(33, 7), 0xE1);
    EXPECT_EQ(cell_char(33, 7), 'W');
}

TEST_F(TextOutput, ConsoleSequences) {
    console_cursor_show();
    EXPECT_EQ(machine->cursor_shown, 1);
    console_cursor_hide();
    EXPECT_EQ(machine->cursor_shown, 0);
    console_fkeys_hide();
    EXPECT_EQ(machine->fkey_shown, 0);
    console_fkeys_show();
    EXPECT_EQ(machine->fkey_shown, 1);
    // The row comes first and both values count from 1, so (5, 12) becomes row 4, column 11. The
    // text_put calls take the column first and count from 0.
    console_cursor_to(5, 12);
    EXPECT_EQ(machine->cursor_row, 4);
    EXPECT_EQ(machine->cursor_col, 11);
    // A visible character is placed first so that the clear has something to remove.
    text_put_char(40, 10, 'X');
    console_clear();
    EXPECT_EQ(cell_char(40, 10), ' ');
    EXPECT_EQ(machine->cursor_row, 0);
    // The count is compared with its earlier value, so one call must add exactly one bell.
    uint32_t bells = machine->bell_count;
    console_bell();
    EXPECT_EQ(machine->bell_count, bells + 1);
}

}   // namespace
