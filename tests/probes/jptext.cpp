// JPTEXT.EXE: writes the text screen directly, as a program that draws its own text does.
//   JPTEXT SHEET     every single-byte code 00h-FFh in a 16 x 16 table, white, with the
//                    codes' high digit down the left and low digit along the top, one blank
//                    cell between codes
//   JPTEXT KANJI     the JIS code pair (in hex) of argument 2 as one two-cell character at
//                    row 0, column 0, and the box of a code outside the ROM beside it
// Then waits for a key (so that a script's shot sees the screen) and ends with 0.
#include <stdlib.h>
#include <string.h>
#include "machine/platform.h"

enum { WHITE = 0xE1, CYAN = 0xA1 };

static void put(int row, int col, uint8_t lo, uint8_t hi, uint8_t attr) {
    uint16_t off = (uint16_t)((row * 80 + col) * 2);
    mem_writeb(0xA000, off, lo);
    mem_writeb(0xA000, (uint16_t)(off + 1), hi);
    mem_writeb(0xA200, off, attr);
}

static void sheet(void) {
    static const char digits[] = "0123456789ABCDEF";
    for (int i = 0; i < 16; i++) {
        put(3, 10 + i * 4, (uint8_t)digits[i], 0, CYAN);
        put(5 + i, 4, (uint8_t)digits[i], 0, CYAN);
        put(5 + i, 5, '-', 0, CYAN);
    }
    for (int code = 0; code < 256; code++)
        put(5 + code / 16, 10 + (code % 16) * 4, (uint8_t)code, 0, WHITE);
}

int dos_main(int argc, char **argv) {
    if (argc > 1 && strcmp(argv[1], "SHEET") == 0) sheet();
    else if (argc > 2 && strcmp(argv[1], "KANJI") == 0) {
        unsigned jis = (unsigned)strtoul(argv[2], nullptr, 16);
        uint8_t lo = (uint8_t)((jis >> 8) - 0x20), hi = (uint8_t)jis;
        put(0, 0, lo, hi, WHITE);
        put(0, 1, (uint8_t)(lo | 0x80), hi, WHITE);
        put(0, 2, 0x7F, 0x21, WHITE);
        put(0, 3, 0xFF, 0x21, WHITE);
    } else return 2;
    struct cpu_regs r = {};
    int86(0x18, &r);
    return 0;
}
