// Frame composition against a plain reference: a table of screens (random planes with a
// different bit pattern in each plane, every palette entry different, runs of repeated bytes
// with one byte off in each place, text cells with every attribute, kanji cells, both cursor
// forms at the edges, graphics off, text hidden, the function-key row, then rows changed by
// writes and brought up to date incrementally), each composed with the vector path and with
// the portable one, every pixel compared with the reference below. The reference composes
// each pixel on its own, as the display is described: the displayed page's four plane bits
// through the palette, the text cell's ink over them, the text cursor, the mouse cursor.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <functional>
#include <string>
#include <vector>
#include "machine/font8x16.h"
#include "machine/hw.h"
#include "machine/kanji_rom.h"
#include "machine/machine.h"
#include "tests/support/rng.h"

namespace {

// --- the reference ---

const uint32_t WHITE = 0xFFFFFF;

uint32_t level8(uint8_t level) {
    return (uint32_t)(level & 15) * 17;
}

// The 16 rows of the glyph of a cell with the character bytes lo, hi.
const uint8_t *reference_glyph(uint8_t lo, uint8_t hi) {
    if (hi == 0) return font8x16[lo];
    int row = (lo & 0x7F) - 0x01, cell = hi - 0x21;
    int g = row >= 0 && row < KANJI_ROWS && cell >= 0 && cell < KANJI_CELLS
        ? row * KANJI_CELLS + cell
        : KANJI_BOX;
    return kanji_rom[g][lo >> 7];
}

int bit_at(const uint8_t *mask16x16, int r, int c) {
    if (r < 0 || r > 15 || c < 0 || c > 15) return 0;
    return mask16x16[r * 2 + c / 8] >> (7 - c % 8) & 1;
}

// The pixel at x, y of the graphics and text layers.
uint32_t reference_layers(const struct machine_state *m, int x, int y) {
    int offset = y * 80 + x / 8, shift = 7 - x % 8, index = 0;
    for (int p = 0; p < 4; p++)
        index |= (m->gvram[m->display_page & 1][p][offset] >> shift & 1) << p;
    uint32_t pixel = 0;
    if (m->graphics_shown)
        pixel = level8(m->palette[index][1]) << 16 | level8(m->palette[index][0]) << 8 |
            level8(m->palette[index][2]);
    int row = y / 16, r = y % 16, text_rows = m->fkey_shown ? 24 : 25;
    if (row >= text_rows) return pixel;
    int cell = row * 160 + x / 8 * 2;
    uint8_t attr = m->tvram_attrs[cell];
    if (!(attr & 0x01)) return pixel;
    int ink = reference_glyph(m->tvram_chars[cell], m->tvram_chars[cell + 1])[r] >> shift & 1;
    if ((attr & 0x08) && r == 15) ink = 1;
    if (attr & 0x04) ink ^= 1;
    if (!ink) return pixel;
    return (attr & 0x40 ? 0xFF0000u : 0) | (attr & 0x20 ? 0x00FF00u : 0) |
        (attr & 0x80 ? 0x0000FFu : 0);
}

// The whole frame, pixel by pixel.
std::vector<uint32_t> reference_frame(const struct machine_state *m) {
    std::vector<uint32_t> px(FRAME_W * FRAME_H);
    for (int y = 0; y < FRAME_H; y++)
        for (int x = 0; x < FRAME_W; x++) px[y * FRAME_W + x] = reference_layers(m, x, y);
    int text_rows = m->fkey_shown ? 24 : 25;
    if (m->cursor_shown && m->cursor_row < text_rows) {
        int col = m->cursor_col < 80 ? m->cursor_col : 79;
        for (int y = m->cursor_row * 16 + 14; y < m->cursor_row * 16 + 16; y++)
            for (int x = col * 8; x < col * 8 + 8; x++) px[y * FRAME_W + x] = WHITE;
    }
    if (!m->mouse_present || m->mouse_show_count <= 0 || !m->graphics_shown) return px;
    const uint8_t *screen = m->cursor_block, *cursor = m->cursor_block + 32;
    int picture = 1;
    for (int i = 0; i < 32; i++) picture &= cursor[i] == 0;
    int x0 = m->mouse_x - m->hot_x, y0 = m->mouse_y - m->hot_y;
    for (int r = -1; r <= 16; r++)
        for (int c = -1; c <= 16; c++) {
            int x = x0 + c, y = y0 + r;
            if (x < 0 || x >= FRAME_W || y < 0 || y >= FRAME_H) continue;
            uint32_t &p = px[y * FRAME_W + x];
            if (picture) {
                int near = 0;
                for (int dr = -1; dr <= 1; dr++)
                    for (int dc = -1; dc <= 1; dc++) near |= bit_at(screen, r + dr, c + dc);
                if (bit_at(screen, r, c)) p = WHITE;
                else if (near) p = 0;
            } else if (r >= 0 && r <= 15 && c >= 0 && c <= 15) {
                if (!bit_at(screen, r, c)) p = 0;
                if (bit_at(cursor, r, c)) p ^= WHITE;
            }
        }
    return px;
}

// --- the screens ---

// Random planes on both pages (each plane its own sequence), every palette entry a different
// colour with no two channels of one entry at the same level, text blank, cursors hidden.
void random_screen(uint32_t seed) {
    machine_test_reset(nullptr);
    test_rng r = {seed};
    for (int page = 0; page < 2; page++)
        for (int p = 0; p < 4; p++)
            for (int i = 0; i < GVRAM_PLANE_BYTES; i++)
                machine->gvram[page][p][i] = (uint8_t)(r.next() >> 11);
    for (int i = 0; i < 16; i++) {
        machine->palette[i][0] = (uint8_t)i;
        machine->palette[i][1] = (uint8_t)(15 - i);
        machine->palette[i][2] = (uint8_t)((i * 7 + 3) & 15);
    }
    machine->graphics_shown = 1;
    machine->cursor_shown = 0;
    machine->mouse_show_count = 0;
}

// Rows of blocks that repeat the byte to their left, and rows where one byte of one plane is
// off, at each place of a block in turn (the check for a repeated block must see it).
void repeating_screen(void) {
    random_screen(7);
    for (int y = 0; y < FRAME_H; y++) {
        uint8_t fill[4] = {(uint8_t)(y * 37), (uint8_t)(y * 91 + 5), (uint8_t)(0xA5 ^ y),
                           (uint8_t)(y & 1 ? 0xFF : 0x0F)};
        for (int p = 0; p < 4; p++) memset(&machine->gvram[0][p][y * 80], fill[p], 80);
        if (y % 3 == 0) continue;   // a third of the rows all one pattern
        int plane = y % 4, col = 8 + (y / 4) % 72;
        machine->gvram[0][plane][y * 80 + col] ^= (uint8_t)(1 << (y % 8));
    }
}

void put_cell(int col, int row, uint8_t lo, uint8_t hi, uint8_t attr) {
    machine->tvram_chars[row * 160 + col * 2] = lo;
    machine->tvram_chars[row * 160 + col * 2 + 1] = hi;
    machine->tvram_attrs[row * 160 + col * 2] = attr;
}

// Every attribute (shown, blink, reverse, underline, the colours, bit 4) on a varied
// character, spaces and code 0 among them, over random planes.
void attribute_screen(void) {
    random_screen(11);
    for (int i = 0; i < 25 * 80; i++) {
        uint8_t ch = (uint8_t)(i * 7 + i / 80);
        if (i % 13 == 0) ch = ' ';
        if (i % 17 == 0) ch = 0;
        put_cell(i % 80, i / 80, ch, 0, (uint8_t)i);
    }
}

// Two-cell characters (left half, then the right half with bit 7 of the row byte), codes
// outside the ROM (its box), a lone right half, some reversed or underlined; rows of blank
// cells between them.
void kanji_screen(void) {
    random_screen(13);
    for (int i = 0; i < 25 * 80; i++) put_cell(i % 80, i / 80, ' ', 0, 0xE1);
    const uint8_t attrs[] = {0xE1, 0x41, 0x25, 0xC9, 0x8D, 0xE3};
    for (int row = 0; row < 25; row += 2)
        for (int col = 0; col + 1 < 80; col += 2) {
            int k = row * 40 + col / 2;
            uint8_t jis_row = (uint8_t)(0x21 + k % 96), jis_cell = (uint8_t)(0x1F + k % 97);
            uint8_t attr = attrs[k % 6];
            put_cell(col, row, (uint8_t)(jis_row - 0x20), jis_cell, attr);
            put_cell(col + 1, row, (uint8_t)((jis_row - 0x20) | 0x80), jis_cell, attr);
        }
    put_cell(79, 1, 0x90, 0x30, 0xE1);
}

// Rows of blank cells with one cell of ink each: a reversed space, an underlined code 0, a
// kanji half whose row byte is 20h, a kanji cell with row byte 0 (its box), a letter in black
// ink; and a row whose only reversed cell is hidden.
void lone_ink_screen(void) {
    random_screen(17);
    for (int i = 0; i < 25 * 80; i++) put_cell(i % 80, i / 80, ' ', 0, 0xE1);
    put_cell(5, 3, ' ', 0, 0x45);
    put_cell(79, 6, 0, 0, 0xA9);
    put_cell(0, 9, 0x20, 0x30, 0xE1);
    put_cell(40, 12, 0x00, 0x25, 0x21);
    put_cell(33, 15, 'A', 0, 0x01);
    put_cell(12, 18, ' ', 0, 0xE4);
}

// The kit's arrow: a picture cursor (second half zero), no symmetry.
void picture_cursor(int x, int y, int hot_x, int hot_y) {
    memset(machine->cursor_block, 0, 64);
    for (int r = 0; r < 14; r++) {
        uint16_t bits = (uint16_t)(0xFFFF << (16 - (r < 10 ? r + 1 : 14 - r)));
        if (r == 3) bits &= 0xB7FF;   // a hole in the arrow
        machine->cursor_block[r * 2] = (uint8_t)(bits >> 8);
        machine->cursor_block[r * 2 + 1] = (uint8_t)bits;
    }
    machine->cursor_block[30] = 0x80;   // a lone pixel on the last row
    machine->cursor_block[25] = 0x01;   // and one in the last column
    machine->mouse_present = 1;
    machine->mouse_show_count = 1;
    machine->mouse_x = (int16_t)x;
    machine->mouse_y = (int16_t)y;
    machine->hot_x = (int16_t)hot_x;
    machine->hot_y = (int16_t)hot_y;
}

// A screen mask and a cursor mask: all four combinations of their bits.
void mask_cursor(int x, int y) {
    picture_cursor(x, y, 3, 5);
    for (int i = 0; i < 32; i++) {
        machine->cursor_block[i] = (uint8_t)(0xF0 ^ (i * 29));
        machine->cursor_block[32 + i] = (uint8_t)(0x3C + i * 11);
    }
}

struct screen_case {
    const char *name;
    std::function<void()> make;
};

const screen_case screens[] = {
    {"random planes, page 0", [] { random_screen(1); }},
    {"random planes, page 1 shown",
     [] {
         random_screen(2);
         machine->display_page = 1;
     }},
    {"blocks that repeat, and one byte off", repeating_screen},
    {"flat planes, every colour in bands",
     [] {
         random_screen(3);
         for (int y = 0; y < FRAME_H; y++)
             for (int p = 0; p < 4; p++)
                 memset(&machine->gvram[0][p][y * 80], (y / 25) >> p & 1 ? 0xFF : 0, 80);
     }},
    {"every attribute", attribute_screen},
    {"every attribute, function-key row hidden",
     [] {
         attribute_screen();
         machine->fkey_shown = 0;
     }},
    {"kanji cells", kanji_screen},
    {"one cell of ink in a row", lone_ink_screen},
    {"text hidden (no cell shown)",
     [] {
         attribute_screen();
         for (int i = 0; i < 25 * 160; i += 2) machine->tvram_attrs[i] &= 0xFE;
     }},
    {"graphics off, text and cursors",
     [] {
         attribute_screen();
         machine->graphics_shown = 0;
         machine->cursor_shown = 1;
         machine->cursor_row = 5;
         machine->cursor_col = 17;
         picture_cursor(200, 100, 0, 0);
     }},
    {"text cursor past the last column",
     [] {
         kanji_screen();
         machine->cursor_shown = 1;
         machine->cursor_row = 23;
         machine->cursor_col = 85;
     }},
    {"picture cursor inside", [] { picture_cursor(301, 157, 0, 0); }},
    {"picture cursor at the top left, hot spot inside", [] { picture_cursor(2, 1, 4, 6); }},
    {"picture cursor at the bottom right", [] { picture_cursor(634, 395, 0, 0); }},
    {"mask cursor over text",
     [] {
         attribute_screen();
         mask_cursor(123, 200);
     }},
    {"mask cursor at the bottom right", [] { mask_cursor(637, 398); }},
    {"mask cursor at the top left", [] { mask_cursor(1, 2); }},
};

// The first few pixels that differ, as "x,y: expected E, got A" lines; "" when none does.
std::string differences(const std::vector<uint32_t> &want, const std::vector<uint32_t> &got) {
    std::string out;
    int shown = 0, count = 0;
    for (int y = 0; y < FRAME_H; y++)
        for (int x = 0; x < FRAME_W; x++) {
            uint32_t e = want[y * FRAME_W + x], a = got[y * FRAME_W + x];
            if (e == a) continue;
            count++;
            if (shown++ >= 8) continue;
            char line[96];
            snprintf(line, sizeof line, "  pixel %d,%d: expected %06X, got %06X\n", x, y, e, a);
            out += line;
        }
    if (count) out += "  (" + std::to_string(count) + " pixels differ)\n";
    return out;
}

// The paths to check: the vector one where the processor has it, and the portable one.
std::vector<int> paths(void) {
    std::vector<int> on = {0};
    if (frame_vector_path(1)) on.push_back(1);
    return on;
}

const char *path_name(int vector) {
    return vector ? "vector path" : "portable path";
}

TEST(frame_reference, every_screen_composes_as_the_reference_on_every_path) {
    for (int vector : paths())
        for (const auto &s : screens) {
            s.make();
            std::vector<uint32_t> want = reference_frame(machine), got(FRAME_W * FRAME_H, 0x123456);
            frame_vector_path(vector);
            frame_compose(machine, got.data());
            frame_vector_path(1);
            std::string d = differences(want, got);
            if (!d.empty()) ADD_FAILURE() << s.name << ", " << path_name(vector) << ":\n" << d;
        }
}

// Writes through the machine that mark a few rows, then an incremental frame: the rows it
// brings up to date and those it leaves are together the reference of the new state.
TEST(frame_reference, changed_rows_brought_up_to_date_equal_the_reference) {
    for (int vector : paths()) {
        frame_vector_path(vector);
        attribute_screen();
        picture_cursor(40, 37, 0, 0);
        std::vector<uint32_t> px(FRAME_W * FRAME_H);
        int y0, y1;
        frame_update(machine, px.data(), 1, &y0, &y1);
        struct step {
            const char *what;
            std::function<void()> write;
        } steps[] = {
            {"a plane byte in a repeated run",
             [] {
                 const uint16_t planes[4] = {0xA800, 0xB000, 0xB800, 0xE000};
                 for (uint16_t seg : planes) mem_fill(seg, 200 * 80, 0x3C, 80);
                 mem_writeb(0xB800, 200 * 80 + 43, 0x3D);
             }},
            {"a text cell (reverse, underline)", [] { mem_writeb(0xA200, 7 * 160 + 20, 0x4D); }},
            {"a kanji half",
             [] {
                 mem_writeb(0xA000, 11 * 160 + 8, 0x04);
                 mem_writeb(0xA000, 11 * 160 + 9, 0x22);
             }},
            {"a span over the cursor's rows", [] { mem_fill(0xE000, 36 * 80, 0xF0, 160); }},
            {"the last plane row", [] { mem_writeb(0xA800, 399 * 80 + 79, 0x81); }},
        };
        for (auto &st : steps) {
            st.write();
            frame_update(machine, px.data(), 0, &y0, &y1);
            std::string d = differences(reference_frame(machine), px);
            if (!d.empty()) ADD_FAILURE() << st.what << ", " << path_name(vector) << ":\n" << d;
        }
        frame_vector_path(1);
    }
}

}   // namespace
