// Tests of the hot spot table and of the icon picker in the icon editor's kind, run in this
// process on a scripted machine: the hit test, the editor's Cancel for clicks outside, the
// screen restored and the editor redrawn after a choice, a missing icon file made blank, and
// a file that is there but cannot be opened never overwritten.
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include "icons/icon_file.h"
#include "icons/picker.h"
#include "kit/kit.h"
#include "machine/machine.h"
#include "tests/kit/frame_support.h"

namespace {

TEST(HotSpots, FirstMatchInNumberOrder) {
    hot_spots_reset();
    EXPECT_EQ(HOT_NONE, hot_spot_hit(0, 0));
    hot_spot_set(0, 10, 10, 20, 20);
    hot_spot_set(1, 15, 15, 40, 40);               // overlaps 0
    hot_spot_set(3, 100, 5, 100, 5);               // one pixel; 2 stays unused
    hot_spot_set(HOT_SPOTS_MAX, 0, 0, 639, 399);   // no room: ignored
    EXPECT_EQ(4, hot_spot_count);
    struct {
        int x, y, hit;
    } cases[] = {
        {10, 10, 0},        {20, 20, 0},        {15, 15, 0},       {21, 21, 1},
        {40, 40, 1},        {41, 40, HOT_NONE}, {9, 15, HOT_NONE}, {100, 5, 3},
        {101, 5, HOT_NONE}, {100, 6, HOT_NONE}, {0, 0, HOT_NONE},
    };
    for (auto &c : cases)
        EXPECT_EQ(c.hit, hot_spot_hit((int16_t)c.x, (int16_t)c.y)) << c.x << "," << c.y;
    EXPECT_EQ(1, hot_spots[3].shown);
    hot_spots[0].shown = 0;
    EXPECT_EQ(1, hot_spot_hit(15, 15)) << "a hidden hot spot was hit";
    hot_spots_reset();
    EXPECT_EQ(HOT_NONE, hot_spot_hit(15, 15));
}

int redraws;
void count_redraw(void) {
    redraws++;
}

// A scripted machine on a fresh drive with the display set up as the editor has it: the
// test picture in page 0 and its backup in page 1.
std::string editor_fixture() {
    std::string dir = fresh_machine();
    kit_reset();
    hot_spots_reset();
    strcpy(icon_file, "NALVO.ICN");
    graphics_on();
    picture_paint(0);
    screen_backup();
    redraws = 0;
    pick_editor_redraw = count_redraw;
    return dir;
}

void push_click(int x, int y) {
    input_push_move(x, y);
    input_push_button(0, 1);
    input_push_button(0, 0);
}

TEST(EditorPicker, MissingFileIsMadeBlankAndShown) {
    std::string dir = editor_fixture();
    input_push_key(0x3B00, 0);   // left: icon 14
    input_push_key(0x1C0D, 0);
    input_close();
    EXPECT_EQ(14, icon_pick("SAVE : Where ?", PICK_EDITOR));
    EXPECT_EQ(1, redraws);
    EXPECT_EQ("", picture_diff(0)) << "the screen was not restored";
    EXPECT_EQ(101, hot_spot_count);
    std::string blank = read_file(dir + "/NALVO.ICN");
    ASSERT_EQ(64100u, blank.size());
    EXPECT_EQ(std::string("\x00\x01\x0B", 3), blank.substr(0, 3));
}

TEST(EditorPicker, ClicksOutsideSelectCancel) {
    struct {
        const char *name;
        int clicks[4][2];
        int n;
        int want;
    } cases[] = {
        {"outside twice", {{300, 350}, {300, 350}}, 2, PICK_NONE},
        {"outside then cancel", {{300, 350}, {520, 283}}, 2, PICK_NONE},
        {"where the manager's close box is", {{627, 7}, {520, 283}}, 2, PICK_NONE},
        {"box 37 twice", {{320, 123}, {320, 123}}, 2, 37},
    };
    for (auto &c : cases) {
        std::string dir = editor_fixture();
        ASSERT_EQ(1, icon_file_create("NALVO.ICN"));
        for (int i = 0; i < c.n; i++) push_click(c.clicks[i][0], c.clicks[i][1]);
        input_close();
        EXPECT_EQ(c.want, icon_pick("LOAD : Which ?", PICK_EDITOR)) << c.name;
        EXPECT_EQ(1, redraws) << c.name;
    }
}

// An icon file that is there but cannot be opened this time is neither overwritten nor
// shown: the planes are cleared, the editor redrawn, and nothing is chosen. The same when a
// missing file cannot be made.
TEST(EditorPicker, UnopenableFileIsLeftAlone) {
    std::string dir = editor_fixture();
    std::string bytes(64100, '\x5A');
    write_file(dir + "/NALVO.ICN", bytes);
    machine->faults[FAULT_OPEN] = dos_fault{0, 1, 1};
    input_close();
    EXPECT_EQ(PICK_NONE, icon_pick("LOAD : Which ?", PICK_EDITOR));
    machine->faults[FAULT_OPEN] = dos_fault{};
    EXPECT_EQ(bytes, read_file(dir + "/NALVO.ICN"));
    EXPECT_EQ(1, redraws);
    for (int p = 0; p < 4; p++)
        for (int off = 0; off < 32000; off += 997)
            ASSERT_EQ(0, machine->gvram[0][p][off]) << p << ":" << off;

    dir = editor_fixture();
    machine->faults[FAULT_CREATE] = dos_fault{0, 1, 1};
    input_close();
    EXPECT_EQ(PICK_NONE, icon_pick("LOAD : Which ?", PICK_EDITOR));
    machine->faults[FAULT_CREATE] = dos_fault{};
    EXPECT_FALSE(file_exists(dir + "/NALVO.ICN"));
    EXPECT_EQ(1, redraws);
}

}   // namespace
