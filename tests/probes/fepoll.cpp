// FEPOLL.EXE MODE [N]: logs the machine's input state once per poll, one line a poll, so that
// the front end's scripts can be seen event by event. Ends with 0 after N polls (default:
// never, so the end of the script ends it with 125).
//
//   mouse  each poll is INT 33h function 3: "P: X Y L R" with the left and right buttons
//          (1 held), and " stop" when the STOP key came since the last line
//   keys   each step reads a key with INT 18h 00h (a poll), then the shift state with 02h
//          (another poll): "K: HHHH S" with the key word and the shift state it came with
#include "machine/platform.h"
#include <stdlib.h>
#include <string.h>

static volatile int stops;

static void on_stop(void) {
    stops = stops + 1;
}

int dos_main(int argc, char **argv) {
    int keys = argc > 1 && strcmp(argv[1], "keys") == 0;
    long limit = argc > 2 ? atol(argv[2]) : -1;
    vector_set(0x06, on_stop);
    for (long n = 0; limit < 0 || n < limit; n++) {
        struct cpu_regs r;
        memset(&r, 0, sizeof r);
        if (keys) {
            r.ax = 0x0000;
            int86(0x18, &r);
            uint16_t key = r.ax;
            memset(&r, 0, sizeof r);
            r.ax = 0x0200;
            int86(0x18, &r);
            con_printf("K: %04X %u\n", key, reg_lo(r.ax));
        } else {
            r.ax = 3;
            int86(0x33, &r);
            con_printf("P: %d %d %d %d%s\n", (int16_t)r.cx, (int16_t)r.dx, r.ax ? 1 : 0,
                       r.bx ? 1 : 0, stops ? " stop" : "");
            stops = 0;
        }
    }
    return 0;
}
