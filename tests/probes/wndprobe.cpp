// WNDPROBE.EXE: what the window's tests drive through X. It draws a test picture, shows the
// mouse cursor, prints "ready", then logs the input it sees until ESC:
//
//   K: HHHH SS     a key: its key word and the shift state read after it (INT 18h 02h)
//   M: X Y         the pointer moved to (X, Y)
//   B: X Y L R     the buttons changed (1 held) with the pointer at (X, Y)
//   S              the STOP key (the program's vector 06h handler ran)
//
// The key g also writes a BEL. The ESC key (key word 001Bh) prints "done" and ends with 0. Each poll looks at the
// buttons and the position (INT 33h 3), then at the key buffer (INT 18h 01h), so the program
// waits for input as the suite's programs do.
//
// The picture has no symmetry and a different rectangle in each plane, through a palette in
// which every entry differs, so a swapped plane, a flip or a wrong palette entry shows:
//   plane 0 (A800h): x 8-103,   y 20-99
//   plane 1 (B000h): x 32-167,  y 60-229 (overlapping plane 0)
//   plane 2 (B800h): x 240-423, y 150-299
//   plane 3 (E000h): the left half of each byte of x 440-607, y 250-389
// and the text "WNDPROBE" at row 3, column 10.
#include "machine/platform.h"
#include <string.h>

static const uint16_t plane_seg[4] = {0xA800, 0xB000, 0xB800, 0xE000};
static volatile int stops;

static void on_stop(void) {
    stops = stops + 1;
}

static void fill(int plane, int col0, int col1, int y0, int y1, uint8_t value) {
    for (int y = y0; y < y1; y++)
        mem_fill(plane_seg[plane], (uint16_t)(y * 80 + col0), value, (uint16_t)(col1 - col0));
}

static void picture(void) {
    port_out(0x6A, 1);
    port_out(0xA4, 0);
    port_out(0xA6, 0);
    for (int i = 0; i < 16; i++) {
        port_out(0xA8, (uint8_t)i);
        port_out(0xAA, (uint8_t)i);                    // green
        port_out(0xAC, (uint8_t)(15 - i));             // red
        port_out(0xAE, (uint8_t)((i * 5 + 3) & 15));   // blue
    }
    struct cpu_regs r;
    memset(&r, 0, sizeof r);
    r.ax = 0x4000;
    int86(0x18, &r);
    for (int p = 0; p < 4; p++) fill(p, 0, 80, 0, 400, 0);
    fill(0, 1, 13, 20, 100, 0xFF);
    fill(1, 4, 21, 60, 230, 0xFF);
    fill(2, 30, 53, 150, 300, 0xFF);
    fill(3, 55, 76, 250, 390, 0xF0);
    con_puts("\x1b[>1h\x1b[4;11HWNDPROBE\r\n");
}

int dos_main(int, char **) {
    vector_set(0x06, on_stop);
    picture();
    struct cpu_regs r;
    memset(&r, 0, sizeof r);
    r.ax = 1;
    int86(0x33, &r);
    con_puts("ready\n");
    int x = -1, y = -1, left = 0, right = 0;
    for (;;) {
        memset(&r, 0, sizeof r);
        r.ax = 3;
        int86(0x33, &r);
        int nx = (int16_t)r.cx, ny = (int16_t)r.dx, nl = r.ax ? 1 : 0, nr = r.bx ? 1 : 0;
        if (nx != x || ny != y) con_printf("M: %d %d\n", nx, ny);
        if (nl != left || nr != right) con_printf("B: %d %d %d %d\n", nx, ny, nl, nr);
        x = nx, y = ny, left = nl, right = nr;
        if (stops) {
            stops = 0;
            con_puts("S\n");
        }
        memset(&r, 0, sizeof r);
        r.ax = 0x0100;
        int86(0x18, &r);
        if (reg_hi(r.bx) == 0) continue;
        memset(&r, 0, sizeof r);
        r.ax = 0x0000;
        int86(0x18, &r);
        uint16_t key = r.ax;
        memset(&r, 0, sizeof r);
        r.ax = 0x0200;
        int86(0x18, &r);
        con_printf("K: %04X %02X\n", key, reg_lo(r.ax));
        if (reg_lo(key) == 'g') con_puts("\a");
        if (key == 0x001B) break;   // the ESC key (CTRL+[ types 1Bh too, on another key)
    }
    con_puts("done\n");
    return 0;
}
