// The hot spot table and the icon picker.
//
// Sections: hot spots; the picker's window (boxes, icons, buttons); the selection (moving
// it by key or click, confirming); icon_pick.
//
// Icon n sits in row n / 15, column n % 15; the selection is a row and a column whose hot
// spot is row * 15 + column. Row 6 holds icons 90-99 and Cancel in column 10; columns 11 and
// 12 of that row are the manager's close box and delete button, reached by the mouse only.
#include "icons/picker.h"
#include "icons/icon_file.h"
#include "kit/kit.h"
#include "machine/platform.h"

struct hot_spot hot_spots[HOT_SPOTS_MAX];
int16_t hot_spot_count;
void (*pick_editor_redraw)(void);

// --- hot spots ---

void hot_spots_reset(void) {
    for (int i = 0; i < HOT_SPOTS_MAX; i++) hot_spots[i] = hot_spot{};
    hot_spot_count = 0;
}

void hot_spot_set(int n, int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
    if (n < 0 || n >= HOT_SPOTS_MAX) return;
    hot_spots[n] = hot_spot{{x0, y0, x1, y1}, 1, 0};
    if (hot_spot_count < n + 1) hot_spot_count = (int16_t)(n + 1);
}

void hot_spot_bevel(int n, int sunken) {
    const struct hot_spot *h = &hot_spots[n];
    const struct kit_rect *b = &h->box;
    if (sunken) bevel_sunken(b->x0, b->y0, b->x1, b->y1);
    else bevel_raised(b->x0, b->y0, b->x1, b->y1);
}

int hot_spot_hit(int16_t x, int16_t y) {
    for (int i = 0; i < hot_spot_count; i++) {
        const struct hot_spot *h = &hot_spots[i];
        if (h->shown && rect_holds(&h->box, x, y)) return i;
    }
    return HOT_NONE;
}

// A raised panel that is also hot spot n.
static void button(int n, int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
    panel_raised(x0, y0, x1, y1);
    hot_spot_set(n, x0, y0, x1, y1);
}

// --- the window ---

enum { DELETE_GLYPH = 18 };

// Draws the boxes and the icons that the file holds; a record it holds no longer (a short
// file) leaves its box empty. Returns 0 when the file cannot be opened.
static int draw_icons(void) {
    dos_file *f = dos_fopen(icon_file, "rb");
    if (!f) return 0;
    uint8_t table[ICON_TABLE_BYTES];
    int whole = dos_fread(table, 1, sizeof table, f) == sizeof table;
    for (int n = 0; n < ICON_COUNT; n++) {
        int r = n / PICK_COLUMNS, c = n % PICK_COLUMNS;
        struct icon_record rec;
        whole = whole && dos_fread(rec.b, 1, sizeof rec.b, f) == sizeof rec.b;
        button(n, (int16_t)(40 * c + 22), (int16_t)(40 * r + 25), (int16_t)(40 * c + 58),
               (int16_t)(40 * r + 61));
        if (whole) icon_draw((int16_t)(5 * c + 3), (int16_t)(40 * r + 27), &rec);
    }
    dos_fclose(f);
    return 1;
}

static void draw_buttons(int kind) {
    button(PICK_CANCEL, 422, 265, 618, 301);
    draw_string(60, 270, "Cancel", 0);
    if (kind != PICK_MANAGER) return;
    button(PICK_CLOSE, 623, 3, 632, 12);
    draw_string(78, 3, "x", 0);
    button(PICK_DELETE, 606, 3, 617, 12);
    draw_char(76, 4, DELETE_GLYPH, 0);
    char caption[] = "Icon Manager";
    caption_label(caption);
    hot_spot_set(PICK_CAPTION, caption_rect.x0, caption_rect.y0, caption_rect.x1, caption_rect.y1);
}

// --- the selection ---

struct selection {
    int row, column;
};

static int selected(const struct selection *s) {
    return s->row * PICK_COLUMNS + s->column;
}

static void select_spot(struct selection *s, int n) {
    s->row = n / PICK_COLUMNS;
    s->column = n % PICK_COLUMNS;
}

// The arrow of key code scan moves the selection, wrapping at the edges; in row 6 a column
// past Cancel is pulled back to it.
static void selection_move(struct selection *s, int scan) {
    switch (scan) {
    case SCAN_UP: s->row--; break;
    case SCAN_LEFT: s->column--; break;
    case SCAN_RIGHT: s->column++; break;
    case SCAN_DOWN: s->row++; break;
    default: return;
    }
    if (s->column > PICK_COLUMNS - 1) s->column = 0;
    if (s->column < 0) s->column = PICK_COLUMNS - 1;
    if (s->row < 0) s->row = PICK_ROWS - 1;
    if (s->row > PICK_ROWS - 1) s->row = 0;
    if (s->row == PICK_CANCEL_ROW && s->column > PICK_CANCEL_COLUMN) s->column = PICK_CANCEL_COLUMN;
}

// Runs the selection until a confirmation; returns the confirmed hot spot.
static int selection_loop(int kind) {
    struct selection s = {0, 0};
    const int outside = kind == PICK_MANAGER ? PICK_CLOSE : PICK_CANCEL;
    for (;;) {
        int n = selected(&s), confirmed = 0;
        hot_spot_bevel(n, 1);
        int16_t right, left, x, y;
        uint16_t key = wait_event(&right, &left, &x, &y);
        hot_spot_bevel(n, 0);
        if (key == WAIT_CLICK) {
            if (left) {
                int hit = hot_spot_hit(x, y);
                if (hit == HOT_NONE || hit == PICK_CAPTION) hit = outside;
                if (hit == n) confirmed = 1;
                else select_spot(&s, hit);
            }
            if (right) {
                select_spot(&s, PICK_CANCEL);
                confirmed = 0;
            }
        } else if ((key & 0xFF) == KEY_ESC) {
            select_spot(&s, PICK_CANCEL);
        } else if ((key & 0xFF) == KEY_RETURN) {
            confirmed = 1;
        } else if ((key & 0xFF) == 0) {
            selection_move(&s, key >> 8);
        }
        if (confirmed) return n;
    }
}

// --- icon_pick ---

static void editor_redraw(void) {
    if (pick_editor_redraw) pick_editor_redraw();
}

int icon_pick(const char *prompt, int kind) {
    for (;;) {
        hot_spots_reset();
        window_titled(0, 0, 639, 305);
        if (kind == PICK_MANAGER && !font_load()) return PICK_NONE;
        draw_string(12, 5, prompt, 15);
        if (draw_icons()) break;
        if (kind == PICK_MANAGER) return PICK_NONE;
        // The editor makes a missing file blank and starts again to show it.
        if (!icon_file_create_missing(icon_file)) {
            clear_planes();
            editor_redraw();
            return PICK_NONE;
        }
    }
    draw_buttons(kind);
    int n = selection_loop(kind);
    if (kind == PICK_MANAGER) return (n == PICK_CANCEL || n == PICK_CLOSE) ? PICK_NONE : n;
    screen_restore_if_saved();
    editor_redraw();
    return n == PICK_CANCEL ? PICK_NONE : n;
}
