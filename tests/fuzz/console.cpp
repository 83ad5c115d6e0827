// Fuzz target: the console's byte interpreter and escape-sequence parser on any byte stream,
// written in pieces so that sequences run across writes. After every write the cursor is on
// the screen (row within the console's lines, column 0-79, or 80 where the next character
// wraps), the held escape sequence fits its buffer, and nothing of the machine changed but
// the 80 x 25 text cells and the console's own fields; a printable character written outside
// a sequence stands in the cell before the cursor, but for a Shift-JIS lead byte in kanji
// mode, which is held, and the trail byte of a held lead, after which the two cells before
// the cursor hold the pair's JIS code.
//
// Input: byte 0 the start (bit 0: function-key row hidden; bits 1-7 the starting row), byte 1
// the length of each write (1-32), then the bytes.
#include "tests/fuzz/fuzz_support.h"
#include "machine/machine.h"
#include "machine/platform.h"
#include "machine/sjis.h"
#include <stddef.h>
#include <string.h>

enum { CELLS_BYTES = TEXT_COLS * TEXT_ROWS * 2 };

// The parts of the machine around the text cells and the console's fields, where a stray
// write of the console would land: from the end of the graphics VRAM to the input queue, but
// for the cells and the console's fields.
struct span {
    size_t from, to;
};
static const span watched[] = {
    {offsetof(machine_state, gvram) + sizeof machine->gvram - 4096,
     offsetof(machine_state, tvram_chars)},
    {offsetof(machine_state, tvram_chars) + CELLS_BYTES, offsetof(machine_state, tvram_attrs)},
    {offsetof(machine_state, tvram_attrs) + CELLS_BYTES, offsetof(machine_state, dirty_screen)},
    {offsetof(machine_state, keybuf), offsetof(machine_state, queue_head)},
};

// The first watched byte that differs from the copy, or 0.
static size_t stray_write(const uint8_t *now, const uint8_t *copy) {
    for (const span &s : watched)
        if (memcmp(now + s.from, copy + s.from, s.to - s.from) != 0)
            for (size_t i = s.from; i < s.to; i++)
                if (now[i] != copy[i]) return i;
    return 0;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_quiet_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static int attached;
    if (!attached) {
        machine_test_reset(nullptr);
        attached = 1;
    }
    machine_power_on(machine);
    if (size < 2) return 0;
    machine->fkey_shown = !(data[0] & 1);
    machine->cursor_row =
        (uint8_t)((data[0] >> 1) % (machine->fkey_shown ? TEXT_ROWS - 1 : TEXT_ROWS));
    size_t piece = data[1] % 32 + 1;
    static uint8_t copy[offsetof(machine_state, queue_head)];
    memcpy(copy, machine, sizeof copy);

    for (size_t at = 2; at < size; at += piece) {
        size_t n = size - at < piece ? size - at : piece;
        int in_sequence = machine->esc_len != 0;
        uint8_t held = machine->kanji_lead;
        con_write((const char *)data + at, n);
        struct machine_state *m = machine;
        int last = m->fkey_shown ? TEXT_ROWS - 2 : TEXT_ROWS - 1;
        FUZZ_CHECK(m->cursor_row <= last && m->cursor_col <= TEXT_COLS,
                   "cursor at row " + std::to_string(m->cursor_row) + " column " +
                       std::to_string(m->cursor_col));
        FUZZ_CHECK(m->esc_len < sizeof m->esc_buf, "escape length " + std::to_string(m->esc_len));
        size_t stray = stray_write((const uint8_t *)m, copy);
        FUZZ_CHECK(stray == 0,
                   "the console wrote byte " + std::to_string(stray) + " of the machine");
        // A lone printable byte outside any sequence: it is in the cell before the cursor.
        uint8_t c = data[at + n - 1];
        if (n == 1 && !in_sequence && c >= 0x20 && m->esc_len == 0 && held && sjis_trail(c)) {
            uint8_t j1, j2;
            sjis_to_jis(held, c, &j1, &j2);
            FUZZ_CHECK(m->cursor_col >= 2, "the cursor did not move past a pair");
            int off = m->cursor_row * TEXT_COLS * 2 + (m->cursor_col - 2) * 2;
            const uint8_t *cell = m->tvram_chars + off;
            FUZZ_CHECK(cell[0] == j1 - 0x20 && cell[1] == j2 && cell[2] == ((j1 - 0x20) | 0x80) &&
                           cell[3] == j2,
                       "the cells do not hold the pair " + std::to_string(held) + " " +
                           std::to_string(c));
        } else if (n == 1 && !in_sequence && m->esc_len == 0 && !m->graph_mode && sjis_lead(c)) {
            FUZZ_CHECK(m->kanji_lead == c, "a lead byte is not held");
        } else if (n == 1 && !in_sequence && c >= 0x20 && m->esc_len == 0) {
            FUZZ_CHECK(m->cursor_col >= 1, "the cursor did not move past a character");
            int off = m->cursor_row * TEXT_COLS * 2 + (m->cursor_col - 1) * 2;
            FUZZ_CHECK(m->tvram_chars[off] == c,
                       "cell holds " + std::to_string(m->tvram_chars[off]) + ", written " +
                           std::to_string(c));
        }
    }
    return 0;
}
