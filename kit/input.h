// Keyboard and mouse input: BIOS keys with the shift state, the mouse driver, the bus mouse's
// button port, and waiting for a click or a key.
#pragma once
#include <stdint.h>

enum {
    KEY_RETURN = 0x0D,
    KEY_ESC = 0x1B,
    KEY_BS = 0x08,   // character codes
    SCAN_DEL = 0x39,
    SCAN_UP = 0x3A,
    SCAN_LEFT = 0x3B,   // key codes (character 0)
    SCAN_RIGHT = 0x3C,
    SCAN_DOWN = 0x3D,
    WAIT_CLICK = 255,   // wait_event: a click
};

extern int16_t shift_down;
extern int16_t ctrl_down;

uint16_t key_read(void);
uint16_t key_read_shift(void);
void mouse_show(int16_t on);
void mouse_move(int16_t x, int16_t y);
void mouse_status(int16_t *right, int16_t *left, int16_t *x, int16_t *y);
int mouse_buttons(uint8_t *state);   // state[0] left, state[1] right; 1 if either down
void wait_release(void);
uint16_t wait_event(int16_t *right, int16_t *left, int16_t *x, int16_t *y);
