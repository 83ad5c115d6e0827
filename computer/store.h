// The data under the computer window: the drive map NALVO.DSK left by the title program, and
// the desktop item store, the window's copy of the profile's item pairs, in which an item is
// edited, created in the spare entry or moved to the end of the desktop, and which is
// written back to the profile together with the matching change of the icon file's item
// icon table.
//
//   drive map   drive_map_read
//   names       the backup names of the profile and the icon file (".PBK", ".IBK")
//   store       load, set, move to the end, save
//   icons       the table rotation that follows a move, and the move as a whole
#pragma once
#include <stdint.h>
#include "kit/profile.h"

enum {
    DRIVE_LETTERS = 26,
    DESKTOP_MAX = ITEM_TABLE_MAX,   // 36 desktop items at most
};

// --- drive map ---
// "o" or "x" a drive, A first, and a terminating zero.
extern char drive_map[DRIVE_LETTERS + 1];
// Reads NALVO.DSK of the current directory into drive_map. A missing or unreadable file
// counts every drive as present; so do the positions that a short file does not supply (it
// ends, or its line ends, before the 26th letter).
void drive_map_read(void);

// --- names ---
extern char profile_backup[BACKUP_NAME_BYTES];   // rule P2: "X.PBK" or NALVO.PBK
extern char icon_backup[BACKUP_NAME_BYTES];      // the same of icon_file: "X.IBK" or NALVO.IBK
void store_backup_names(void);

// --- store ---
struct store_entry {
    char title[ITEM_TITLE_BYTES];
    char command[ITEM_COMMAND_BYTES];
    uint8_t in_use;
};
// The store, loaded from the profile. The desktop table holds the desktop items in file
// order and, when there are fewer than 36, the spare entry right after them (free, empty):
// desktop_count counts it. The waste-bin table holds the waste-bin items that the kit's item
// reading loads beside the desktop items, so that a save hands every one of them back.
struct item_store {
    struct store_entry desktop[DESKTOP_MAX];
    struct store_entry waste[ITEM_TABLE_MAX];
    int16_t desktop_count;   // items + the spare entry
    int16_t waste_count;
    uint8_t spare;   // 1 when desktop[desktop_count - 1] is the spare entry
};
extern struct item_store store;

void store_reset(void);
// 1, or 0 when the profile cannot be read (the store is then empty).
int item_store_load(void);
// The profile's item pairs written anew from the store through the backup (rule P2): the
// desktop items up to the first free entry, then the waste-bin items. Waste-bin items that
// the store did not load stay in the profile. 1 when the profile holds the store.
int item_store_save(void);
// Stores title (cut to 4 characters) and command into desktop entry i; a non-empty title
// puts a free entry in use, so setting the spare entry creates a new last item. An empty
// title on a free entry stores nothing. 1 when the store changed, 0 when it holds the same
// as before (or i is outside the counted entries).
int item_store_set(int i, const char *title, const char *command);
// Moves item a to the place of the last item, the items after it one place down. 0 and no
// change when a is not an item in use or already the last one.
int item_store_move_to_end(int a);
// The index of the last item (the place a move sends an item to), -1 when there is none.
int store_last_item(void);

// --- icons ---
// Rewrites the icon file through icon_backup with entry a of the item icon table moved to
// entry `last` and the entries between one place down. 1 when the icon file holds the new
// table, 0 when it holds the old one.
int item_icons_rotate(int a, int last);
// Moves item a to the end of the desktop on disk: the store, the profile, then the icon
// table, so the item keeps its icon and every later item its own. When the table cannot
// follow the profile, the profile is put back from its backup (kit/backup.h). 1 when both
// files changed; 0 when nothing was to be moved or a change failed, and then neither file
// changed unless even the put-back failed. The store is to be reloaded either way.
int item_move_to_end(int a);
