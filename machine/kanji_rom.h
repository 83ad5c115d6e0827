// The kanji character ROM: a 16 x 16 glyph for each code of JIS X 0208 (first byte, the row,
// 21h-7Eh; second byte, the cell, 21h-7Eh), kept as its left and right 8 x 16 halves, each
// 16 rows from the top with bit 7 the leftmost pixel, so that a text cell of either half is
// drawn as a cell of the 8 x 16 character set is. The entry after the last code is a box,
// which is also the glyph of every code the font it was built from lacks.
//
// Built by tools/charset (kanji_gen) from the 16-dot JIS X 0208 font at build time.
#pragma once
#include <stdint.h>

enum {
    KANJI_ROWS = 94,                        // first bytes 21h-7Eh
    KANJI_CELLS = 94,                       // second bytes 21h-7Eh
    KANJI_BOX = KANJI_ROWS * KANJI_CELLS,   // the glyph of a missing code
    KANJI_ROM_GLYPHS = KANJI_BOX + 1,
};

extern const uint8_t kanji_rom[KANJI_ROM_GLYPHS][2][16];
