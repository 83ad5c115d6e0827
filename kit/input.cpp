// Keyboard and mouse input: keys through the keyboard BIOS (INT 18h), the mouse driver
// (INT 33h), the bus mouse's button port 7FD9h, and waiting for a click or a key.
//
// Sections: keyboard; mouse driver; button port and waits.
//
// The buttons are read from the port rather than from the driver, so that a press is seen at
// the poll where it happens. Every BIOS call, driver status and port read is a poll of the
// machine's input.
#include "kit/input.h"
#include "machine/platform.h"

int16_t shift_down;
int16_t ctrl_down;

enum {
    INT_KEYBOARD = 0x18,
    KEY_WAIT = 0x00,
    KEY_SENSE = 0x01,
    KEY_SHIFT_STATE = 0x02,
    INT_MOUSE = 0x33,
    MOUSE_SHOW = 1,
    MOUSE_HIDE = 2,
    MOUSE_STATUS = 3,
    MOUSE_MOVE = 4,
    BUTTON_PORT = 0x7FD9,
    PORT_LEFT_UP = 0x80,
    PORT_RIGHT_UP = 0x20,
    RELEASE_PAUSE_MS = 300,
};

// ---------------------------------------------------------------- keyboard

static uint16_t keyboard_call(uint8_t function, struct cpu_regs *r) {
    *r = {};
    r->ax = reg_make(function, 0);
    int86(INT_KEYBOARD, r);
    return r->ax;
}

uint16_t key_read(void) {
    struct cpu_regs r;
    return keyboard_call(KEY_WAIT, &r);
}

uint16_t key_read_shift(void) {
    uint16_t key = key_read();
    struct cpu_regs r;
    uint8_t state = reg_lo(keyboard_call(KEY_SHIFT_STATE, &r));
    shift_down = (int16_t)(state & 0x01);
    ctrl_down = (int16_t)(state & 0x10);
    return key;
}

// 1 when a key waits in the BIOS buffer; the key stays there.
static int key_waiting(void) {
    struct cpu_regs r;
    keyboard_call(KEY_SENSE, &r);
    return reg_hi(r.bx) != 0;
}

// ---------------------------------------------------------------- mouse driver

static void mouse_call(struct cpu_regs *r) {
    int86(INT_MOUSE, r);
}

void mouse_show(int16_t on) {
    struct cpu_regs r = {};
    r.ax = on ? MOUSE_SHOW : MOUSE_HIDE;
    mouse_call(&r);
}

void mouse_move(int16_t x, int16_t y) {
    struct cpu_regs r = {};
    r.ax = MOUSE_MOVE;
    r.cx = (uint16_t)x;
    r.dx = (uint16_t)y;
    mouse_call(&r);
}

void mouse_status(int16_t *right, int16_t *left, int16_t *x, int16_t *y) {
    struct cpu_regs r = {};
    r.ax = MOUSE_STATUS;
    mouse_call(&r);
    *right = (int16_t)r.bx;
    *left = (int16_t)r.ax;
    *x = (int16_t)r.cx;
    *y = (int16_t)r.dx;
}

// ---------------------------------------------------------------- button port and waits

int mouse_buttons(uint8_t *state) {
    uint8_t v = port_in(BUTTON_PORT);
    state[0] = (v & PORT_LEFT_UP) ? 0 : 1;
    state[1] = (v & PORT_RIGHT_UP) ? 0 : 1;
    return state[0] || state[1];
}

static void wait_buttons_up(void) {
    uint8_t state[2];
    while (mouse_buttons(state)) {}
}

void wait_release(void) {
    wait_buttons_up();
    dos_delay(RELEASE_PAUSE_MS);
}

uint16_t wait_event(int16_t *right, int16_t *left, int16_t *x, int16_t *y) {
    uint8_t state[2] = {0, 0};
    uint16_t key = 0;
    int clicked = 0;
    mouse_show(1);
    for (;;) {
        if (mouse_buttons(state)) {
            clicked = 1;
            break;
        }
        if (key_waiting()) {
            key = key_read();
            state[0] = state[1] = 0;
            break;
        }
    }
    mouse_status(right, left, x, y);
    *right = state[1];
    *left = state[0];
    mouse_show(0);
    if (clicked) wait_buttons_up();
    return clicked ? (uint16_t)WAIT_CLICK : key;
}
