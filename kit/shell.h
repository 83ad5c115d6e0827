// The contract with the shell and the group program: what each program takes from the slot,
// the result codes it leaves in the mailbox (with the payload where it leaves one), the
// installed programs and the files the programs share in the installation directory.
//
// A starter writes the mailbox (signature and a slot 0-254, mailbox_write in frame.h) and
// runs the program with the profile name as the only argument, the current directory being
// the installation directory. At the end the shell reads the signature, the result code at
// MAILBOX_CODE_AT and the payload at MAILBOX_PAYLOAD_AT. A program that ends through the
// fatal path leaves no result: the signature it consumed stays cleared.
//
//   program          slot taken as                 results                        payload
//   start menu       number of desktop items       START_*                        command line (4)
//   group program    group number 0-9              outside the suite              -
//   computer window  not used                      TOPA_*                         "TOPADRV.BAT" (4)
//   waste bin        not used                      RUBBLO_*                       all zero
//   icon manager     desktop item number           NALVOIM_* (result only)        not written
//   icon editor      not used (must be present)    NALVOIE_* (result only)        not written
#pragma once
#include <stdint.h>
#include "kit/frame.h"

enum {
    SLOT_MAX = 254,              // 255 cannot be passed: it means no mailbox
    START_ITEMS_MAX_SLOT = 35,   // start menu: a slot above this leaves no room for an item
    // start menu
    START_NOTHING = 0,
    START_PROFILE_CHANGED = 2,
    START_SHUTDOWN = 3,
    START_RUN_PAYLOAD = 4,
    // computer window
    TOPA_NOTHING = 0,
    TOPA_CLOSED = 2,
    TOPA_RUN_PAYLOAD = 4,
    // waste bin
    RUBBLO_NOTHING = 0,
    RUBBLO_PROFILE_REWRITTEN = 2,
    // icon manager
    NALVOIM_NOTHING = 0,
    NALVOIM_ICON_ASSIGNED = 1,
    NALVOIM_ITEM_DELETED = 2,
    // icon editor
    NALVOIE_NOTHING = 0,
    NALVOIE_SAVED = 1,
};

// Installed programs, relative to the installation directory.
#define PATH_START "SYSTEM\\START.EXE"
#define PATH_GRP "SYSTEM\\GRP.EXE"
#define PATH_TOPA "TOPA.EXE"
#define PATH_RUBBLO "RUBBLO.EXE"
#define PATH_NALVOIM "SYSTEM\\NALVOIM.EXE"
#define PATH_NALVOIE "PROGRAM\\NALVOIE.EXE"

// Files in the installation directory (the current directory of every accessory).
#define FILE_GROUPS "START.INI"              // start menu's group names
#define FILE_DRIVE_MAP "NALVO.DSK"           // written by the title program, read by TOPA
#define FILE_TOPA_BATCH "TOPADRV.BAT"        // left by TOPA for the shell with code 4
#define FILE_EDITING "_EDITING.ICN"          // the icon editor's work grid ...
#define FILE_EDITING_BACKUP "_EDITING.BAK"   // ... and its previous content

// --- accessories of others ---
// An accessory built with the kit's build function (nalvo_accessory of the installed kit's
// CMake package, or the link flags of its pkg-config file nalvo-kit) carries the accessory
// note: a program note of type ACCESSORY_NOTE_TYPE whose descriptor is ACCESSORY_NOTE_DESC
// (accessory_note.cpp, pulled in by the symbol ACCESSORY_NOTE_SYMBOL). The shell starts such
// a program as it starts the suite's own: the slot is the desktop item it is opened from, and
// its results are these.
enum {
    ACCESSORY_NOTE_TYPE = 0x9802,
    ACCESSORY_NOTHING = 0,           // nothing to do
    ACCESSORY_PROFILE_CHANGED = 2,   // the profile, its wallpaper or the icon file changed:
                                     // the shell reads them anew and redraws the desktop
    ACCESSORY_RUN_PAYLOAD = 4,       // run the payload's command line (the other codes: nothing)
};
#define ACCESSORY_NOTE_DESC MAILBOX_SIGNATURE   // it speaks the mailbox
#define ACCESSORY_NOTE_SYMBOL "kit_accessory_note"

// --- the accessories as a starter sees them ---
// How a starter fills the slot of each accessory it starts, and what it does with each result
// code: bit n of a mask stands for result code n. A program that is not listed here is no
// accessory of the suite: the shell runs it through the command interpreter unless it carries
// the accessory note (shell_kit_accessory).
enum shell_slot_rule {
    SLOT_UNUSED = 0,    // the slot is present but not read: 0
    SLOT_ITEM_COUNT,    // the number of desktop items
    SLOT_ITEM_NUMBER,   // the desktop item the program is started for
};
struct shell_accessory {
    const char *path;      // installed path, relative to the installation directory
    uint8_t slot_rule;     // enum shell_slot_rule
    uint8_t reload;        // results after which the profile and the icon file are read anew
    uint8_t run_payload;   // results whose payload is a command line to run
    uint8_t shut_down;     // results that end the system
};
#define RESULT_BIT(code) (uint8_t)(1u << (code))
static const struct shell_accessory shell_accessories[] = {
    {PATH_START, SLOT_ITEM_COUNT, RESULT_BIT(START_PROFILE_CHANGED), RESULT_BIT(START_RUN_PAYLOAD),
     RESULT_BIT(START_SHUTDOWN)},
    {PATH_TOPA, SLOT_UNUSED, RESULT_BIT(TOPA_CLOSED), RESULT_BIT(TOPA_RUN_PAYLOAD), 0},
    {PATH_RUBBLO, SLOT_UNUSED, RESULT_BIT(RUBBLO_PROFILE_REWRITTEN), 0, 0},
    {PATH_NALVOIM, SLOT_ITEM_NUMBER,
     (uint8_t)(RESULT_BIT(NALVOIM_ICON_ASSIGNED) | RESULT_BIT(NALVOIM_ITEM_DELETED)), 0, 0},
    {PATH_NALVOIE, SLOT_UNUSED, RESULT_BIT(NALVOIE_SAVED), 0, 0},
};
enum { SHELL_ACCESSORIES = sizeof shell_accessories / sizeof shell_accessories[0] };
// The rules of an accessory of others; its path is the program the item's command names.
static const struct shell_accessory shell_kit_accessory = {nullptr, SLOT_ITEM_NUMBER,
                                                           RESULT_BIT(ACCESSORY_PROFILE_CHANGED),
                                                           RESULT_BIT(ACCESSORY_RUN_PAYLOAD), 0};
