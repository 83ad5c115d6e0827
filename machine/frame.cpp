// Frames: what the display shows, composed into 640 x 400 pixels 0x00RRGGBB, and written as
// PNG.
//
// Parts: the tables; graphics and text in one pass (each pixel row: the displayed page's four
// planes through the palette, a byte of each plane, 8 pixels, at a time, and the text cell's
// ink over them); the rows to compose (all of them, or those that writes have marked since
// the last incremental composition); the text cursor; the mouse cursor; PNG.
//
// The text layer: each cell whose attribute has bit 0 set is drawn with its glyph, ink in the attribute's colour (bit 5 green, bit 6 red, bit 7 blue, full levels); bit 2
// reverses the cell, bit 3 underlines it (its last pixel row is ink). The other pixels of a
// cell show the graphics through, so a blank cell is transparent. A cell's glyph is the
// 8 x 16 character set's for a single-byte code (second byte 0), else the half of a 16 x 16
// kanji ROM glyph that the cell holds (cell_glyph). The function-key row
// (row 24) is left blank while it is shown.
//
// The text cursor, when shown, is a white block over the last two pixel rows of its cell.
//
// The mouse cursor, drawn as the driver draws it, into the graphics: only while the graphics
// are shown (never over the text screen alone) and the driver's show counter is above 0. It
// is the 64-byte block of
// INT 33h function 9 placed with its hot spot at the pointer. A block whose second half is
// all zero (the kit's and our driver's) is a picture: the first half's 1 bits are drawn
// white, and every other pixel next to one of them (8 neighbours) black, an outline that
// keeps the arrow visible on any background. Any other block is a screen mask (first half)
// and a cursor mask (second half): a pixel is the screen where the screen mask bit is 1 and
// black where it is 0, then inverted where the cursor mask bit is 1.
#include <png.h>
#include <setjmp.h>
#include <zlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "machine/machine.h"
#include "machine/font8x16.h"
#include "machine/kanji_rom.h"

static const uint32_t WHITE = 0xFFFFFF, BLACK = 0;
enum { CELL_H = 16 };

// --- tables ---

// spread[b]: the 8 bits of b, leftmost (bit 7) first, one to a nibble from the lowest up, so
// spread[p0] | spread[p1] << 1 | spread[p2] << 2 | spread[p3] << 3 holds 8 colour indices.
static uint32_t spread[256];
// ink_mask[b]: the four 64-bit pixel-pair masks (as the pair table below stores pairs) that
// select the pixels whose bits of b are set.
static uint64_t ink_mask[256][4];

static void tables_init(void) {
    if (spread[0x80]) return;
    for (int b = 0; b < 256; b++) {
        uint32_t v = 0;
        for (int i = 0; i < 8; i++)
            if (b & (0x80 >> i)) v |= 1u << (4 * i);
        spread[b] = v;
        for (int k = 0; k < 4; k++) {
            uint64_t left = b & (0x80 >> (2 * k)) ? 0xFFFFFFFFull : 0;
            uint64_t right = b & (0x40 >> (2 * k)) ? 0xFFFFFFFFull : 0;
            ink_mask[b][k] =
                __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? left | right << 32 : right | left << 32;
        }
    }
}

static uint32_t level8(uint8_t level) {
    return (uint32_t)(level & 15) * 17;
}

// Sets the pixels of o whose bits (bit 7 leftmost) are 1, with no branch per pixel.
static inline void ink_row(uint32_t *o, uint8_t bits, uint32_t colour) {
    for (int b = 0; b < 8; b++) {
        uint32_t mask = 0u - ((bits >> (7 - b)) & 1u);
        o[b] = (o[b] & ~mask) | (colour & mask);
    }
}

// --- graphics and text, one pass ---

// The glyph of the cell word lo, hi: a single-byte code's when hi is 0, else a kanji half, lo
// the JIS row less 20h (bit 7 set on the right half) and hi the JIS cell; a code outside the
// ROM is its box.
static inline const uint8_t *cell_glyph(uint8_t lo, uint8_t hi) {
    if (!hi) return font8x16[lo];
    unsigned row = (unsigned)(lo & 0x7F) - 1, cell = (unsigned)hi - 0x21;
    unsigned g =
        row < KANJI_ROWS && cell < KANJI_CELLS ? row * KANJI_CELLS + cell : (unsigned)KANJI_BOX;
    return kanji_rom[g][lo >> 7];
}

// A text row's cells as the composition needs them.
struct cell_row {
    const uint8_t *glyph[TEXT_COLS];   // 16 rows of the cell's glyph
    uint8_t flip[TEXT_COLS];           // FFh for a reversed cell
    uint8_t underline[TEXT_COLS];      // FFh for an underlined cell
    uint8_t shown[TEXT_COLS];          // FFh when the cell is drawn
    uint32_t colour[TEXT_COLS];
};

// Loads text row `row`. Returns 1 when a cell of it has ink to draw, 0 when the whole row
// shows the graphics through.
static int load_cell_row(const struct machine_state *m, int row, struct cell_row *cells) {
    int any = 0;
    for (int col = 0; col < TEXT_COLS; col++) {
        int off = row * TEXT_COLS * 2 + col * 2;
        uint8_t attr = m->tvram_attrs[off];
        uint8_t ch = m->tvram_chars[off], second = m->tvram_chars[off + 1];
        cells->glyph[col] = cell_glyph(ch, second);
        cells->flip[col] = attr & 0x04 ? 0xFF : 0;
        cells->underline[col] = attr & 0x08 ? 0xFF : 0;
        cells->shown[col] = attr & 0x01 ? 0xFF : 0;
        cells->colour[col] = (attr & 0x40 ? 0xFF0000u : 0) | (attr & 0x20 ? 0x00FF00u : 0) |
            (attr & 0x80 ? 0x0000FFu : 0);
        if ((attr & 0x01) && ((attr & 0x0C) || second || (ch != 0x20 && ch != 0))) any = 1;
    }
    return any;
}

// The 8 pixels of byte i of the four planes, as four pixel pairs of the pair table.
static inline void plane_group(const uint64_t *pair, const uint8_t (*planes)[GVRAM_PLANE_BYTES],
                               int i, uint64_t quad[4]) {
    uint32_t n = spread[planes[0][i]] | spread[planes[1][i]] << 1 | spread[planes[2][i]] << 2 |
        spread[planes[3][i]] << 3;
    quad[0] = pair[n & 0xFF];
    quad[1] = pair[(n >> 8) & 0xFF];
    quad[2] = pair[(n >> 16) & 0xFF];
    quad[3] = pair[n >> 24];
}

// Each pixel row y0 .. y1 - 1: 80 groups of 8 pixels, the graphics of a byte of each plane
// through the palette, then the ink of the text cell above them, stored once.
static void compose_layers(const struct machine_state *m, uint32_t *pixels, int y0, int y1) {
    uint32_t colour[16];
    for (int i = 0; i < 16; i++)
        colour[i] = m->graphics_shown ? level8(m->palette[i][1]) << 16 |
                level8(m->palette[i][0]) << 8 | level8(m->palette[i][2])
                                      : BLACK;
    // pair[i]: the two pixels whose colour indices are the low and high nibble of i, as one
    // 64-bit store (the left pixel at the lower address).
    uint64_t pair[256];
    for (int i = 0; i < 256; i++) {
        uint64_t left = colour[i & 15], right = colour[i >> 4];
        pair[i] =
            __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? left | right << 32 : right | left << 32;
    }
    const uint8_t(*planes)[GVRAM_PLANE_BYTES] = m->gvram[m->display_page & 1];
    int text_rows = m->fkey_shown ? TEXT_ROWS - 1 : TEXT_ROWS;
    static struct cell_row cells;
    uint8_t ink[TEXT_COLS];   // the text layer's ink over each group of this pixel row
    int row_has_ink = 0;
    for (int y = y0; y < y1; y++) {
        int row = y / CELL_H, r = y % CELL_H;
        if (r == 0 || y == y0) row_has_ink = row < text_rows && load_cell_row(m, row, &cells);
        uint64_t quad[4];
        uint32_t *o = pixels + (size_t)y * FRAME_W;
        int i = y * TEXT_COLS;
        if (!row_has_ink) {
            for (int col = 0; col < TEXT_COLS; col++, o += 8) {
                plane_group(pair, planes, i + col, quad);
                memcpy(o, quad, sizeof quad);
            }
            continue;
        }
        for (int col = 0; col < TEXT_COLS; col++) {
            uint8_t bits = cells.glyph[col][r];
            if (r == CELL_H - 1) bits |= cells.underline[col];
            ink[col] = (uint8_t)((bits ^ cells.flip[col]) & cells.shown[col]);
        }
        for (int col = 0; col < TEXT_COLS; col++, o += 8) {
            plane_group(pair, planes, i + col, quad);
            if (ink[col]) {
                uint64_t c2 = (uint64_t)cells.colour[col] * 0x100000001ull;
                const uint64_t *mask = ink_mask[ink[col]];
                for (int k = 0; k < 4; k++) quad[k] = (quad[k] & ~mask[k]) | (c2 & mask[k]);
            }
            memcpy(o, quad, sizeof quad);
        }
    }
}

// --- rows to compose ---

// A set of pixel rows: bit y % 32 of word y / 32 for row y.
enum { ROW_WORDS = (FRAME_H + 31) / 32 };
struct row_set {
    uint32_t words[ROW_WORDS];
};

static int row_in(const struct row_set *rows, int y) {
    return y >= 0 && y < FRAME_H && (rows->words[y / 32] >> (y % 32) & 1);
}

// --- text cursor ---

static void compose_text_cursor(const struct machine_state *m, uint32_t *pixels,
                                const struct row_set *rows) {
    int text_rows = m->fkey_shown ? TEXT_ROWS - 1 : TEXT_ROWS;
    if (!m->cursor_shown || m->cursor_row >= text_rows) return;
    int col = m->cursor_col < TEXT_COLS ? m->cursor_col : TEXT_COLS - 1;
    for (int y = m->cursor_row * CELL_H + CELL_H - 2; y < (m->cursor_row + 1) * CELL_H; y++)
        if (row_in(rows, y)) ink_row(pixels + (size_t)y * FRAME_W + col * 8, 0xFF, WHITE);
}

// --- mouse cursor ---

static int mask_bit(const uint8_t *mask, int r, int c) {
    if (r < 0 || r > 15 || c < 0 || c > 15) return 0;
    return (mask[r * 2 + c / 8] >> (7 - c % 8)) & 1;
}

static void put_pixel(uint32_t *pixels, const struct row_set *rows, int x, int y, uint32_t colour) {
    if (x >= 0 && x < FRAME_W && row_in(rows, y)) pixels[(size_t)y * FRAME_W + x] = colour;
}

// 1 when a row of y0 ... y1 is in the set.
static int rows_meet(const struct row_set *rows, int y0, int y1) {
    for (int y = y0 < 0 ? 0 : y0; y <= y1 && y < FRAME_H; y++)
        if (row_in(rows, y)) return 1;
    return 0;
}

// The cursor over the rows of the set; nothing to do when none of its rows (the outline of a
// picture cursor included) is among them.
static void compose_mouse(const struct machine_state *m, uint32_t *pixels,
                          const struct row_set *rows) {
    if (!m->mouse_present || m->mouse_show_count <= 0 || !m->graphics_shown) return;
    const uint8_t *screen_mask = m->cursor_block, *cursor_mask = m->cursor_block + 32;
    int x0 = m->mouse_x - m->hot_x, y0 = m->mouse_y - m->hot_y;
    if (!rows_meet(rows, y0 - 1, y0 + 16)) return;
    int picture = 1;
    for (int i = 0; i < 32; i++)
        if (cursor_mask[i]) picture = 0;
    if (picture) {
        for (int r = -1; r <= 16; r++) {
            for (int c = -1; c <= 16; c++) {
                if (mask_bit(screen_mask, r, c)) {
                    put_pixel(pixels, rows, x0 + c, y0 + r, WHITE);
                    continue;
                }
                int near = 0;
                for (int dr = -1; dr <= 1; dr++)
                    for (int dc = -1; dc <= 1; dc++) near |= mask_bit(screen_mask, r + dr, c + dc);
                if (near) put_pixel(pixels, rows, x0 + c, y0 + r, BLACK);
            }
        }
        return;
    }
    for (int r = 0; r < 16; r++) {
        for (int c = 0; c < 16; c++) {
            int x = x0 + c, y = y0 + r;
            if (x < 0 || x >= FRAME_W || !row_in(rows, y)) continue;
            uint32_t *p = &pixels[(size_t)y * FRAME_W + x];
            uint32_t v = mask_bit(screen_mask, r, c) ? *p : BLACK;
            if (mask_bit(cursor_mask, r, c)) v ^= WHITE;
            *p = v;
        }
    }
}

// Composes the rows of the set: the layers of each run of rows, then the cursors over them.
static void compose_rows(const struct machine_state *m, uint32_t *pixels,
                         const struct row_set *rows) {
    tables_init();
    for (int y = 0; y < FRAME_H;) {
        if (!row_in(rows, y)) {
            y++;
            continue;
        }
        int end = y + 1;
        while (end < FRAME_H && row_in(rows, end)) end++;
        compose_layers(m, pixels, y, end);
        y = end;
    }
    compose_text_cursor(m, pixels, rows);
    compose_mouse(m, pixels, rows);
}

static const struct row_set all_rows = {
    {~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u}};
static_assert(ROW_WORDS == 13 && (int)FRAME_H == (int)SCREEN_ROWS, "all_rows covers the screen");

void frame_compose(const struct machine_state *m, uint32_t *pixels) {
    compose_rows(m, pixels, &all_rows);
}

int frame_update(struct machine_state *m, uint32_t *pixels, int full, int *y0, int *y1) {
    struct row_set rows;
    memset(&rows, 0, sizeof rows);
    int first = FRAME_H, last = -1;
    full |= __atomic_load_n(&m->dirty_screen, __ATOMIC_RELAXED) &&
        __atomic_exchange_n(&m->dirty_screen, 0, __ATOMIC_ACQUIRE);
    for (int y = 0; y < FRAME_H; y++) {
        int marked = __atomic_load_n(&m->dirty_rows[y], __ATOMIC_RELAXED) &&
            __atomic_exchange_n(&m->dirty_rows[y], 0, __ATOMIC_ACQUIRE);
        if (!marked && !full) continue;
        rows.words[y / 32] |= 1u << (y % 32);
        if (first == FRAME_H) first = y;
        last = y;
    }
    if (last < 0) {
        *y0 = *y1 = 0;
        return 0;
    }
    compose_rows(m, pixels, &rows);
    *y0 = first;
    *y1 = last + 1;
    return 1;
}

// --- PNG ---
//
// Written with libpng as a palette image (a frame has at most 26 colours: the 16 of the
// palette, the 8 of the text layer, the cursors' white and black), 4 bits a pixel when it
// has at most 16 colours, else 8; rows unfiltered and deflated fast with run-length matches,
// which suits pictures of flat areas. The frame and row buffers are kept from one shot to the
// next.

enum {
    PNG_COLOURS_MAX = 256,
    PNG_HASH_SLOTS = 1024,   // a power of two, well above the colours
};

// The screenshot's buffers, made at the first shot and kept for the next ones.
struct shot_buffers {
    uint32_t *pixels;                      // the composed frame
    uint8_t *raw;                          // the image rows: indices, packed at depth 4
    png_color colormap[PNG_COLOURS_MAX];   // RGB of each index
};

static struct shot_buffers shot;

// Gives each pixel its palette index (into indices) and fills the colour map. Returns the
// number of colours, or 0 when there are more than a palette holds (no frame of the machine).
static int frame_indexed(const uint32_t *pixels, uint8_t *indices, png_color *colormap) {
    struct slot {
        uint32_t colour;
        int index;
    } slots[PNG_HASH_SLOTS];
    for (struct slot &sl : slots) sl.index = -1;
    int count = 0, last_index = -1;
    uint32_t last = 0;
    for (size_t i = 0; i < (size_t)FRAME_W * FRAME_H; i++) {
        uint32_t c = pixels[i];
        if (c != last || last_index < 0) {
            uint32_t h = (c * 2654435761u) >> 22;
            while (slots[h].index >= 0 && slots[h].colour != c) h = (h + 1) & (PNG_HASH_SLOTS - 1);
            if (slots[h].index < 0) {
                if (count == PNG_COLOURS_MAX) return 0;
                slots[h].colour = c;
                slots[h].index = count;
                colormap[count].red = (uint8_t)(c >> 16);
                colormap[count].green = (uint8_t)(c >> 8);
                colormap[count].blue = (uint8_t)c;
                count++;
            }
            last = c;
            last_index = slots[h].index;
        }
        indices[i] = (uint8_t)last_index;
    }
    return count;
}

// The buffers, made at the first shot. Returns 1, or 0 when out of memory.
static int shot_ready(void) {
    if (!shot.pixels)
        shot.pixels = (uint32_t *)malloc((size_t)FRAME_W * FRAME_H * sizeof *shot.pixels);
    if (!shot.raw) shot.raw = (uint8_t *)malloc((size_t)FRAME_W * FRAME_H);
    return shot.pixels && shot.raw;
}

// Lays the indices out as rows of bit depth `depth` (4 or 8): at depth 4 two pixels to a
// byte, the left one in the high nibble. Returns the bytes of a row.
static size_t image_rows(const uint8_t *indices, int depth, uint8_t *raw) {
    if (depth == 8) {
        memcpy(raw, indices, (size_t)FRAME_W * FRAME_H);
        return FRAME_W;
    }
    for (size_t i = 0; i < (size_t)FRAME_W * FRAME_H; i += 2)
        raw[i / 2] = (uint8_t)(indices[i] << 4 | indices[i + 1]);
    return FRAME_W / 2;
}

// libpng reports a failure here; png_write_indexed returns 0 through the jump.
static void png_failed(png_structp png, png_const_charp) {
    longjmp(png_jmpbuf(png), 1);
}
static void png_warned(png_structp, png_const_charp) {}

// Writes the rows as a palette PNG to f. Returns 1, or 0 when libpng failed.
static int png_write_indexed(FILE *f, int depth, int colours, size_t row_bytes) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_failed, png_warned);
    if (!png) return 0;
    png_infop info = png_create_info_struct(png);
    png_bytep rows[FRAME_H];
    for (int y = 0; y < FRAME_H; y++) rows[y] = shot.raw + (size_t)y * row_bytes;
    int ok = 0;
    if (info && !setjmp(png_jmpbuf(png))) {
        png_init_io(png, f);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
        png_set_compression_level(png, 1);
        png_set_compression_strategy(png, Z_RLE);
        png_set_check_for_invalid_index(png, 0);   // the indices come from our own palette
        png_set_IHDR(png, info, FRAME_W, FRAME_H, depth, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
        png_set_PLTE(png, info, shot.colormap, colours);
        png_set_rows(png, info, rows);
        png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
        ok = 1;
    }
    png_destroy_write_struct(&png, &info);
    return ok;
}

int frame_write_png(const struct machine_state *m, const char *host_path) {
    char tmp[HOST_PATH_MAX + 8];
    if (!shot_ready() || snprintf(tmp, sizeof tmp, "%s.tmp", host_path) >= (int)sizeof tmp)
        return 0;
    frame_compose(m, shot.pixels);
    // the indices go where the pixels' first bytes were read: each index is written after its
    // pixel has been read, and a byte a pixel never overtakes four
    uint8_t *indices = (uint8_t *)shot.pixels;
    int colours = frame_indexed(shot.pixels, indices, shot.colormap);
    if (!colours) return 0;
    int depth = colours <= 16 ? 4 : 8;
    size_t row_bytes = image_rows(indices, depth, shot.raw);
    FILE *f = fopen(tmp, "wb");
    if (!f) return 0;
    int ok = png_write_indexed(f, depth, colours, row_bytes);
    ok = fclose(f) == 0 && ok && rename(tmp, host_path) == 0;
    if (!ok) remove(tmp);
    return ok;
}
