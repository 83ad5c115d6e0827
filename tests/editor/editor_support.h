// The icon editor's end-to-end fixture: a copy of the built installation in a temp folder,
// the places a user clicks, script pieces, the run through pc98 as the shell starts the
// editor, and the reading of the editor's screen back into a grid of pixel values.
#pragma once
#include <gtest/gtest.h>
#include <stdint.h>
#include <string>
#include <vector>
#include "tests/support/e2e.h"
#include "tests/support/script.h"

namespace editor_test {

enum { SIDE = 32, THROUGH = 16, UNKNOWN = -1 };

// A work grid, [y][x], as the editor and _EDITING.ICN hold it.
struct grid {
    uint8_t p[SIDE][SIDE];
};
grid blank_grid();                       // every pixel through
std::string grid_bytes(const grid &g);   // the 1024 bytes of _EDITING.ICN
// The 640-byte record of g: mask (1 = through), then colour bits 0-3, 4 bytes a row.
std::string grid_record(const grid &g);

using script::keys;
using script::move;
using script::point;
using script::repeat;
using script::report_of;

point pixel_point(int x, int y);   // the middle of grid pixel (x, y)'s cell
point palette_point(int colour);   // the middle of palette swatch 0-15
extern const point right_swatch_point, caption_point, close_point, load_point, save_point,
    rest_point, picker_cancel_point;
point box_point(int n);   // icon n's box in the picker

// A click after the keys before it were read, the pointer put to rest afterwards.
std::string tap(point p, const char *button = "left");
// A shot once what came before has been handled: keys wait in the BIOS buffer, and the shot
// of a poll is taken before the editor acts on the event of that poll.
std::string shot_after(const std::string &png);
// The picker's keys that confirm icon n from icon 0.
std::string pick_keys(int n);

int bells_in(const std::string &out);

// The default palette's colour index of a screen colour, or -1.
int colour_index(uint32_t rgb);

// What the editor's screen shows of the work grid: each cell read back as its colour or as
// the checkerboard of through (UNKNOWN when it is neither), the cell inside the cursor's
// outline read through it. cursor_x/cursor_y: the cell with the inverted outline, -1 if none.
struct screen_grid {
    grid cells;
    int cursor_x = -1, cursor_y = -1;
    std::string fault;   // what the screen shows that no grid would, "" when nothing
};
screen_grid read_screen_grid(const std::vector<uint32_t> &px);
// "" when the screenshots a and b are equal, else the first pixel that differs.
std::string picture_mismatch(const std::string &a, const std::string &b);
// The value a block of cells shows (colour or THROUGH), UNKNOWN when mixed.
int read_cells(const std::vector<uint32_t> &px, int cx0, int cx1, int cy0, int cy1);
// The preview's pixels as values: colour 15 read as THROUGH where want is through.
std::string preview_mismatch(const std::vector<uint32_t> &px, const grid &want);

struct editor_run {
    run_result r;
    std::string report;
};

class IconEditor : public ::testing::Test {
  protected:
    std::string drive, install, icons_before;

    void SetUp() override;
    std::string icons();
    std::string file(const std::string &name);
    bool has(const std::string &name);
    std::string png(const std::string &name);
    // The names in the installation folder, sorted.
    std::vector<std::string> names();
    // Runs the editor as the shell does: slot 0 (below 0: no mailbox), the installation as
    // current directory; extra options go before the program, args after it.
    editor_run run(const std::string &script, const std::vector<std::string> &extra = {},
                   const std::vector<std::string> &args = {"NALVO.INI"}, int slot = 0);
    // Record n of the icon file (640 bytes).
    std::string record(const std::string &icons, int n);
    // The grid that is on the screen of shot, compared with want (cursor at cx, cy).
    void expect_screen(const std::string &shot, const grid &want, int cx, int cy,
                       const std::string &where);
};

}   // namespace editor_test
