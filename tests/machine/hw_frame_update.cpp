// Incremental frames and screenshots: after every step of a random sequence of writes through
// every path that changes the screen (memory bytes and spans, the display and palette ports,
// the BIOS display calls, the mouse driver, pointer moves, the console with single- and
// two-byte characters, two-cell characters and their halves in text memory), the frame that
// frame_update brings up to date equals a full composition, and the band it reports holds
// every row that changed. And a screenshot decodes to exactly the composed pixels.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>
#include "machine/dos.h"
#include "machine/hw.h"
#include "machine/machine.h"
#include "tests/support/e2e.h"
#include "tests/support/rng.h"

namespace {

typedef test_rng rng;

// Segments the writes aim at: text characters and attributes, the four planes, a segment
// that straddles the text and the first plane, and unmapped memory.
const uint16_t segments[] = {0xA000, 0xA200, 0xA800, 0xB000, 0xB800, 0xE000, 0xA7F0, 0x9000};

// Offsets biased to edges: the start, the end of the picture (32000), the segment's end.
uint16_t offset(rng &r) {
    switch (r.below(4)) {
    case 0: return (uint16_t)r.below(32);
    case 1: return (uint16_t)(31990 + r.below(20));
    case 2: return (uint16_t)(0xFFF0 + r.below(16));
    default: return (uint16_t)r.next();
    }
}

// One random write through one of the paths; what it was goes into what.
void random_step(rng &r, std::string &what) {
    char msg[160];
    struct cpu_regs regs;
    memset(&regs, 0, sizeof regs);
    uint8_t block[64];
    switch (r.below(11)) {
    case 0: {
        uint16_t seg = segments[r.below(8)], off = offset(r);
        uint8_t v = (uint8_t)r.next();
        mem_writeb(seg, off, v);
        snprintf(msg, sizeof msg, "mem_writeb %04X:%04X %02X", seg, off, v);
        break;
    }
    case 1: {
        uint16_t seg = segments[r.below(8)], off = offset(r), n = (uint16_t)r.below(3000);
        std::vector<uint8_t> src(n);
        for (auto &b : src) b = (uint8_t)r.next();
        mem_write(seg, off, src.data(), n);
        snprintf(msg, sizeof msg, "mem_write %04X:%04X %u bytes", seg, off, n);
        break;
    }
    case 2: {
        uint16_t seg = segments[r.below(8)], off = offset(r), n = (uint16_t)r.below(5000);
        uint8_t v = (uint8_t)r.next();
        mem_fill(seg, off, v, n);
        snprintf(msg, sizeof msg, "mem_fill %04X:%04X %02X x %u", seg, off, v, n);
        break;
    }
    case 3: {
        static const uint16_t ports[] = {0x6A, 0xA4, 0xA6, 0xA8, 0xAA, 0xAC, 0xAE};
        uint16_t port = ports[r.below(7)];
        uint8_t v = (uint8_t)r.below(20);
        port_out(port, v);
        snprintf(msg, sizeof msg, "port_out %02X %u", port, v);
        break;
    }
    case 4: {
        static const uint8_t calls[] = {0x40, 0x41, 0x42};
        regs.ax = reg_make(calls[r.below(3)], 0);
        regs.cx = reg_make((uint8_t)r.next(), 0);
        int86(0x18, &regs);
        snprintf(msg, sizeof msg, "INT 18h AH=%02X", reg_hi(regs.ax));
        break;
    }
    case 5: {
        static const uint16_t calls[] = {0, 1, 1, 2, 4, 9};
        regs.ax = calls[r.below(6)];
        regs.bx = (uint16_t)(r.below(40) - 10);
        regs.cx = (uint16_t)(r.below(700) - 30);
        regs.dx = (uint16_t)(r.below(460) - 30);
        for (auto &b : block) b = (uint8_t)r.next();
        if (r.below(2)) memset(block + 32, 0, 32);   // a picture block
        regs.es_dx = block;
        int86(0x33, &regs);
        snprintf(msg, sizeof msg, "INT 33h AX=%u BX=%d CX=%d DX=%d", regs.ax, (int16_t)regs.bx,
                 (int16_t)regs.cx, (int16_t)regs.dx);
        break;
    }
    case 10: {   // a two-cell character in text memory, or half of one
        uint16_t off = (uint16_t)(r.below(TEXT_ROWS * TEXT_COLS) * 2);
        uint8_t row = (uint8_t)(r.below(100) + 1), cell = (uint8_t)(r.below(100) + 0x20);
        int halves = r.below(3);   // 0 left only, 1 right only, 2 both
        uint8_t left[2] = {row, cell};
        if (halves != 1) mem_write(0xA000, off, left, 2);
        if (halves != 0) {
            uint8_t right[2] = {(uint8_t)(row | 0x80), cell};
            mem_write(0xA000, (uint16_t)(off + (halves == 2 ? 2 : 0)), right, 2);
        }
        mem_writeb(0xA200, off, 0xE1);
        snprintf(msg, sizeof msg, "kanji %02X %02X halves %d at %04X", row, cell, halves, off);
        break;
    }
    case 6:
    case 7: {
        int x = r.below(700) - 30, y = r.below(460) - 30;
        input_push_move(x, y);
        regs.ax = 3;
        int86(0x33, &regs);   // the poll that applies it
        snprintf(msg, sizeof msg, "move to %d, %d", x, y);
        break;
    }
    default: {
        static const char *const pieces[] = {
            "abc",
            "\n",
            "\r",
            "\b",
            "\t",
            "\x1b[>1h",
            "\x1b[>1l",
            "\x1b[>5h",
            "\x1b[>5l",
            "\x1b*",
            "\x1b[12;70H",
            "\x1b[25;1H",
            "\x1b[1;80H",
            "0123456789012345678901234567890123456789",
            "\x93\xfa\x96\x7b",
            "\xb6\xc5",   // two kanji, two half-width katakana
            "\x88",
            "\x1b)3",   // a lead byte alone (its trail may come next), graph mode
            "\x1b)0",
            "\x1b[1;79H\x8a\xbf"};   // kanji mode, a kanji from column 79
        enum { PIECES = sizeof pieces / sizeof pieces[0] };
        std::string text;
        for (int i = r.below(4) + 1; i > 0; i--) text += pieces[r.below(PIECES)];
        con_write(text.data(), text.size());
        std::string shown;
        for (char c : text)
            shown += c == 0x1b     ? std::string("ESC")
                : c >= 0 && c < 32 ? "^" + std::string(1, (char)(c + 64))
                : c < 0            ? "\\x" + std::to_string((uint8_t)c)
                                   : std::string(1, c);
        snprintf(msg, sizeof msg, "con_write \"%s\"", shown.c_str());
        break;
    }
    }
    what = msg;
}

// The first row (and its first pixel) where a and b differ, or -1.
int first_difference(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b, int *x) {
    for (int y = 0; y < FRAME_H; y++)
        for (int i = 0; i < FRAME_W; i++)
            if (a[(size_t)y * FRAME_W + i] != b[(size_t)y * FRAME_W + i]) {
                *x = i;
                return y;
            }
    return -1;
}

TEST(frame_update, equals_a_full_composition_after_every_random_write) {
    for (uint32_t seed : {1u, 77u, 4242u}) {
        machine_test_reset(nullptr);
        machine->graphics_shown = 1;
        rng r = {seed};
        std::vector<uint32_t> inc(FRAME_W * FRAME_H), full(FRAME_W * FRAME_H), before;
        int y0, y1;
        ASSERT_EQ(1, frame_update(machine, inc.data(), 1, &y0, &y1));
        EXPECT_EQ(0, y0);
        EXPECT_EQ(FRAME_H, y1);
        for (int step = 0; step < 300; step++) {
            std::string what;
            random_step(r, what);
            before = inc;
            int changed = frame_update(machine, inc.data(), 0, &y0, &y1);
            frame_compose(machine, full.data());
            int x = 0, y = first_difference(full, inc, &x);
            ASSERT_EQ(-1, y) << "seed " << seed << " step " << step << " (" << what << "): pixel "
                             << x << "," << y << " expected " << std::hex
                             << full[(size_t)y * FRAME_W + x] << ", got "
                             << inc[(size_t)y * FRAME_W + x];
            // every row that changed lies in the band the window uploads
            for (int row = 0; row < FRAME_H; row++) {
                bool differs = memcmp(&before[(size_t)row * FRAME_W], &inc[(size_t)row * FRAME_W],
                                      FRAME_W * sizeof inc[0]) != 0;
                if (differs) {
                    ASSERT_TRUE(changed && row >= y0 && row < y1)
                        << "seed " << seed << " step " << step << " (" << what << "): row " << row
                        << " changed outside the band " << y0 << "-" << y1;
                }
            }
        }
    }
}

// A one-byte write and a pointer move each compose only the rows they touch; a write to the
// hidden page or past the picture composes nothing.
// A write on a row at the edge of the mouse cursor (the outline of a picture cursor reaches a
// row above and below its 16) and just outside it: the frame after it equals a full
// composition, for a picture cursor and a masked one, with its hot spot inside it.
TEST(frame_update, a_write_at_the_cursor_s_edge_rows_shows_the_cursor_over_it) {
    for (int picture : {1, 0})
        for (int d : {-2, -1, 0, 15, 16, 17}) {
            machine_test_reset(nullptr);
            machine->graphics_shown = 1;
            for (int i = 0; i < 16; i++)   // no colour black, so that the outline shows
                for (int c = 0; c < 3; c++)
                    machine->palette[i][c] = (uint8_t)((i * 5 + c * 3 + 2) & 15);
            uint8_t block[64];
            for (int i = 0; i < 64; i++) block[i] = (uint8_t)(0x5A ^ (i * 29));
            if (picture) memset(block + 32, 0, 32);
            struct cpu_regs regs = {};
            regs.ax = 9;   // the cursor block, hot spot (3, 5)
            regs.bx = 3;
            regs.cx = 5;
            regs.es_dx = block;
            int86(0x33, &regs);
            regs = {};
            regs.ax = 1;   // shown
            int86(0x33, &regs);
            input_push_move(200, 100);
            regs = {};
            regs.ax = 3;
            int86(0x33, &regs);
            std::vector<uint32_t> inc(FRAME_W * FRAME_H), full(FRAME_W * FRAME_H);
            int y0, y1;
            frame_update(machine, inc.data(), 1, &y0, &y1);
            int row = 100 - 5 + d;
            for (int col = 24; col <= 27; col++)
                mem_writeb(0xA800, (uint16_t)(row * 80 + col), (uint8_t)(0xC3 + col));
            ASSERT_EQ(1, frame_update(machine, inc.data(), 0, &y0, &y1));
            frame_compose(machine, full.data());
            int x = 0, y = first_difference(full, inc, &x);
            EXPECT_EQ(-1, y) << (picture ? "picture" : "masked") << " cursor, row " << row
                             << ": pixel " << x << "," << y << " differs";
            // and the cursor does show on the rows it covers
            std::vector<uint32_t> bare(FRAME_W * FRAME_H);
            machine->mouse_show_count = 0;
            frame_compose(machine, bare.data());
            bool covers = picture ? d >= -1 && d <= 16 : d >= 0 && d <= 15;
            EXPECT_EQ(covers,
                      memcmp(&bare[(size_t)row * FRAME_W], &full[(size_t)row * FRAME_W],
                             FRAME_W * sizeof full[0]) != 0)
                << (picture ? "picture" : "masked") << " cursor, row " << row;
        }
}

TEST(frame_update, marks_only_the_rows_a_write_changes) {
    struct mark_case {
        const char *what;
        void (*write)();
        int changed, y0, y1;
    };
    const mark_case cases[] = {
        {"plane byte of row 7", [] { mem_writeb(0xB000, 7 * 80 + 3, 0x5A); }, 1, 7, 8},
        {"text cell of row 2", [] { mem_writeb(0xA200, 2 * 160 + 10, 0xE5); }, 1, 32, 48},
        {"hidden page",
         [] {
             port_out(0xA6, 1);
             mem_writeb(0xA800, 100, 0xFF);
             port_out(0xA6, 0);
         },
         0, 0, 0},
        {"past the picture", [] { mem_fill(0xA800, 32000, 0xFF, 768); }, 0, 0, 0},
        {"text past row 25", [] { mem_writeb(0xA000, 4000, 'x'); }, 0, 0, 0},
        {"pointer from (0, 0) to (5, 100)",
         [] {
             input_push_move(5, 100);
             struct cpu_regs regs = {};
             regs.ax = 3;
             int86(0x33, &regs);
         },
         1, 0, 117},
        {"palette entry",
         [] {
             port_out(0xA8, 3);
             port_out(0xAC, 9);
         },
         1, 0, FRAME_H},
        {"palette entry set to what it holds",
         [] {
             port_out(0xA8, 3);
             port_out(0xAC, machine->palette[3][1]);
         },
         0, 0, 0},
        {"page shown set to the one shown", [] { port_out(0xA4, 0); }, 0, 0, 0},
        {"page shown changed", [] { port_out(0xA4, 1); }, 1, 0, FRAME_H},
    };
    for (const mark_case &c : cases) {
        machine_test_reset(nullptr);
        machine->graphics_shown = 1;
        struct cpu_regs regs = {};
        regs.ax = 1;
        int86(0x33, &regs);   // the pointer shown at (0, 0)
        std::vector<uint32_t> px(FRAME_W * FRAME_H);
        int y0, y1;
        frame_update(machine, px.data(), 1, &y0, &y1);
        c.write();
        int changed = frame_update(machine, px.data(), 0, &y0, &y1);
        EXPECT_EQ(c.changed, changed) << c.what;
        EXPECT_EQ(c.y0, y0) << c.what;
        EXPECT_EQ(c.y1, y1) << c.what;
    }
}

// The PNG's bit depth and colour type (bytes 24 and 25 of the file: the IHDR chunk's).
int png_header_byte(const std::string &path, size_t at) {
    std::string bytes = read_file(path);
    return bytes.size() > at ? (uint8_t)bytes[at] : -1;
}

// Every palette colour, all eight text colours, both cursors (more than 16 colours: a byte a
// pixel): the screenshot decodes to the composed pixels, as a palette image. A second shot of
// a changed screen with few colours (4 bits a pixel) is the new frame.
TEST(frame_png, decodes_to_exactly_the_composed_pixels) {
    machine_test_reset(nullptr);
    machine->graphics_shown = 1;
    for (int i = 0; i < 16; i++) {
        port_out(0xA8, (uint8_t)i);
        port_out(0xAA, (uint8_t)i);
        port_out(0xAC, (uint8_t)(15 - i));
        port_out(0xAE, (uint8_t)((i * 7 + 2) & 15));
    }
    for (int p = 0; p < 4; p++)
        for (int i = 0; i < GVRAM_PICTURE_BYTES; i++)
            machine->gvram[0][p][i] = (uint8_t)((i * (p + 3)) ^ (i >> (p + 5)) ^ (0x11 << p));
    for (int col = 0; col < 8; col++) {
        machine->tvram_chars[3 * 160 + col * 2] = (uint8_t)('A' + col);
        machine->tvram_attrs[3 * 160 + col * 2] = (uint8_t)(col << 5 | (col & 1 ? 0x05 : 0x09));
    }
    machine->mouse_show_count = 1;
    machine->mouse_x = 320;
    machine->mouse_y = 57;
    std::string path = temp_dir() + "/shot.png";
    std::vector<uint32_t> px(FRAME_W * FRAME_H);
    for (int shot = 0; shot < 2; shot++) {
        frame_compose(machine, px.data());
        ASSERT_EQ(1, frame_write_png(machine, path.c_str()));
        int w = 0, h = 0;
        std::vector<uint32_t> back = read_png(path, &w, &h);
        EXPECT_EQ(FRAME_W, w);
        EXPECT_EQ(FRAME_H, h);
        int x = 0, y = first_difference(px, back, &x);
        ASSERT_EQ(-1, y) << "shot " << shot << ": pixel " << x << "," << y << " expected "
                         << std::hex << px[(size_t)y * FRAME_W + x] << ", got "
                         << back[(size_t)y * FRAME_W + x];
        EXPECT_EQ(3, png_header_byte(path, 25)) << "shot " << shot << ": colour type";
        EXPECT_EQ(shot == 0 ? 8 : 4, png_header_byte(path, 24)) << "shot " << shot << ": bit depth";
        port_out(0xA4, 1);   // the other page, blank: far fewer colours
        machine->mouse_x = 3;
        machine->tvram_attrs[3 * 160] = 0x41;
    }
}

}   // namespace
