// Unit tests of the shell stand-in's desktop: telling an accessory's command from any other
// command, the slot each gets, the layout of titles and moving the selection with the keys.
#include <gtest/gtest.h>
#include <string.h>
#include "standins/shell/desktop.h"
#include "kit/input.h"

namespace {

// The cases share the global desk, so SetUp resets it before each one. The home directory is
// written after the reset, and a case that needs items sets item_count itself.
struct DeskUnit : ::testing::Test {
    void SetUp() override {
        desk_reset();
        strcpy(desk.home, "A:\\NALVO");
    }
};

// The first word decides: leading blanks and later arguments are ignored, and case and a missing
// .EXE do not matter. What is left after the home directory must equal an installed path as a
// whole, so A:\NALVOX\TOPA.EXE fails although it begins with the letters of home.
TEST_F(DeskUnit, AccessoriesAreToldByTheirInstalledPath) {
    const struct {
        const char *command;
        const char *path;
    } cases[] = {
        {"TOPA.EXE", PATH_TOPA},
        {"topa.exe", PATH_TOPA},
        {"Topa", PATH_TOPA},
        {"  RUBBLO.EXE /X extra", PATH_RUBBLO},
        {"A:\\NALVO\\RUBBLO.EXE", PATH_RUBBLO},
        {"a:\\nalvo\\system\\start", PATH_START},
        {"SYSTEM\\NALVOIM.EXE", PATH_NALVOIM},
        {"PROGRAM\\NALVOIE.EXE", PATH_NALVOIE},
        {"NALVOIE.EXE", nullptr},   // not where it is installed
        {"XTOPA.EXE", nullptr},
        {"TOPA.EXEX", nullptr},
        {"TOPA.COM", nullptr},
        {"A:\\OTHER\\TOPA.EXE", nullptr},
        {"A:\\NALVOX\\TOPA.EXE", nullptr},
        {"A:\\NALVO", nullptr},
        {"A:\\NALVO\\", nullptr},
        {"", nullptr},
        {"ECHO TOPA.EXE", nullptr},
    };
    for (const auto &c : cases) {
        const struct shell_accessory *a = accessory_find(c.command);
        // EXPECT_STREQ accepts two null pointers as equal, so the rows with nullptr pass when
        // nothing is found.
        EXPECT_STREQ(c.path, a ? a->path : nullptr) << "[" << c.command << "]";
    }
    // A root directory as home already ends in a backslash. C:TOPA.EXE lacks it and does not
    // match.
    strcpy(desk.home, "C:\\");
    EXPECT_STREQ(PATH_TOPA, accessory_find("C:\\TOPA.EXE")->path);
    EXPECT_EQ(nullptr, accessory_find("C:TOPA.EXE"));
}

TEST_F(DeskUnit, SlotsByRule) {
    // 7 differs from every k below, so the Start row's slot can come from the count and not from
    // the selected item.
    desk.item_count = 7;
    const struct {
        const char *path;
        int k;
        int slot;
    } cases[] = {
        {PATH_START, 4, 7},  {PATH_NALVOIM, 4, 4}, {PATH_NALVOIM, 0, 0},
        {PATH_RUBBLO, 4, 0}, {PATH_TOPA, 5, 0},    {PATH_NALVOIE, 6, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.slot, accessory_slot(accessory_find(c.path), c.k)) << c.path << " " << c.k;
}

TEST_F(DeskUnit, TitlesCentredByByteColumns) {
    const struct {
        int k;
        const char *title;
        int col;
    } cases[] = {
        {0, "Topa", 3},   {0, "Bin", 3}, {0, "Ed", 4},   {0, "E", 4},      {0, "", 5},
        {11, "Disk", 69}, {12, "Ab", 4}, {25, "Abc", 9}, {1, "Longer", 9},
    };
    // The expected column is 3 + 6 * (k % 12) + (4 - length) / 2, with the last term never below
    // 0. Item 25 with "Abc" gives 3 + 6 + 0 = 9, and the six letters of "Longer" start where four
    // would.
    for (const auto &c : cases)
        EXPECT_EQ(c.col, desk_title_col(c.k, c.title)) << c.k << " " << c.title;
}

TEST_F(DeskUnit, CursorKeysKeepTheSelectionOnAnItem) {
    desk.item_count = 14;   // a full row of 12 and two more
    const struct {
        int from, scan, to;
    } cases[] = {
        {0, SCAN_LEFT, 0},    {0, SCAN_RIGHT, 1}, {11, SCAN_RIGHT, 12}, {12, SCAN_LEFT, 11},
        {13, SCAN_RIGHT, 13}, {0, SCAN_UP, 0},    {1, SCAN_DOWN, 13},   {2, SCAN_DOWN, 2},
        {13, SCAN_UP, 1},     {5, 0x3F, 5},
    };
    // A move that would leave 0 to 13 is dropped: DOWN from 2 would reach 14 and stays, while DOWN
    // from 1 reaches 13.
    for (const auto &c : cases)
        EXPECT_EQ(c.to, desk_move(c.from, c.scan)) << c.from << " " << c.scan;
}

TEST_F(DeskUnit, HitTestOfBoxesAndTheStartButton) {
    // With 13 items the last is 12, at (20, 72), so the place of item 13 at (68, 72) hits nothing.
    desk.item_count = 13;
    const struct {
        int x, y, hit;
    } cases[] = {
        {20, 16, 0},
        {59, 55, 0},
        {60, 30, DESK_NOWHERE},
        {40, 56, DESK_NOWHERE},
        {68, 16, 1},
        {548, 16, 11},
        {20, 72, 12},
        {68, 72, DESK_NOWHERE},
        {40, 62, DESK_NOWHERE},   // the title under the box
        {0, 380, DESK_START_BUTTON},
        {63, 399, DESK_START_BUTTON},
        {64, 390, DESK_NOWHERE},
    };
    // Boxes are 40 pixels square with exclusive far edges: item 0 covers x 20 to 59 and y 16 to
    // 55.
    for (const auto &c : cases) EXPECT_EQ(c.hit, desk_hit(c.x, c.y)) << c.x << "," << c.y;
}

}   // namespace
