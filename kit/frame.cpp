// The program frame's state and services: the kit's shared state and its reset, the mailbox
// record in spare graphics memory, the fatal path and the end of a program by exec in place.
// The entry point that strings them together is in entry.cpp, so that a program that only
// uses these services needs no program_main.
//
//   state      the shared strings, slot, flags, payload and font table; kit_reset
//   mailbox    mailbox_read (consumes the signature), mailbox_write, mailbox_write_result
//   ends       fatal_no_system, launch_program
//   recovery   system_files_recover
#include "kit/frame.h"
#include "kit/backup.h"
#include "kit/display.h"
#include "kit/shell.h"
#include "machine/platform.h"
#include <string.h>

// --- state ---

char profile_name[KIT_STRING];
char wallpaper_file[KIT_STRING];
char drive_kinds[KIT_STRING];
char font_file[KIT_STRING];
char icon_file[KIT_STRING];
int16_t mailbox_slot;
int16_t test_mode;
uint8_t mailbox_payload[MAILBOX_PAYLOAD];
uint8_t font_table[FONT_BYTES];

void kit_reset(void) {
    memset(profile_name, 0, sizeof profile_name);
    memset(wallpaper_file, 0, sizeof wallpaper_file);
    memset(drive_kinds, 0, sizeof drive_kinds);
    memset(font_file, 0, sizeof font_file);
    memset(icon_file, 0, sizeof icon_file);
    memset(mailbox_payload, 0, sizeof mailbox_payload);
    memset(font_table, 0, sizeof font_table);
    mailbox_slot = 0;
}

int is_test_switch(const char *arg) {
    return arg[0] == '-' && (arg[1] == 't' || arg[1] == 'T');
}

void command_line_take(int argc, char **argv) {
    if (argc >= 2 && is_test_switch(argv[1])) {
        strcpy(profile_name, TEST_PROFILE);
        mailbox_slot = 0;
        test_mode = 1;
        return;
    }
    if (argc < 2) fatal_no_system();
    profile_and_slot_take(argv[1]);
}

void profile_and_slot_take(const char *arg) {
    // A longer name is cut to what the 128-byte setting holds.
    strncpy(profile_name, arg, KIT_STRING - 1);
    profile_name[KIT_STRING - 1] = 0;
    system_files_recover();
    mailbox_slot = mailbox_read();
    if (mailbox_slot == MAILBOX_NONE) fatal_no_system();
}

// --- mailbox ---

// The mailbox lies in page 0. Only the accessed page (port A6h) is set, so what the display
// shows does not change; a program that left page 1 open still reads and writes the record
// where its starter looks for it.
static void mailbox_page(void) {
    port_out(PORT_ACCESS_PAGE, 0);
}

int16_t mailbox_read(void) {
    mailbox_page();
    for (int i = 0; i < MAILBOX_SIGNATURE_LEN; i++) {
        if (mem_readb(MAILBOX_SEG, (uint16_t)i) != (uint8_t)MAILBOX_SIGNATURE[i])
            return MAILBOX_NONE;
        mem_writeb(MAILBOX_SEG, (uint16_t)i, 0);
    }
    return mem_readb(MAILBOX_SEG, MAILBOX_CODE_AT);
}

// The signature and the code; the payload too when payload is not nullptr.
static void mailbox_store(int16_t code, const uint8_t *payload) {
    mailbox_page();
    for (int i = 0; i < MAILBOX_SIGNATURE_LEN; i++)
        mem_writeb(MAILBOX_SEG, (uint16_t)i, (uint8_t)MAILBOX_SIGNATURE[i]);
    mem_writeb(MAILBOX_SEG, MAILBOX_CODE_AT, (uint8_t)code);
    if (payload)
        for (int i = 0; i < MAILBOX_PAYLOAD; i++)
            mem_writeb(MAILBOX_SEG, (uint16_t)(MAILBOX_PAYLOAD_AT + i), payload[i]);
}

void mailbox_write(int16_t code) {
    mailbox_store(code, mailbox_payload);
}

void mailbox_write_result(int16_t code) {
    mailbox_store(code, nullptr);
}

// --- ends ---

void fatal_no_system(void) {
    con_puts(FATAL_MESSAGE);
    dos_exit(1);
}

// The started program gets the profile name as its one argument: the machine's exec passes
// the list as it stands, so the empty string that a DOS command tail would need for its
// trailing blank is left out. The critical-error handler cannot be left pointing into the
// replaced image: handlers belong to the process, and exec replaces the process, so the new
// program starts with none. Only the STOP-key vector is put back, as on every end.
void launch_program(const char *path, int16_t code) {
    screen_restore();
    stop_hook_remove();
    mailbox_write(code);
    char *argv[3] = {(char *)path, profile_name, nullptr};
    dos_exec(path, argv);
    fatal_no_system();
}

// --- recovery ---

void system_files_recover(void) {
    static const char *const folder_files[] = {"NALVO.ICN", FILE_GROUPS, FILE_DRIVE_MAP,
                                               FILE_TOPA_BATCH, FILE_EDITING};
    if (profile_name[0]) backup_recover(profile_name, nullptr);
    if (icon_file[0]) backup_recover(icon_file, nullptr);
    for (const char *name : folder_files) backup_recover(name, nullptr);
}

void settings_files_recover(void) {
    if (wallpaper_file[0]) backup_recover(wallpaper_file, nullptr);
    if (icon_file[0]) backup_recover(icon_file, nullptr);
}
