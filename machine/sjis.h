// Shift-JIS: the byte classes of the machine's two-byte characters and the conversion between
// a Shift-JIS pair and its JIS X 0208 code, as the console and the names on the host need
// them. A lead byte is 81h-9Fh or E0h-EFh, a trail byte 40h-7Eh or 80h-FCh; the pair's JIS
// code is two bytes 21h-7Eh (row, cell).
#pragma once
#include <stdint.h>

static inline int sjis_lead(uint8_t c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF);
}

static inline int sjis_trail(uint8_t c) {
    return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC);
}

// The JIS code of the pair lead, trail (both of their classes): row in *j1, cell in *j2.
static inline void sjis_to_jis(uint8_t lead, uint8_t trail, uint8_t *j1, uint8_t *j2) {
    int row = (lead <= 0x9F ? lead - 0x81 : lead - 0xC1) * 2 + 0x21;   // odd row of the pair
    if (trail >= 0x9F) {
        *j1 = (uint8_t)(row + 1);
        *j2 = (uint8_t)(trail - 0x7E);
    } else {
        *j1 = (uint8_t)row;
        *j2 = (uint8_t)(trail - (trail >= 0x80 ? 0x20 : 0x1F));
    }
}

// The Shift-JIS pair of the JIS code j1, j2 (both 21h-7Eh).
static inline void jis_to_sjis(uint8_t j1, uint8_t j2, uint8_t *lead, uint8_t *trail) {
    int l = (j1 - 0x21) / 2 + 0x81;
    *lead = (uint8_t)(l > 0x9F ? l + 0x40 : l);
    if (j1 & 1) *trail = (uint8_t)(j2 + (j2 >= 0x60 ? 0x20 : 0x1F));
    else *trail = (uint8_t)(j2 + 0x7E);
}

// The length of the character at s: 2 for a lead byte with a trail byte after it, else 1
// (0 at the end of the string).
static inline int sjis_char_len(const char *s) {
    if (!*s) return 0;
    return sjis_lead((uint8_t)s[0]) && sjis_trail((uint8_t)s[1]) ? 2 : 1;
}

// The last '\' or '/' of the DOS path s that is not the trail byte of a pair, or nullptr.
static inline char *sjis_last_separator(char *s) {
    char *last = nullptr;
    for (int n; (n = sjis_char_len(s)) != 0; s += n)
        if (*s == '\\' || *s == '/') last = s;
    return last;
}
