// FEMAIL.EXE [CODE [PAYLOAD] | clear]: prints the mailbox as the program finds it ("slot=N" or
// "slot=none"), then leaves an answer: signature, CODE and PAYLOAD (where \xHH stands for the
// byte HH, so any byte can be given), or with "clear" no signature at all. The front end's
// --slot and --report are seen through it.
//
// The mailbox is 5 signature bytes, a slot or result byte and 256 payload bytes at A800h:7D00h
// of graphics page 0.
#include "machine/platform.h"
#include <stdlib.h>
#include <string.h>

enum { BOX_SEG = 0xA800, BOX_OFF = 0x7D00, BOX_BYTES = 262, PAYLOAD_AT = 6 };

// Decodes text with \xHH escapes into out (at most 256 bytes). Returns the length.
static int decode(const char *text, uint8_t *out) {
    int n = 0;
    while (*text && n < 256) {
        if (text[0] == '\\' && text[1] == 'x' && text[2] && text[3]) {
            char hex[3] = {text[2], text[3], 0};
            out[n++] = (uint8_t)strtol(hex, nullptr, 16);
            text += 4;
        } else {
            out[n++] = (uint8_t)*text++;
        }
    }
    return n;
}

int dos_main(int argc, char **argv) {
    uint8_t box[BOX_BYTES];
    port_out(0xA6, 0);
    mem_read(BOX_SEG, BOX_OFF, box, BOX_BYTES);
    if (memcmp(box, "NALVO", 5) == 0) con_printf("slot=%u\n", box[5]);
    else con_printf("slot=none\n");
    if (argc < 2) return 0;
    memset(box, 0, sizeof box);
    if (strcmp(argv[1], "clear") != 0) {
        memcpy(box, "NALVO", 5);
        box[5] = (uint8_t)atoi(argv[1]);
        if (argc > 2) decode(argv[2], box + PAYLOAD_AT);
    }
    mem_write(BOX_SEG, BOX_OFF, box, BOX_BYTES);
    return 0;
}
