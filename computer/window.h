// The computer window TOPA: the 26 drive letters as icons (by the profile's drive kind
// string and the drive map), the desktop items from item 2 on with their icons and, while
// the desktop has room, the empty place of a new item. A drive opens a DOS prompt on it
// through TOPADRV.BAT (result 4), an item is edited in "Modify this Item," or moved to the end
// of the desktop, the close box ends the window (result 2).
//
// Hot spots: 0-25 the drives A-Z, n + 24 desktop item n (n >= 2), then the close box and the
// caption label; each hot spot's state byte holds its kind.
#pragma once
#include <stdint.h>

enum hot_kind {
    HOT_DRIVE = 0,   // a drive letter with a drive
    HOT_ITEM = 1,    // a desktop item or the empty place of a new one
    HOT_CLOSE = 2,
    HOT_CAPTION = 3,
    HOT_NO_DRIVE = 4,   // a drive letter without a drive
    HOT_UNUSED = 255,
};

enum {
    ITEM_HOT_OFFSET = 24,   // desktop item n is hot spot n + 24
    ITEM_PLACES = 45,
    ICON_BUFFER_RECORDS = 15,
    LOOP_REDRAW_FAILED = -1,
};

// The drive icon and hot spot kind of a kind letter and a drive map letter.
struct drive_look {
    int icon;
    int kind;
};
struct drive_look drive_look_of(char kind_letter, char map_letter);

int computer_window_draw(void);
int drive_panel_draw(const char *title);
int item_panel_draw(void);
int computer_window_loop(void);
int modify_item_dialog(int n);
int prompt_batch_write(char letter);
