// What the parts of the simulated hardware share among themselves and nobody else uses:
// the poll, the screen-change counter, the process's vector table, the mouse driver's
// default cursor and the 8 x 16 character set of the text layer.
#pragma once
#include <stdint.h>
#include "machine/state.h"

// Applies the next due input event (input.cpp): one event per poll, with the poll's share of
// virtual time and, in live pacing, the sleep that keeps virtual time near real time.
// `blocking` is 1 for a read that waits for a key (INT 18h 00h): with the script used up and
// nothing buffered such a read can never end, so the program is ended at once.
void input_poll(int blocking);
// The poll just made has read the buttons (INT 33h function 3, port 7FD9h): a scripted
// button change is seen, and the script may go on.
void input_buttons_seen(void);

// Something the display shows has changed: the window composes a new frame.
static inline void screen_changed(struct machine_state *m) {
    __atomic_store_n(&m->screen_seq, m->screen_seq + 1, __ATOMIC_RELEASE);
}

// Forgets an escape sequence the console's host copy holds cut between writes
// (console.cpp).
void host_copy_reset(void);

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
