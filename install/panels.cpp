// The installers' panels: graphics behind the text rows of a dialog, drawn over the picture
// with the kit's byte-cell boxes, and the dialog's text written into the text screen with
// put_text. Erasing a panel is the caller's restore_picture; the error notice clears only
// its text.
//
// Sections: the layouts; the panels; the error notice.
#include "install/install.h"
#include "kit/kit.h"
#include "machine/platform.h"

// ---------------------------------------------------------------- the layouts

enum { BLUE = 1, TEXT_COL = 3, FIRST_TEXT_ROW = 7, EDIT_ROW = 10, EDIT_COL0 = 2, EDIT_COL1 = 37 };

// A raised panel with a blue field in it, and optionally a sunken field; byte columns and
// pixel rows, both ends included.
struct panel_layout {
    int16_t col0, y0, col1, y1;   // raised panel
    int16_t blue_col0, blue_y0, blue_col1, blue_y1;
    int16_t sunken;   // 1: the sunken field below
    int16_t sunk_col0, sunk_y0, sunk_col1, sunk_y1;
};

static const struct panel_layout input_layout = {1,   100, 38, 200, 2,  112, 35,
                                                 144, 1,   2,  158, 37, 178};
static const struct panel_layout message_layout = {1, 100, 38, 156, 2, 112, 35, 144, 0, 0, 0, 0, 0};
static const struct panel_layout result_layout = {1, 100, 38, 172, 2, 112, 35, 160, 0, 0, 0, 0, 0};
static const struct panel_layout progress_layout = {1, 1, 41, 315, 2, 14, 40, 306, 0, 0, 0, 0, 0};

static void panel_draw(const struct panel_layout *l) {
    cell_box_raised(l->col0, l->y0, l->col1, l->y1);
    fill_cells(l->blue_col0, l->blue_y0, l->blue_col1, l->blue_y1, BLUE);
    if (l->sunken) cell_box_sunken(l->sunk_col0, l->sunk_y0, l->sunk_col1, l->sunk_y1);
}

// The panel and its lines of text on text rows 7, 8, ... from column 3.
static void panel_with_lines(const struct panel_layout *l, const char *const *lines, int n) {
    panel_draw(l);
    for (int i = 0; i < n; i++) put_text(TEXT_COL, (int16_t)(FIRST_TEXT_ROW + i), lines[i]);
}

// ---------------------------------------------------------------- the panels

int16_t input_panel(const char *title, const char *prompt, char *buffer, int16_t size) {
    const char *lines[2] = {title, prompt};
    panel_with_lines(&input_layout, lines, 2);
    return line_edit(EDIT_COL0, EDIT_ROW, buffer, EDIT_COL1, size);
}

void message_panel(const char *line1, const char *line2) {
    const char *lines[2] = {line1, line2};
    panel_with_lines(&message_layout, lines, 2);
}

void result_panel(const char *line1, const char *line2, const char *line3) {
    const char *lines[3] = {line1, line2, line3};
    panel_with_lines(&result_layout, lines, 3);
}

void progress_panel(void) {
    panel_draw(&progress_layout);
}

void progress_label(int16_t entry, const char *label) {
    put_text(PROGRESS_LABEL_COL, (int16_t)(entry + 1), label);
}

void progress_state(int16_t entry, const char *state) {
    put_text(PROGRESS_STATE_COL, (int16_t)(entry + 1), state);
}

// ---------------------------------------------------------------- the error notice

enum { NOTICE_MS = 2000 };

void error_notice(const char *line1, const char *line2) {
    message_panel(line1, line2);
    console_bell();
    dos_delay(NOTICE_MS);
    con_puts(TOOL_SCREEN_CLEAR);
}
