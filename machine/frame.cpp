// Frames: what the display shows, composed into 640 x 400 pixels 0x00RRGGBB, and written as
// PNG.
//
// Parts: the tables; graphics (each pixel row of the displayed page's four planes through the
// palette, in blocks of 64 pixels: a block that repeats the 8 pixels to its left is copied,
// any other composed the portable way or, where the processor has AVX2, 32 pixels at a time
// with vector instructions); the text layer; both layers, a pixel row at a time (the graphics,
// then the text cells' ink over them); the rows to compose (all of them, or those that writes
// have marked since the last incremental composition); the text cursor; the mouse cursor; PNG.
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
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define FRAME_AVX2 1   // the vector path of the graphics is built
#endif

static const uint32_t WHITE = 0xFFFFFF, BLACK = 0;
enum { CELL_H = 16 };

// --- tables ---

// spread[b]: the 8 bits of b, leftmost (bit 7) first, one to a nibble from the lowest up, so
// spread[p0] | spread[p1] << 1 | spread[p2] << 2 | spread[p3] << 3 holds 8 colour indices.
static uint32_t spread[256];
// ink_mask[b]: for each of the 8 pixels of b (bit 7 leftmost), all ones when its bit is set.
static uint32_t ink_mask[256][8];

static void tables_init(void) {
    if (spread[0xFF]) return;   // the last entry made
    for (int b = 0; b < 256; b++) {
        uint32_t v = 0;
        for (int i = 0; i < 8; i++) {
            if (b & (0x80 >> i)) v |= 1u << (4 * i);
            ink_mask[b][i] = b & (0x80 >> i) ? 0xFFFFFFFFu : 0;
        }
        spread[b] = v;
    }
}

static uint32_t level8(uint8_t level) {
    return (uint32_t)(level & 15) * 17;
}

// Four pixels (a vector type of the compiler: plain operations where the processor has no
// vector registers).
typedef uint32_t pixel_quad __attribute__((vector_size(16)));

// Sets the pixels of o whose bits (bit 7 leftmost) are 1, four at a time.
static inline void ink_row(uint32_t *o, uint8_t bits, uint32_t colour) {
    const pixel_quad ink = {colour, colour, colour, colour};
    for (int h = 0; h < 8; h += 4) {
        pixel_quad px, mask;
        memcpy(&px, o + h, sizeof px);
        memcpy(&mask, ink_mask[bits] + h, sizeof mask);
        px ^= (px ^ ink) & mask;
        memcpy(o + h, &px, sizeof px);
    }
}

// --- graphics ---
//
// A pixel row of graphics is 10 blocks of 8 bytes of each plane (64 pixels). A block whose
// bytes all equal the byte to its left in each plane (a flat area, or a pattern that repeats
// every 8 pixels) is the 8 pixels to its left again, eight times. Any other block is composed
// by one of two paths with the same result: the portable one (a byte of each plane, 8 pixels,
// through two tables), and on processors with AVX2 a vector one (32 pixels at once). The
// vector path is used where the processor has it, unless frame_vector_path(0) turned it off.

// The palette as each path needs it.
struct palette_tables {
    // pair[i]: the two pixels whose colour indices are the low and high nibble of i, as one
    // 64-bit store (the left pixel at the lower address).
    uint64_t pair[256];
    uint8_t blue[16], green[16], red[16];   // each colour's 8-bit levels
};

// The tables of m's palette; pair only with pairs (the portable path's).
static void palette_tables_make(const struct machine_state *m, int pairs,
                                struct palette_tables *t) {
    uint32_t colour[16];
    for (int i = 0; i < 16; i++) {
        t->green[i] = m->graphics_shown ? (uint8_t)level8(m->palette[i][0]) : 0;
        t->red[i] = m->graphics_shown ? (uint8_t)level8(m->palette[i][1]) : 0;
        t->blue[i] = m->graphics_shown ? (uint8_t)level8(m->palette[i][2]) : 0;
        colour[i] = (uint32_t)t->red[i] << 16 | (uint32_t)t->green[i] << 8 | t->blue[i];
    }
    for (int i = 0; i < (pairs ? 256 : 0); i++) {
        uint64_t left = colour[i & 15], right = colour[i >> 4];
        t->pair[i] =
            __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? left | right << 32 : right | left << 32;
    }
}

static inline uint64_t load8(const uint8_t *p) {
    uint64_t v;
    memcpy(&v, p, 8);
    return v;
}

// Composes the 8 groups of 8 pixels of bytes col .. col + 7 of the planes into o.
typedef void block_composer(const struct palette_tables *t, const uint8_t *const planes[4], int col,
                            uint32_t *o);

// Two pixel pairs (a vector type of the compiler, as pixel_quad).
typedef uint64_t pair_pair __attribute__((vector_size(16)));

// The portable path: a byte of each plane, through spread, 8 colour indices; they through
// pair, 8 pixels in two 16-byte stores.
__attribute__((always_inline)) static inline void block_portable(const struct palette_tables *t,
                                                                 const uint8_t *const planes[4],
                                                                 int col, uint32_t *o) {
    for (int k = col; k < col + 8; k++, o += 8) {
        uint32_t n = spread[planes[0][k]] | spread[planes[1][k]] << 1 | spread[planes[2][k]] << 2 |
            spread[planes[3][k]] << 3;
        pair_pair left = {t->pair[n & 0xFF], t->pair[(n >> 8) & 0xFF]},
                  right = {t->pair[(n >> 16) & 0xFF], t->pair[n >> 24]};
        memcpy(o, &left, sizeof left);
        memcpy(o + 4, &right, sizeof right);
    }
}

// The 8 pixels before o again, 8 times from o.
__attribute__((always_inline)) static inline void repeat_portable(uint32_t *o) {
    uint32_t left[8];
    memcpy(left, o - 8, sizeof left);
    for (int k = 0; k < 8; k++) memcpy(o + k * 8, left, sizeof left);
}

// One pixel row: the blocks of bytes i .. i + 79 of the planes into o, each composed by
// compose unless it repeats the 8 pixels to its left (then by repeat).
__attribute__((always_inline)) static inline void
graphics_row_by(block_composer *compose, void (*repeat)(uint32_t *o),
                const struct palette_tables *t, const uint8_t (*planes)[GVRAM_PLANE_BYTES], int i,
                uint32_t *o) {
    const uint8_t *const p[4] = {planes[0] + i, planes[1] + i, planes[2] + i, planes[3] + i};
    const uint64_t ones = 0x0101010101010101ull;
    compose(t, p, 0, o);
    for (int col = 8; col < TEXT_COLS; col += 8) {
        uint32_t *block = o + col * 8;
        if (load8(p[0] + col) == p[0][col - 1] * ones &&
            load8(p[1] + col) == p[1][col - 1] * ones &&
            load8(p[2] + col) == p[2][col - 1] * ones && load8(p[3] + col) == p[3][col - 1] * ones)
            repeat(block);
        else compose(t, p, col, block);
    }
}

static void graphics_row_portable(const struct palette_tables *t,
                                  const uint8_t (*planes)[GVRAM_PLANE_BYTES], int i, uint32_t *o) {
    graphics_row_by(block_portable, repeat_portable, t, planes, i, o);
}

#ifdef FRAME_AVX2

// The vector path, 32 pixels (4 groups) at a time: each plane's 4 bytes spread to a byte per
// pixel (a shuffle, then a compare with the pixel's bit), the four planes' bits OR-ed into the
// colour index, the index through three 16-byte shuffles into the blue, green and red levels,
// and those interleaved into the 0x00RRGGBB pixels. The bytes of a 256-bit register lie in two
// halves that the interleaving keeps apart, so the pixels are laid into the index bytes in the
// order that makes each interleaved register 8 pixels in a row: byte j of half h (0 .. 15)
// holds pixel (j / 4) * 8 + h * 4 + j % 4.
struct vector_tables {
    uint8_t pick[2][32];   // for the first 4 groups and the next 4: the source byte of each pixel
    uint8_t bit[32];       // each pixel's bit in its byte
};
static struct vector_tables vt;

static void vector_tables_make(void) {
    for (int half = 0; half < 2; half++)
        for (int h = 0; h < 2; h++)
            for (int j = 0; j < 16; j++) {
                int pixel = (j / 4) * 8 + h * 4 + j % 4;
                vt.pick[half][h * 16 + j] = (uint8_t)(half * 4 + pixel / 8);
                vt.bit[h * 16 + j] = (uint8_t)(0x80 >> (pixel % 8));
            }
}

// The colour index of each of the 32 pixels of 4 groups. src01 holds 8 bytes of plane 0, then
// 8 of plane 1, in both halves; src23 planes 2 and 3; pick selects 4 bytes of the 8.
__attribute__((target("avx2"), always_inline)) static inline __m256i
vector_index(__m256i src01, __m256i src23, __m256i pick, __m256i bits) {
    const __m256i eight = _mm256_set1_epi8(8);
    __m256i pick_odd = _mm256_add_epi8(pick, eight);
    __m256i b0 = _mm256_shuffle_epi8(src01, pick), b1 = _mm256_shuffle_epi8(src01, pick_odd);
    __m256i b2 = _mm256_shuffle_epi8(src23, pick), b3 = _mm256_shuffle_epi8(src23, pick_odd);
    __m256i i0 =
        _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_and_si256(b0, bits), bits), _mm256_set1_epi8(1));
    __m256i i1 =
        _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_and_si256(b1, bits), bits), _mm256_set1_epi8(2));
    __m256i i2 =
        _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_and_si256(b2, bits), bits), _mm256_set1_epi8(4));
    __m256i i3 =
        _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_and_si256(b3, bits), bits), _mm256_set1_epi8(8));
    return _mm256_or_si256(_mm256_or_si256(i0, i1), _mm256_or_si256(i2, i3));
}

// The 32 pixels of the colour indices into o.
__attribute__((target("avx2"), always_inline)) static inline void
vector_pixels(__m256i index, __m256i blue, __m256i green, __m256i red, uint32_t *o) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i bl = _mm256_shuffle_epi8(blue, index), gr = _mm256_shuffle_epi8(green, index),
            rd = _mm256_shuffle_epi8(red, index);
    __m256i bg_lo = _mm256_unpacklo_epi8(bl, gr), bg_hi = _mm256_unpackhi_epi8(bl, gr);
    __m256i r_lo = _mm256_unpacklo_epi8(rd, zero), r_hi = _mm256_unpackhi_epi8(rd, zero);
    _mm256_storeu_si256((__m256i *)o, _mm256_unpacklo_epi16(bg_lo, r_lo));
    _mm256_storeu_si256((__m256i *)(o + 8), _mm256_unpackhi_epi16(bg_lo, r_lo));
    _mm256_storeu_si256((__m256i *)(o + 16), _mm256_unpacklo_epi16(bg_hi, r_hi));
    _mm256_storeu_si256((__m256i *)(o + 24), _mm256_unpackhi_epi16(bg_hi, r_hi));
}

__attribute__((target("avx2"), always_inline)) static inline __m256i
vector_palette(const uint8_t *levels) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128((const __m128i *)levels));
}

__attribute__((target("avx2"), always_inline)) static inline void
block_avx2(const struct palette_tables *t, const uint8_t *const planes[4], int col, uint32_t *o) {
    const __m256i bits = _mm256_loadu_si256((const __m256i *)vt.bit);
    __m128i lo =
        _mm_set_epi64x((long long)load8(planes[1] + col), (long long)load8(planes[0] + col));
    __m128i hi =
        _mm_set_epi64x((long long)load8(planes[3] + col), (long long)load8(planes[2] + col));
    const __m256i src01 = _mm256_broadcastsi128_si256(lo), src23 = _mm256_broadcastsi128_si256(hi);
    const __m256i blue = vector_palette(t->blue), green = vector_palette(t->green),
                  red = vector_palette(t->red);
    for (int half = 0; half < 2; half++) {
        __m256i pick = _mm256_loadu_si256((const __m256i *)vt.pick[half]);
        vector_pixels(vector_index(src01, src23, pick, bits), blue, green, red, o + half * 32);
    }
}

// The 8 pixels before o again, 8 times from o.
__attribute__((target("avx2"), always_inline)) static inline void repeat_avx2(uint32_t *o) {
    __m256i left = _mm256_loadu_si256((const __m256i *)(o - 8));
    for (int k = 0; k < 8; k++) _mm256_storeu_si256((__m256i *)(o + k * 8), left);
}

__attribute__((target("avx2"))) static void
graphics_row_avx2(const struct palette_tables *t, const uint8_t (*planes)[GVRAM_PLANE_BYTES], int i,
                  uint32_t *o) {
    graphics_row_by(block_avx2, repeat_avx2, t, planes, i, o);
}
#endif

// 1: the vector path composes; -1: not decided yet.
static int vector_on = -1;

int frame_vector_path(int on) {
#ifdef FRAME_AVX2
    int use = on && __builtin_cpu_supports("avx2");
    if (use) vector_tables_make();   // before the path is taken
    vector_on = use;
#else
    (void)on;
    vector_on = 0;
#endif
    return vector_on;
}

// --- the text layer ---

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

// Whether a cell of text row `row` has ink to draw: a shown cell (bit 0) with a glyph (a code
// other than 0 and 20h, or a kanji half) or reversed or underlined. A row of blank or hidden
// cells shows the graphics through.
static int text_row_inked(const struct machine_state *m, int row) {
    const uint8_t *chars = m->tvram_chars + row * TEXT_COLS * 2,
                  *attrs = m->tvram_attrs + row * TEXT_COLS * 2;
    int any = 0;
    for (int off = 0; off < TEXT_COLS * 2; off += 2)
        any |= (attrs[off] & 0x01) && ((attrs[off] & 0x0C) | (chars[off] & 0xDF) | chars[off + 1]);
    return any;
}

// Loads text row `row`. Returns 1 when a cell of it has ink to draw, 0 when the whole row
// shows the graphics through (the cells are then not loaded).
static int load_cell_row(const struct machine_state *m, int row, struct cell_row *cells) {
    if (!text_row_inked(m, row)) return 0;
    for (int col = 0; col < TEXT_COLS; col++) {
        int off = row * TEXT_COLS * 2 + col * 2;
        uint8_t attr = m->tvram_attrs[off];
        cells->glyph[col] = cell_glyph(m->tvram_chars[off], m->tvram_chars[off + 1]);
        cells->flip[col] = attr & 0x04 ? 0xFF : 0;
        cells->underline[col] = attr & 0x08 ? 0xFF : 0;
        cells->shown[col] = attr & 0x01 ? 0xFF : 0;
        cells->colour[col] = (attr & 0x40 ? 0xFF0000u : 0) | (attr & 0x20 ? 0x00FF00u : 0) |
            (attr & 0x80 ? 0x0000FFu : 0);
    }
    return 1;
}

// --- graphics and text, one pass ---

// Each pixel row y0 .. y1 - 1: the graphics of the displayed page through the palette, then
// the ink of the text cells over them.
static void compose_layers(const struct machine_state *m, uint32_t *pixels, int y0, int y1) {
    if (vector_on < 0) frame_vector_path(1);
    struct palette_tables t;
    palette_tables_make(m, !vector_on, &t);
    const uint8_t(*planes)[GVRAM_PLANE_BYTES] = m->gvram[m->display_page & 1];
    int text_rows = m->fkey_shown ? TEXT_ROWS - 1 : TEXT_ROWS;
    static struct cell_row cells;
    int row_has_ink = 0;
    for (int y = y0; y < y1; y++) {
        int row = y / CELL_H, r = y % CELL_H;
        if (r == 0 || y == y0) row_has_ink = row < text_rows && load_cell_row(m, row, &cells);
        uint32_t *o = pixels + (size_t)y * FRAME_W;
#ifdef FRAME_AVX2
        if (vector_on) graphics_row_avx2(&t, planes, y * TEXT_COLS, o);
        else
#endif
            graphics_row_portable(&t, planes, y * TEXT_COLS, o);
        if (!row_has_ink) continue;
        for (int col = 0; col < TEXT_COLS; col++) {
            uint8_t bits = cells.glyph[col][r];
            if (r == CELL_H - 1) bits |= cells.underline[col];
            uint8_t ink = (uint8_t)((bits ^ cells.flip[col]) & cells.shown[col]);
            if (ink) ink_row(o + col * 8, ink, cells.colour[col]);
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

// Row r of a 16 x 16 mask, the leftmost pixel in bit 16 and the rightmost in bit 1 (so the
// pixels beside it have bits 17 and 0); 0 outside rows 0 .. 15.
static uint32_t mask_row(const uint8_t *mask, int r) {
    if (r < 0 || r > 15) return 0;
    return (uint32_t)(mask[r * 2] << 8 | mask[r * 2 + 1]) << 1;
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
    // row r, columns -1 .. 16 (bits 17 .. 0): white where the screen mask has a bit, black
    // where a neighbour has one (a picture); the screen kept where the screen mask has a bit,
    // else black, then inverted where the cursor mask has one (masks)
    for (int r = picture ? -1 : 0; r <= (picture ? 16 : 15); r++) {
        int y = y0 + r;
        if (!row_in(rows, y)) continue;
        uint32_t screen = mask_row(screen_mask, r), white, black, keep, invert;
        if (picture) {
            uint32_t near = 0;
            for (int dr = -1; dr <= 1; dr++) {
                uint32_t w = mask_row(screen_mask, r + dr);
                near |= w | w << 1 | w >> 1;
            }
            white = screen;
            black = near & ~screen;
            keep = ~(white | black);
            invert = 0;
        } else {
            white = 0;
            black = ~screen & 0x1FFFEu;
            keep = screen | ~0x1FFFEu;
            invert = mask_row(cursor_mask, r);
        }
        uint32_t *row = pixels + (size_t)y * FRAME_W;
        for (int c = -1; c <= 16; c++) {
            int x = x0 + c;
            uint32_t bit = 1u << (16 - c);
            if (x < 0 || x >= FRAME_W || (keep & bit && !(invert & bit))) continue;
            uint32_t v = white & bit ? WHITE : black & bit ? BLACK : row[x];
            row[x] = invert & bit ? v ^ WHITE : v;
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
