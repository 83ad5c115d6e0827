// FEDRAW.EXE: draws the front end's test picture, polls once, changes it, polls again and
// ends with 0, so that a script's shot (at the first poll) and --shot (at the end) see two
// different pictures.
//
// The picture has no symmetry and puts a different rectangle into each plane, so a swapped
// plane, a flip or a wrong palette entry shows:
//   plane 0 (A800h): x 16-79,   y 40-119   palette 1 blue
//   plane 1 (B000h): x 48-111,  y 80-199   palette 2 red    (overlaps plane 0: 3 magenta)
//   plane 2 (B800h): x 160-319, y 150-259  palette 4 green
//   plane 3 (E000h): the right half of each byte of x 400-559, y 300-379   palette 8 white
// After the first poll rows 40-59 of plane 0 are cleared. The text cursor and the function-key
// row are hidden, so only the graphics show.
#include "machine/platform.h"

static const uint16_t plane_seg[4] = {0xA800, 0xB000, 0xB800, 0xE000};

static void fill(int plane, int col0, int col1, int y0, int y1, uint8_t value) {
    for (int y = y0; y < y1; y++)
        mem_fill(plane_seg[plane], (uint16_t)(y * 80 + col0), value, (uint16_t)(col1 - col0));
}

static void poll_once(void) {
    struct cpu_regs r = {};
    r.ax = 0x0100;
    int86(0x18, &r);
}

int dos_main(int argc, char **argv) {
    (void)argc;
    (void)argv;
    con_puts("\x1b[>5h\x1b[>1h");
    port_out(0x6A, 1);
    port_out(0xA4, 0);
    port_out(0xA6, 0);
    for (int i = 0; i < 16; i++) {
        uint8_t white = (i & 8) ? 15 : 0;
        port_out(0xA8, (uint8_t)i);
        port_out(0xAA, (i & 4) ? 15 : white);
        port_out(0xAC, (i & 2) ? 15 : white);
        port_out(0xAE, (i & 1) ? 15 : white);
    }
    struct cpu_regs r = {};
    r.ax = 0x4000;
    int86(0x18, &r);
    for (int p = 0; p < 4; p++) fill(p, 0, 80, 0, 400, 0);
    fill(0, 2, 10, 40, 120, 0xFF);
    fill(1, 6, 14, 80, 200, 0xFF);
    fill(2, 20, 40, 150, 260, 0xFF);
    fill(3, 50, 70, 300, 380, 0x0F);
    poll_once();
    fill(0, 2, 10, 40, 60, 0);
    poll_once();
    return 0;
}
