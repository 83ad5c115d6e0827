// The inline paths of memory_map.h against the out-of-line ones of memory.cpp: each access
// of a table of cases runs once through the inline path and once, on the same starting
// state, through the out-of-line path (a single byte, a span, a fill, a masked paint, the
// rows of a rectangle or a column); the bytes of the whole state, the row
// marks, the whole-screen mark and the change count must come out the same. The cases sit
// where the two paths part: page boundaries, plane boundaries, the picture's end, spans over
// rows, the segment's end, the last byte of VRAM, text VRAM, unmapped memory, the hidden page.
#include <gtest/gtest.h>
#include <algorithm>
#include <stdlib.h>
#include <string.h>
#include <vector>
#include "machine/hw.h"
#include "machine/machine.h"

namespace {


enum op_kind { OP_WRITEB, OP_READB, OP_WRITE, OP_READ, OP_FILL, OP_PAINT, OP_COLUMN, OP_ROWS };

struct access_case {
    const char *what;
    op_kind op;
    uint16_t seg, off, n;
    int access_page, display_page;
};

// A state whose bytes differ from plane to plane and from byte to byte (no symmetry), with
// no mark set.
void state_lay(int access_page, int display_page) {
    machine_test_reset(nullptr);
    uint8_t *bytes = (uint8_t *)machine->gvram;
    for (size_t i = 0; i < sizeof machine->gvram; i++)
        bytes[i] = (uint8_t)((i * 131) ^ (i >> 7) ^ (i >> 15) * 0x5B);
    for (size_t i = 0; i < sizeof machine->tvram_chars; i++) {
        machine->tvram_chars[i] = (uint8_t)(i * 7 + 3);
        machine->tvram_attrs[i] = (uint8_t)(i * 11 + 5);
    }
    machine->access_page = (uint8_t)access_page;
    machine->display_page = (uint8_t)display_page;
    memset(machine->dirty_rows, 0, sizeof machine->dirty_rows);
    machine->dirty_screen = 0;
    machine->screen_seq = 0;
}

// Runs the case through the inline path (inline = 1) or the out-of-line one; returns what a
// read gave.
std::vector<uint8_t> run(const access_case &c, int inline_path) {
    // src holds the bytes or masks of every case: n of them, and for the cases over rows the
    // masks of a row with one more for the clear that starts a byte later
    std::vector<uint8_t> src(std::max<size_t>(c.n, 8) + 1), got(c.n ? c.n : 1, 0);
    for (size_t i = 0; i < src.size(); i++) src[i] = (uint8_t)(0x3C ^ (i * 29) ^ (i >> 2));
    switch (c.op) {
    case OP_WRITEB:
        if (inline_path) mem_writeb(c.seg, c.off, src[0]);
        else mem_writeb_slow(c.seg, c.off, src[0]);
        break;
    case OP_READB:
        got[0] = inline_path ? mem_readb(c.seg, c.off) : mem_readb_slow(c.seg, c.off);
        break;
    case OP_WRITE:
        if (inline_path) mem_write(c.seg, c.off, src.data(), c.n);
        else mem_write_slow(c.seg, c.off, src.data(), c.n);
        break;
    case OP_READ:
        if (inline_path) mem_read(c.seg, c.off, got.data(), c.n);
        else mem_read_slow(c.seg, c.off, got.data(), c.n);
        break;
    case OP_FILL:
        if (inline_path) mem_fill(c.seg, c.off, 0xA5, c.n);
        else mem_fill_slow(c.seg, c.off, 0xA5, c.n);
        break;
    case OP_PAINT:   // set, then clear with other masks
        if (inline_path) {
            mem_paint(c.seg, c.off, src.data(), c.n, 1);
            mem_paint(c.seg, c.off, src.data() + 1, (uint16_t)(c.n - 1), 0);
        } else {
            mem_paint_slow(c.seg, c.off, src.data(), c.n, 1);
            mem_paint_slow(c.seg, c.off, src.data() + 1, (uint16_t)(c.n - 1), 0);
        }
        break;
    case OP_COLUMN:   // n rows 80 apart of one byte (a column) or of 5 (a rectangle): a
    case OP_ROWS: {   // set, then a clear with other masks
        uint16_t w = c.op == OP_COLUMN ? 1 : 5;
        for (int set = 1; set >= 0; set--) {
            const uint8_t *masks = src.data() + (set ? 0 : 1);
            if (inline_path) mem_paint_rows(c.seg, c.off, masks, w, c.n, set);
            else
                for (uint16_t i = 0; i < c.n; i++)
                    mem_paint_slow(c.seg, (uint16_t)(c.off + 80 * i), masks, w, set);
        }
        break;
    }
    }
    return got;
}

struct outcome {
    std::vector<uint8_t> state;   // gvram, text VRAM, the marks and the count
    std::vector<uint8_t> read;
};

outcome outcome_of(const access_case &c, int inline_path) {
    state_lay(c.access_page, c.display_page);
    outcome o;
    o.read = run(c, inline_path);
    const uint8_t *g = (const uint8_t *)machine->gvram;
    o.state.assign(g, g + sizeof machine->gvram);
    o.state.insert(o.state.end(), machine->tvram_chars, machine->tvram_chars + TVRAM_BYTES);
    o.state.insert(o.state.end(), machine->tvram_attrs, machine->tvram_attrs + TVRAM_BYTES);
    o.state.insert(o.state.end(), machine->dirty_rows, machine->dirty_rows + SCREEN_ROWS);
    o.state.push_back(machine->dirty_screen);
    o.state.push_back((uint8_t)machine->screen_seq);
    return o;
}

// The first place the two outcomes differ, as text ("" when they do not).
std::string first_difference(const outcome &a, const outcome &b) {
    const size_t gv = sizeof machine->gvram, tv = 2 * TVRAM_BYTES, marks = gv + tv;
    for (size_t i = 0; i < a.state.size(); i++) {
        if (a.state[i] == b.state[i]) continue;
        char at[96];
        if (i < gv)
            snprintf(at, sizeof at, "VRAM page %zu plane %zu byte %zu", i / (4 * GVRAM_PLANE_BYTES),
                     i / GVRAM_PLANE_BYTES % 4, i % GVRAM_PLANE_BYTES);
        else if (i < marks) snprintf(at, sizeof at, "text VRAM byte %zu", i - gv);
        else if (i < marks + SCREEN_ROWS) snprintf(at, sizeof at, "the mark of row %zu", i - marks);
        else if (i == marks + SCREEN_ROWS) snprintf(at, sizeof at, "the whole-screen mark");
        else snprintf(at, sizeof at, "the change count");
        return std::string(at) + ": inline " + std::to_string(a.state[i]) + ", out of line " +
            std::to_string(b.state[i]);
    }
    for (size_t i = 0; i < a.read.size(); i++)
        if (a.read[i] != b.read[i])
            return "byte " + std::to_string(i) + " read: inline " + std::to_string(a.read[i]) +
                ", out of line " + std::to_string(b.read[i]);
    return "";
}

TEST(hw_memory_paths, the_inline_paths_leave_the_bytes_and_marks_of_the_out_of_line_ones) {
    const access_case cases[] = {
        {"byte, first of plane 0", OP_WRITEB, 0xA800, 0, 1, 0, 0},
        {"byte, last of a 4 KiB page", OP_WRITEB, 0xA800, 4095, 1, 0, 0},
        {"byte, first of the next page", OP_WRITEB, 0xA800, 4096, 1, 0, 0},
        {"byte, the picture's last (row 399)", OP_WRITEB, 0xB800, 31999, 1, 0, 0},
        {"byte, the first past the picture", OP_WRITEB, 0xB000, 32000, 1, 0, 0},
        {"byte, the last of VRAM (plane 3)", OP_WRITEB, 0xE000, 0x7FFF, 1, 0, 0},
        {"byte, plane 1 reached from plane 0's segment", OP_WRITEB, 0xA800, 0x8005, 1, 0, 0},
        {"byte, text VRAM (16 rows)", OP_WRITEB, 0xA000, 162, 1, 0, 0},
        {"byte, text attributes past row 25", OP_WRITEB, 0xA200, 4002, 1, 0, 0},
        {"byte, unmapped", OP_WRITEB, 0xC000, 0x10, 1, 0, 0},
        {"byte, the hidden page", OP_WRITEB, 0xA800, 800, 1, 1, 0},
        {"byte, page 1 shown and open", OP_WRITEB, 0xE000, 960, 1, 1, 1},
        {"byte read, plane 2", OP_READB, 0xB800, 12345, 1, 0, 0},
        {"byte read, unmapped", OP_READB, 0xD000, 0, 1, 0, 0},
        {"byte read, text", OP_READB, 0xA200, 7, 1, 0, 0},
        {"span within a row", OP_WRITE, 0xA800, 81, 17, 0, 0},
        {"span over two rows", OP_WRITE, 0xA800, 75, 10, 0, 0},
        {"span over a page boundary", OP_WRITE, 0xB000, 4090, 12, 0, 0},
        {"span over the picture's end", OP_WRITE, 0xB800, 31990, 20, 0, 0},
        {"span over the segment's end (wraps)", OP_WRITE, 0xA800, 0xFFF8, 16, 0, 0},
        {"span over plane 0's end into plane 1", OP_WRITE, 0xA800, 0x7FF0, 32, 0, 0},
        {"span of the most a plain span holds", OP_WRITE, 0xE000, 800, 256, 0, 0},
        {"span one longer", OP_WRITE, 0xE000, 800, 257, 0, 0},
        {"span of text cells", OP_WRITE, 0xA000, 150, 20, 0, 0},
        {"span on the hidden page", OP_WRITE, 0xB000, 160, 40, 1, 0},
        {"span over unmapped memory", OP_WRITE, 0xA3F0, 0x00F8, 40, 0, 0},
        {"span read over a page boundary", OP_READ, 0xE000, 4094, 5, 0, 0},
        {"span read of unmapped memory", OP_READ, 0xC800, 3, 9, 0, 0},
        {"fill within a row", OP_FILL, 0xB800, 400, 18, 0, 0},
        {"fill over many rows", OP_FILL, 0xB800, 400, 250, 0, 0},
        {"fill of zero length", OP_FILL, 0xB800, 400, 0, 0, 0},
        {"column over a page boundary", OP_COLUMN, 0xA800, 4000, 9, 0, 0},
        {"column past the picture's end", OP_COLUMN, 0xB000, 31600 + 7, 12, 0, 0},
        {"column over the segment's end (wraps)", OP_COLUMN, 0xE000, 0xFF00, 8, 0, 0},
        {"column into unmapped memory", OP_COLUMN, 0xE000, 0xFE00, 20, 0, 0},
        {"column through text VRAM", OP_COLUMN, 0xA000, 3, 6, 0, 0},
        {"column on the hidden page", OP_COLUMN, 0xB800, 1000, 30, 1, 0},
        {"rectangle over a page boundary", OP_ROWS, 0xA800, 3998, 6, 0, 0},
        {"rectangle over the picture's end", OP_ROWS, 0xE000, 31600 + 77, 6, 0, 0},
        {"rectangle over the segment's end", OP_ROWS, 0xB800, 0xFF00 - 2, 5, 0, 0},
    };
    for (const access_case &c : cases) {
        outcome a = outcome_of(c, 1), b = outcome_of(c, 0);
        EXPECT_EQ("", first_difference(a, b)) << c.what;
    }
    // short spans, every length of the words a paint is made of, in a row, at its end and over a page
    for (uint16_t n = 2; n <= 19; n++)
        for (uint16_t off : {(uint16_t)160, (uint16_t)(240 - n / 2), (uint16_t)(4096 - n / 2)}) {
            for (op_kind op : {OP_PAINT}) {
                access_case c = {"paint", op, 0xA800, off, n, 0, 0};
                outcome a = outcome_of(c, 1), b = outcome_of(c, 0);
                EXPECT_EQ("", first_difference(a, b))
                    << "op " << op << " offset " << off << " length " << n;
            }
        }
}

// The map follows the page ports and a new machine: a write after each change lands where
// the out-of-line path puts it.
TEST(hw_memory_paths, the_map_is_made_again_when_the_pages_or_the_machine_change) {
    machine_test_reset(nullptr);
    mem_writeb(0xA800, 10, 0x11);   // page 0, shown
    port_out(0xA6, 1);
    mem_writeb(0xA800, 10, 0x22);   // page 1, hidden: no mark
    EXPECT_EQ(0x11, machine->gvram[0][0][10]);
    EXPECT_EQ(0x22, machine->gvram[1][0][10]);
    memset(machine->dirty_rows, 0, sizeof machine->dirty_rows);
    machine->display_page = 1;   // set behind the port's back, as a test may
    mem_writeb(0xA800, 90, 0x33);
    EXPECT_EQ(1, machine->dirty_rows[1]) << "page 1 shown: its write marks row 1";
    machine_test_reset(nullptr);
    mem_writeb(0xA800, 10, 0x44);
    EXPECT_EQ(0x44, machine->gvram[0][0][10]);
    EXPECT_EQ(1, machine->dirty_rows[0]);
}

}   // namespace
