// The profile file: reading the settings, reading item pairs into a 36-entry table, deriving
// backup names, and rewriting the profile through its backup with one of four
// transformations. Every read and write goes through DOS streams in text mode.
#pragma once
#include <stdint.h>

enum {
    ITEM_TABLE_MAX = 36,
    ITEM_TITLE_BYTES = 20,      // at most 4 characters are kept
    ITEM_TITLE_MAX = 4,
    ITEM_COMMAND_BYTES = 128,   // at most 127 characters
    BACKUP_NAME_BYTES = 140,
};

// What an entry of an item table holds; programs keep their own tables of these.
enum { ITEM_FREE = 0, ITEM_DESKTOP = 1, ITEM_WASTE = 2 };
struct profile_item {
    char title[ITEM_TITLE_BYTES];
    char command[ITEM_COMMAND_BYTES];
    uint8_t kind;               // ITEM_DESKTOP or ITEM_WASTE as read
};

// Backup rules.
enum backup_rule {
    BACKUP_P1 = 1,  // ".PBK" after the last "."; fails without one (start menu)
    BACKUP_P2,      // as P1, falling back to "NALVO.PBK" (computer window)
    BACKUP_P3,      // as P1, but the search stops at a "\" and then fails (waste bin)
    BACKUP_P4,      // always "PROFILE.BAK" (icon manager)
};

int profile_read(void);                         // 1, or 0 when the profile cannot be opened
int profile_read_font_icon(const char *name);   // 1, or 0 when the file cannot be opened
// Reads the item pairs of the profile into table (ITEM_TABLE_MAX entries): desktop items
// first, then waste-bin items. Returns the number of entries filled, or -1 when the profile
// cannot be opened.
int profile_read_items(struct profile_item *table);

// The backup name of `name` by rule, with extension ext (".PBK", ".IBK") and, for P2, the
// fallback name. Returns 1, or 0 when the rule cannot derive one.
int backup_name_derive(const char *name, int rule, const char *ext, const char *fallback,
                       char *out /* BACKUP_NAME_BYTES */);
int profile_backup_name(int rule, char *out);   // of profile_name, ".PBK", "NALVO.PBK"

// The rewrites. Each returns 1 when the profile now holds its new content, or 0 when it was
// left exactly as it was (no backup name, a failed rename, open, create, write or close).
int profile_write_settings(int rule);           // the four settings of the kit state
int profile_append_item(int rule, const char *title, const char *command);
int profile_write_items(int rule, const struct profile_item *desktop, int desktop_count,
                        const struct profile_item *waste, int waste_count);
int profile_delete_item(int rule, int n);
