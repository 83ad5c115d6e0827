// The desktop of the shell stand-in NALVO.EXE: its state, the layout of the items and the
// Start button, drawing the desktop from the profile and the icon file, telling an accessory's
// command from any other, and starting programs the way the shell starts them.
//
//   state     the desktop items, the item icon table, the selection, the home directory
//   layout    where item k's box, icon and title lie; what lies under the pointer
//   loading   the profile's settings and items, the font and the item icon table
//   drawing   the wallpaper, the items, the selection and the Start button
//   starting  accessories (mailbox and slot, the profile as the argument) and commands
#pragma once
#include <stdint.h>
#include "kit/text.h"
#include "kit/profile.h"
#include "kit/shell.h"
#include "icons/icon_file.h"

enum {
    DESK_COLUMNS = 12,   // items a row
    DESK_BOX = 40,       // an item's box is 40 x 40 pixels
    DESK_X0 = 20,
    DESK_DX = 48,   // box of item k: x = 20 + 48 (k mod 12)
    DESK_Y0 = 16,
    DESK_DY = 56,   //                y = 16 + 56 (k div 12)
    DESK_ICON_COL0 = 3,
    DESK_ICON_DCOL = 6,
    DESK_ICON_Y0 = 20,
    DESK_TITLE_DY = 44,   // title row below the box's top
    DESK_TITLE_COLOUR = 15,
    START_X0 = 0,
    START_Y0 = 380,
    START_X1 = 63,
    START_Y1 = 399,
    DESK_HOME_BYTES = 160,
    DESK_NOWHERE = -1,   // desk_hit: neither an item nor the Start button
    DESK_START_BUTTON = -2,
    SHELL_SHUT_DOWN = 3,      // the shell's exit status after a shut-down
    SHELL_CANNOT_START = 4,   // ... when it cannot start (no profile, no font)
};

// The shell's state. All zero is a desktop without items.
struct desk_state {
    struct profile_item items[ITEM_TABLE_MAX];   // the desktop items, in profile order
    int item_count;
    uint8_t icon_table[ICON_TABLE_BYTES];   // the item icon table (all 0 when unread)
    int selected;                           // the selected item
    char home[DESK_HOME_BYTES];             // the installation directory ("A:\NALVO")
    // the accessory of others that accessory_find found last: shell_kit_accessory's rules
    // with the program its command names
    struct shell_accessory other;
    char other_path[ITEM_COMMAND_BYTES];
};
extern struct desk_state desk;
void desk_reset(void);

// --- layout ---
struct kit_rect desk_item_box(int k);
// The item under (x, y), DESK_START_BUTTON or DESK_NOWHERE.
int desk_hit(int x, int y);
// The byte column of a title's first character: centred under the box of item k by byte
// columns (a title of 4 characters fills the four columns of the icon).
int desk_title_col(int k, const char *title);
// The selection after a cursor key (SCAN_LEFT ... SCAN_DOWN): one item left or right, one
// row up or down, kept within the items; other keys leave it.
int desk_move(int selected, int scan);

// --- loading ---
// Reads the profile's settings (a setting without its line becomes empty), the desktop items,
// the font and the item icon table. 1, or 0 when the profile or the font cannot be read.
// The icon file defaults to NALVO.ICN; a missing one draws the items' boxes without icons.
int desk_load(void);

// --- drawing ---
void desk_draw(void);   // the whole desktop, selection included
void desk_draw_item(int k, int selected);
void desk_select(int k);   // moves the selection and redraws both items

// --- starting ---
// The accessory that command starts, or nullptr for any other command. The command's first word
// names it: one of the suite's, by its installed path, in any case, with or without ".EXE",
// alone or after the installation directory ("A:\NALVO\TOPA.EXE"); or a program that
// carries the accessory note (kit/shell.h), by any path that starts it, which is then kept
// in desk.other. What follows the word is not passed on.
const struct shell_accessory *accessory_find(const char *command);
// The slot the accessory gets when it is opened for item k.
int accessory_slot(const struct shell_accessory *a, int k);
// Back to the installation directory, whatever a program left as the current drive and
// directory.
void desk_go_home(void);
