// NALVO.EXE: a small desktop shell of ours, standing in for the shell that lies outside the
// suite. Started with the profile's name (NALVO.INI without one) in the installation
// directory, it draws the wallpaper and the desktop items, starts the accessories as they
// expect to be started and acts on the result each one leaves; any other command runs through
// the command interpreter on the text screen. It ends only with the start menu's shut-down
// (status 3), or with status 4 when the profile or its font cannot be read (at the start, or
// anew after a change), so that the main loop NALVO_P2.BAT stops instead of starting it again
// and again.
//
// Sections: the text screen; starting accessories and commands; the results; the loop; the
// entry.
#include <stdio.h>
#include <string.h>
#include "kit/kit.h"
#include "machine/platform.h"
#include "standins/shell/desktop.h"

// RESULT_NONE: an accessory left no result. The loop goes on while an opening answers
// SHELL_GO_ON; SHELL_SHUT_DOWN and SHELL_CANNOT_START end it and are the exit status.
enum { SCAN_HELP = 0x3F, RESULT_NONE = -1, SHELL_GO_ON = 0 };

// --- the text screen ---

// The graphics off and the text screen cleared for DOS, with its cursor and key row.
static void text_screen_open(void) {
    graphics_off();
    console_clear();
    console_cursor_show();
    console_fkeys_show();
}

// Shows message (when not nullptr) and waits for a key or a click.
static void text_screen_wait(const char *message) {
    if (message) con_puts(message);
    con_puts("\r\nPress any key to return to Nalvo.");
    int16_t right, left, x, y;
    wait_event(&right, &left, &x, &y);
}

// The desktop's screen back: 16 colours with the default palette, the text screen cleared
// with its cursor and key row hidden, the desktop drawn.
static void desktop_screen_open(void) {
    graphics_on();
    console_clear();
    console_cursor_hide();
    console_fkeys_hide();
    desk_draw();
}

// --- starting accessories and commands ---

// Runs command through COMMAND.COM /C on the text screen, then waits for a key.
static void command_run(const char *command) {
    text_screen_open();
    int status = dos_system(command);
    desk_go_home();
    text_screen_wait(status < 0 ? "Cannot start the command interpreter A:\\COMMAND.COM.\r\n"
                                : nullptr);
}

// Whether a ends with exit status 0 whenever it ends normally: the accessories that start
// through the kit's entry point. Any other status is the kit's fatal path, which the start
// menu also takes when the group program it hands over to cannot be started, the group's
// number then already in the mailbox. (The icon programs end with their result as status.)
static int ends_with_zero(const struct shell_accessory *a) {
    return !strcmp(a->path, PATH_START) || !strcmp(a->path, PATH_TOPA) ||
        !strcmp(a->path, PATH_RUBBLO);
}

// Starts the accessory a for item k: the mailbox with its slot, the profile name as the only
// argument. The result code it left, or RESULT_NONE when it left none (the fatal path, or it
// could not be started) or ended as a failure whatever it left, which is then reported on the
// text screen. payload receives the mailbox payload.
static int accessory_run(const struct shell_accessory *a, int k, char *payload) {
    memset(mailbox_payload, 0, sizeof mailbox_payload);
    mailbox_write((int16_t)accessory_slot(a, k));
    char *argv[3] = {(char *)a->path, profile_name, nullptr};
    int status = dos_spawn(a->path, argv);
    desk_go_home();
    // A program that could not start leaves the starter's mailbox unread: it is taken away
    // here, so that its slot is never read as a result.
    int code = mailbox_read();
    mem_read(MAILBOX_SEG, MAILBOX_PAYLOAD_AT, payload, MAILBOX_PAYLOAD);
    payload[MAILBOX_PAYLOAD - 1] = 0;
    int failed = status != 0 && ends_with_zero(a);
    if (status >= 0 && code != MAILBOX_NONE && !failed) return code;
    char line[200];
    if (status < 0) snprintf(line, sizeof line, "Cannot start %s.\r\n", a->path);
    else if (code != MAILBOX_NONE && !strcmp(a->path, PATH_START))
        snprintf(line, sizeof line, "Cannot start the group program %s.\r\n", PATH_GRP);
    else if (code != MAILBOX_NONE)
        snprintf(line, sizeof line, "%s failed (exit status %d).\r\n", a->path, status);
    else
        snprintf(line, sizeof line, "%s ended without a result (exit status %d).\r\n", a->path,
                 status);
    // What the program printed stays on the screen above the line.
    graphics_off();
    console_cursor_show();
    con_puts("\r\n");
    text_screen_wait(line);
    return RESULT_NONE;
}

// --- the results ---

// Opens the accessory a for item k and acts on its result: SHELL_GO_ON, SHELL_SHUT_DOWN, or
// SHELL_CANNOT_START when the profile read anew after a change cannot be read.
static int accessory_open(const struct shell_accessory *a, int k) {
    char payload[MAILBOX_PAYLOAD];
    int code = accessory_run(a, k, payload);
    if (code >= 0 && code < 8) {
        uint8_t bit = RESULT_BIT(code);
        if (a->shut_down & bit) return SHELL_SHUT_DOWN;
        if (a->run_payload & bit) command_run(payload);
        if ((a->reload & bit) && !desk_load()) {
            text_screen_open();
            text_screen_wait("The profile or the font cannot be read any more.\r\n");
            return SHELL_CANNOT_START;
        }
    }
    desktop_screen_open();
    return SHELL_GO_ON;
}

// Opens item k: an accessory as the shell starts it, any other command through COMMAND.COM.
static int item_open(int k) {
    const struct shell_accessory *a = accessory_find(desk.items[k].command);
    if (a) return accessory_open(a, k);
    command_run(desk.items[k].command);
    desktop_screen_open();
    return SHELL_GO_ON;
}

static const struct shell_accessory *accessory_of_path(const char *path) {
    for (int i = 0; i < SHELL_ACCESSORIES; i++)
        if (!strcmp(shell_accessories[i].path, path)) return &shell_accessories[i];
    return nullptr;
}

// --- the loop ---

// Events until the start menu shuts the system down; returns the shell's exit status.
static int desktop_loop(void) {
    for (;;) {
        int16_t right, left, x, y;
        uint16_t key = wait_event(&right, &left, &x, &y);
        int done = SHELL_GO_ON;
        if (key == WAIT_CLICK) {
            int hit = desk_hit(x, y);
            if (hit == DESK_START_BUTTON && left) {
                done = accessory_open(accessory_of_path(PATH_START), desk.selected);
            } else if (hit >= 0 && right) {
                desk_select(hit);
                done = accessory_open(accessory_of_path(PATH_NALVOIM), hit);
            } else if (hit >= 0 && left) {
                if (hit == desk.selected) done = item_open(hit);
                else desk_select(hit);
            }
        } else if ((key & 0xFF) == KEY_RETURN) {
            if (desk.item_count > 0) done = item_open(desk.selected);
        } else if ((key >> 8) == SCAN_HELP && (key & 0xFF) == 0) {
            done = accessory_open(accessory_of_path(PATH_START), desk.selected);
        } else if ((key & 0xFF) == 0) {
            desk_select(desk_move(desk.selected, key >> 8));
        }
        if (done != SHELL_GO_ON) return done;
    }
}

// --- the entry ---

int dos_main(int argc, char **argv) {
    kit_reset();
    desk_reset();
    strcpy(profile_name, TEST_PROFILE);
    if (argc >= 2) {
        strncpy(profile_name, argv[1], KIT_STRING - 1);
        profile_name[KIT_STRING - 1] = 0;
    }
    if (!dos_getcwd(desk.home, sizeof desk.home)) desk.home[0] = 0;
    system_files_recover();
    if (!desk_load()) {
        con_printf("Nalvo cannot start: the profile %s or its font cannot be read.\r\n",
                   profile_name);
        return SHELL_CANNOT_START;
    }
    mouse_reset();
    stop_hook_install();
    mouse_cursor_default();
    desktop_screen_open();
    int status = desktop_loop();
    stop_hook_remove();
    graphics_off();
    console_clear();
    console_cursor_show();
    console_fkeys_show();
    return status;
}
