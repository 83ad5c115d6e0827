// Software interrupts and interrupt vectors: int86() dispatches INT 18h (keyboard and
// display BIOS, here) and INT 33h (the mouse driver, mouse.cpp); the vector table belongs to
// the process, since a handler is a function of the running program.
#include "machine/hw.h"
#include "machine/machine.h"
#include "machine/hw_private.h"

static interrupt_handler vectors[256];

interrupt_handler vector_get(uint8_t vector) {
    return vectors[vector];
}
void vector_set(uint8_t vector, interrupt_handler handler) {
    vectors[vector] = handler;
}

void vectors_clear(void) {
    for (int i = 0; i < 256; i++) vectors[i] = 0;
}

// INT 18h: 00h wait for a key, 01h sense the buffer, 02h shift state, 40h/41h graphics
// display on/off, 42h display area. Other functions change nothing.
static void bios_int18(struct cpu_regs *regs) {
    struct machine_state *m = machine;
    uint16_t key;
    switch (reg_hi(regs->ax)) {
    case 0x00:
        for (;;) {
            input_poll(1);
            if (keybuf_take(m, &key, 1)) break;
        }
        regs->ax = key;
        break;
    case 0x01:
        input_poll(0);
        if (keybuf_take(m, &key, 0)) {
            regs->ax = key;
            regs->bx = reg_make(1, reg_lo(regs->bx));
        } else {
            regs->bx = reg_make(0, reg_lo(regs->bx));
        }
        break;
    case 0x02:
        input_poll(0);
        regs->ax = reg_make(reg_hi(regs->ax), m->shift_state);
        break;
    case 0x40:
    case 0x41: shown_set(m, &m->graphics_shown, reg_hi(regs->ax) == 0x40); break;
    case 0x42: shown_set(m, &m->display_area, reg_hi(regs->cx)); break;
    default: break;
    }
}

void int86(uint8_t vector, struct cpu_regs *regs) {
    regs->carry = 0;
    if (vector == 0x18) bios_int18(regs);
    else if (vector == 0x33) mouse_int33(regs);
}
