// HWKEYS.EXE: reads keys through the keyboard BIOS and prints each key word with its shift
// state, "key 1D61 shift 00", one a line, until ESC; then prints "done" and ends with 0.
// Run with a script that never sends ESC, it shows how a program waiting for a key is ended.
#include "machine/platform.h"

int dos_main(int, char **) {
    for (;;) {
        struct cpu_regs r = {};
        r.ax = 0x0000;
        int86(0x18, &r);
        uint16_t key = r.ax;
        r = {};
        r.ax = 0x0200;
        int86(0x18, &r);
        con_printf("key %04X shift %02X\n", key, reg_lo(r.ax));
        if (reg_lo(key) == 0x1B) break;
    }
    con_puts("done\n");
    return 0;
}
