// The text-screen line editors.
//
// Sections: key classes; line_edit, the field editor of the forms (edits an existing value in
// a field of visible cells, scrolls sideways, marks its cursor cell in reverse video, tells
// how it was left); line_edit_simple (starts empty, uses the console's text cursor, tells
// confirmed from cancelled).
//
// Both write the text screen's cells directly (text.cpp) and read keys through the keyboard
// BIOS (input.cpp). Only the characters 20h-7Eh can be typed.
#include "kit/edit.h"
#include "kit/input.h"
#include "kit/text.h"
#include <string.h>

// ---------------------------------------------------------------- key classes

static uint8_t key_char(uint16_t key) {
    return (uint8_t)key;
}

static int key_printable(uint16_t key) {
    return key_char(key) >= 0x20 && key_char(key) <= 0x7E;
}

// 1 for the key with character code 0 and the given key code (cursor keys, DEL).
static int key_is_scan(uint16_t key, uint8_t scan) {
    return key_char(key) == 0 && (key >> 8) == scan;
}

// ---------------------------------------------------------------- line_edit

// The editor's positions: pos = scroll + (cur_col - col0) throughout.
struct field {
    int16_t col0, col1, row, size;
    char *buffer;
    int16_t pos, cur_col, scroll;
};

static void field_left(struct field *f) {
    if (f->cur_col > f->col0) {
        f->cur_col--;
        f->pos--;
    } else if (f->pos > 0) {
        f->pos--;
        f->scroll--;
        text_put_field(f->col0, f->row, f->buffer + f->scroll, f->col1);
    }
}

static void field_right(struct field *f) {
    if (f->pos >= f->size || f->buffer[f->pos] == 0) return;
    f->pos++;
    if (f->cur_col == f->col1) {
        f->scroll++;
        text_put_field(f->col0, f->row, f->buffer + f->scroll, f->col1);
    } else {
        f->cur_col++;
    }
}

static void field_type(struct field *f, char ch) {
    char *b = f->buffer;
    if (f->pos >= f->size - 2) return;
    if (b[f->pos] == 0) {
        b[f->pos] = ch;
        text_put_char(f->cur_col, f->row, ch);
    } else {
        // The byte moved into the last place is dropped before the field is drawn, so the
        // field never shows it and the drawing never reads past the buffer.
        memmove(b + f->pos + 1, b + f->pos, (size_t)(f->size - 1 - f->pos));
        b[f->pos] = ch;
        b[f->size - 1] = 0;
        text_put_field(f->cur_col, f->row, b + f->pos, f->col1);
    }
    field_right(f);
}

static void field_backspace(struct field *f) {
    char *b = f->buffer;
    if (f->pos <= 0) return;
    if (b[f->pos] == 0) {
        b[f->pos - 1] = 0;
        if (f->cur_col > f->col0) text_put_char((int16_t)(f->cur_col - 1), f->row, ' ');
    } else {
        memmove(b + f->pos - 1, b + f->pos, (size_t)(f->size - f->pos));
        if (f->cur_col > f->col0)
            text_put_field((int16_t)(f->cur_col - 1), f->row, b + f->pos - 1, f->col1);
    }
    field_left(f);
}

static void field_delete(struct field *f) {
    char *b = f->buffer;
    if (b[f->pos] == 0) return;
    memmove(b + f->pos, b + f->pos + 1, (size_t)(f->size - 1 - f->pos));
    text_put_field(f->cur_col, f->row, b + f->pos, f->col1);
}

int16_t line_edit(int16_t col0, int16_t row, char *buffer, int16_t col1, int16_t size) {
    if (size < 1) return EDIT_ESC;
    // Normalise: zero everything from the first NUL on, and the last byte in any case, so
    // that a buffer handed over without a terminator still ends inside its size.
    int16_t i = 0;
    while (i < size && buffer[i] != 0) i++;
    if (i < size) memset(buffer + i, 0, (size_t)(size - i));
    buffer[size - 1] = 0;

    struct field f = {col0, col1, row, size, buffer, 0, col0, 0};
    text_put_field(col0, row, buffer, col1);
    for (;;) {
        text_cursor_mark(f.cur_col, row, 1);
        uint16_t key = key_read();
        text_cursor_mark(f.cur_col, row, 0);
        uint8_t ch = key_char(key);
        if (ch == KEY_RETURN) return EDIT_RETURN;
        if (ch == KEY_ESC) return EDIT_ESC;
        if (key_printable(key)) field_type(&f, (char)ch);
        else if (ch == KEY_BS) field_backspace(&f);
        else if (ch != 0) continue;
        else if (key_is_scan(key, SCAN_UP)) return EDIT_UP;
        else if (key_is_scan(key, SCAN_DOWN)) return EDIT_DOWN;
        else if (key_is_scan(key, SCAN_DEL)) field_delete(&f);
        else if (key_is_scan(key, SCAN_LEFT)) field_left(&f);
        else if (key_is_scan(key, SCAN_RIGHT)) field_right(&f);
    }
}

// ---------------------------------------------------------------- line_edit_simple

// Cells col ... of the row from buffer[0 ... len - 1] up to the first NUL; that NUL's cell
// gets a blank when blank_end is 1 (after a deletion the text has become one shorter).
static void simple_redraw(int16_t col, int16_t row, const char *buffer, int16_t len,
                          int blank_end) {
    for (int16_t i = 0; i < len; i++) {
        if (buffer[i] == 0) {
            if (blank_end) text_put_char((int16_t)(col + i), row, ' ');
            return;
        }
        text_put_char((int16_t)(col + i), row, buffer[i]);
    }
}

int16_t line_edit_simple(int16_t col, int16_t row, char *buffer, int16_t len) {
    if (len < 0) return 0;
    memset(buffer, 0, (size_t)len + 1);
    console_cursor_show();
    int16_t pos = 0;
    for (;;) {
        console_cursor_to(row + 1, col + pos + 1);
        uint16_t key = key_read_shift();
        uint8_t ch = key_char(key);
        if (ch == KEY_RETURN || ch == KEY_ESC) {
            console_cursor_hide();
            return ch == KEY_RETURN && buffer[0] != 0;
        }
        if (key_printable(key)) {
            if (pos >= len) continue;
            if (buffer[pos] != 0) {
                memmove(buffer + pos + 1, buffer + pos, (size_t)(len - pos));
                buffer[len] = 0;
            }
            buffer[pos++] = (char)ch;
            simple_redraw(col, row, buffer, len, 0);
        } else if (ch == KEY_BS) {
            if (pos <= 0) continue;
            if (buffer[pos] != 0) memmove(buffer + pos - 1, buffer + pos, (size_t)(len - pos + 1));
            else buffer[pos - 1] = 0;
            pos--;
            simple_redraw(col, row, buffer, len, 1);
        } else if (key_is_scan(key, SCAN_LEFT)) {
            if (pos > 0) pos--;
        } else if (key_is_scan(key, SCAN_RIGHT)) {
            if (pos < len && buffer[pos] != 0) pos++;
        }
    }
}
