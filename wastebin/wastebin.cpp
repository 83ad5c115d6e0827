// The waste bin RUBBLO: its body on the kit's frame.
//
//   state       the item table, the rows and the close box
//   labels      the row label of each ladder state
//   load, draw  reading the table and drawing the window
//   hit test    which row or button lies under the pointer
//   rows        drawing a row and stepping it along the ladder
//   loop        the mouse loop with its hover feedback
//   rewrite     writing the item pairs back; program_main and the program's entry
#include "wastebin/wastebin.h"
#include <stdio.h>
#include <string.h>
#include "kit/kit.h"
#include "machine/platform.h"

// --- state ---
struct profile_item wastebin_table[ITEM_TABLE_MAX];
int16_t wastebin_entries;
uint8_t row_map[WB_ROWS_MAX];
char row_text[WB_ROWS_MAX][WB_ROW_TEXT];
uint8_t row_count;
uint8_t rows_changed;
struct kit_rect close_rect = {151, 3, 160, 12};

// --- labels, indexed by state: the title right-aligned in 4 characters, then the state word ---
static const char *const label_formats[3] = {
    "%4s   Terminate.",   // WB_TERMINATE
    "%4s   Recover.  ",   // WB_RECOVER
    "%4s   Deleted.  ",   // WB_DELETED
};

static void row_format(int16_t r) {
    const struct profile_item *e = &wastebin_table[row_map[r]];
    snprintf(row_text[r], WB_ROW_TEXT, label_formats[e->kind], e->title);
}

static int16_t row_y(int16_t r) {
    return (int16_t)(WB_ROW_TOP + WB_ROW_HEIGHT * r);
}

// --- load and draw ---
int wastebin_load_and_draw(void) {
    memset(wastebin_table, 0, sizeof wastebin_table);
    wastebin_entries = 0;
    rows_changed = 0;
    int n = profile_read_items(wastebin_table);
    if (n < 0) return 0;
    wastebin_entries = (int16_t)n;

    window_titled(0, 0, 160, 300);
    draw_string(2, 5, "Nalvo Rubblo", 15);

    memset(row_map, WB_NO_ROW, sizeof row_map);
    row_count = 0;
    for (int16_t i = 0; i < wastebin_entries; i++) {
        if (wastebin_table[i].kind != WB_DELETED) continue;
        row_map[row_count] = (uint8_t)i;
        row_format(row_count);
        wastebin_row_draw(row_count, 0);
        row_count++;
    }
    if (row_count == 0) draw_string(WB_ROW_COL0, WB_ROW_TOP, "No deleted items.", 0);

    panel_raised(close_rect.x0, close_rect.y0, close_rect.x1, close_rect.y1);
    draw_string(19, 3, "x", 0);
    char caption[] = "Rubblo";
    caption_label(caption);
    return 1;
}

// --- hit test ---

int16_t wastebin_hit(int16_t x, int16_t y) {
    if (x >= WB_ROW_COL0 * 8 && x <= WB_ROW_COL1 * 8 + 7 && y >= WB_ROW_TOP) {
        int16_t r = (int16_t)((y - WB_ROW_TOP) / WB_ROW_HEIGHT);
        if (r < row_count) return r;
    }
    if (rect_holds(&caption_rect, x, y)) return WB_HIT_CAPTION;
    if (rect_holds(&close_rect, x, y)) return WB_HIT_CLOSE;
    return WB_HIT_NONE;
}

// --- rows ---
void wastebin_row_draw(int16_t r, int highlighted) {
    int16_t y = row_y(r);
    fill_cells(WB_ROW_COL0, y, WB_ROW_COL1, (int16_t)(y + WB_ROW_HEIGHT - 1), highlighted ? 1 : 15);
    draw_string(WB_ROW_COL0, y, row_text[r], highlighted ? 15 : 0);
}

void wastebin_row_step(int16_t r, int up) {
    uint8_t *state = &wastebin_table[row_map[r]].kind;
    if (up) *state = *state == WB_TERMINATE ? WB_DELETED : WB_RECOVER;
    else *state = *state == WB_RECOVER ? WB_DELETED : WB_TERMINATE;
    row_format(r);
    rows_changed = 1;
}

// --- loop ---
// Hover feedback for the target t: a highlighted row or a sunken button when on is 1; the
// plain row or the raised buttons when on is 0. The loop marks the old target off and the new
// one on whatever they are, so a button reached straight from a row is sunken too: the button
// under the pointer always shows that a click there ends the run.
static void target_mark(int16_t t, int on) {
    if (t >= 0) {
        wastebin_row_draw(t, on);
    } else if (!on && t <= WB_HIT_CLOSE) {
        bevel_raised(close_rect.x0, close_rect.y0, close_rect.x1, close_rect.y1);
        bevel_raised(caption_rect.x0, caption_rect.y0, caption_rect.x1, caption_rect.y1);
    } else if (t == WB_HIT_CLOSE) {
        bevel_sunken(close_rect.x0, close_rect.y0, close_rect.x1, close_rect.y1);
    } else if (t == WB_HIT_CAPTION) {
        bevel_sunken(caption_rect.x0, caption_rect.y0, caption_rect.x1, caption_rect.y1);
    }
}

// Polls the mouse until the button (1 right, 0 left) is up.
static void button_wait_up(int right) {
    int16_t r, l, x, y;
    do { mouse_status(&r, &l, &x, &y); } while (right ? r : l);
}

// A press of the button (1 right, 0 left) on target h: a row is stepped along the ladder
// (left: towards Recover, right: towards Terminate) once the button is released; anywhere
// else the press is refused with one bell. Buttons are handled by the loop itself.
static void press_handle(int16_t h, int right) {
    if (h < 0) {
        console_bell();
        button_wait_up(right);
        return;
    }
    mouse_show(0);
    button_wait_up(right);
    wastebin_row_step(h, !right);
    wastebin_row_draw(h, 1);
    mouse_show(1);
}

int16_t wastebin_loop(void) {
    int16_t p = WB_HIT_NONE;
    mouse_show(1);
    for (;;) {
        int16_t right, left, x, y;
        mouse_status(&right, &left, &x, &y);
        int16_t h = wastebin_hit(x, y);
        if (h != p) {
            mouse_show(0);
            target_mark(p, 0);
            target_mark(h, 1);
            p = h;
            mouse_show(1);
        }
        if (left) {
            if (h <= WB_HIT_CLOSE) {
                mouse_show(0);
                return h;
            }
            press_handle(h, 0);
        }
        if (right) press_handle(h, 1);
    }
}

// --- rewrite ---
int wastebin_rewrite(void) {
    static struct profile_item desktop[ITEM_TABLE_MAX], waste[ITEM_TABLE_MAX];
    int nd = 0, nw = 0;
    for (int16_t i = 0; i < wastebin_entries; i++) {
        const struct profile_item *e = &wastebin_table[i];
        if (e->kind == WB_RECOVER) desktop[nd++] = *e;
        else if (e->kind == WB_DELETED) waste[nw++] = *e;
    }
    return profile_write_items(BACKUP_P3, desktop, nd, waste, nw);
}

int16_t program_main(void) {
    if (!wastebin_load_and_draw()) return RUBBLO_NOTHING;
    if (wastebin_loop() == WB_HIT_CLOSE || !rows_changed) return RUBBLO_NOTHING;
    // A failed rewrite leaves the profile as it was, so it must not be reported as a change.
    return wastebin_rewrite() ? RUBBLO_PROFILE_REWRITTEN : RUBBLO_NOTHING;
}

int dos_main(int argc, char **argv) {
    return kit_main(argc, argv);
}
