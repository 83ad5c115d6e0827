// charset_gen: turns the text layer's character set source (data/charset/charset.txt) into
// the C++ table font8x16 of machine/font8x16.h, with the half-width katakana A1h-DFh that the
// source leaves out taken from a JIS X 0201 bitmap font.
//
//   charset_gen SOURCE OUTPUT.cpp [KANA_FONT]
//
// The source: lines starting with ';' and blank lines are comments; a glyph is a line "XX
// description" (XX the character code in hex) followed by 16 rows of 8 characters, '#' ink
// and '.' background, the top row first. Codes not in the source are blank. Any malformed
// line, or a code given twice, is an error: the message names the line and the status is 1.
//
// The katakana of the font are raised a row, so that they stand on the source's baseline
// (row 11) as its letters do, with the voiced-sound marks in row 0, and drawn with strokes
// two pixels wide as the source's letters are (each ink pixel also inks the pixel to its
// right, up to column 6: column 7 stays empty).
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "tools/charset/bitmap_font.h"

enum { GLYPH_ROWS = 16, GLYPH_COLS = 8, KANA_FIRST = 0xA1, KANA_LAST = 0xDF, KANA_RAISE = 1 };

static uint8_t glyphs[256][GLYPH_ROWS];
static uint8_t defined[256];

static int fail(const char *source, int line, const char *what) {
    fprintf(stderr, "charset_gen: %s:%d: %s\n", source, line, what);
    return 0;
}

static void chop(char *s) {
    size_t n = strlen(s);
    while (n > 0 && (s[n - 1] == '\n' || s[n - 1] == '\r' || s[n - 1] == ' ')) s[--n] = 0;
}

static int is_comment(const char *s) {
    return s[0] == 0 || s[0] == ';';
}

// Reads the whole source into glyphs[]. Returns 1, or 0 after printing what is wrong.
static int read_source(const char *source) {
    FILE *in = fopen(source, "r");
    if (!in) return fail(source, 0, "cannot open");
    char buf[256];
    int line = 0, ok = 1;
    while (ok && fgets(buf, sizeof buf, in)) {
        line++;
        chop(buf);
        if (is_comment(buf)) continue;
        char *end;
        unsigned long code = strtoul(buf, &end, 16);
        if (end != buf + 2 || (*end != 0 && *end != ' ')) {
            ok = fail(source, line, "expected a glyph header \"XX description\"");
            break;
        }
        if (defined[code]) {
            ok = fail(source, line, "this code is defined twice");
            break;
        }
        defined[code] = 1;
        for (int r = 0; r < GLYPH_ROWS && ok; r++) {
            line++;
            if (!fgets(buf, sizeof buf, in)) {
                ok = fail(source, line, "the glyph ends early");
                break;
            }
            chop(buf);
            if (strlen(buf) != GLYPH_COLS || strspn(buf, "#.") != GLYPH_COLS) {
                ok = fail(source, line, "a glyph row is 8 characters of '#' and '.'");
                break;
            }
            for (int c = 0; c < GLYPH_COLS; c++)
                if (buf[c] == '#') glyphs[code][r] |= (uint8_t)(0x80 >> c);
        }
    }
    fclose(in);
    return ok;
}

// Takes the katakana the source leaves out from the font. Returns 1, or 0 after printing what
// is wrong.
static int read_kana(const char *path) {
    struct bitmap_font *font = bitmap_font_open(path);
    if (!font) return 0;
    int ok = 1;
    for (int code = KANA_FIRST; code <= KANA_LAST && ok; code++) {
        if (defined[code]) continue;
        uint16_t rows[GLYPH_ROWS];
        if (!bitmap_font_glyph(font, (unsigned)code, KANA_RAISE, rows, GLYPH_ROWS)) {
            fprintf(stderr, "charset_gen: %s has no glyph %02X\n", path, code);
            ok = 0;
        }
        for (int r = 0; r < GLYPH_ROWS; r++) {
            uint8_t bits = (uint8_t)(rows[r] >> 8);
            glyphs[code][r] = (uint8_t)((bits | bits >> 1) & 0xFE);
        }
        defined[code] = 1;
    }
    bitmap_font_close(font);
    return ok;
}

static int write_table(const char *path) {
    FILE *out = fopen(path, "w");
    if (!out) return fail(path, 0, "cannot create");
    fprintf(out,
            "// Made by charset_gen from data/charset/charset.txt.\n"
            "#include \"machine/font8x16.h\"\n\nconst uint8_t font8x16[256][16] = {\n");
    for (int g = 0; g < 256; g++) {
        fprintf(out, "    {");
        for (int r = 0; r < GLYPH_ROWS; r++)
            fprintf(out, "0x%02X%s", glyphs[g][r], r < 15 ? ", " : "");
        fprintf(out, "},  // %02X\n", g);
    }
    fprintf(out, "};\n");
    return fclose(out) == 0;
}

int main(int argc, char **argv) {
    if (argc != 3 && argc != 4) {
        fprintf(stderr, "usage: charset_gen SOURCE OUTPUT.cpp [KANA_FONT]\n");
        return 2;
    }
    return read_source(argv[1]) && (argc == 3 || read_kana(argv[3])) && write_table(argv[2]) ? 0
                                                                                             : 1;
}
