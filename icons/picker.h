// The hot spot table with its hit test, and the icon picker: the full-width window of the 100
// icons of the icon file in 7 rows of 15 boxes, in which the user picks one.
//
//   hot spots  rectangles (edges included) with a shown flag and a byte of the program's own;
//              the first one in number order that holds a point is the hit
//   picker     icon_pick in the icon editor's kind (Cancel) or the icon manager's (Cancel,
//              the close box, the delete button and the caption label)
#pragma once
#include <stdint.h>
#include "kit/text.h"

enum {
    HOT_SPOTS_MAX = 110,
    HOT_NONE = -1,
    // the picker's hot spots besides the boxes 0-99
    PICK_CANCEL = 100,
    PICK_CLOSE = 101,   // manager only, as are the two below
    PICK_DELETE = 102,
    PICK_CAPTION = 103,
    PICK_NONE = -1,   // icon_pick: no choice
    PICK_ROWS = 7,
    PICK_COLUMNS = 15,
    PICK_CANCEL_ROW = 6,
    PICK_CANCEL_COLUMN = 10,
};

enum pick_kind { PICK_EDITOR = 0, PICK_MANAGER = 1 };

// --- hot spots ---
struct hot_spot {
    struct kit_rect box;
    uint8_t shown;
    uint8_t state;   // the program's own (the icon editor's pressed flag)
};
extern struct hot_spot hot_spots[HOT_SPOTS_MAX];
extern int16_t hot_spot_count;

void hot_spots_reset(void);   // no hot spot in use
// Puts hot spot n (below HOT_SPOTS_MAX), shown, with state 0; the count grows to n + 1.
void hot_spot_set(int n, int16_t x0, int16_t y0, int16_t x1, int16_t y1);
// The bevel of hot spot n's rectangle, sunken (the selection) or raised.
void hot_spot_bevel(int n, int sunken);
// The first hot spot in use and shown, in number order, whose rectangle holds (x, y);
// HOT_NONE if none. A number left out below the count is not shown and never hit.
int hot_spot_hit(int16_t x, int16_t y);

// --- picker ---
// The icon editor's redraw of its whole screen, which the editor's kind calls after a
// confirmation and when no icon file can be made; nullptr draws nothing.
extern void (*pick_editor_redraw)(void);

// Shows the icons of icon_file (kit state) under the prompt and lets the user move a
// selection with the cursor keys or the mouse: Enter or a second left click on the selected
// box confirms it; ESC and the right button select Cancel. Returns the icon 0-99,
// PICK_DELETE (manager), or PICK_NONE for Cancel, the close box or when nothing can be shown:
// the manager's font or icon file missing, or the editor's icon file missing and not
// creatable. A record the file is too short to hold is shown as an empty box.
//
// The manager leaves its window on the screen; the editor restores the screen and redraws
// itself before returning. A missing icon file is made blank in the editor's kind.
int icon_pick(const char *prompt, int kind);
