// The I/O ports the suite uses: 6Ah colour mode, A4h displayed page, A6h accessed page,
// A8h palette index latch, AAh/ACh/AEh green/red/blue of the latched entry, and the bus
// mouse's button port 7FD9h (a read of which is a poll). Other ports read FFh and ignore
// writes.
#include "machine/hw.h"
#include "machine/machine.h"
#include "machine/hw_private.h"

void port_out(uint16_t port, uint8_t value) {
    struct machine_state *m = machine;
    switch (port) {
    case 0x6A:
        // Mode flip-flop: 0 selects the 8-colour mode, 1 the 16-colour mode; the register's
        // other settings do not concern the display here.
        if (value <= 1) shown_set(m, &m->colour_mode, value);
        break;
    case 0xA4: shown_set(m, &m->display_page, value & 1); break;
    case 0xA6: m->access_page = value & 1; break;   // does not change the picture
    case 0xA8: m->palette_index = value & 0x0F; break;
    case 0xAA: shown_set(m, &m->palette[m->palette_index & 0x0F][0], value & 0x0F); break;
    case 0xAC: shown_set(m, &m->palette[m->palette_index & 0x0F][1], value & 0x0F); break;
    case 0xAE: shown_set(m, &m->palette[m->palette_index & 0x0F][2], value & 0x0F); break;
    default: break;
    }
}

uint8_t port_in(uint16_t port) {
    if (port != 0x7FD9) return 0xFF;
    input_poll(0);
    input_buttons_seen();
    uint8_t value = 0xFF;
    if (machine->buttons & 1) value &= (uint8_t)~0x80;
    if (machine->buttons & 2) value &= (uint8_t)~0x20;
    return value;
}
