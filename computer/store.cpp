// The drive map and the desktop item store (store.h).
//
// Sections: drive map; names; store (load, set, move, save); icons (the table rotation and
// the move to the end across both files).
#include "computer/store.h"
#include "icons/icon_file.h"
#include "kit/backup.h"
#include "kit/frame.h"
#include "machine/platform.h"
#include <string.h>

// Loads the drive map and the desktop items into shared globals, edits or reorders the items
// there, and writes them back to the profile. store_backup_names must run before a move, since the
// icon rewrite and the put-back use the names it derives. item_store_load fills the store; set and
// move change only memory until item_store_save. A move to the end saves the profile first, then
// rotates the icon table by the same indexes, and puts the profile back if that fails.
char drive_map[DRIVE_LETTERS + 1];
char profile_backup[BACKUP_NAME_BYTES];
char icon_backup[BACKUP_NAME_BYTES];
struct item_store store;

// --- drive map ---

void drive_map_read(void) {
    memset(drive_map, 'o', DRIVE_LETTERS);
    drive_map[DRIVE_LETTERS] = 0;
    dos_file *f = dos_fopen("NALVO.DSK", "rb");
    if (!f) return;
    char got[DRIVE_LETTERS];
    size_t n = dos_fread(got, 1, sizeof got, f);
    dos_fclose(f);
    for (size_t i = 0; i < n; i++) {
        // A line end or the DOS end-of-file byte 1Ah stops the copy, so "ox" and a line end set A
        // and B and leave C to Z at 'o'.
        if (got[i] == '\r' || got[i] == '\n' || got[i] == 0x1A) break;
        drive_map[i] = got[i];
    }
}

// --- names ---

void store_backup_names(void) {
    backup_name_derive(profile_name, BACKUP_P2, ".PBK", "NALVO.PBK", profile_backup);
    backup_name_derive(icon_file, BACKUP_P2, ".IBK", "NALVO.IBK", icon_backup);
}

// --- store ---

void store_reset(void) {
    memset(&store, 0, sizeof store);
}

static void entry_from(struct store_entry *e, const struct profile_item *it) {
    memcpy(e->title, it->title, sizeof e->title);
    memcpy(e->command, it->command, sizeof e->command);
    e->in_use = 1;
}

int item_store_load(void) {
    store_reset();
    struct profile_item table[ITEM_TABLE_MAX];
    int n = profile_read_items(table);
    if (n < 0) return 0;
    int items = 0;
    for (int i = 0; i < n; i++) {
        if (table[i].kind == ITEM_DESKTOP) entry_from(&store.desktop[items++], &table[i]);
        else entry_from(&store.waste[store.waste_count++], &table[i]);
    }
    // With 35 items the count becomes 36 including the spare; with 36 items it is also 36, but
    // spare is 0.
    store.spare = items < DESKTOP_MAX;
    store.desktop_count = (int16_t)(items + store.spare);
    return 1;
}

// The entries of a table up to the first free one, as the kit's item list.
static int list_of(const struct store_entry *t, int max, struct profile_item *out, uint8_t kind) {
    int n = 0;
    while (n < max && t[n].in_use) {
        memcpy(out[n].title, t[n].title, sizeof out[n].title);
        memcpy(out[n].command, t[n].command, sizeof out[n].command);
        out[n].kind = kind;
        n++;
    }
    return n;
}

int item_store_save(void) {
    struct profile_item desktop[DESKTOP_MAX], waste[ITEM_TABLE_MAX];
    // The count takes in the spare entry, so an item just created there is written too; while
    // still free, it ends the list.
    int nd = list_of(store.desktop, store.desktop_count, desktop, ITEM_DESKTOP);
    int nw = list_of(store.waste, store.waste_count, waste, ITEM_WASTE);
    return profile_write_items(BACKUP_P2, desktop, nd, waste, nw);
}

int item_store_set(int i, const char *title, const char *command) {
    if (i < 0 || i >= store.desktop_count) return 0;
    struct store_entry e = store.desktop[i];
    // Clearing both fields first leaves no old bytes behind a shorter text, so the memcmp below
    // sees only real changes.
    memset(e.title, 0, sizeof e.title);
    memset(e.command, 0, sizeof e.command);
    strncpy(e.title, title, ITEM_TITLE_MAX);
    strncpy(e.command, command, ITEM_COMMAND_MAX);
    if (e.title[0]) e.in_use = 1;
    if (!e.in_use || memcmp(&e, &store.desktop[i], sizeof e) == 0) return 0;
    store.desktop[i] = e;
    return 1;
}

int store_last_item(void) {
    // Three items give 4 - 1 - 1 = 2; an empty desktop gives 1 - 1 - 1 = -1.
    return store.desktop_count - 1 - store.spare;
}

int item_store_move_to_end(int a) {
    int last = store_last_item();
    if (a < 0 || a >= last || !store.desktop[a].in_use) return 0;
    struct store_entry keep = store.desktop[a];
    // For A B C D with a = 1 and last = 3, two entries shift down and B lands last: A C D B.
    memmove(&store.desktop[a], &store.desktop[a + 1], sizeof keep * (size_t)(last - a));
    store.desktop[last] = keep;
    return 1;
}

// --- icons ---

struct rotation {
    int a, last;
};

static void table_rotate(uint8_t *table, const void *arg) {
    const struct rotation *r = (const struct rotation *)arg;
    // Indexes outside the table, or a move that goes nowhere, leave the table as it was.
    if (r->a < 0 || r->last >= ICON_TABLE_BYTES || r->a >= r->last) return;
    uint8_t v = table[r->a];
    memmove(table + r->a, table + r->a + 1, (size_t)(r->last - r->a));
    table[r->last] = v;
}

int item_icons_rotate(int a, int last) {
    struct rotation r = {a, last};
    return item_table_rewrite(icon_file, icon_backup, table_rotate, &r);
}

static int move_to_end_held(int a) {
    int last = store_last_item();
    if (!item_store_move_to_end(a)) return 0;
    if (!item_store_save()) return 0;
    if (item_icons_rotate(a, last)) return 1;
    // Only the file goes back; the store in memory keeps the moved order until it is reloaded.
    backup_put_back(profile_name, profile_backup);
    return 0;
}

// A stop from outside waits for the profile's change and the table's, so they stay in step.
int item_move_to_end(int a) {
    dos_stop_hold();
    // The steps have their own function so that each early return still reaches the release.
    int moved = move_to_end_held(a);
    dos_stop_release();
    return moved;
}
