// Frames: what the display shows, composed into 640 x 400 pixels 0x00RRGGBB, and written as
// PNG.
//
// Parts: the tables; graphics (the displayed page's four planes through the palette, a byte
// of each plane, 8 pixels, at a time); the text layer; the text cursor; the mouse cursor;
// PNG.
//
// The text layer: each cell whose attribute has bit 0 set is drawn with the 8 x 16 character
// set, ink in the attribute's colour (bit 5 green, bit 6 red, bit 7 blue, full levels); bit 2
// reverses the cell, bit 3 underlines it (its last pixel row is ink). The other pixels of a
// cell show the graphics through, so a blank cell is transparent. The function-key row
// (row 24) is left blank while it is shown.
//
// The text cursor, when shown, is a white block over the last two pixel rows of its cell.
//
// The mouse cursor, when the driver's show counter is above 0, is the 64-byte block of
// INT 33h function 9 placed with its hot spot at the pointer. A block whose second half is
// all zero (the kit's and our driver's) is a picture: the first half's 1 bits are drawn
// white, and every other pixel next to one of them (8 neighbours) black, an outline that
// keeps the arrow visible on any background. Any other block is a screen mask (first half)
// and a cursor mask (second half): a pixel is the screen where the screen mask bit is 1 and
// black where it is 0, then inverted where the cursor mask bit is 1.
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "machine/machine.h"
#include "machine/font8x16.h"

static const uint32_t WHITE = 0xFFFFFF, BLACK = 0;
enum { CELL_H = 16 };

// --- tables ---

// spread[b]: the 8 bits of b, leftmost (bit 7) first, one to a nibble from the lowest up, so
// spread[p0] | spread[p1] << 1 | spread[p2] << 2 | spread[p3] << 3 holds 8 colour indices.
static uint32_t spread[256];

static void tables_init(void) {
    if (spread[0x80]) return;
    for (int b = 0; b < 256; b++) {
        uint32_t v = 0;
        for (int i = 0; i < 8; i++)
            if (b & (0x80 >> i)) v |= 1u << (4 * i);
        spread[b] = v;
    }
}

static uint32_t level8(uint8_t level) { return (uint32_t)(level & 15) * 17; }

// --- graphics ---

static void compose_graphics(const struct machine_state *m, uint32_t *pixels) {
    if (!m->graphics_shown) {
        memset(pixels, 0, (size_t)FRAME_W * FRAME_H * sizeof *pixels);
        return;
    }
    uint32_t colour[16];
    for (int i = 0; i < 16; i++)
        colour[i] = level8(m->palette[i][1]) << 16 | level8(m->palette[i][0]) << 8 |
                    level8(m->palette[i][2]);
    const uint8_t (*planes)[GVRAM_PLANE_BYTES] = m->gvram[m->display_page & 1];
    const uint8_t *p0 = planes[0], *p1 = planes[1], *p2 = planes[2], *p3 = planes[3];
    for (int i = 0; i < GVRAM_PICTURE_BYTES; i++) {
        uint32_t n = spread[p0[i]] | spread[p1[i]] << 1 | spread[p2[i]] << 2 | spread[p3[i]] << 3;
        uint32_t *o = pixels + (size_t)i * 8;
        o[0] = colour[n & 15];
        o[1] = colour[(n >> 4) & 15];
        o[2] = colour[(n >> 8) & 15];
        o[3] = colour[(n >> 12) & 15];
        o[4] = colour[(n >> 16) & 15];
        o[5] = colour[(n >> 20) & 15];
        o[6] = colour[(n >> 24) & 15];
        o[7] = colour[n >> 28];
    }
}

// --- text layer ---

static void ink_row(uint32_t *o, uint8_t bits, uint32_t colour) {
    for (int b = 0; b < 8; b++)
        if (bits & (0x80 >> b)) o[b] = colour;
}

static void compose_text(const struct machine_state *m, uint32_t *pixels) {
    int rows = m->fkey_shown ? TEXT_ROWS - 1 : TEXT_ROWS;
    for (int row = 0; row < rows; row++) {
        for (int col = 0; col < TEXT_COLS; col++) {
            int off = row * TEXT_COLS * 2 + col * 2;
            uint8_t ch = m->tvram_chars[off], attr = m->tvram_attrs[off];
            if (!(attr & 0x01)) continue;                       // secret: not shown
            if (!(attr & 0x0C) && (ch == 0x20 || ch == 0)) continue;  // blank: transparent
            uint32_t colour = (attr & 0x40 ? 0xFF0000u : 0) | (attr & 0x20 ? 0x00FF00u : 0) |
                              (attr & 0x80 ? 0x0000FFu : 0);
            uint32_t *o = pixels + (size_t)row * CELL_H * FRAME_W + col * 8;
            for (int r = 0; r < CELL_H; r++, o += FRAME_W) {
                uint8_t bits = font8x16[ch][r];
                if ((attr & 0x08) && r == CELL_H - 1) bits = 0xFF;
                if (attr & 0x04) bits ^= 0xFF;
                ink_row(o, bits, colour);
            }
        }
    }
    if (m->cursor_shown && m->cursor_row < rows) {
        int col = m->cursor_col < TEXT_COLS ? m->cursor_col : TEXT_COLS - 1;
        uint32_t *o = pixels + ((size_t)m->cursor_row * CELL_H + CELL_H - 2) * FRAME_W + col * 8;
        ink_row(o, 0xFF, WHITE);
        ink_row(o + FRAME_W, 0xFF, WHITE);
    }
}

// --- mouse cursor ---

static int mask_bit(const uint8_t *mask, int r, int c) {
    if (r < 0 || r > 15 || c < 0 || c > 15) return 0;
    return (mask[r * 2 + c / 8] >> (7 - c % 8)) & 1;
}

static void put_pixel(uint32_t *pixels, int x, int y, uint32_t colour) {
    if (x >= 0 && x < FRAME_W && y >= 0 && y < FRAME_H) pixels[(size_t)y * FRAME_W + x] = colour;
}

static void compose_mouse(const struct machine_state *m, uint32_t *pixels) {
    if (!m->mouse_present || m->mouse_show_count <= 0) return;
    const uint8_t *screen_mask = m->cursor_block, *cursor_mask = m->cursor_block + 32;
    int x0 = m->mouse_x - m->hot_x, y0 = m->mouse_y - m->hot_y;
    int picture = 1;
    for (int i = 0; i < 32; i++)
        if (cursor_mask[i]) picture = 0;
    if (picture) {
        for (int r = -1; r <= 16; r++) {
            for (int c = -1; c <= 16; c++) {
                if (mask_bit(screen_mask, r, c)) {
                    put_pixel(pixels, x0 + c, y0 + r, WHITE);
                    continue;
                }
                int near = 0;
                for (int dr = -1; dr <= 1; dr++)
                    for (int dc = -1; dc <= 1; dc++) near |= mask_bit(screen_mask, r + dr, c + dc);
                if (near) put_pixel(pixels, x0 + c, y0 + r, BLACK);
            }
        }
        return;
    }
    for (int r = 0; r < 16; r++) {
        for (int c = 0; c < 16; c++) {
            int x = x0 + c, y = y0 + r;
            if (x < 0 || x >= FRAME_W || y < 0 || y >= FRAME_H) continue;
            uint32_t *p = &pixels[(size_t)y * FRAME_W + x];
            uint32_t v = mask_bit(screen_mask, r, c) ? *p : BLACK;
            if (mask_bit(cursor_mask, r, c)) v ^= WHITE;
            *p = v;
        }
    }
}

void frame_compose(const struct machine_state *m, uint32_t *pixels) {
    tables_init();
    compose_graphics(m, pixels);
    compose_text(m, pixels);
    compose_mouse(m, pixels);
}

// --- PNG ---

int frame_write_png(const struct machine_state *m, const char *host_path) {
    uint32_t *pixels = (uint32_t *)malloc((size_t)FRAME_W * FRAME_H * sizeof *pixels);
    uint8_t *rgb = (uint8_t *)malloc((size_t)FRAME_W * FRAME_H * 3);
    char tmp[HOST_PATH_MAX + 8];
    int ok = pixels && rgb && snprintf(tmp, sizeof tmp, "%s.tmp", host_path) < (int)sizeof tmp;
    if (ok) {
        frame_compose(m, pixels);
        for (size_t i = 0; i < (size_t)FRAME_W * FRAME_H; i++) {
            rgb[i * 3] = (uint8_t)(pixels[i] >> 16);
            rgb[i * 3 + 1] = (uint8_t)(pixels[i] >> 8);
            rgb[i * 3 + 2] = (uint8_t)pixels[i];
        }
        png_image image;
        memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        image.width = FRAME_W;
        image.height = FRAME_H;
        image.format = PNG_FORMAT_RGB;
        ok = png_image_write_to_file(&image, tmp, 0, rgb, 0, NULL) && rename(tmp, host_path) == 0;
        if (!ok) remove(tmp);
    }
    free(pixels);
    free(rgb);
    return ok;
}
