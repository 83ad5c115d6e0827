// icn: the icon file converter. An icon file (.ICN) is 64,100 bytes: the item icon table of
// 100 bytes, then 100 records of 640 bytes (the codec of icons/icon_file.h).
//
//   icn encode SOURCE FILE.ICN        the readable icon source -> icon file
//   icn decode FILE.ICN SOURCE        icon file -> icon source
//   icn sheet FILE.ICN SHEET.PNG      all 100 icons as a PNG sheet in the picker's 7 x 15
//                                     layout, through pixels as a checkerboard
//   icn export FILE.ICN N ICON.PNG    icon N as a 32 x 32 PNG, through pixels transparent
//   icn import FILE.ICN N ICON.PNG    a 32 x 32 PNG into icon N: each pixel the nearest of
//                                     the 16 default colours, transparent pixels through
//
// Sections: colours; the icon source (reading, writing); icon files; PNG sheet, export and
// import; the command line.
//
// The icon source is a text file. Lines starting with ';' are comments, blank lines are
// skipped. "table HH HH ..." gives the item icon table's entries in hex from entry 0 on; more
// table lines go on where the last stopped, and entries not given are those of the blank
// file (00, 01, then 0B: icon 11). "icon N"
// (N decimal, 0-99; anything after it is a comment) is followed by 32 rows of 32 characters,
// a hex digit 0-9 A-F for a plane colour and '.' for a through pixel. Icons the source does
// not name are all through.
#include <png.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "tools/source_text.h"
#include "tools/tool_files.h"
#include "icons/icon_file.h"

enum {
    SHEET_SCALE = 3,
    SHEET_PITCH = 40 * SHEET_SCALE,
    SHEET_INSET = 4 * SHEET_SCALE,
    SHEET_W = 15 * SHEET_PITCH,
    SHEET_H = 7 * SHEET_PITCH,
};

struct icon_file_image {
    uint8_t table[ICON_TABLE_BYTES];
    struct icon_record rec[ICON_COUNT];
};

// ---------------------------------------------------------------- colours

// The kit's default palette as the screen shows it: blue from bit 0, red from bit 1, green
// from bit 2, at level 15 with bit 3 and 10 without; 8 is the dark grey 7, 7, 7. A level L
// shows as 17 * L of 255.
static uint32_t colour_rgb(int c) {
    int level = (c & 8) ? 15 : 10;
    int r = (c & 2) ? level : 0, g = (c & 4) ? level : 0, b = (c & 1) ? level : 0;
    if (c == 8) r = g = b = 7;
    return (uint32_t)(r * 17) << 16 | (uint32_t)(g * 17) << 8 | (uint32_t)(b * 17);
}

static int nearest_colour(int r, int g, int b) {
    int best = 0;
    long best_d = -1;
    for (int c = 0; c < 16; c++) {
        uint32_t rgb = colour_rgb(c);
        long dr = r - (int)(rgb >> 16), dg = g - (int)(rgb >> 8 & 0xFF), db = b - (int)(rgb & 0xFF);
        long d = dr * dr + dg * dg + db * db;
        if (best_d < 0 || d < best_d) {
            best = c;
            best_d = d;
        }
    }
    return best;
}

// ---------------------------------------------------------------- the icon source

// The entries of a "table" line after the word, from entry *next on.
static int table_line(struct source *s, const char *rest, uint8_t *table, int *next) {
    for (;;) {
        while (*rest == ' ' || *rest == '\t') rest++;
        if (*rest == 0 || *rest == ';') return 1;
        char *end;
        long v = strtol(rest, &end, 16);
        if (end == rest || (*end && *end != ' ' && *end != '\t' && *end != ';') || v < 0 || v > 255)
            return source_error(s, "a table entry is a hex byte 00-FF");
        if (*next >= ICON_TABLE_BYTES) return source_error(s, "the table has 100 entries");
        table[(*next)++] = (uint8_t)v;
        rest = end;
    }
}

static int icon_rows(struct source *s, struct icon_pixels *px) {
    for (int y = 0; y < ICON_SIDE; y++) {
        if (!source_next(s)) return source_error(s, "the file ends inside an icon");
        if ((int)strlen(s->line) != ICON_SIDE) return source_error(s, "a row of the wrong width");
        for (int x = 0; x < ICON_SIDE; x++) {
            char c = s->line[x];
            int v = c == '.' ? ICON_THROUGH : icon_colour_digit(c);
            if (v < 0) return source_error(s, "a row may hold only 0-9, A-F and '.'");
            px->p[y][x] = (uint8_t)v;
        }
    }
    return 1;
}

static void blank_image(struct icon_file_image *img) {
    memset(img->table, ICON_DEFAULT, sizeof img->table);
    img->table[0] = 0;
    img->table[1] = 1;
    struct icon_pixels through;
    memset(through.p, ICON_THROUGH, sizeof through.p);
    for (int n = 0; n < ICON_COUNT; n++) icon_encode(&through, &img->rec[n]);
}

// Reads an icon source into img. Returns 1, or 0 after reporting the first fault.
static int source_read(const char *path, struct icon_file_image *img) {
    struct source s = {fopen(path, "r"), path, 0, {0}};
    if (!s.f) {
        perror(path);
        return 0;
    }
    blank_image(img);
    uint8_t defined[ICON_COUNT] = {0};
    int next = 0, ok = 1;
    while (ok && source_next(&s)) {
        char word[16];
        int n = 0;
        if (sscanf(s.line, "%15s %n", word, &n) != 1) n = 0;
        if (strcmp(word, "table") == 0) {
            ok = table_line(&s, s.line + n, img->table, &next);
        } else if (strcmp(word, "icon") == 0) {
            char *end;
            long number = strtol(s.line + n, &end, 10);
            struct icon_pixels px;
            if (end == s.line + n || number < 0 || number >= ICON_COUNT)
                ok = source_error(&s, "expected \"icon N\", N 0-99");
            else if (defined[number]) ok = source_error(&s, "icon defined twice");
            else if ((ok = icon_rows(&s, &px)) != 0) {
                defined[number] = 1;
                icon_encode(&px, &img->rec[number]);
            }
        } else {
            ok = source_error(&s, "expected \"table ...\" or \"icon N\"");
        }
    }
    fclose(s.f);
    return ok;
}

// 1 when every pixel of rec is through.
static int record_blank(const struct icon_record *rec) {
    struct icon_pixels px;
    icon_decode(rec, &px);
    for (int y = 0; y < ICON_SIDE; y++)
        for (int x = 0; x < ICON_SIDE; x++)
            if (px.p[y][x] != ICON_THROUGH) return 0;
    return 1;
}

// Writes img as an icon source: the table in lines of 20 entries, then every icon that is
// not all through. Returns 1, or 0 when the file cannot be written.
static int source_write(const char *path, const struct icon_file_image *img) {
    FILE *f = fopen(path, "w");
    if (!f) {
        perror(path);
        return 0;
    }
    fprintf(f,
            "; icon source: a hex digit a plane colour, '.' through (see tools/icn/icn.cpp)\n\n");
    for (int i = 0; i < ICON_TABLE_BYTES; i++)
        fprintf(f, "%s %02X%s", i % 20 == 0 ? "table" : "", img->table[i],
                i % 20 == 19 ? "\n" : "");
    for (int n = 0; n < ICON_COUNT; n++) {
        if (record_blank(&img->rec[n])) continue;
        struct icon_pixels px;
        icon_decode(&img->rec[n], &px);
        fprintf(f, "\nicon %d\n", n);
        for (int y = 0; y < ICON_SIDE; y++) {
            for (int x = 0; x < ICON_SIDE; x++)
                fputc(px.p[y][x] == ICON_THROUGH ? '.' : "0123456789ABCDEF"[px.p[y][x]], f);
            fputc('\n', f);
        }
    }
    return fclose(f) == 0;
}

// ---------------------------------------------------------------- icon files

// The image is the file's bytes as they stand: the table, then the records.
static_assert(sizeof(struct icon_file_image) == ICON_FILE_BYTES, "an icon file image is the file");

static int icn_read(const char *path, struct icon_file_image *img) {
    return exact_file_read(path, (uint8_t *)img, sizeof *img, "an icon file");
}

static int icn_write(const char *path, const struct icon_file_image *img) {
    return exact_file_write(path, (const uint8_t *)img, sizeof *img);
}

// ---------------------------------------------------------------- PNG sheet, export, import

static void put_rgb(uint8_t *p, uint32_t rgb) {
    p[0] = (uint8_t)(rgb >> 16);
    p[1] = (uint8_t)(rgb >> 8);
    p[2] = (uint8_t)rgb;
}

// Icon n in the cell of row n / 15, column n % 15, as the picker lays them out: each icon
// pixel a 3 x 3 block on a light grey ground, through pixels a checkerboard of two greys
// that no plane colour shows (a light and a darker lilac grey, one per icon pixel).
static int sheet_write(const char *path, const struct icon_file_image *img) {
    static uint8_t rgb[SHEET_W * SHEET_H * 3];
    for (int i = 0; i < SHEET_W * SHEET_H; i++) put_rgb(rgb + i * 3, 0xC8C8C8);
    for (int n = 0; n < ICON_COUNT; n++) {
        struct icon_pixels px;
        icon_decode(&img->rec[n], &px);
        int x0 = (n % 15) * (int)SHEET_PITCH + (int)SHEET_INSET;
        int y0 = (n / 15) * (int)SHEET_PITCH + (int)SHEET_INSET;
        for (int y = 0; y < (int)ICON_SIDE * (int)SHEET_SCALE; y++)
            for (int x = 0; x < (int)ICON_SIDE * (int)SHEET_SCALE; x++) {
                int ix = x / SHEET_SCALE, iy = y / SHEET_SCALE;
                uint8_t v = px.p[iy][ix];
                uint32_t c =
                    v == ICON_THROUGH ? (((ix + iy) & 1) ? 0xB8A8C0 : 0xE8E0F0) : colour_rgb(v);
                put_rgb(rgb + ((y0 + y) * SHEET_W + x0 + x) * 3, c);
            }
    }
    return png_write(path, SHEET_W, SHEET_H, PNG_FORMAT_RGB, rgb);
}

static int icon_number(const char *text, int *n) {
    char *end;
    long v = strtol(text, &end, 10);
    if (end == text || *end || v < 0 || v >= ICON_COUNT) {
        fprintf(stderr, "icn: an icon number is 0-99, not \"%s\"\n", text);
        return 0;
    }
    *n = (int)v;
    return 1;
}

static int export_icon(const char *path, const struct icon_record *rec) {
    uint8_t rgba[ICON_PIXELS * 4];
    struct icon_pixels px;
    icon_decode(rec, &px);
    for (int i = 0; i < ICON_PIXELS; i++) {
        uint8_t v = px.p[i / ICON_SIDE][i % ICON_SIDE];
        put_rgb(rgba + i * 4, v == ICON_THROUGH ? 0 : colour_rgb(v));
        rgba[i * 4 + 3] = v == ICON_THROUGH ? 0 : 0xFF;
    }
    return png_write(path, ICON_SIDE, ICON_SIDE, PNG_FORMAT_RGBA, rgba);
}

// A pixel with less than half opacity is through; any other the nearest plane colour.
static int import_icon(const char *path, struct icon_record *rec) {
    uint8_t rgba[ICON_PIXELS * 4];
    if (!png_read(path, ICON_SIDE, ICON_SIDE, PNG_FORMAT_RGBA, nullptr, rgba, "an icon picture"))
        return 0;
    struct icon_pixels px;
    for (int i = 0; i < ICON_PIXELS; i++) {
        const uint8_t *p = rgba + i * 4;
        px.p[i / ICON_SIDE][i % ICON_SIDE] =
            (uint8_t)(p[3] < 128 ? ICON_THROUGH : nearest_colour(p[0], p[1], p[2]));
    }
    icon_encode(&px, rec);
    return 1;
}

// ---------------------------------------------------------------- the command line

static int usage(void) {
    fprintf(stderr,
            "usage: icn encode SOURCE FILE.ICN\n"
            "       icn decode FILE.ICN SOURCE\n"
            "       icn sheet FILE.ICN SHEET.PNG\n"
            "       icn export FILE.ICN N ICON.PNG\n"
            "       icn import FILE.ICN N ICON.PNG\n");
    return 2;
}

int main(int argc, char **argv) {
    static struct icon_file_image img;
    if (argc == 4) {
        const char *cmd = argv[1], *in = argv[2], *out = argv[3];
        if (strcmp(cmd, "encode") == 0)
            return source_read(in, &img) && icn_write(out, &img) ? 0 : 1;
        if (strcmp(cmd, "decode") == 0)
            return icn_read(in, &img) && source_write(out, &img) ? 0 : 1;
        if (strcmp(cmd, "sheet") == 0) return icn_read(in, &img) && sheet_write(out, &img) ? 0 : 1;
    } else if (argc == 5) {
        const char *cmd = argv[1], *file = argv[2], *png = argv[4];
        int n;
        if (strcmp(cmd, "export") == 0)
            return icon_number(argv[3], &n) && icn_read(file, &img) && export_icon(png, &img.rec[n])
                ? 0
                : 1;
        if (strcmp(cmd, "import") == 0)
            return icon_number(argv[3], &n) && icn_read(file, &img) &&
                    import_icon(png, &img.rec[n]) && icn_write(file, &img)
                ? 0
                : 1;
    }
    return usage();
}
