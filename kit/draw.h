// Plane drawing primitives and the bevel frames built from them. Colours are plane colours
// (bit 0 plane A800h ... bit 3 plane E000h); coordinates are pixels, or byte columns where
// named col. Everything writes bytes of the planes of the page open to the processor.
#pragma once
#include <stdint.h>

enum {
    SCREEN_W = 640,
    SCREEN_H = 400,     // pixels
    SCREEN_COLS = 80,   // byte columns, the bytes of a plane row
    PLANES = 4,
};
// The planes' segments, plane colour bit 0 first: A800h, B000h, B800h, E000h.
extern const uint16_t plane_segments[PLANES];

// 1 when byte column col of pixel row y lies in the picture (0-79, 0-399).
int plane_byte_inside(int col, int y);
// In every plane, sets the mask bits of the byte at (col, y) where the colour's bit for that
// plane is 1 and clears them where it is 0; other bits keep what was there. Does nothing
// outside the picture.
void plane_byte_paint(int col, int y, uint8_t mask, int colour);
// plane_byte_paint of the n bytes col ... col + n - 1 of row y with masks[0 .. n - 1], each
// plane read and written back in one run from the first to the last byte with a mask bit.
void plane_row_paint(int col, int y, const uint8_t *masks, int n, int colour);

int draw_pixel(int16_t x, int16_t y, int16_t colour);   // 1, or 0 when outside the screen
int16_t read_pixel(int16_t x, int16_t y);
void fill_cells(int16_t col0, int16_t y0, int16_t col1, int16_t y1, int16_t colour);
void fill_rect(int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t colour);
void draw_vline(int16_t x, int16_t y0, int16_t y1, int16_t colour);
void draw_hline(int16_t y, int16_t x0, int16_t x1, int16_t colour);

void panel_raised(int16_t x0, int16_t y0, int16_t x1, int16_t y1);
void bevel_raised(int16_t x0, int16_t y0, int16_t x1, int16_t y1);
void bevel_sunken(int16_t x0, int16_t y0, int16_t x1, int16_t y1);
void window_titled(int16_t x0, int16_t y0, int16_t x1, int16_t y1);
void window_plain(int16_t x0, int16_t y0, int16_t x1, int16_t y1);
void cell_box_raised(int16_t col0, int16_t y0, int16_t col1, int16_t y1);
void cell_box_sunken(int16_t col0, int16_t y0, int16_t col1, int16_t y1);
