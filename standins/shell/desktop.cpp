// The desktop of NALVO.EXE: state, layout, loading, drawing and telling the accessories
// from other commands (desktop.h).
#include "standins/shell/desktop.h"
#include <stdio.h>
#include <string.h>
#include "install/install.h"
#include "kit/kit.h"
#include "machine/platform.h"

// Keeps the shell's single desktop state and the code that fills, draws and queries it. The caller
// sets desk.home after desk_reset, and desk_load then fills the items and icon table that drawing
// and hit testing read. Boxes are computed from an item's index alone, so what is drawn and what
// is clicked agree. Finding an accessory may also write to desk, because a program outside the
// fixed table is described there.
struct desk_state desk;

void desk_reset(void) {
    memset(&desk, 0, sizeof desk);
}

// --- layout ---

struct kit_rect desk_item_box(int k) {
    // Corners are inclusive, hence the - 1. Item 13 is column 1, row 1: x 68 to 107, y 72 to 111.
    struct kit_rect b;
    b.x0 = (int16_t)(DESK_X0 + DESK_DX * (k % DESK_COLUMNS));
    b.y0 = (int16_t)(DESK_Y0 + DESK_DY * (k / DESK_COLUMNS));
    b.x1 = (int16_t)(b.x0 + DESK_BOX - 1);
    b.y1 = (int16_t)(b.y0 + DESK_BOX - 1);
    return b;
}

int desk_hit(int x, int y) {
    for (int k = 0; k < desk.item_count; k++) {
        struct kit_rect b = desk_item_box(k);
        if (rect_holds(&b, x, y)) return k;
    }
    if (x >= START_X0 && x <= START_X1 && y >= START_Y0 && y <= START_Y1) return DESK_START_BUTTON;
    return DESK_NOWHERE;
}

int desk_title_col(int k, const char *title) {
    int n = (int)strlen(title);
    if (n > ITEM_TITLE_MAX) n = ITEM_TITLE_MAX;
    // A longer title counts as ITEM_TITLE_MAX, so the shift never turns negative. An odd spare
    // column goes to the right.
    return DESK_ICON_COL0 + DESK_ICON_DCOL * (k % DESK_COLUMNS) + (ITEM_TITLE_MAX - n) / 2;
}

int desk_move(int selected, int scan) {
    int to = selected;
    if (scan == SCAN_LEFT) to = selected - 1;
    else if (scan == SCAN_RIGHT) to = selected + 1;
    else if (scan == SCAN_UP) to = selected - DESK_COLUMNS;
    else if (scan == SCAN_DOWN) to = selected + DESK_COLUMNS;
    // Left from item 12 gives 11, the end of the row above. With 14 items, down from 5 would give
    // 17, so 5 stays.
    return to >= 0 && to < desk.item_count ? to : selected;
}

// --- loading ---

// The item icon table from the head of the icon file; all 0 when it cannot be read, so that
// each item then draws icon 0 (the blank file's through icon when the file is missing).
static void icon_table_load(void) {
    memset(desk.icon_table, 0, sizeof desk.icon_table);
    dos_file *f = dos_fopen(icon_file, "rb");
    if (!f) return;
    // A short read may have filled part of the table, so it is cleared again.
    if (dos_fread(desk.icon_table, 1, sizeof desk.icon_table, f) != sizeof desk.icon_table)
        memset(desk.icon_table, 0, sizeof desk.icon_table);
    dos_fclose(f);
}

int desk_load(void) {
    // This also runs after a profile change, when old values would otherwise outlive their removed
    // lines.
    memset(wallpaper_file, 0, sizeof wallpaper_file);
    memset(drive_kinds, 0, sizeof drive_kinds);
    memset(font_file, 0, sizeof font_file);
    memset(icon_file, 0, sizeof icon_file);
    if (!profile_read()) return 0;
    settings_files_recover();
    if (!font_load()) return 0;
    if (!icon_file[0]) strcpy(icon_file, "NALVO.ICN");
    struct profile_item table[ITEM_TABLE_MAX];
    int n = profile_read_items(table);
    desk.item_count = 0;
    // Other kinds are skipped, so k everywhere counts desktop items, not profile table rows.
    for (int i = 0; i < n; i++)
        if (table[i].kind == ITEM_DESKTOP) desk.items[desk.item_count++] = table[i];
    // The selection survives a reload where it can: 5 with four items left becomes 3.
    if (desk.selected >= desk.item_count)
        desk.selected = desk.item_count > 0 ? desk.item_count - 1 : 0;
    icon_table_load();
    return 1;
}

// --- drawing ---

void desk_draw_item(int k, int selected) {
    struct kit_rect b = desk_item_box(k);
    panel_raised(b.x0, b.y0, b.x1, b.y1);
    struct icon_record rec;
    if (icon_read(icon_file, icon_entry(desk.icon_table[k]), &rec))
        icon_draw((int16_t)(DESK_ICON_COL0 + DESK_ICON_DCOL * (k % DESK_COLUMNS)),
                  (int16_t)(DESK_ICON_Y0 + DESK_DY * (k / DESK_COLUMNS)), &rec);
    // Drawn last, over the raised edge. The title is not redrawn here: it starts 44 rows down,
    // below the 40-row box.
    if (selected) bevel_sunken(b.x0, b.y0, b.x1, b.y1);
}

void desk_draw(void) {
    clear_picture_planes();
    if (wallpaper_file[0]) load_picture(wallpaper_file);
    for (int k = 0; k < desk.item_count; k++) {
        desk_draw_item(k, k == desk.selected);
        struct kit_rect b = desk_item_box(k);
        draw_string((int16_t)desk_title_col(k, desk.items[k].title),
                    (int16_t)(b.y0 + DESK_TITLE_DY), desk.items[k].title, DESK_TITLE_COLOUR);
    }
    panel_raised(START_X0, START_Y0, START_X1, START_Y1);
    draw_string(1, START_Y0 + 6, "Start", 0);
}

void desk_select(int k) {
    if (k < 0 || k >= desk.item_count || k == desk.selected) return;
    int was = desk.selected;
    desk.selected = k;
    if (was < desk.item_count) desk_draw_item(was, 0);
    desk_draw_item(k, 1);
}

// --- starting ---

// 1 when the n characters at a and b are the same letters, case folded.
static int same_text(const char *a, const char *b, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (dos_upper((unsigned char)a[i]) != dos_upper((unsigned char)b[i])) return 0;
    return 1;
}

// 1 when word (n characters) is path, or path without its ".EXE".
static int names_program(const char *word, size_t n, const char *path) {
    size_t len = strlen(path);
    // For "TOPA.EXE" len is 8 and stem 4, so words of 8 or 4 characters can match, but "TOPA.E"
    // cannot.
    size_t stem = len > 4 && same_text(path + len - 4, ".EXE", 4) ? len - 4 : len;
    return (n == len || n == stem) && same_text(word, path, n);
}

const struct shell_accessory *accessory_find(const char *command) {
    while (*command == ' ' || *command == '\t') command++;
    size_t n = strcspn(command, " \t");
    size_t home = strlen(desk.home);
    const char *rest = nullptr;   // the word after the installation directory
    // With home "A:\NALVO" (8 characters), "A:\NALVO\TOPA.EXE" has its backslash at index 8 and
    // rest starts at 9. "A:\NALVOX" leaves rest null.
    if (home > 0 && n > home && same_text(command, desk.home, home)) {
        if (command[home] == '\\') rest = command + home + 1;
        else if (desk.home[home - 1] == '\\') rest = command + home;   // the home is a root ("A:\")
    }
    for (int i = 0; i < SHELL_ACCESSORIES; i++) {
        const char *path = shell_accessories[i].path;
        if (names_program(command, n, path) ||
            (rest && names_program(rest, n - (size_t)(rest - command), path)))
            return &shell_accessories[i];
    }
    // The word must leave room for its terminating zero.
    if (n == 0 || n >= sizeof desk.other_path) return nullptr;
    memcpy(desk.other_path, command, n);
    desk.other_path[n] = 0;
    char desc[sizeof ACCESSORY_NOTE_DESC];
    if (dos_program_note(desk.other_path, ACCESSORY_NOTE_TYPE, desc, sizeof desc) !=
            (int)sizeof desc ||
        memcmp(desc, ACCESSORY_NOTE_DESC, sizeof desc) != 0)
        return nullptr;
    // The result points into desk, so it holds only until a later call rewrites other_path, which
    // can happen even when that call finds nothing.
    desk.other = shell_kit_accessory;
    desk.other.path = desk.other_path;
    return &desk.other;
}

int accessory_slot(const struct shell_accessory *a, int k) {
    // The count is also the index the next appended desktop item would get.
    if (a->slot_rule == SLOT_ITEM_COUNT) return desk.item_count;
    if (a->slot_rule == SLOT_ITEM_NUMBER) return k;
    return 0;
}

void desk_go_home(void) {
    if (!desk.home[0]) return;
    // Drives count from 0 for A. Changing directory alone would not switch the current drive.
    dos_setdrive(dos_upper((unsigned char)desk.home[0]) - 'A');
    dos_chdir(desk.home);
}
