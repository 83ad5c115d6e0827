// kanji_gen: builds the machine's kanji character ROM (machine/kanji_rom.h) from a 16-dot
// JIS X 0208 bitmap font, as the C++ table kanji_rom.
//
//   kanji_gen FONT OUTPUT.cpp
//
// Each code of rows 21h-7Eh and cells 21h-7Eh that the font has is its glyph, placed as the
// font places it in its 16-row cell; every other code is the box of KANJI_BOX (a square
// outline one pixel inside the cell). A font FreeType cannot read, or one with none of the
// codes, is an error (status 1).
#include <stdint.h>
#include <stdio.h>
#include "machine/kanji_rom.h"
#include "tools/charset/bitmap_font.h"

enum { GLYPH_ROWS = 16 };

static uint16_t rom[KANJI_ROM_GLYPHS][GLYPH_ROWS];

static void make_box(uint16_t *rows) {
    for (int r = 0; r < GLYPH_ROWS; r++)
        rows[r] = r == 1 || r == 14 ? 0x7FFE : r > 1 && r < 14 ? 0x4002 : 0;
}

// Reads every code of the font into rom[]. Returns the number of codes found.
static int read_font(struct bitmap_font *font) {
    int found = 0;
    make_box(rom[KANJI_BOX]);
    for (int row = 0; row < KANJI_ROWS; row++)
        for (int cell = 0; cell < KANJI_CELLS; cell++) {
            uint16_t *g = rom[row * KANJI_CELLS + cell];
            unsigned code = (unsigned)(0x21 + row) << 8 | (unsigned)(0x21 + cell);
            if (bitmap_font_glyph(font, code, 0, g, GLYPH_ROWS)) found++;
            else make_box(g);
        }
    return found;
}

static int write_table(const char *path) {
    FILE *out = fopen(path, "w");
    if (!out) {
        fprintf(stderr, "kanji_gen: cannot create %s\n", path);
        return 0;
    }
    fprintf(out,
            "// Made by kanji_gen from the 16-dot JIS X 0208 font.\n"
            "#include \"machine/kanji_rom.h\"\n\n"
            "const uint8_t kanji_rom[KANJI_ROM_GLYPHS][2][16] = {\n");
    for (int g = 0; g < KANJI_ROM_GLYPHS; g++) {
        fprintf(out, "{{");
        for (int half = 0; half < 2; half++) {
            for (int r = 0; r < GLYPH_ROWS; r++)
                fprintf(out, "%u%s", (unsigned)(half ? rom[g][r] & 0xFF : rom[g][r] >> 8),
                        r < GLYPH_ROWS - 1 ? "," : "");
            fprintf(out, half ? "}" : "},{");
        }
        fprintf(out, "},\n");
    }
    fprintf(out, "};\n");
    return fclose(out) == 0;
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: kanji_gen FONT OUTPUT.cpp\n");
        return 2;
    }
    struct bitmap_font *font = bitmap_font_open(argv[1]);
    if (!font) return 1;
    int found = read_font(font);
    bitmap_font_close(font);
    if (!found) {
        fprintf(stderr, "kanji_gen: %s has no JIS X 0208 code\n", argv[1]);
        return 1;
    }
    return write_table(argv[2]) ? 0 : 1;
}
