// The waste bin RUBBLO: a small window that lists the profile's waste-bin items ("*M" pairs)
// and lets the user mark each one "Recover" (left button) or "Terminate" (right button).
// Nothing is written until the caption label confirms; then the item pairs are rewritten in
// one pass through the profile's backup.
//
//   item table  the profile's item pairs, each entry's state on the three-state ladder
//   rows        one row per waste-bin item at load time, its label and place on screen
//   operations  load and draw, hit test, row drawing, the interactive loop, the rewrite
#pragma once
#include <stdint.h>
#include "kit/profile.h"
#include "kit/text.h"

// Entry states: the ladder Recover - Deleted - Terminate. As loaded, a desktop item is
// WB_RECOVER and a waste-bin item WB_DELETED (the values of ITEM_DESKTOP and ITEM_WASTE).
enum {
    WB_TERMINATE = 0,
    WB_RECOVER = ITEM_DESKTOP,
    WB_DELETED = ITEM_WASTE,
};

enum {
    WB_ROWS_MAX = ITEM_TABLE_MAX,
    WB_ROW_TEXT = 50,   // labels are at most 49 characters
    WB_NO_ROW = 255,    // row map entry where no row exists
    WB_ROW_TOP = 20,    // pixel row of row 0; each row is 8 pixels high
    WB_ROW_HEIGHT = 8,
    WB_ROW_COL0 = 1,   // byte columns of a row's box
    WB_ROW_COL1 = 18,
};

// Answers of wastebin_hit besides a row number, and the ways out of wastebin_loop.
enum { WB_HIT_NONE = -1, WB_HIT_CLOSE = -2, WB_HIT_CAPTION = -3 };

// --- item table ---
// kind holds the entry's state (WB_TERMINATE, WB_RECOVER, WB_DELETED).
extern struct profile_item wastebin_table[ITEM_TABLE_MAX];
extern int16_t wastebin_entries;   // entries filled from the profile

// --- rows ---
extern uint8_t row_map[WB_ROWS_MAX];              // table index of row r, WB_NO_ROW past the rows
extern char row_text[WB_ROWS_MAX][WB_ROW_TEXT];   // each row's current label
extern uint8_t row_count;
extern uint8_t rows_changed;   // set by every click on a row, cleared at load

// --- buttons ---
extern struct kit_rect close_rect;   // the close box; the caption label is caption_rect

// The waste bin's body, called by the kit's frame: 2 when the profile was rewritten, 0 when
// nothing was written (closed with the close box, nothing clicked, or the rewrite failed and
// left the profile as it was).
int16_t program_main(void);

// Loads the item table from the profile and draws the window with its rows, the close box
// and the caption label. Returns 1, or 0 (and draws nothing) when the profile cannot be
// opened for reading.
int wastebin_load_and_draw(void);

// The target under the pointer at pixel (x, y): a row number 0 ... row_count - 1,
// WB_HIT_CLOSE, WB_HIT_CAPTION (which wins where both buttons overlap), else WB_HIT_NONE.
int16_t wastebin_hit(int16_t x, int16_t y);

// Draws row r's box and label: highlighted (blue box, white text) or plain (white box,
// black text).
void wastebin_row_draw(int16_t r, int highlighted);

// Moves row r's entry one step along the ladder (towards WB_RECOVER when up is 1, towards
// WB_TERMINATE when 0; an entry at that end stays), reformats its label and sets
// rows_changed.
void wastebin_row_step(int16_t r, int up);

// Polls the mouse until the close box (WB_HIT_CLOSE) or the caption label (WB_HIT_CAPTION)
// is clicked with the left button, highlighting what lies under the pointer and stepping
// rows on clicks. Returns which of the two ended it.
int16_t wastebin_loop(void);

// Rewrites the profile's item pairs from the table through the waste bin's backup rule:
// entries in WB_RECOVER as desktop items, those in WB_DELETED as waste-bin items, in table
// order; WB_TERMINATE entries are dropped. Returns 1 when the profile now holds them, 0
// when it was left as it was.
int wastebin_rewrite(void);
