// Glyphs of a bitmap font file (PCF, plain or gzip-compressed) read through FreeType by the
// codes of the font's own encoding (JIS X 0201 or JIS X 0208 for the character generators),
// each as rows of at most 16 pixels.
#pragma once
#include <stdint.h>

struct bitmap_font;

// Opens the font at path with its own encoding and its one bitmap size. Returns the font, or
// nullptr after printing why not.
struct bitmap_font *bitmap_font_open(const char *path);
void bitmap_font_close(struct bitmap_font *font);

// Reads the glyph of code into rows[0 .. count - 1] (bit 15 of a row the leftmost pixel),
// placed as the font places it in a cell of its height: the cell's top row is the font's
// ascent above the baseline, and the glyph is moved up by `raise` rows; rows outside the
// cell are cut. Returns 1, or 0 when the font has no glyph for the code.
int bitmap_font_glyph(struct bitmap_font *font, unsigned code, int raise, uint16_t *rows,
                      int count);
