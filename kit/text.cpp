// Text output: glyphs of the loaded 8x8 font on the graphics planes, the caption label, the
// text screen's cells and the console's escape sequences.
//
// Sections: glyphs and strings on the planes; the caption label; text-screen cells;
// console sequences.
//
// Glyphs are drawn with a transparent background: ink pixels take the colour in every plane,
// the other pixels of the cell keep what was under them. Text-screen cells are the character
// word at A000h (character, then 00h) and the attribute at A200h, offset row * 160 + col * 2;
// cells outside the 80 x 25 screen are not written.
#include "kit/text.h"
#include "kit/draw.h"
#include "kit/frame.h"
#include "machine/platform.h"
#include <string.h>

struct kit_rect caption_rect;

enum {
    TEXT_CHARS_SEG = 0xA000,
    TEXT_ATTRS_SEG = 0xA200,
    TEXT_SCREEN_COLS = 80,
    TEXT_SCREEN_ROWS = 25,
    ATTR_NORMAL = 0xE1,
    ATTR_REVERSE = 0xE5,   // white, shown; white reverse video
    STRING_MAX = 80,
    CAPTION_MAX = 20,
};

// ---------------------------------------------------------------- glyphs and strings

void glyph_fetch(int16_t code, uint8_t *dst) {
    memcpy(dst, font_table + (code & 0xFF) * 8, 8);
}

void draw_char(int16_t col, int16_t y, int16_t code, int16_t colour) {
    const uint8_t *glyph = font_table + (code & 0xFF) * 8;
    for (int r = 0; r < 8; r++) plane_byte_paint(col, y + r, glyph[r], colour);
}

// The glyphs side by side, a glyph row of the whole string at a time (the same bytes as
// draw_char of each character).
void draw_string(int16_t col, int16_t y, const char *text, int16_t colour) {
    int n = 0;
    while (n < STRING_MAX && text[n] != 0) n++;
    uint8_t masks[STRING_MAX];
    for (int r = 0; r < 8; r++) {
        for (int i = 0; i < n; i++) masks[i] = font_table[(uint8_t)text[i] * 8 + r];
        plane_row_paint(col, y + r, masks, n, colour);
    }
}

void draw_string(int16_t col, int16_t y, const char *text, int16_t colour, int16_t unused) {
    (void)unused;
    draw_string(col, y, text, colour);
}

// ---------------------------------------------------------------- caption label

void caption_label(char *text) {
    int n = 0;
    while (n < CAPTION_MAX && text[n] != 0) n++;
    // Cut only a longer text, so that a short one may sit in read-only memory.
    if (text[n] != 0) text[n] = 0;
    int16_t right = (int16_t)(n * 8 + 70);
    panel_raised(58, 385, right, 397);
    draw_string(8, 388, text, 0);
    caption_rect = {58, 385, right, 397};
}

// ---------------------------------------------------------------- text-screen cells

int rect_holds(const struct kit_rect *r, int x, int y) {
    return x >= r->x0 && x <= r->x1 && y >= r->y0 && y <= r->y1;
}

static int cell_inside(int col, int row) {
    return col >= 0 && col < TEXT_SCREEN_COLS && row >= 0 && row < TEXT_SCREEN_ROWS;
}

static uint16_t cell_offset(int col, int row) {
    return (uint16_t)(row * TEXT_SCREEN_COLS * 2 + col * 2);
}

void text_put_char(int16_t col, int16_t row, char ch) {
    if (!cell_inside(col, row)) return;
    uint16_t off = cell_offset(col, row);
    mem_writeb(TEXT_CHARS_SEG, off, (uint8_t)ch);
    mem_writeb(TEXT_CHARS_SEG, (uint16_t)(off + 1), 0x00);
}

void text_put_field(int16_t col0, int16_t row, const char *text, int16_t col1) {
    const char *p = text;
    for (int c = col0; c <= col1; c++) {
        char ch = ' ';
        if (*p != 0) ch = *p++;
        text_put_char((int16_t)c, row, ch);
    }
}

void text_cursor_mark(int16_t col, int16_t row, int16_t on) {
    if (!cell_inside(col, row)) return;
    uint16_t off = cell_offset(col, row);
    mem_writeb(TEXT_ATTRS_SEG, off, on ? ATTR_REVERSE : ATTR_NORMAL);
    mem_writeb(TEXT_ATTRS_SEG, (uint16_t)(off + 1), 0x00);
}

// ---------------------------------------------------------------- console sequences

void console_clear(void) {
    con_puts("\x1b*");
}
void console_fkeys_hide(void) {
    con_puts("\x1b[>1h");
}
void console_fkeys_show(void) {
    con_puts("\x1b[>1l");
}
void console_cursor_hide(void) {
    con_puts("\x1b[>5h");
}
void console_cursor_show(void) {
    con_puts("\x1b[>5l");
}
void console_cursor_to(int row, int col) {
    con_printf("\x1b[%d;%dH", row, col);
}
void console_bell(void) {
    con_putc(0x07);
}
