// The program frame: the kit's shared state, the mailbox in spare graphics memory, the entry
// point that runs a program's body between the start-up and exit steps, and the end of a
// program by replacing it with another.
#pragma once
#include <stdint.h>

enum {
    KIT_STRING = 128,
    MAILBOX_SEG = 0xAFD0,       // = A800h:7D00h, page 0
    MAILBOX_BYTES = 262,
    MAILBOX_PAYLOAD = 256,
    MAILBOX_NONE = 255,         // mailbox_read: no valid mailbox
    FONT_BYTES = 2048,
};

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
int16_t mailbox_read(void);
void mailbox_write(int16_t code);           // signature, low 8 bits of code, the payload
void mailbox_write_result(int16_t code);    // signature and code; the payload stays
void fatal_no_system(void) __attribute__((noreturn));
// Restores the screen, unhooks the STOP key, writes the mailbox with code and replaces this
// program with the one at path. Returns only through the fatal path.
void launch_program(const char *path, int16_t code) __attribute__((noreturn));

// The body of a program that uses the kit's entry point (start menu, computer window, waste
// bin); its low 8 bits become the result code.
int16_t program_main(void);
// The kit's entry point: the start-up steps, program_main, the exit steps. Such programs'
// dos_main is `return kit_main(argc, argv);`.
int kit_main(int argc, char **argv);
