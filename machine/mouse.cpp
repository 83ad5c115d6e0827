// The mouse driver on INT 33h: 0 reset, 1 show, 2 hide, 3 status (a poll), 4 move, 9 cursor
// block. The position is kept within the 640 x 400 screen; the cursor is shown while the
// show counter is above 0, and like the usual drivers a show never raises it past 1, so
// one hide always hides it again.
#include <string.h>
#include "machine/hw.h"
#include "machine/machine.h"
#include "machine/hw_private.h"

// Our driver's arrow: a 16 x 16 picture in the first half, nothing in the second (frame.cpp
// draws such a block as a white arrow with a black outline).
static const uint8_t builtin_arrow[32] = {
    0x80, 0x00, 0xC0, 0x00, 0xE0, 0x00, 0xF0, 0x00, 0xF8, 0x00, 0xFC, 0x00, 0xFE, 0x00, 0xF8, 0x00,
    0xD8, 0x00, 0x8C, 0x00, 0x0C, 0x00, 0x06, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};

void mouse_cursor_builtin(struct machine_state *m) {
    memset(m->cursor_block, 0, sizeof m->cursor_block);
    memcpy(m->cursor_block, builtin_arrow, sizeof builtin_arrow);
    m->hot_x = 0;
    m->hot_y = 0;
}

static int clamp(int v, int lo, int hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// Marks the pixel rows the cursor covers where it is now, when it is shown: its 16 rows and
// the outline's row above and below them.
static void cursor_rows_changed(struct machine_state *m) {
    if (m->mouse_show_count <= 0) return;
    int top = m->mouse_y - m->hot_y;
    screen_rows_changed(m, top - 1, top + 17);
}

void mouse_place(struct machine_state *m, int x, int y) {
    cursor_rows_changed(m);
    m->mouse_x = (int16_t)clamp(x, 0, FRAME_W - 1);
    m->mouse_y = (int16_t)clamp(y, 0, FRAME_H - 1);
    cursor_rows_changed(m);
}

void mouse_int33(struct cpu_regs *regs) {
    struct machine_state *m = machine;
    if (regs->ax == 3) input_poll(0);   // a status read is a poll even without a driver
    if (!m->mouse_present) {
        if (regs->ax == 0) regs->ax = 0;
        return;
    }
    int was_shown = m->mouse_show_count > 0, was_top = m->mouse_y - m->hot_y;
    switch (regs->ax) {
    case 0:
        m->mouse_show_count = 0;
        mouse_cursor_builtin(m);
        regs->ax = 0xFFFF;
        regs->bx = 2;
        break;
    case 1:
        if (m->mouse_show_count < 1) m->mouse_show_count++;
        break;
    case 2:
        if (m->mouse_show_count > -32767) m->mouse_show_count--;
        break;
    case 3:
        input_buttons_seen();
        regs->ax = (m->buttons & 1) ? 0xFFFF : 0;
        regs->bx = (m->buttons & 2) ? 0xFFFF : 0;
        regs->cx = (uint16_t)m->mouse_x;
        regs->dx = (uint16_t)m->mouse_y;
        return;
    case 4: mouse_place(m, (int16_t)regs->cx, (int16_t)regs->dx); return;
    case 9:
        if (regs->es_dx) memcpy(m->cursor_block, regs->es_dx, sizeof m->cursor_block);
        m->hot_x = (int16_t)regs->bx;
        m->hot_y = (int16_t)regs->cx;
        break;
    default: return;
    }
    if (was_shown) screen_rows_changed(m, was_top - 1, was_top + 17);
    cursor_rows_changed(m);
}
