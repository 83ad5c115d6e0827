// The computer window TOPA.EXE (window.h): its body program_main, which the kit's entry point
// runs (main.cpp).
//
// Sections: drive icons; drawing (the drive panel, the item panel, the whole window); the
// modify dialog; the drive prompt's batch file; the loop; the program's body.
#include "computer/window.h"
#include "computer/store.h"
#include "icons/icon_file.h"
#include "icons/picker.h"
#include "kit/backup.h"
#include "kit/kit.h"
#include "machine/platform.h"
#include <stdio.h>
#include <string.h>

// Shows drives and desktop items as places to click and turns the choice into a dialog, a move or
// a result code. A full draw loads the store, rebuilds the hot spots and reads the icon file; the
// loop then works by hot spot index, so the order in which drawing adds them matters. A first
// click selects a spot and a second one acts on it. The loop returns the chosen index, whose state
// byte decides the program's result.
#define WINDOW_TITLE "My PC9801 Series"
#define CAPTION_TEXT "My PC9801[21]"
#define BATCH_BACKUP "TOPADRV.BAK"

enum {
    LABEL_COLOUR = 4,
    DRIVE_ICONS_BYTES = (int)ICON_BUFFER_RECORDS * (int)ICON_RECORD_BYTES,   // records 0-14
};

// Icon records 0-14 for the drives; the items use the first one, a record at a time.
static struct icon_record icon_buffer[ICON_BUFFER_RECORDS];

// --- drive icons ---

struct drive_rule {
    char kind;
    char map;
    struct drive_look look;
};   // map 0: any
static const struct drive_rule drive_rules[] = {
    {'H', 'o', {2, HOT_DRIVE}}, {'F', 0, {3, HOT_DRIVE}}, {'R', 'o', {4, HOT_DRIVE}},
    {'?', 0, {5, HOT_DRIVE}},   {'C', 0, {6, HOT_DRIVE}},
};

struct drive_look drive_look_of(char kind_letter, char map_letter) {
    for (const struct drive_rule &r : drive_rules)
        if (kind_letter == r.kind && (!r.map || map_letter == r.map)) return r.look;
    return {7, HOT_NO_DRIVE};
}

// --- drawing ---

// A record as an empty box: all through.
static void record_blank(struct icon_record *rec) {
    memset(rec->b, 0, sizeof rec->b);
    memset(rec->b, 0xFF, ICON_PLANE_BYTES);
}

// Reads n bytes into buf; what a short file lacks stays as buf held it.
static void read_some(dos_file *f, void *buf, size_t n) {
    dos_fread(buf, 1, n, f);
}

// Place p of a panel whose first row is at y0: its box, its hot spot, its icon and the label.
static void place_draw(int hot, int kind, int p, int y0, const struct icon_record *rec,
                       const char *label, int label_col) {
    int k = p % 15, x = 40 * k, y = 40 * (p / 15) + y0;
    panel_raised((int16_t)(x + 22), (int16_t)(y + 25), (int16_t)(x + 58), (int16_t)(y + 61));
    hot_spot_set(hot, (int16_t)(x + 22), (int16_t)(y + 25), (int16_t)(x + 58), (int16_t)(y + 61));
    hot_spots[hot].state = (uint8_t)kind;
    icon_draw((int16_t)(5 * k + 3), (int16_t)(y + 27), rec);
    fill_cells((int16_t)(5 * k + 3), (int16_t)(y + 51), (int16_t)(5 * k + 6), (int16_t)(y + 58),
               LABEL_COLOUR);
    draw_string((int16_t)(5 * k + label_col), (int16_t)(y + 51), label, 15);
}

int drive_panel_draw(const char *title) {
    hot_spots_reset();
    for (struct hot_spot &h : hot_spots) h.state = HOT_UNUSED;
    window_titled(0, 0, 639, 225);
    draw_string(12, 5, title, 15);
    drive_map_read();
    dos_file *f = dos_fopen(icon_file, "rb");
    if (!f) return 0;
    uint8_t table[ICON_TABLE_BYTES];
    for (struct icon_record &rec : icon_buffer) record_blank(&rec);
    read_some(f, table, sizeof table);
    read_some(f, icon_buffer, DRIVE_ICONS_BYTES);
    dos_fclose(f);
    size_t kinds = strlen(drive_kinds);
    for (int i = 0; i < DRIVE_LETTERS; i++) {
        struct drive_look look =
            drive_look_of((size_t)i < kinds ? drive_kinds[i] : 0, drive_map[i]);
        char label[3] = {(char)('A' + i), ':', 0};
        place_draw(i, look.kind, i, 0, &icon_buffer[look.icon], label, 4);
    }
    return 1;
}

int item_panel_draw(void) {
    dos_file *f = dos_fopen(icon_file, "rb");
    if (!f) return 0;
    uint8_t table[ICON_TABLE_BYTES];
    memset(table, ICON_DEFAULT, sizeof table);
    read_some(f, table, sizeof table);
    for (int n = 2; n < store.desktop_count && n - 2 < ITEM_PLACES; n++) {
        int c = icon_entry(table[n]);
        struct icon_record *rec = &icon_buffer[0];
        record_blank(rec);
        if (dos_fseek(f, ICON_TABLE_BYTES + (long)ICON_RECORD_BYTES * c, 0) == 0)
            read_some(f, rec->b, sizeof rec->b);
        place_draw(n + ITEM_HOT_OFFSET, HOT_ITEM, n - 2, 80, rec, store.desktop[n].title, 3);
    }
    dos_fclose(f);
    return 1;
}

int computer_window_draw(void) {
    if (!item_store_load()) return 0;
    if (!drive_panel_draw(WINDOW_TITLE)) return 0;
    if (!item_panel_draw()) return 0;
    panel_raised(623, 3, 632, 12);
    draw_string(78, 3, "x", 0);
    int close = hot_spot_count;
    hot_spot_set(close, 623, 3, 632, 12);
    hot_spots[close].state = HOT_CLOSE;
    char caption[] = CAPTION_TEXT;
    caption_label(caption);
    int label = hot_spot_count;
    hot_spot_set(label, caption_rect.x0, caption_rect.y0, caption_rect.x1, caption_rect.y1);
    hot_spots[label].state = HOT_CAPTION;
    return 1;
}

// --- the modify dialog ---

enum { TITLE_ROW = 3, COMMAND_ROW = 5, TITLE_EDIT_BYTES = 6 };

int modify_item_dialog(int n) {
    char title[ITEM_COMMAND_BYTES] = {}, command[ITEM_COMMAND_BYTES] = {};
    if (n >= 0 && n < DESKTOP_MAX && store.desktop[n].in_use) {
        strcpy(title, store.desktop[n].title);
        strcpy(command, store.desktop[n].command);
    }
    cell_box_raised(1, 10, 78, 100);
    cell_box_sunken(3, 46, 7, 65);
    cell_box_sunken(3, 78, 77, 95);
    draw_string(2, 11, "Modify this Item,", 0);
    draw_string(2, 37, "Title", 1);
    draw_string(2, 69, "Command", 1);
    text_put_field(3, TITLE_ROW, title, 7);
    text_put_field(3, COMMAND_ROW, command, 77);
    int on_command = 0, end;
    for (;;) {
        end = on_command ? line_edit(3, COMMAND_ROW, command, 77, ITEM_COMMAND_BYTES)
                         : line_edit(3, TITLE_ROW, title, 8, TITLE_EDIT_BYTES);
        if (end == EDIT_ESC || end == EDIT_RETURN) break;
        on_command = end == EDIT_DOWN;
    }
    int stored = end == EDIT_RETURN && item_store_set(n, title, command);
    console_clear();
    return stored ? EDIT_RETURN : EDIT_ESC;
}

// --- the drive prompt's batch file ---

int prompt_batch_write(char letter) {
    char text[128];
    snprintf(text, sizeof text,
             "@ECHO OFF\nECHO Type 'EXIT' to return to the Nalvo.\n%c:\nCOMMAND.COM\n", letter);
    return backup_write_text(FILE_TOPA_BATCH, BATCH_BACKUP, text);
}

// --- the loop ---

// The hot spot under (x, y); the caption label when there is none.
static int spot_at(int16_t x, int16_t y) {
    int c = hot_spot_hit(x, y);
    return (c < 0 || c >= hot_spot_count) ? hot_spot_count - 1 : c;
}

int computer_window_loop(void) {
    int s = 0;
    for (;;) {
        int16_t right, left, x, y;
        hot_spot_bevel(s, 1);
        uint16_t e = wait_event(&right, &left, &x, &y);
        hot_spot_bevel(s, 0);
        uint8_t k = (uint8_t)e;
        if (k == KEY_ESC) return hot_spot_count - 2;
        if (k == KEY_RETURN) return s;
        if (k != WAIT_CLICK || (!left && !right)) continue;
        int c = spot_at(x, y);
        // the right button is handled after the left one, on the selection the left one left:
        // both pressed on the selected item give its dialog, then the redrawn window with the
        // selection back on that item
        if (left) {
            if (c != s) {
                s = c;
            } else {
                int kind = hot_spots[s].state;
                if (kind == HOT_DRIVE || kind == HOT_CLOSE || kind == HOT_CAPTION) return s;
                if (kind == HOT_ITEM) {
                    if (modify_item_dialog(s - ITEM_HOT_OFFSET)) item_store_save();
                    if (!computer_window_draw()) return LOOP_REDRAW_FAILED;
                    s = 0;
                } else {
                    console_bell();
                }
            }
        }
        if (right) {
            if (c != s) s = c;
            else if (hot_spots[s].state == HOT_ITEM) {
                item_move_to_end(s - ITEM_HOT_OFFSET);
                if (!computer_window_draw()) return LOOP_REDRAW_FAILED;
                s = 0;
            } else console_bell();
        }
    }
}

// --- the program's body ---

int16_t program_main(void) {
    store_reset();
    store_backup_names();
    if (!computer_window_draw()) return TOPA_NOTHING;
    int s = computer_window_loop();
    if (s < 0 || s >= hot_spot_count) return TOPA_NOTHING;
    switch (hot_spots[s].state) {
    case HOT_DRIVE:
        if (!prompt_batch_write((char)('A' + (s < DRIVE_LETTERS ? s : 0)))) return TOPA_NOTHING;
        strcpy((char *)mailbox_payload, FILE_TOPA_BATCH);
        return TOPA_RUN_PAYLOAD;
    case HOT_CLOSE:
    case HOT_CAPTION: return TOPA_CLOSED;
    default: return TOPA_NOTHING;
    }
}
