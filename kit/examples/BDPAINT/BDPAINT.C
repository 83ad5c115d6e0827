/* BDPAINT.C - the Backdrop Painter, an accessory of the Nalvo desktop system: it opens the
 * profile's wallpaper picture (-B) full screen and paints on it with the mouse.
 *
 * A bar along the bottom of the screen holds the eight colours of a picture, three brushes
 * (squares of 1, 3 and 7 pixels), a Save and a Close button. The left button paints with the
 * chosen colour and brush; a right click moves the bar to the other edge, so that what lay
 * under it can be painted too. Save writes the picture through a backup (the old picture
 * under the same name with .GBK), so a failed save leaves the old picture as it was; ESC or
 * Close ends the painter. It ends with result 2 when it saved the picture (the shell then
 * reads the profile anew and shows the new backdrop), else 0. A picture that cannot be read
 * whole (or no -B line) is painted on black and never saved; a missing one is saved new.
 *
 * The picture is kept in the program's memory as its three planes; the screen shows it with
 * the bar over it, and every stroke paints both, so the bar never lands in the file.
 *
 * Sections: the picture; the bar; painting; the loop.
 *
 * Build notes: CMakeLists.txt and MAKEFILE beside this file, as for the sample APNALVO.
 */
#include <string.h>
#include "install/install.h"
#include "kit/backup.h"
#include "kit/kit.h"
#include "machine/platform.h"

enum {
    BD_NOTHING = ACCESSORY_NOTHING,
    BD_SAVED = ACCESSORY_PROFILE_CHANGED,
    COLOURS = 8, /* a picture's colours 0-7 */
    BAR_H = 28,
    BAR_BOTTOM = SCREEN_H - BAR_H,
    SWATCH_X0 = 152,
    SWATCH_DX = 30,
    SWATCH_W = 24,
    BRUSHES = 3,
    BRUSH_X0 = 408,
    BRUSH_DX = 28,
    SAVE_X0 = 512,
    SAVE_X1 = 567,
    CLOSE_X0 = 576,
    CLOSE_X1 = 631,
    BUTTON_DY = 6, /* the boxes' rows within the bar */
    BUTTON_H = 16,
};
static const int16_t brush_sizes[BRUSHES] = {1, 3, 7};

/* The painter's state: the picture, the bar's place and the choices. */
static struct {
    uint8_t planes[PICTURE_PLANES][PICTURE_PLANE_BYTES];
    int16_t bar_y;  /* the bar's top row: BAR_BOTTOM or 0 */
    int16_t colour; /* 0-7 */
    int16_t brush;  /* index into brush_sizes */
    int16_t saved;  /* 1 once a save worked */
    int16_t source; /* enum picture_source: what the picture was opened from */
} bd;

/* A picture that could not be read whole is never written back: that would put the black of
 * what was not read over the user's picture. */
enum picture_source {
    SOURCE_WHOLE,      /* the file, every byte */
    SOURCE_NONE,       /* no such file: a black picture, saved as a new file */
    SOURCE_UNREADABLE, /* no name, or a file that could not be read whole: not saved */
};

/* --- the picture --- */

/* The wallpaper into the planes of page 0 (colour bit 3 cleared: a picture has 8 colours)
 * and from there into bd.planes, and where it came from into bd.source. A missing or
 * unreadable picture comes out black. */
static void picture_open(void) {
    int attrib = 0;
    clear_picture_planes();
    if (!wallpaper_file[0]) bd.source = SOURCE_UNREADABLE;
    else if (load_picture_whole(wallpaper_file)) bd.source = SOURCE_WHOLE;
    else if (dos_getattr(wallpaper_file, &attrib) != 0 && dos_errno == DOSERR_FILE_NOT_FOUND)
        bd.source = SOURCE_NONE;
    else bd.source = SOURCE_UNREADABLE;
    for (int p = 0; p < PICTURE_PLANES; p++)
        mem_read(plane_segments[p], 0, bd.planes[p], PICTURE_PLANE_BYTES);
}

/* Rows y0..y1 of the screen from bd.planes. */
static void picture_show_rows(int16_t y0, int16_t y1) {
    for (int16_t y = y0; y <= y1; y++) {
        for (int p = 0; p < PICTURE_PLANES; p++)
            mem_write(plane_segments[p], (uint16_t)(y * SCREEN_COLS),
                      bd.planes[p] + y * SCREEN_COLS, SCREEN_COLS);
        mem_fill(plane_segments[PICTURE_PLANES], (uint16_t)(y * SCREEN_COLS), 0, SCREEN_COLS);
    }
}

/* Writes bd.planes as the whole picture file wallpaper_file (its 8-byte header zeros) through
 * the backup: the new picture is written under the backup name and takes the file's name only
 * once it is whole, the old one then keeping the backup name. A read-only picture is left
 * alone. 1 when the file holds the new picture, 0 when it holds its old bytes (or, without an
 * old file, is not there). */
static int picture_save(void) {
    char backup[BACKUP_NAME_BYTES];
    if (bd.source == SOURCE_UNREADABLE ||
        !backup_name_derive(wallpaper_file, BACKUP_P3, ".GBK", "", backup))
        return 0;
    int attrib = 0;
    if (dos_getattr(wallpaper_file, &attrib) == 0 && (attrib & DOS_ATTR_READONLY)) return 0;
    static const uint8_t header[PICTURE_HEADER_BYTES] = {0};
    dos_file *f = backup_begin(wallpaper_file, backup, "wb");
    int ok = f != 0 && dos_fwrite(header, 1, sizeof header, f) == sizeof header;
    for (int p = 0; ok && p < PICTURE_PLANES; p++)
        ok = dos_fwrite(bd.planes[p], 1, PICTURE_PLANE_BYTES, f) == PICTURE_PLANE_BYTES;
    return backup_end(wallpaper_file, backup, f, ok);
}

/* --- the bar --- */

static int16_t swatch_x(int i) {
    return (int16_t)(SWATCH_X0 + SWATCH_DX * i);
}
static int16_t brush_x(int i) {
    return (int16_t)(BRUSH_X0 + BRUSH_DX * i);
}

/* A box of the bar from x0 to x1, sunken when chosen. */
static void bar_box(int16_t x0, int16_t x1, int chosen) {
    int16_t y0 = (int16_t)(bd.bar_y + BUTTON_DY), y1 = (int16_t)(y0 + BUTTON_H - 1);
    if (chosen)
        bevel_sunken((int16_t)(x0 - 2), (int16_t)(y0 - 2), (int16_t)(x1 + 2), (int16_t)(y1 + 2));
    else bevel_raised((int16_t)(x0 - 2), (int16_t)(y0 - 2), (int16_t)(x1 + 2), (int16_t)(y1 + 2));
}

static void bar_draw(void) {
    int16_t y = bd.bar_y, top = (int16_t)(y + BUTTON_DY);
    panel_raised(1, (int16_t)(y + 1), SCREEN_W - 2, (int16_t)(y + BAR_H - 2));
    draw_string(1, (int16_t)(y + 10), "Backdrop Painter", 0);
    for (int i = 0; i < COLOURS; i++) {
        fill_rect(swatch_x(i), top, (int16_t)(swatch_x(i) + SWATCH_W - 1),
                  (int16_t)(top + BUTTON_H - 1), (int16_t)i);
        bar_box(swatch_x(i), (int16_t)(swatch_x(i) + SWATCH_W - 1), i == bd.colour);
    }
    for (int i = 0; i < BRUSHES; i++) {
        int16_t x0 = brush_x(i), s = brush_sizes[i];
        int16_t cx = (int16_t)(x0 + SWATCH_W / 2), cy = (int16_t)(top + BUTTON_H / 2);
        fill_rect(x0, top, (int16_t)(x0 + SWATCH_W - 1), (int16_t)(top + BUTTON_H - 1), 7);
        fill_rect((int16_t)(cx - s / 2), (int16_t)(cy - s / 2), (int16_t)(cx + s / 2),
                  (int16_t)(cy + s / 2), 0);
        bar_box(x0, (int16_t)(x0 + SWATCH_W - 1), i == bd.brush);
    }
    bar_box(SAVE_X0, SAVE_X1, 0);
    draw_string(SAVE_X0 / 8 + 2, (int16_t)(y + 10), "Save", 0);
    bar_box(CLOSE_X0, CLOSE_X1, 0);
    draw_string(CLOSE_X0 / 8 + 1, (int16_t)(y + 10), "Close", 0);
}

/* 1 when pixel row y lies under the bar. */
static int under_bar(int16_t y) {
    return y >= bd.bar_y && y < bd.bar_y + BAR_H;
}

/* The bar to the other edge, the picture shown where it was. */
static void bar_move(void) {
    picture_show_rows(bd.bar_y, (int16_t)(bd.bar_y + BAR_H - 1));
    bd.bar_y = bd.bar_y == 0 ? (int16_t)BAR_BOTTOM : (int16_t)0;
    bar_draw();
}

/* What a click at x on the bar hits: a colour, a brush, Save, Close. */
enum { HIT_NONE, HIT_COLOUR, HIT_BRUSH, HIT_SAVE, HIT_CLOSE };
static int bar_hit(int16_t x, int16_t y, int16_t *which) {
    int16_t top = (int16_t)(bd.bar_y + BUTTON_DY);
    if (y < top - 2 || y > top + BUTTON_H + 1) return HIT_NONE;
    for (int16_t i = 0; i < COLOURS; i++)
        if (x >= swatch_x(i) - 2 && x <= swatch_x(i) + SWATCH_W + 1) return *which = i, HIT_COLOUR;
    for (int16_t i = 0; i < BRUSHES; i++)
        if (x >= brush_x(i) - 2 && x <= brush_x(i) + SWATCH_W + 1) return *which = i, HIT_BRUSH;
    if (x >= SAVE_X0 - 2 && x <= SAVE_X1 + 2) return HIT_SAVE;
    if (x >= CLOSE_X0 - 2 && x <= CLOSE_X1 + 2) return HIT_CLOSE;
    return HIT_NONE;
}

/* --- painting --- */

/* Pixel (x, y) of the picture in the chosen colour, and on the screen unless under the bar. */
static void paint_pixel(int16_t x, int16_t y) {
    if (x < 0 || x >= SCREEN_W || y < 0 || y >= SCREEN_H) return;
    int at = y * SCREEN_COLS + x / 8;
    uint8_t bit = (uint8_t)(0x80 >> (x % 8));
    for (int p = 0; p < PICTURE_PLANES; p++)
        if (bd.colour & (1 << p)) bd.planes[p][at] |= bit;
        else bd.planes[p][at] &= (uint8_t)~bit;
    if (!under_bar(y)) draw_pixel(x, y, bd.colour);
}

/* The brush's square centred on (x, y). */
static void paint_dab(int16_t x, int16_t y) {
    int16_t half = (int16_t)(brush_sizes[bd.brush] / 2);
    for (int16_t dy = (int16_t)-half; dy <= half; dy++)
        for (int16_t dx = (int16_t)-half; dx <= half; dx++)
            paint_pixel((int16_t)(x + dx), (int16_t)(y + dy));
}

/* Dabs along the line from (x0, y0) to (x1, y1), both ends included, so that a fast stroke
 * leaves no gaps. */
static void paint_line(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
    int dx = x1 > x0 ? x1 - x0 : x0 - x1, dy = y1 > y0 ? y0 - y1 : y1 - y0;
    int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1, err = dx + dy;
    for (;;) {
        paint_dab(x0, y0);
        if (x0 == x1 && y0 == y1) return;
        int e2 = 2 * err;
        if (e2 >= dy) err += dy, x0 = (int16_t)(x0 + sx);
        if (e2 <= dx) err += dx, y0 = (int16_t)(y0 + sy);
    }
}

/* --- the loop --- */

/* The key waiting in the BIOS buffer (taken out of it), or 0 when none is. */
static uint16_t key_poll(void) {
    struct cpu_regs r;
    memset(&r, 0, sizeof r);
    r.ax = reg_make(0x01, 0);
    int86(0x18, &r);
    return reg_hi(r.bx) ? key_read() : 0;
}

/* A left press on the bar at (x, y): chooses, saves or closes. 1 when the painter is to end. */
static int bar_click(int16_t x, int16_t y) {
    int16_t which = 0;
    int hit = bar_hit(x, y, &which);
    if (hit == HIT_COLOUR) bd.colour = which;
    else if (hit == HIT_BRUSH) bd.brush = which;
    else if (hit == HIT_SAVE) {
        if (picture_save()) bd.saved = 1;
        else console_bell();
    } else if (hit == HIT_NONE) console_bell();
    if (hit == HIT_COLOUR || hit == HIT_BRUSH) bar_draw();
    wait_release();
    return hit == HIT_CLOSE;
}

int16_t program_main(void) {
    memset(&bd, 0, sizeof bd);
    bd.bar_y = BAR_BOTTOM;
    bd.colour = 7;
    picture_open();
    bar_draw();
    mouse_show(1);
    int16_t right, left, x, y, last_x = 0, last_y = 0, was_left = 0, was_right = 0;
    int done = 0;
    while (!done) {
        mouse_status(&right, &left, &x, &y);
        if (left && !was_left && under_bar(y)) {
            done = bar_click(x, y);
            left = 0;
        } else if (left && !was_left) {
            paint_dab(x, y);
        } else if (left) {
            paint_line(last_x, last_y, x, y);
        }
        if (right && !was_right) bar_move();
        /* Each poll applies one input event: the keys are looked at only while the mouse
         * rests, so that no poll but the mouse's takes the events of a stroke. */
        int rest = !left && !right && !was_left && !was_right && x == last_x && y == last_y;
        was_left = left, was_right = right, last_x = x, last_y = y;
        if (rest && (key_poll() & 0xFF) == KEY_ESC) done = 1;
    }
    mouse_show(0);
    return bd.saved ? BD_SAVED : BD_NOTHING;
}

int dos_main(int argc, char **argv) {
    return kit_main(argc, argv);
}
