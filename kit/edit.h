// The text-screen line editors: line_edit, the field editor of the forms, and
// line_edit_simple, which starts empty and uses the text cursor.
#pragma once
#include <stdint.h>

enum { EDIT_UP = -1, EDIT_ESC = 0, EDIT_DOWN = 1, EDIT_RETURN = 2 };

int16_t line_edit(int16_t col0, int16_t row, char *buffer, int16_t col1, int16_t size);
int16_t line_edit_simple(int16_t col, int16_t row, char *buffer, int16_t len);
