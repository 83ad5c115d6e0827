// The start menu program START.EXE: its body program_main on the kit's entry point.
//
//   the group program's path
//   the main menu: drawing with the logo strip, hit test, highlight, the loop that opens the
//   group submenu after the pointer has rested on "Program"
//   the group submenu: drawing, hit test, renaming a group on the right button, its loop
//   program_main: what each choice leads to, and the group launch
//
// Both loops poll the mouse without pause and count their delays in polls.
#include "start/start_menu.h"
#include "start/dialogs.h"
#include "start/groups.h"
#include "kit/kit.h"
#include "machine/platform.h"
#include <stdio.h>
#include <string.h>

enum {
    CWD_BYTES = 129,   // the current directory: at most 128 characters
    LABEL_BYTES = 16,
    MENU_ROWS = 4,
    SUBMENU_MARK = 0x11,   // the font's submenu mark, at the end of "Program"
    RENAME_BYTES = 12,
    COLOUR_BLACK = 0,
    COLOUR_BLUE = 1,
    COLOUR_GREY = 7,
    COLOUR_DARK = 8,
    COLOUR_WHITE = 15,
};

char group_program_path[GROUP_PATH_BYTES];

static char menu_labels[MENU_ROWS][LABEL_BYTES] = {
    "Program       ",
    "Property",
    "Command Line",
    "ShutDown",
};

// --- the group program's path ---

void group_path_build(void) {
    char cwd[CWD_BYTES];
    if (!dos_getcwd(cwd, sizeof cwd)) {
        // Too long to be shown: the program is still found from the current directory.
        snprintf(group_program_path, sizeof group_program_path, "%s", PATH_GRP);
        return;
    }
    size_t len = strlen(cwd);
    if (len > 0 && cwd[len - 1] == '\\') cwd[len - 1] = 0;   // the root, "A:\"
    snprintf(group_program_path, sizeof group_program_path, "%s\\%s", cwd, PATH_GRP);
}

// A row of either menu, highlighted (white on blue) or not (black on grey): the byte columns
// col0-col1 from pixel row top for 15 rows, the label at label_col three rows lower.
static void row_paint(int16_t col0, int16_t col1, int16_t label_col, int16_t top, const char *label,
                      int on) {
    fill_cells(col0, top, col1, top + 14, on ? COLOUR_BLUE : COLOUR_GREY);
    draw_string(label_col, top + 3, label, on ? COLOUR_WHITE : COLOUR_BLACK);
}

// --- the main menu ---

// The marks of the logo strip: each from four glyphs, the upper pair at the mark's row.
static const struct {
    int16_t y, glyph;
} logo_marks[] = {
    {316, 13}, {327, 9}, {339, 5}, {352, 5}, {366, 1},
};

void start_menu_draw(void) {
    menu_labels[0][13] = SUBMENU_MARK;
    fill_cells(0, 318, 15, 382, COLOUR_GREY);
    fill_cells(0, 318, 1, 382, COLOUR_DARK);
    draw_vline(0, 318, 382, COLOUR_WHITE);
    draw_hline(318, 1, 128, COLOUR_WHITE);
    draw_vline(128, 319, 382, COLOUR_DARK);
    draw_hline(382, 1, 128, COLOUR_DARK);
    for (int r = 0; r < MENU_ROWS; r++) draw_string(2, 322 + 16 * r, menu_labels[r], COLOUR_BLACK);
    for (const auto &mark : logo_marks) {
        draw_char(0, mark.y, mark.glyph, COLOUR_WHITE);
        draw_char(1, mark.y, mark.glyph + 1, COLOUR_WHITE);
        draw_char(0, mark.y + 8, mark.glyph + 2, COLOUR_WHITE);
        draw_char(1, mark.y + 8, mark.glyph + 3, COLOUR_WHITE);
    }
}

// Row r (1-4 of the main menu, 1-11 of the submenu) covers the 15 pixel rows from
// base + 16r; the row after each is between rows. Returns r, or 0.
static int16_t row_at(int16_t y, int16_t base, int16_t rows) {
    int16_t r = (int16_t)((y - base) / 16);
    if (y < base + 16 || r > rows || (y - base) % 16 == 15) return 0;
    return r;
}

int16_t start_menu_hit(int16_t x, int16_t y) {
    if (x < 16 || x > 127 || y < 319 || y > 381) return 0;
    return row_at(y, 303, MENU_ROWS);
}

static void start_menu_row(int16_t r, int on) {
    row_paint(2, 15, 2, 303 + 16 * r, menu_labels[r - 1], on);
}

int16_t start_menu_loop(void) {
    int16_t right, left, x, y;
    int16_t p = 0;
    int n = 0;
    mouse_show(1);
    for (;;) {
        mouse_status(&right, &left, &x, &y);
        int16_t h = start_menu_hit(x, y);
        if (left && h != MENU_PROGRAM) {
            mouse_show(0);
            return h;
        }
        if (h == p) {
            if (h == MENU_PROGRAM && ++n > MENU_REST_POLLS) {
                mouse_show(0);
                int16_t s = group_menu_loop();
                screen_restore();
                start_menu_draw();
                p = 0;
                n = 0;
                if (s != 0) return s;
                mouse_show(1);
            }
        } else {
            n = 0;
            mouse_show(0);
            if (p != 0) start_menu_row(p, 0);
            if (h != 0) start_menu_row(h, 1);
            p = h;
            mouse_show(1);
        }
    }
}

// --- the group submenu ---

static void group_menu_draw(void) {
    cell_box_raised(16, 158, 27, 333);
    for (int i = 0; i < GROUP_ROWS; i++)
        draw_string(17, 162 + 16 * i, group_names[i], COLOUR_BLACK);
}

int16_t group_menu_hit(int16_t x, int16_t y) {
    if (x >= 16 && x <= 127 && y >= 319 && y <= 333) return MENU_ON_PROGRAM;
    if (x < 128 || x > 223 || y < 159 || y > 332) return 0;
    return row_at(y, 143, GROUP_ROWS);
}

static void group_menu_row(int16_t r, int on) {
    row_paint(16, 27, 17, 143 + 16 * r, group_names[r - 1], on);
}

// Lets the user type a new name for group row h (1-10) over the row. RETURN or cursor down
// with a non-empty text stores it, cut to 10 characters, and writes START.INI; a write that
// fails leaves the new name for this run only.
static void group_rename(int16_t h) {
    mouse_show(0);
    cell_box_sunken(17, 144 + 16 * h, 26, 159 + 16 * h);
    char edit[RENAME_BYTES] = {0};
    strncpy(edit, group_names[h - 1], RENAME_BYTES - 1);
    int16_t code = line_edit(17, h + 9, edit, 26, RENAME_BYTES);
    console_clear();
    if (code > 0 && edit[0] != 0) {
        edit[GROUP_NAME_MAX] = 0;
        strcpy(group_names[h - 1], edit);
        group_names_write();
    }
}

int16_t group_menu_loop(void) {
    int16_t right, left, x, y;
    int16_t h, p = 0;
    int n = 0;
    group_menu_draw();
    mouse_show(1);
    for (;;) {
        mouse_status(&right, &left, &x, &y);
        h = group_menu_hit(x, y);
        if (left) break;
        if (right && h >= 1 && h <= GROUP_COUNT) {
            group_rename(h);
            group_menu_draw();
            mouse_show(1);
            h = p = 0;
            n = 0;
        }
        if (h == p) {
            if (h == 0 && ++n > MENU_REST_POLLS) break;
        } else {
            n = 0;
            mouse_show(0);
            if (p >= 1) group_menu_row(p, 0);
            if (h >= 1) group_menu_row(h, 1);
            p = h;
            mouse_show(1);
        }
    }
    mouse_show(0);
    if (h <= 0) return 0;
    if (h == GROUP_ROWS) return MENU_DESKTOP;
    return h + 4;
}

void group_launch(const char *path, int16_t group) {
    launch_program(path, group);
}

// --- the program ---

int16_t program_main(void) {
    group_path_build();
    if (!group_names_read()) group_names_default();
    start_menu_draw();
    int16_t r = start_menu_loop();
    switch (r) {
    case MENU_DESKTOP: return additional_program_dialog() ? START_PROFILE_CHANGED : START_NOTHING;
    case MENU_PROPERTY: return property_dialog() ? START_PROFILE_CHANGED : START_NOTHING;
    case MENU_COMMAND_LINE: return command_line_dialog() ? START_RUN_PAYLOAD : START_NOTHING;
    case MENU_SHUTDOWN: return START_SHUTDOWN;
    }
    if (r >= MENU_GROUP_FIRST && r <= MENU_GROUP_LAST) {
        int16_t group = (int16_t)(r - MENU_GROUP_FIRST);
        if (test_mode) con_printf("%s %d\n", group_program_path, group);
        group_launch(group_program_path, group);
    }
    return START_NOTHING;
}

int dos_main(int argc, char **argv) {
    return kit_main(argc, argv);
}
