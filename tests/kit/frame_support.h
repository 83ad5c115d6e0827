// Fixtures shared by the tests of the kit's frame, profile and display: a fresh machine on a
// temporary drive A, the mailbox bytes as the machine holds them, and a test picture with a
// different bit pattern in each plane and no symmetry.
#pragma once
#include <stdint.h>
#include <string>
#include "machine/machine.h"
#include "machine/platform.h"
#include "tests/support/e2e.h"

// A fresh machine with drive A on a new temporary folder, A:\ current; returns the folder.
inline std::string fresh_machine() {
    std::string dir = temp_dir();
    machine_test_reset(dir.c_str());
    dos_chdir("A:\\");
    return dir;
}

// The mailbox record as it lies in page 0 of the machine.
inline uint8_t *mailbox_bytes() {
    return &machine->gvram[0][0][0x7D00];
}

inline void mailbox_leave(const char *signature5, uint8_t slot) {
    for (int i = 0; i < 5; i++) mailbox_bytes()[i] = (uint8_t)signature5[i];
    mailbox_bytes()[5] = slot;
}

// The byte of the test picture at plane p, offset off (variant v gives another picture).
inline uint8_t picture_byte(int p, int off, int v = 0) {
    return (uint8_t)((off * (p + 3) + (off >> 7) * (2 * p + 1) + 17 * p + 41 * v) ^ (0x11 << p));
}

inline void picture_paint(int page, int v = 0) {
    for (int p = 0; p < 4; p++)
        for (int off = 0; off < GVRAM_PICTURE_BYTES; off++)
            machine->gvram[page][p][off] = picture_byte(p, off, v);
}

// The first offset where page `page` differs from picture v in some plane, as "plane:offset
// expected actual", or "" when it is the picture.
inline std::string picture_diff(int page, int v = 0) {
    for (int p = 0; p < 4; p++)
        for (int off = 0; off < GVRAM_PICTURE_BYTES; off++)
            if (machine->gvram[page][p][off] != picture_byte(p, off, v))
                return std::to_string(p) + ":" + std::to_string(off) + " expected " +
                    std::to_string(picture_byte(p, off, v)) + " actual " +
                    std::to_string(machine->gvram[page][p][off]);
    return "";
}

// A 2048-byte font file whose bytes are all different from their neighbours.
inline std::string font_bytes(size_t n = 2048) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++) s[i] = (char)(i * 7 + (i >> 8) * 3 + 1);
    return s;
}
