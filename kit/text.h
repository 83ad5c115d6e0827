// Text output: glyphs of the loaded 8x8 font on the planes, the caption label, cells of the
// text screen, and the console's escape sequences.
#pragma once
#include <stdint.h>

struct kit_rect {
    int16_t x0, y0, x1, y1;   // corners, both inside
};
extern struct kit_rect caption_rect;
// 1 when (x, y) lies in r, its edges included.
int rect_holds(const struct kit_rect *r, int x, int y);

void glyph_fetch(int16_t code, uint8_t *dst);
void draw_char(int16_t col, int16_t y, int16_t code, int16_t colour);
void draw_string(int16_t col, int16_t y, const char *text, int16_t colour);
// The icon programs' form; the fifth argument has no effect.
void draw_string(int16_t col, int16_t y, const char *text, int16_t colour, int16_t unused);
// Cuts text in place to 20 characters: pass a buffer, never a string literal.
void caption_label(char *text);
void text_put_field(int16_t col0, int16_t row, const char *text, int16_t col1);
void text_put_char(int16_t col, int16_t row, char ch);
void text_cursor_mark(int16_t col, int16_t row, int16_t on);

// Console sequences
void console_clear(void);                   // ESC *
void console_fkeys_hide(void);              // ESC [>1h
void console_fkeys_show(void);              // ESC [>1l
void console_cursor_hide(void);             // ESC [>5h
void console_cursor_show(void);             // ESC [>5l
void console_cursor_to(int row, int col);   // ESC [row;colH, both from 1
void console_bell(void);                    // BEL
