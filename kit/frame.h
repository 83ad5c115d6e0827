// The program frame: the kit's shared state, the mailbox in spare graphics memory, the entry
// point that runs a program's body between the start-up and exit steps, and the end of a
// program by replacing it with another.
//
//   state     the five settings strings, the slot, the test flag, the payload, the font table
//   mailbox   the 262-byte record at AFD0h:0000h (= A800h:7D00h, page 0): read, write
//   ends      the fatal path and launching another program in place
//   entry     kit_main (entry.cpp) and the body program_main that a program supplies
#pragma once
#include <stdint.h>

enum {
    KIT_STRING = 128,
    MAILBOX_SEG = 0xAFD0,   // = A800h:7D00h, page 0
    MAILBOX_BYTES = 262,
    MAILBOX_SIGNATURE_LEN = 5,
    MAILBOX_CODE_AT = 5,
    MAILBOX_PAYLOAD_AT = 6,
    MAILBOX_PAYLOAD = 256,
    MAILBOX_NONE = 255,   // mailbox_read: no valid mailbox
    FONT_BYTES = 2048,
};

#define MAILBOX_SIGNATURE "NALVO"
#define FATAL_MESSAGE "This Program needs Ek Nalvo System\n"
#define TEST_PROFILE "NALVO.INI"

// --- shared kit state (kit_reset zeroes all of it but test_mode) ---
extern char profile_name[KIT_STRING];
extern char wallpaper_file[KIT_STRING];
extern char drive_kinds[KIT_STRING];
extern char font_file[KIT_STRING];
extern char icon_file[KIT_STRING];
extern int16_t mailbox_slot;
extern int16_t test_mode;
extern uint8_t mailbox_payload[MAILBOX_PAYLOAD];
extern uint8_t font_table[FONT_BYTES];

void kit_reset(void);
// The slot number 0-254 left by the starter, consuming the signature byte by byte; 255 when
// no valid mailbox is there (the matched leading signature bytes are cleared all the same).
// The slot byte and the payload stay. Selects drawing page 0 (port A6h) first.
int16_t mailbox_read(void);
void mailbox_write(int16_t code);          // signature, low 8 bits of code, the payload
void mailbox_write_result(int16_t code);   // signature and code; the payload stays
// Prints FATAL_MESSAGE on standard output and ends the program with status 1.
void fatal_no_system(void) __attribute__((noreturn));
// Restores the screen, unhooks the STOP key, writes the mailbox with code and replaces this
// program with the one at path, with profile_name as its only argument. Returns only through
// the fatal path.
void launch_program(const char *path, int16_t code) __attribute__((noreturn));

// 1 when arg is the test switch: "-t" or "-T", followed by anything.
int is_test_switch(const char *arg);
// The command line and the mailbox of a program started by the shell: with the test switch,
// profile_name TEST_PROFILE, slot 0 and test_mode 1, the mailbox not read; else the first
// argument as profile_name and the slot from mailbox_read. Takes the fatal path without an
// argument or without a mailbox slot.
void command_line_take(int argc, char **argv);
// arg as profile_name (cut to 127 characters) and the slot from mailbox_read; the fatal path
// without a mailbox slot. The part of command_line_take after the test switch.
void profile_and_slot_take(const char *arg);

// Finishes or undoes the changes of the system's files that an earlier run was cut off in
// (kit/backup.h): the profile profile_name, the icon table (icon_file, and NALVO.ICN), and the
// files of the current folder the programs write (START.INI, NALVO.DSK, TOPADRV.BAT,
// _EDITING.ICN). The start of every program that reads them calls it first.
void system_files_recover(void);

// The same for the files the profile's settings name, once they are read: the wallpaper
// picture (which an accessory may repaint) and the icon file.
void settings_files_recover(void);

// The body of a program that uses the kit's entry point (start menu, computer window, waste
// bin); its low 8 bits become the result code.
int16_t program_main(void);
// The kit's entry point: the start-up steps, program_main, the exit steps. Such programs'
// dos_main is `return kit_main(argc, argv);`. Returns 0 after a normal end; every start-up
// failure ends the program through fatal_no_system.
int kit_main(int argc, char **argv);
