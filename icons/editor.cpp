// The icon editor NALVOIE (PROGRAM\NALVOIE.EXE): paints one 32 x 32 icon pixel by pixel on an
// enlarged grid of 8 x 8 cells beside an actual-size preview, and loads icons from the icon
// file and saves them into it through the icon picker. Icons 0-14 belong to the system: they
// load but are never saved into. The result code, also the exit status, is 1 when an icon was
// saved, else 0.
//
// Sections: state; cells, preview and cursor; the screen (the whole screen, the help panel,
// the reserved-icon message); painting; the files (save, load, the work grid); the command
// interpreter; the main loop; the program's entry.
//
// The left button and the cursor keys paint the current colour, the right button through;
// P turns every pixel of the paint colour into the current colour. The four buttons (caption
// label, close box, Load, Save) act on a second left click: the first only presses one.
#include "icons/icon_file.h"
#include "icons/picker.h"
#include "kit/kit.h"
#include "machine/platform.h"
#include <stdio.h>
#include <string.h>

#define EDITOR_TITLE "Icon Editor version 2.01"
#define COMMAND_INTERPRETER "a:\\command.com"

enum {
    // the editor's hot spots, in hit-test order
    BUTTON_CAPTION = 0,
    BUTTON_CLOSE = 1,
    BUTTON_LOAD = 2,
    BUTTON_SAVE = 3,
    BUTTONS = 4,
    // where the grid and the preview lie
    GRID_CELL = 2,            // work-grid pixel (x, y) is cell (x + 2, y + 2) ...
    GRID_CELL_END = 2 + 32,   // ... so the grid's cells are 2-33 both ways
    PREVIEW_X = 304,
    PREVIEW_Y = 122,
    PREVIEW_THROUGH = 15,   // the preview's colour of a through pixel
    // swatches, in cells
    SWATCH_ROW_TOP = 3,
    SWATCH_ROW_BOTTOM = 8,
    SWATCH_ROWS = 3,
    LEFT_SWATCH_COL = 38,
    RIGHT_SWATCH_COL = 42,
    SWATCH_COLS = 3,
    PAINT_SWATCH_COL0 = 38,
    PAINT_SWATCH_COL1 = 44,
    PALETTE_COL = 46,
    PALETTE_COLS = 24,
    // the keys of character 0, by key code
    SCAN_HOME = 0x3E,
    SCAN_HELP = 0x3F,
    KEY_CTRL_L = 12,
    KEY_CTRL_S = 19,
    // bells
    BELLS_RESERVED = 2,
    BELLS_FAILED = 4,
    RESERVED_MESSAGE_MS = 3000,
    CLICK_TAKEN = -1,   // buttons_click: the click pressed a button
};

// --- state ---

// The editor's state for one run. editor_reset gives the start: every pixel through, the
// cursor at (0, 0), current colour 0, paint colour through, nothing saved.
struct editor_state {
    struct icon_pixels grid;      // the icon being painted
    int16_t cursor_x, cursor_y;   // the pixel the cursor keys move from and paint
    int16_t current;              // painted by the left button and the cursor keys
    int16_t paint;                // the colour P replaces
    int16_t saved;                // 1 once an icon was stored into the file: the result
    char icon_backup[ICON_NAME_BYTES];
};
static struct editor_state ed;

static void editor_reset(void) {
    memset(&ed, 0, sizeof ed);
    memset(ed.grid.p, ICON_THROUGH, sizeof ed.grid.p);
    ed.paint = ICON_THROUGH;
}

// --- cells, preview and cursor ---

// Cell (cx, cy), 8 x 8 pixels at (8 cx, 8 cy), in pixel value v: the colour in every plane,
// or for through the checkerboard of plane B800h on black. Cells off the screen are skipped.
static void cell_paint(int cx, int cy, int v) {
    if (cx < 0 || cx >= SCREEN_COLS || cy < 0 || cy >= SCREEN_H / 8) return;
    for (int r = 0; r < 8; r++) {
        int y = 8 * cy + r;
        if (v & ICON_THROUGH) {
            plane_byte_paint(cx, y, 0xFF, 0);
            plane_byte_paint(cx, y, (r & 1) ? 0x55 : 0xAA, 4);
        } else {
            plane_byte_paint(cx, y, 0xFF, v & 15);
        }
    }
}

static void cells_paint(int cx0, int cx1, int cy0, int cy1, int v) {
    for (int cy = cy0; cy <= cy1; cy++)
        for (int cx = cx0; cx <= cx1; cx++) cell_paint(cx, cy, v);
}

// Work-grid pixel (x, y) on the screen: its cell and its preview pixel.
static void pixel_show(int x, int y) {
    int v = ed.grid.p[y][x];
    cell_paint(x + GRID_CELL, y + GRID_CELL, v);
    draw_pixel((int16_t)(PREVIEW_X + x), (int16_t)(PREVIEW_Y + y),
               (int16_t)((v & ICON_THROUGH) ? PREVIEW_THROUGH : (v & 15)));
}

static void grid_show(void) {
    for (int y = 0; y < ICON_SIDE; y++)
        for (int x = 0; x < ICON_SIDE; x++) pixel_show(x, y);
}

static void pixel_set(int x, int y, int v) {
    ed.grid.p[y][x] = (uint8_t)v;
    pixel_show(x, y);
}

static void plane_byte_invert(int col, int y, uint8_t bits) {
    uint16_t off = (uint16_t)(y * SCREEN_COLS + col);
    for (int p = 0; p < PLANES; p++)
        mem_writeb(plane_segments[p], off, (uint8_t)(mem_readb(plane_segments[p], off) ^ bits));
}

// Inverts the outline of the cursor pixel's cell in all four planes: its top and bottom rows
// whole, the outer pixels of the six rows between. A second call removes it.
static void cursor_toggle(void) {
    int col = ed.cursor_x + GRID_CELL, top = 8 * (ed.cursor_y + GRID_CELL);
    plane_byte_invert(col, top, 0xFF);
    for (int r = 1; r < 7; r++) plane_byte_invert(col, top + r, 0x81);
    plane_byte_invert(col, top + 7, 0xFF);
}

// --- the screen ---

static void left_swatch_show(void) {
    cells_paint(LEFT_SWATCH_COL, LEFT_SWATCH_COL + SWATCH_COLS - 1, SWATCH_ROW_TOP,
                SWATCH_ROW_TOP + SWATCH_ROWS - 1, ed.current);
}

static void paint_swatch_show(void) {
    cells_paint(PAINT_SWATCH_COL0, PAINT_SWATCH_COL1, SWATCH_ROW_BOTTOM,
                SWATCH_ROW_BOTTOM + SWATCH_ROWS - 1, ed.paint);
}

// The sixteen colours in two rows of eight swatches, each labelled with its hex digit.
static void palette_show(void) {
    for (int i = 0; i < 16; i++) {
        int col = PALETTE_COL + SWATCH_COLS * (i % 8);
        int row = i < 8 ? SWATCH_ROW_TOP : SWATCH_ROW_BOTTOM;
        cells_paint(col, col + SWATCH_COLS - 1, row, row + SWATCH_ROWS - 1, i);
        char label[8];
        snprintf(label, sizeof label, "[%1X]", i);
        draw_string((int16_t)col, (int16_t)(i < 8 ? 15 : 55), label, 0);
    }
}

// A raised button that is also the editor's hot spot n, not pressed.
static void button(int n, int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t col, int16_t y,
                   const char *label) {
    panel_raised(x0, y0, x1, y1);
    draw_string(col, y, label, 0);
    hot_spot_set(n, x0, y0, x1, y1);
}

// The whole editor screen in its fixed order, the four buttons set up and none pressed; the
// rest of the screen keeps what it shows. The cursor is not drawn.
static void screen_draw(void) {
    window_titled(12, 0, 276, 276);
    draw_string(3, 5, EDITOR_TITLE, 15);
    window_plain(300, 12, 564, 100);
    window_plain(300, 118, 340, 158);
    grid_show();
    fill_rect(303, 23, 328, 48, 0);
    fill_rect(335, 23, 360, 48, 0);
    draw_string(38, 15, "Lft", 0);
    left_swatch_show();
    draw_string(42, 15, "Rgt", 0);
    cells_paint(RIGHT_SWATCH_COL, RIGHT_SWATCH_COL + SWATCH_COLS - 1, SWATCH_ROW_TOP,
                SWATCH_ROW_TOP + SWATCH_ROWS - 1, ICON_THROUGH);
    draw_string(38, 57, " Paint ", 0);
    paint_swatch_show();
    palette_show();
    hot_spots_reset();
    char caption[] = "Icon Editor";
    caption_label(caption);
    hot_spot_set(BUTTON_CAPTION, caption_rect.x0, caption_rect.y0, caption_rect.x1,
                 caption_rect.y1);
    button(BUTTON_CLOSE, 263, 3, 272, 12, 33, 3, "x");
    button(BUTTON_LOAD, 302, 165, 338, 177, 38, 167, "Load");
    button(BUTTON_SAVE, 342, 165, 378, 177, 43, 167, "Save");
}

static const char *const help_lines[] = {
    "[S]ave / [L]oad / [HOME]clear  ", "[P]aint on paint color point   ",
    "[LEFT  SWITCH]put current color", "[RIGHT SWITCH]put through color",
    "[CURSOR]point set and move     ", "[0-9][A-F][G] paint color set  ",
    "[ESC]exit                      ",
};

// Stays until the next drawing of the whole screen.
static void help_show(void) {
    window_plain(300, 200, 630, 276);
    for (int i = 0; i < 7; i++) draw_string(38, (int16_t)(202 + 10 * i), help_lines[i], 0);
}

static void bells(int n) {
    for (int i = 0; i < n; i++) console_bell();
}

// The refusal of a save into icons 0-14: the message with two bells for three seconds, then
// the screen as it was under the editor and the editor again.
static void reserved_refuse(void) {
    cell_box_raised(2, 20, 33, 39);
    draw_string(3, 22, "This ICON is reserved by Nalvo", 0);
    draw_string(2, 30, "Please save at other position", 0);
    bells(BELLS_RESERVED);
    dos_delay(RESERVED_MESSAGE_MS);
    screen_restore_if_saved();
    screen_draw();
}

// --- painting ---

// Every pixel of the paint colour takes the current colour.
static void paint_replace(void) {
    for (int y = 0; y < ICON_SIDE; y++)
        for (int x = 0; x < ICON_SIDE; x++)
            if (ed.grid.p[y][x] == ed.paint) pixel_set(x, y, ed.current);
}

static void grid_clear(void) {
    memset(ed.grid.p, ICON_THROUGH, sizeof ed.grid.p);
    grid_show();
}

// An arrow moves the cursor one pixel, coming in at the opposite edge past an edge, and
// paints the pixel it comes to.
static void cursor_step(int dx, int dy) {
    ed.cursor_x = (int16_t)((ed.cursor_x + dx + ICON_SIDE) % ICON_SIDE);
    ed.cursor_y = (int16_t)((ed.cursor_y + dy + ICON_SIDE) % ICON_SIDE);
    pixel_set(ed.cursor_x, ed.cursor_y, ed.current);
}

// A click at (x, y) on a swatch or the grid. Each test is made in turn.
static void click_paint(int16_t right, int16_t left, int16_t x, int16_t y) {
    int u = x / 8, v = y / 8;
    int on_palette = u >= PALETTE_COL && u < PALETTE_COL + PALETTE_COLS;
    if (on_palette && v >= SWATCH_ROW_TOP && v < SWATCH_ROW_TOP + SWATCH_ROWS) {
        ed.current = (int16_t)((u - PALETTE_COL) / SWATCH_COLS);
        left_swatch_show();
    }
    if (on_palette && v >= SWATCH_ROW_BOTTOM && v < SWATCH_ROW_BOTTOM + SWATCH_ROWS) {
        ed.current = (int16_t)((u - PALETTE_COL) / SWATCH_COLS + 8);
        left_swatch_show();
    }
    if (u >= RIGHT_SWATCH_COL && u < RIGHT_SWATCH_COL + SWATCH_COLS && v >= SWATCH_ROW_TOP &&
        v < SWATCH_ROW_TOP + SWATCH_ROWS) {
        ed.current = ICON_THROUGH;
        left_swatch_show();
    }
    if (u >= GRID_CELL && u < GRID_CELL_END && v >= GRID_CELL && v < GRID_CELL_END) {
        ed.cursor_x = (int16_t)(u - GRID_CELL);
        ed.cursor_y = (int16_t)(v - GRID_CELL);
        if (left) pixel_set(ed.cursor_x, ed.cursor_y, ed.current);
        else if (right) pixel_set(ed.cursor_x, ed.cursor_y, ICON_THROUGH);
    }
}

// --- the files ---

// The picker chooses where; icons 0-14 are refused with the message. The saved flag is set
// only when the icon file holds the new record; a failed write rings four bells.
static void icon_save(void) {
    int n = icon_pick("SAVE : Where ?", PICK_EDITOR);
    if (n < 0) return;
    if (n < ICON_RESERVED) {
        reserved_refuse();
        return;
    }
    struct icon_record rec;
    icon_encode(&ed.grid, &rec);
    if (icon_write(icon_file, ed.icon_backup, n, &rec)) ed.saved = 1;
    else bells(BELLS_FAILED);
}

// The picker chooses which; any icon loads, the reserved ones too. A failed read rings four
// bells and keeps the grid.
static void icon_load(void) {
    int n = icon_pick("LOAD : Which ?", PICK_EDITOR);
    if (n < 0) return;
    struct icon_record rec;
    if (!icon_read(icon_file, n, &rec)) {
        bells(BELLS_FAILED);
        return;
    }
    icon_decode(&rec, &ed.grid);
    grid_show();
}

// CTRL+S. A failed write rings four bells, as a failed save does.
static void work_grid_keep(void) {
    if (!work_grid_save(&ed.grid)) bells(BELLS_FAILED);
}

// CTRL+L. Without a whole _EDITING.ICN nothing happens. The values read are taken as the
// codec takes them: bit 4 set is through, otherwise the low four bits are the colour, so that
// P finds them by the colour they show.
static void work_grid_fetch(void) {
    if (!work_grid_load(&ed.grid)) return;
    for (int y = 0; y < ICON_SIDE; y++)
        for (int x = 0; x < ICON_SIDE; x++) {
            uint8_t v = ed.grid.p[y][x];
            ed.grid.p[y][x] = (uint8_t)((v & ICON_THROUGH) ? ICON_THROUGH : (v & 15));
        }
    grid_show();
}

// --- the command interpreter ---

// X: the graphics off, the text cursor and the function-key row shown, a:\command.com run as
// a child until it ends, then the text screen cleared and the two hidden again, and the
// graphics on. The editor's picture stayed in the planes and is not redrawn. Switching the
// graphics on marks the screen backup as absent; page 1 still holds the shell's picture, so
// the backup is marked present again for the pickers and the end to restore it.
static void command_interpreter_run(void) {
    int16_t had_backup = screen_saved;
    graphics_off();
    console_cursor_show();
    console_fkeys_show();
    dos_system(COMMAND_INTERPRETER);
    console_clear();
    console_cursor_hide();
    console_fkeys_hide();
    graphics_on();
    screen_saved = had_backup;
    mouse_cursor_default();
}

// --- the main loop ---

// What a second click on a pressed button does: the key it stands for.
static uint16_t button_key(int n) {
    if (n == BUTTON_LOAD) return 'L';
    if (n == BUTTON_SAVE) return 'S';
    return KEY_ESC;
}

static void buttons_release(void) {
    for (int n = 0; n < BUTTONS; n++)
        if (hot_spots[n].state) {
            hot_spots[n].state = 0;
            hot_spot_bevel(n, 0);
        }
}

// A left click on the buttons. Returns the key a pressed button stands for (it is released),
// CLICK_TAKEN when the click pressed a button and does nothing more, or WAIT_CLICK when it
// hit none (every button released) and goes on as a click.
static int buttons_click(int16_t x, int16_t y) {
    int n = hot_spot_hit(x, y);
    if (n < 0 || n >= BUTTONS) {
        buttons_release();
        return WAIT_CLICK;
    }
    struct hot_spot *h = &hot_spots[n];
    if (h->state) {
        h->state = 0;
        hot_spot_bevel(n, 0);
        return button_key(n);
    }
    buttons_release();
    h->state = 1;
    hot_spot_bevel(n, 1);
    return CLICK_TAKEN;
}

// A key without a character, by its key code.
static void scan_key(int scan) {
    switch (scan) {
    case SCAN_UP: cursor_step(0, -1); break;
    case SCAN_DOWN: cursor_step(0, 1); break;
    case SCAN_LEFT: cursor_step(-1, 0); break;
    case SCAN_RIGHT: cursor_step(1, 0); break;
    case SCAN_HOME: grid_clear(); break;
    case SCAN_HELP: help_show(); break;
    default: break;
    }
}

// A key by its character. Returns 0 for ESC, which ends the editor, else 1.
static int key_act(uint16_t key) {
    int ch = key & 0xFF;
    if (ch == KEY_ESC) return 0;
    int digit = icon_colour_digit(ch);
    if (digit >= 0 || ch == 'G' || ch == 'g') {
        ed.paint = (int16_t)(digit >= 0 ? digit : ICON_THROUGH);
        paint_swatch_show();
        return 1;
    }
    switch (ch) {
    case 0: scan_key(key >> 8); break;
    case 'P':
    case 'p': paint_replace(); break;
    case 'S':
    case 's': icon_save(); break;
    case 'L':
    case 'l': icon_load(); break;
    case KEY_CTRL_S: work_grid_keep(); break;
    case KEY_CTRL_L: work_grid_fetch(); break;
    case 'X':
    case 'x': command_interpreter_run(); break;
    default: break;
    }
    return 1;
}

// Paints until ESC or a second click on the caption label or the close box.
static void main_loop(void) {
    screen_draw();
    for (;;) {
        int16_t right, left, x, y;
        cursor_toggle();
        uint16_t key = wait_event(&right, &left, &x, &y);
        cursor_toggle();
        if (key == WAIT_CLICK && left) {
            int acted = buttons_click(x, y);
            if (acted == CLICK_TAKEN) continue;
            key = (uint16_t)acted;
        }
        if (key == WAIT_CLICK) click_paint(right, left, x, y);
        else if (!key_act(key)) return;
    }
}

// --- entry ---

// The argument, the mailbox and the profile's font and icon file names, the font and the
// backup name: every failure here ends the program before the screen is touched.
static void start_up(int argc, char **argv) {
    if (argc < 2 || argv[1][0] == 0) fatal_no_system();
    profile_and_slot_take(argv[1]);
    if (!profile_read_font_icon(profile_name)) fatal_no_system();
    if (!icon_file[0]) strcpy(icon_file, "NALVO.ICN");
    if (!font_file[0]) strcpy(font_file, "NALVO.FTT");
    if (!font_load()) fatal_no_system();
    if (!icon_backup_name(icon_file, ed.icon_backup)) dos_exit(1);
}

int dos_main(int argc, char **argv) {
    kit_reset();
    hot_spots_reset();
    editor_reset();
    test_mode = 0;
    start_up(argc, argv);
    pick_editor_redraw = screen_draw;
    display_take();
    main_loop();
    stop_hook_remove();
    screen_restore_if_saved();
    mailbox_write_result(ed.saved);
    return ed.saved;
}
