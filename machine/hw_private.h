// What the parts of the simulated hardware share among themselves and nobody else uses:
// the poll, the screen-change counter, the process's vector table, the mouse driver's
// default cursor and the 8 x 16 character set of the text layer.
#pragma once
#include <stdint.h>
#include "machine/state.h"
#include "machine/invariant.h"
#include "machine/memory_map.h"

// Applies the next due input event (input.cpp): one event per poll, with the poll's share of
// virtual time and, in live pacing, the sleep that keeps virtual time near real time.
// `blocking` is 1 for a read that waits for a key (INT 18h 00h): with the script used up and
// nothing buffered such a read can never end, so the program is ended at once.
void input_poll(int blocking);
// A live program comes back to wait (input.cpp, at each poll and delay): a change of the
// screen since the last time is published as settled, and a watcher of it is woken (one
// system call a step of drawing, only while a watcher sleeps).
void screen_settle(struct machine_state *m);
// The poll just made has read the buttons (INT 33h function 3, port 7FD9h): a scripted
// button change is seen, and the script may go on.
void input_buttons_seen(void);

// mark_set: memory_map.h.

// Counts a change in screen_seq (mark_count).
static inline void change_count(struct machine_state *m) {
    mark_count(&m->screen_seq);
}

// Pixel rows y0 .. y1 - 1 (clipped to the screen) show something new: they are marked for the
// incremental composition (frame_update). Called by every write that changes what the display
// shows, after the write.
static inline void screen_rows_changed(struct machine_state *m, int y0, int y1) {
    if (y0 < 0) y0 = 0;
    if (y1 > SCREEN_ROWS) y1 = SCREEN_ROWS;
    int fresh = 0;
    for (int y = y0; y < y1; y++) fresh |= mark_set(&m->dirty_rows[y]);
    if (fresh) change_count(m);
}

// Forgets an escape sequence the console's host copy holds cut between writes
// (console.cpp).
void host_copy_reset(void);

// Pixel row y (on the screen) shows something new: the one-row case of screen_rows_changed.
static inline void screen_row_changed(struct machine_state *m, int y) {
    MACHINE_INVARIANT(y >= 0 && y < SCREEN_ROWS);
    if (mark_set(&m->dirty_rows[y])) change_count(m);
}

// Text rows r0 .. r1 (inclusive) show something new: their 16 pixel rows each.
static inline void text_rows_changed(struct machine_state *m, int r0, int r1) {
    screen_rows_changed(m, r0 * 16, (r1 + 1) * 16);
}

// Something that concerns the whole display has changed (palette, page, display mode): one
// mark for every row.
static inline void screen_changed(struct machine_state *m) {
    if (mark_set(&m->dirty_screen)) change_count(m);
}

// Sets a register of what the display shows (a palette level, the page shown, a mode); a write
// of the value it holds shows nothing new and marks nothing (the suite sets the whole palette
// at each start, to what it holds already when a program before it has set it).
static inline void shown_set(struct machine_state *m, uint8_t *reg, uint8_t value) {
    if (*reg == value) return;
    *reg = value;
    screen_changed(m);
}

// The machine file this process has mapped, open and close-on-exec; -1 for a machine in this
// process's memory or one it made itself (power.cpp).
int machine_file_fd(void);

// Forgets every handler this process put on a vector (bios.cpp).
void vectors_clear(void);

struct cpu_regs;
// The mouse driver's INT 33h (mouse.cpp).
void mouse_int33(struct cpu_regs *regs);
// Puts the pointer at (x, y), kept within the screen (mouse.cpp).
void mouse_place(struct machine_state *m, int x, int y);

// The driver's own arrow, hot spot at its tip (mouse.cpp); set at power-on and reset.
void mouse_cursor_builtin(struct machine_state *m);

// Takes the oldest key of the BIOS buffer into *key_word and its shift state into the
// machine's shift state. Returns 1, or 0 when the buffer is empty (input.cpp).
int keybuf_take(struct machine_state *m, uint16_t *key_word, int remove);
