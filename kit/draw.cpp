// Plane drawing primitives and the bevel frames built from them.
//
// Sections: plane bytes (the one place that reads and writes a plane byte, masked or whole);
// primitives (pixel, read-back, byte cells, clipped rectangle, lines); frames (raised panel,
// raised and sunken bevels, windows, byte-cell boxes).
//
// Everything is reads and writes of the four planes of the page open to the processor, the
// rows of a run of bytes in one access a plane where there is one (plane_rows_paint): a
// rectangle's rows (their edge bytes masked, the bytes between them whole), a vertical line's
// bytes and a string's glyph row are each one masked paint of their rows a plane, a row of
// whole byte cells one fill a plane. The bytes written and the rows marked are those of a
// byte at a time.
//
// The lines, the byte-cell fill and the glyphs of text.cpp are not clipped to the frames'
// rules, but no write ever leaves the 640 x 400 picture: a pixel or byte outside it is
// dropped. Without that, a row past 399 would land in the plane bytes 32000-32767, where
// the mailbox lies, and a column left of 0 would wrap onto the row above.
#include "kit/draw.h"
#include "machine/platform.h"
#include <string.h>

const uint16_t plane_segments[PLANES] = {0xA800, 0xB000, 0xB800, 0xE000};

// ---------------------------------------------------------------- plane bytes

int plane_byte_inside(int col, int y) {
    return col >= 0 && col < SCREEN_COLS && y >= 0 && y < SCREEN_H;
}

// In every plane, sets the mask bits of the byte at (col, y) where the colour's bit for the
// plane is 1 and clears them where it is 0. A mask of FFh writes the byte without reading it.
void plane_byte_paint(int col, int y, uint8_t mask, int colour) {
    if (!plane_byte_inside(col, y) || mask == 0) return;
    uint16_t off = (uint16_t)(y * SCREEN_COLS + col);
    for (int p = 0; p < PLANES; p++) {
        uint16_t seg = plane_segments[p];
        int set = (colour >> p) & 1;
        if (mask == 0xFF) {
            mem_writeb(seg, off, set ? 0xFF : 0x00);
        } else {
            uint8_t b = mem_readb(seg, off);
            mem_writeb(seg, off, set ? (uint8_t)(b | mask) : (uint8_t)(b & ~mask));
        }
    }
}

// Cuts the run of n bytes from column col (masks[i] the mask of its byte i) to the picture's
// columns. Returns 0 when nothing is left.
static int run_clip(int *col, const uint8_t **masks, int *n) {
    if (*col < 0) {   // the bytes left of the picture are dropped
        *masks -= *col;
        *n += *col;
        *col = 0;
    }
    if (*n > SCREEN_COLS - *col) *n = SCREEN_COLS - *col;
    return *n > 0;
}

// Rows y0 ... y1 of the run of bytes from column col, masks[i] the mask of its byte i, painted
// in every plane (the mask bits set where the colour's bit for the plane is 1, cleared where
// it is 0), one access of all the rows a plane; clipped to the picture.
static void plane_rows_paint(int y0, int y1, int col, const uint8_t *masks, int n, int colour) {
    if (y0 < 0) y0 = 0;
    if (y1 > SCREEN_H - 1) y1 = SCREEN_H - 1;
    if (y0 > y1 || !run_clip(&col, &masks, &n)) return;
    uint16_t off = (uint16_t)(y0 * SCREEN_COLS + col);
    for (int p = 0; p < PLANES; p++)
        mem_paint_rows(plane_segments[p], off, masks, (uint16_t)n, (uint16_t)(y1 - y0 + 1),
                       (colour >> p) & 1);
}

void plane_row_paint(int col, int y, const uint8_t *masks, int n, int colour) {
    if (y < 0 || y >= SCREEN_H || !run_clip(&col, &masks, &n)) return;
    // only the bytes from the first to the last with a mask bit are read and written back
    while (n > 0 && masks[n - 1] == 0) n--;
    int skip = 0;
    while (skip < n && masks[skip] == 0) skip++;
    if (skip == n) return;
    plane_rows_paint(y, y, col + skip, masks + skip, n - skip, colour);
}

// Rows y0 ... y1 of pixels x0 ... x1: the left and right edge bytes masked and the bytes
// strictly between them whole (the bytes of the edges first and then the fill between them).
static void span_rows(int y0, int y1, int x0, int x1, int colour) {
    if (x1 < x0 || x1 < 0 || x0 >= SCREEN_W) return;
    if (x0 < 0) x0 = 0;
    if (x1 >= SCREEN_W) x1 = SCREEN_W - 1;
    int c0 = x0 >> 3, n = (x1 >> 3) - c0 + 1;
    uint8_t masks[SCREEN_COLS];
    memset(masks, 0xFF, (size_t)n);
    masks[0] = (uint8_t)(0xFF >> (x0 & 7));
    masks[n - 1] &= (uint8_t)(0xFF << (7 - (x1 & 7)));
    plane_rows_paint(y0, y1, c0, masks, n, colour);
}

// ---------------------------------------------------------------- primitives

static int pixel_inside(int x, int y) {
    return x >= 0 && x < SCREEN_W && y >= 0 && y < SCREEN_H;
}

static void pixel_paint(int x, int y, int colour) {
    if (pixel_inside(x, y)) plane_byte_paint(x >> 3, y, (uint8_t)(0x80 >> (x & 7)), colour);
}

int draw_pixel(int16_t x, int16_t y, int16_t colour) {
    if (!pixel_inside(x, y)) return 0;
    pixel_paint(x, y, colour);
    return 1;
}

int16_t read_pixel(int16_t x, int16_t y) {
    if (!pixel_inside(x, y)) return 0;
    uint16_t off = (uint16_t)(y * SCREEN_COLS + (x >> 3));
    uint8_t mask = (uint8_t)(0x80 >> (x & 7));
    int16_t colour = 0;
    for (int p = 0; p < PLANES; p++)
        if (mem_readb(plane_segments[p], off) & mask) colour |= (int16_t)(1 << p);
    return colour;
}

// Each row one fill a plane (clipped to the picture).
void fill_cells(int16_t col0, int16_t y0, int16_t col1, int16_t y1, int16_t colour) {
    int c0 = col0 < 0 ? 0 : col0, c1 = col1 > SCREEN_COLS - 1 ? SCREEN_COLS - 1 : col1;
    if (c1 < c0) return;
    for (int y = y0 < 0 ? 0 : y0; y <= y1 && y < SCREEN_H; y++) {
        uint16_t off = (uint16_t)(y * SCREEN_COLS + c0);
        for (int p = 0; p < PLANES; p++)
            mem_fill(plane_segments[p], off, ((colour >> p) & 1) ? 0xFF : 0x00,
                     (uint16_t)(c1 - c0 + 1));
    }
}

static int16_t clamp(int16_t v, int16_t lo, int16_t hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

static void order(int16_t *a, int16_t *b) {
    if (*b < *a) {
        int16_t t = *a;
        *a = *b;
        *b = t;
    }
}

// Clamps the corners into inset ... 639 - inset across and inset ... 399 - inset down, each
// coordinate on its own, then puts them in order.
static void corners_clamp(int16_t *x0, int16_t *y0, int16_t *x1, int16_t *y1, int16_t inset) {
    *x0 = clamp(*x0, inset, (int16_t)(SCREEN_W - 1 - inset));
    *x1 = clamp(*x1, inset, (int16_t)(SCREEN_W - 1 - inset));
    *y0 = clamp(*y0, inset, (int16_t)(SCREEN_H - 1 - inset));
    *y1 = clamp(*y1, inset, (int16_t)(SCREEN_H - 1 - inset));
    order(x0, x1);
    order(y0, y1);
}

void fill_rect(int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t colour) {
    corners_clamp(&x0, &y0, &x1, &y1, 0);
    span_rows(y0, y1, x0, x1, colour);
}

// The pixels of each row in turn as pixel_paint would paint them: the same bytes and rows.
void draw_vline(int16_t x, int16_t y0, int16_t y1, int16_t colour) {
    if (x < 0 || x >= SCREEN_W) return;
    uint8_t mask = (uint8_t)(0x80 >> (x & 7));
    plane_rows_paint(y0, y1, x >> 3, &mask, 1, colour);
}

void draw_hline(int16_t y, int16_t x0, int16_t x1, int16_t colour) {
    span_rows(y, y, x0, x1, colour);
}

// ---------------------------------------------------------------- frames

enum { BLACK = 0, BLUE = 1, GREY = 7, DARK = 8, WHITE = 15 };

// The two-pixel raised edges: white at top and left, dark grey at bottom and right.
static void raised_edges(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
    draw_vline(x0, y0, (int16_t)(y1 - 1), WHITE);
    draw_vline((int16_t)(x0 + 1), y0, (int16_t)(y1 - 2), WHITE);
    draw_hline(y0, x0, (int16_t)(x1 - 1), WHITE);
    draw_hline((int16_t)(y0 + 1), x0, (int16_t)(x1 - 2), WHITE);
    draw_vline(x1, y0, y1, DARK);
    draw_vline((int16_t)(x1 - 1), (int16_t)(y0 + 1), y1, DARK);
    draw_hline((int16_t)(y1 - 1), (int16_t)(x0 + 1), x1, DARK);
    draw_hline(y1, x0, x1, DARK);
}

void panel_raised(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
    corners_clamp(&x0, &y0, &x1, &y1, 1);
    fill_rect((int16_t)(x0 - 1), (int16_t)(y0 - 1), (int16_t)(x1 + 1), (int16_t)(y1 + 1), DARK);
    fill_rect(x0, y0, x1, y1, GREY);
    raised_edges(x0, y0, x1, y1);
}

void bevel_raised(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
    raised_edges(x0, y0, x1, y1);
}

void bevel_sunken(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
    draw_vline(x0, y0, y1, DARK);
    draw_vline((int16_t)(x0 + 1), y0, (int16_t)(y1 - 1), DARK);
    draw_hline(y0, x0, x1, DARK);
    draw_hline((int16_t)(y0 + 1), x0, (int16_t)(x1 - 1), DARK);
    draw_vline(x1, (int16_t)(y0 + 1), y1, WHITE);
    draw_vline((int16_t)(x1 - 1), (int16_t)(y0 + 2), y1, WHITE);
    draw_hline((int16_t)(y1 - 1), (int16_t)(x0 + 2), x1, WHITE);
    draw_hline(y1, (int16_t)(x0 + 1), x1, WHITE);
}

// The window frame around the client area x0 ... x1, t ... y1; with a title bar when titled.
// t is the client area's top before clamping.
static void window_frame(int16_t x0, int16_t t, int16_t x1, int16_t y1, int titled) {
    x0 = clamp(x0, 4, SCREEN_W - 5);
    x1 = clamp(x1, 4, SCREEN_W - 5);
    t = clamp(t, titled ? 16 : 4, SCREEN_H - 5);
    y1 = clamp(y1, 4, SCREEN_H - 5);
    order(&x0, &x1);
    order(&t, &y1);
    int16_t left = (int16_t)(x0 - 4), right = (int16_t)(x1 + 4), bottom = (int16_t)(y1 + 4);
    int16_t top = (int16_t)(t - (titled ? 16 : 4));
    fill_rect(left, top, right, bottom, GREY);
    fill_rect(x0, t, x1, y1, WHITE);
    draw_vline(left, top, (int16_t)(bottom - 1), WHITE);
    draw_hline(top, left, (int16_t)(right - 1), WHITE);
    draw_vline((int16_t)(x0 - 1), t, y1, DARK);
    draw_hline((int16_t)(t - 1), (int16_t)(x0 - 1), x1, DARK);
    draw_vline(right, top, bottom, DARK);
    draw_hline(bottom, left, right, DARK);
    if (titled) fill_rect(x0, (int16_t)(top + 2), (int16_t)(x1 - 1), (int16_t)(top + 13), BLUE);
}

void window_titled(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
    window_frame(x0, (int16_t)(y0 + 12), x1, y1, 1);
}

void window_plain(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
    window_frame(x0, y0, x1, y1, 0);
}

// A byte-cell block with one-pixel lines around it: `lit` above and to the left, `shade`
// below and to the right. The sunken box's bottom line runs one pixel further right and its
// right line one pixel further up than the raised box's (`corner`).
static void cell_box(int16_t col0, int16_t y0, int16_t col1, int16_t y1, int16_t face, int16_t lit,
                     int16_t shade, int corner) {
    int16_t left = (int16_t)(col0 * 8 - 1), right = (int16_t)(col1 * 8 + 8);
    fill_cells(col0, y0, col1, y1, face);
    draw_hline((int16_t)(y0 - 1), left, right, lit);
    draw_vline(left, y0, (int16_t)(y1 + 1), lit);
    draw_hline((int16_t)(y1 + 1), (int16_t)(col0 * 8), (int16_t)(right - 1 + corner), shade);
    draw_vline(right, (int16_t)(y0 + 1 - corner), y1, shade);
}

void cell_box_raised(int16_t col0, int16_t y0, int16_t col1, int16_t y1) {
    cell_box(col0, y0, col1, y1, GREY, WHITE, DARK, 0);
}

void cell_box_sunken(int16_t col0, int16_t y0, int16_t col1, int16_t y1) {
    cell_box(col0, y0, col1, y1, BLACK, DARK, WHITE, 1);
}
