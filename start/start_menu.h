// The start menu: the four-row main menu at the bottom left with its logo strip, the group
// submenu that opens when the pointer rests on "Program", renaming groups, and the launch of
// the group program.
#pragma once
#include <stdint.h>

enum {
    MENU_PROGRAM = 1,
    MENU_PROPERTY = 2,
    MENU_COMMAND_LINE = 3,
    MENU_SHUTDOWN = 4,
    MENU_ON_PROGRAM = -1,   // group_menu_hit: the pointer is on the main menu's "Program"
    MENU_DESKTOP = 1,       // start_menu_loop and group_menu_loop: "Desk Top" chosen
    MENU_GROUP_FIRST = 5,   // to MENU_GROUP_LAST: group 0-9 chosen
    MENU_GROUP_LAST = 14,
    MENU_REST_POLLS = 1000,   // resting longer than this opens or closes the submenu
    GROUP_PATH_BYTES = 160,
};

// The group program's path, built by program_main from the current directory.
extern char group_program_path[GROUP_PATH_BYTES];

// Joins the current directory and SYSTEM\GRP.EXE into group_program_path.
void group_path_build(void);
void start_menu_draw(void);
int16_t start_menu_hit(int16_t x, int16_t y);   // row 1-4, or 0
// 0 clicked outside the rows, 2-4 the row clicked, 1 "Desk Top", 5-14 group 0-9.
int16_t start_menu_loop(void);
int16_t group_menu_hit(int16_t x, int16_t y);   // row 1-11, MENU_ON_PROGRAM, or 0
// 0 left without a choice, 1 "Desk Top", 5-14 group 0-9.
int16_t group_menu_loop(void);
void group_launch(const char *path, int16_t group) __attribute__((noreturn));
