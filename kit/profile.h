// The profile file: reading the settings, reading item pairs into a 36-entry table, deriving
// backup names, and rewriting the profile through its backup with one of four
// transformations. Every read and write goes through DOS streams in text mode.
//
// An item pair is a "-M" (desktop) or "*M" (waste bin) line and the line after it, which is
// always that item's command whatever it holds: no reader or rewrite takes a command line for
// a setting or an item line. Each line is judged by its start; a line longer than a read
// piece is carried whole by every rewrite. A line is its bytes up to its line end: a NUL byte
// is one of them, which every rewrite copies with the line (readers take a value as ending at
// it). A read error is never taken for the end of the file: every reader and rewrite fails.
#pragma once
#include <stdint.h>

enum {
    ITEM_TABLE_MAX = 36,
    ITEM_TITLE_BYTES = 20,   // at most 4 characters are kept
    ITEM_TITLE_MAX = 4,
    ITEM_COMMAND_BYTES = 128,   // at most 127 characters
    ITEM_COMMAND_MAX = 127,
    SETTING_MAX = 127,   // settings values are cut to this
    DRIVE_KINDS_MAX = 26,
    BACKUP_NAME_BYTES = 140,
    DELETE_ITEM_MAX = 99,   // profile_delete_item takes a larger n as 99
};

// What an entry of an item table holds; programs keep their own tables of these.
enum { ITEM_FREE = 0, ITEM_DESKTOP = 1, ITEM_WASTE = 2 };
struct profile_item {
    char title[ITEM_TITLE_BYTES];
    char command[ITEM_COMMAND_BYTES];
    uint8_t kind;   // ITEM_DESKTOP or ITEM_WASTE as read
};

// Backup rules.
enum backup_rule {
    BACKUP_P1 = 1,   // ".PBK" after the last "."; fails without one (start menu)
    BACKUP_P2,       // as P1, falling back to "NALVO.PBK" (computer window)
    BACKUP_P3,       // as P1, but the search stops at a "\" and then fails (waste bin)
    BACKUP_P4,       // always "PROFILE.BAK" (icon manager)
};

// Fills wallpaper_file, drive_kinds (at most 26 letters), font_file and icon_file from the
// "-B", "-D", "-F" and "-I" lines of profile_name (the last of each counts, values cut to
// 127 characters). Returns 1, or 0 when the profile cannot be opened or a read fails.
int profile_read(void);
// The same for "-F" and "-I" only, of the file name. 1, or 0 when it cannot be opened or read.
int profile_read_font_icon(const char *name);
// Reads the item pairs of the profile into table (ITEM_TABLE_MAX entries, the rest zeroed):
// pass 1 the desktop items in file order, pass 2 the waste-bin items while room is left.
// An item line that ends the file gets an empty command. Returns the number of entries
// filled, or -1 when the profile cannot be opened or a read fails.
int profile_read_items(struct profile_item *table);

// The backup name of `name` by rule, with extension ext (".PBK", ".IBK") and, for P2, the
// fallback name. Returns 1, or 0 when the rule cannot derive one.
int backup_name_derive(const char *name, int rule, const char *ext, const char *fallback,
                       char *out /* BACKUP_NAME_BYTES */);
int profile_backup_name(int rule, char *out);   // of profile_name, ".PBK", "NALVO.PBK"

// The transformation a rewrite copies the profile through, with its values.
enum profile_change_kind {
    CHANGE_SETTINGS = 1,   // every "-B", "-I", "-F", "-D" line gets the kit's setting
    CHANGE_APPEND_ITEM,    // a new last desktop item
    CHANGE_ITEMS,          // the item pairs written anew from the lists
    CHANGE_DELETE_ITEM,    // desktop item `item` becomes the last waste-bin item
};
struct profile_change {
    int kind;
    const char *title, *command;                  // CHANGE_APPEND_ITEM
    const struct profile_item *desktop, *waste;   // CHANGE_ITEMS
    int desktop_count, waste_count;
    int item;   // CHANGE_DELETE_ITEM
};

// The one procedure that changes the profile: the profile is renamed to its backup name by
// rule and written anew from the backup through the change. Returns 1 when the profile now
// holds its new content, or 0 when it holds exactly its old content: no backup name (or one
// that is the profile's own file name), a failed delete-then-rename, open, create, read,
// write or close. The backup keeps the old content after a success.
int profile_rewrite(int rule, const struct profile_change *change);

// The four rewrites, each a profile_rewrite with its change.
int profile_write_settings(int rule);   // the four settings of the kit state
// Titles are written cut to 4 characters and commands to 127, each up to a line end.
int profile_append_item(int rule, const char *title, const char *command);
// desktop and waste are the two kinds of a table read by profile_read_items from this
// profile. Item pairs that the reading did not load (past the 36 entries) are kept: the
// desktop ones after the desktop list, the waste-bin ones after the waste list, in file order.
int profile_write_items(int rule, const struct profile_item *desktop, int desktop_count,
                        const struct profile_item *waste, int waste_count);
int profile_delete_item(int rule, int n);
