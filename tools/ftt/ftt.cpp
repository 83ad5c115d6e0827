// ftt: the 8x8 font file converter. A font file (.FTT) is 2048 bytes, 256 glyphs of 8 rows,
// glyph g at offset g * 8, bit 7 of a row the leftmost pixel, a 1 bit ink.
//
//   ftt encode SOURCE FONT.FTT   the readable glyph source -> font file
//   ftt decode FONT.FTT SOURCE   font file -> readable glyph source
//   ftt sheet FONT.FTT SHEET.PNG all 256 glyphs as a 16 x 16 sheet with a grid
//
// Sections: the glyph source (reading, writing); the PNG sheet; the command line.
//
// The glyph source is a text file. Lines starting with ';' are comments, blank lines are
// skipped. A glyph is a line "glyph HH" (HH its code in hex; anything after it is a comment)
// followed by 8 rows of 8 characters, '#' for ink and '.' for background. A mark is a line
// "mark HH" followed by 16 rows of 16 characters: a 16 x 16 picture made of the four glyphs
// HH, HH+1 (upper left, upper right) and HH+2, HH+3 (lower left, lower right), the way the
// start menu's logo strip lays them out. Glyphs the source does not name are all background.
#include <png.h>
#include "tools/tool_files.h"
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "tools/source_text.h"

enum {
    GLYPHS = 256,
    GLYPH_ROWS = 8,
    FONT_BYTES = GLYPHS * GLYPH_ROWS,
    SHEET_SCALE = 3,
    SHEET_CELL = GLYPH_ROWS * SHEET_SCALE + 1,
    SHEET_SIDE = 16 * SHEET_CELL + 1,
};

// The glyph codes that the decoder writes as marks: the four quads of the logo strip.
static const int mark_quads[] = {1, 5, 9, 13};

struct font {
    uint8_t bytes[FONT_BYTES];
    uint8_t defined[GLYPHS];
};

// ---------------------------------------------------------------- the glyph source

// Reads `rows` rows of `width` pixels into bits[], one row a 16-bit value, bit 15 leftmost.
// Returns 1, or 0 after reporting a malformed row.
static int source_rows(struct source *s, int rows, int width, uint16_t *bits) {
    for (int r = 0; r < rows; r++) {
        if (!source_next(s)) return source_error(s, "the file ends inside a glyph");
        if ((int)strlen(s->line) != width) return source_error(s, "a row of the wrong width");
        bits[r] = 0;
        for (int x = 0; x < width; x++) {
            char c = s->line[x];
            if (c != '#' && c != '.') return source_error(s, "a row may hold only '#' and '.'");
            if (c == '#') bits[r] |= (uint16_t)(0x8000 >> x);
        }
    }
    return 1;
}

// Marks glyph code as defined; 0 after reporting a code out of range or defined twice.
static int define_glyph(struct font *font, const struct source *s, long code) {
    if (code < 0 || code >= GLYPHS) return source_error(s, "glyph code out of range");
    if (font->defined[code]) return source_error(s, "glyph defined twice");
    font->defined[code] = 1;
    return 1;
}

// Reads a glyph source into font. Returns 1, or 0 after reporting the first fault.
static int source_read(const char *path, struct font *font) {
    struct source s = {fopen(path, "r"), path, 0, {0}};
    if (!s.f) {
        perror(path);
        return 0;
    }
    memset(font, 0, sizeof *font);
    int ok = 1;
    while (ok && source_next(&s)) {
        char word[16];
        char *end;
        int n = 0;
        if (sscanf(s.line, "%15s %n", word, &n) != 1) n = 0;
        long code = strtol(s.line + n, &end, 16);
        uint16_t bits[16];
        if (end == s.line + n) {
            ok = source_error(&s, "expected \"glyph HH\" or \"mark HH\"");
        } else if (strcmp(word, "glyph") == 0) {
            ok = define_glyph(font, &s, code) && source_rows(&s, GLYPH_ROWS, 8, bits);
            for (int r = 0; ok && r < GLYPH_ROWS; r++)
                font->bytes[code * 8 + r] = (uint8_t)(bits[r] >> 8);
        } else if (strcmp(word, "mark") == 0) {
            for (int q = 0; ok && q < 4; q++) ok = define_glyph(font, &s, code + q);
            ok = ok && source_rows(&s, 16, 16, bits);
            for (int r = 0; ok && r < 16; r++) {
                long g = code + (r < 8 ? 0 : 2);
                font->bytes[g * 8 + r % 8] = (uint8_t)(bits[r] >> 8);
                font->bytes[(g + 1) * 8 + r % 8] = (uint8_t)bits[r];
            }
        } else {
            ok = source_error(&s, "expected \"glyph HH\" or \"mark HH\"");
        }
    }
    fclose(s.f);
    return ok;
}

static void write_row(FILE *f, unsigned bits, int width) {
    for (int x = 0; x < width; x++) fputc(bits & (1u << (width - 1 - x)) ? '#' : '.', f);
    fputc('\n', f);
}

static int is_mark_quad(int code) {
    for (int q : mark_quads)
        if (code >= q && code < q + 4) return 1;
    return 0;
}

// Writes font as a glyph source: the logo quads as marks, then every other glyph that has ink
// or is printable ASCII. Returns 1, or 0 when the file cannot be written.
static int source_write(const char *path, const uint8_t *bytes) {
    FILE *f = fopen(path, "w");
    if (!f) {
        perror(path);
        return 0;
    }
    fprintf(f, "; 8x8 font glyph source: '#' ink, '.' background (see tools/ftt/ftt.cpp)\n");
    for (int q : mark_quads) {
        fprintf(f, "\nmark %02X\n", q);
        for (int r = 0; r < 16; r++) {
            int g = q + (r < 8 ? 0 : 2);
            write_row(f, (unsigned)(bytes[g * 8 + r % 8] << 8 | bytes[(g + 1) * 8 + r % 8]), 16);
        }
    }
    for (int g = 0; g < GLYPHS; g++) {
        int ink = 0;
        for (int r = 0; r < GLYPH_ROWS; r++) ink |= bytes[g * 8 + r];
        if (is_mark_quad(g) || (!ink && (g < 0x20 || g > 0x7E))) continue;
        if (g >= 0x20 && g <= 0x7E) fprintf(f, "\nglyph %02X '%c'\n", g, g);
        else fprintf(f, "\nglyph %02X\n", g);
        for (int r = 0; r < GLYPH_ROWS; r++) write_row(f, bytes[g * 8 + r], 8);
    }
    return fclose(f) == 0;
}

// ---------------------------------------------------------------- the PNG sheet

// Glyph g in the cell of row g / 16, column g % 16; each font pixel a 3 x 3 block, black ink
// on white, the cells divided by a grey grid.
static int sheet_write(const char *path, const uint8_t *bytes) {
    static uint8_t rgb[SHEET_SIDE * SHEET_SIDE * 3];
    for (int y = 0; y < SHEET_SIDE; y++) {
        for (int x = 0; x < SHEET_SIDE; x++) {
            uint8_t v;
            if (x % SHEET_CELL == 0 || y % SHEET_CELL == 0) {
                v = 0xA0;
            } else {
                int g = (y / SHEET_CELL) * 16 + x / SHEET_CELL;
                int px = (x % SHEET_CELL - 1) / SHEET_SCALE,
                    py = (y % SHEET_CELL - 1) / SHEET_SCALE;
                v = (bytes[g * 8 + py] & (0x80 >> px)) ? 0x00 : 0xFF;
            }
            memset(rgb + (y * SHEET_SIDE + x) * 3, v, 3);
        }
    }
    return rgb_png_write(path, rgb, SHEET_SIDE, SHEET_SIDE);
}

// ---------------------------------------------------------------- the command line

static int usage(void) {
    fprintf(stderr,
            "usage: ftt encode SOURCE FONT.FTT\n"
            "       ftt decode FONT.FTT SOURCE\n"
            "       ftt sheet FONT.FTT SHEET.PNG\n");
    return 2;
}

int main(int argc, char **argv) {
    if (argc != 4) return usage();
    const char *cmd = argv[1], *in = argv[2], *out = argv[3];
    static struct font font;
    if (strcmp(cmd, "encode") == 0)
        return source_read(in, &font) && exact_file_write(out, font.bytes, FONT_BYTES) ? 0 : 1;
    if (strcmp(cmd, "decode") == 0)
        return exact_file_read(in, font.bytes, FONT_BYTES, "a font file") &&
                source_write(out, font.bytes)
            ? 0
            : 1;
    if (strcmp(cmd, "sheet") == 0)
        return exact_file_read(in, font.bytes, FONT_BYTES, "a font file") &&
                sheet_write(out, font.bytes)
            ? 0
            : 1;
    return usage();
}
