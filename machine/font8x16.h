// The text layer's 8 x 16 character set: glyph g is 16 rows from the top, bit 7 the leftmost
// pixel. Built from data/charset/charset.txt by tools/charset at build time; codes the source
// leaves out are blank.
#pragma once
#include <stdint.h>

extern const uint8_t font8x16[256][16];
