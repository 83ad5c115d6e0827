// The icon manager NALVOIM (SYSTEM\NALVOIM.EXE): the shell starts it for one desktop item,
// whose number comes as the mailbox slot. The user picks the item's new icon in the icon
// picker, or deletes the item: it becomes the profile's last waste-bin item and its entry
// leaves the icon file's item icon table. The result code, also the exit status, says what
// is now on disk: 0 nothing changed, 1 a new icon, 2 the item deleted.
//
// Sections: state; start-up; the two changes; the program's entry.
//
// A delete changes two files, the profile first and then the icon file. When the icon file
// cannot follow, the profile is put back from its backup, so that the items and the table
// never fall out of step.
#include "icons/icon_file.h"
#include "icons/picker.h"
#include "kit/backup.h"
#include "kit/kit.h"
#include "machine/platform.h"
#include <stdio.h>
#include <string.h>

#define MANAGER_VERSION "1.31"

// --- state ---
static char icon_backup[ICON_NAME_BYTES];   // the icon file's backup name
static int16_t manager_item;                // the desktop item to change

// --- start-up ---

// The command line, the mailbox and the profile's font and icon file names. Takes the fatal
// path without an argument, without a mailbox slot or when the profile cannot be read.
static void take_arguments(int argc, char **argv) {
    command_line_take(argc, argv);
    if (test_mode) {
        strcpy(icon_file, "NALVO.ICN");
        strcpy(font_file, "NALVO.FTT");
        manager_item = 3;
        return;
    }
    manager_item = mailbox_slot;
    if (!profile_read_font_icon(profile_name)) fatal_no_system();
    if (!icon_file[0]) strcpy(icon_file, "NALVO.ICN");
}

// --- the two changes ---

// Puts the profile back from PROFILE.BAK after a table rewrite that failed (the kit's
// backup_put_back).
static int profile_put_back(void) {
    char backup[BACKUP_NAME_BYTES];
    return profile_backup_name(BACKUP_P4, backup) && backup_put_back(profile_name, backup);
}

// Deletes item k (above 99 taken as 99): the profile's rewrite, then the table's. Returns
// NALVOIM_ITEM_DELETED when both changed, NALVOIM_NOTHING when neither did (the profile put
// back after a failed table rewrite). Should even that put-back fail, the profile holds the
// deletion and the answer says so.
static int16_t items_delete_held(int k) {
    if (!profile_delete_item(BACKUP_P4, k)) return NALVOIM_NOTHING;
    if (item_icon_remove(icon_file, icon_backup, k)) return NALVOIM_ITEM_DELETED;
    return profile_put_back() ? NALVOIM_NOTHING : NALVOIM_ITEM_DELETED;
}

// A stop from outside waits for both changes, so the two files stay in step.
static int16_t item_delete(int k) {
    if (k > DELETE_ITEM_MAX) k = DELETE_ITEM_MAX;
    dos_stop_hold();
    int16_t result = items_delete_held(k);
    dos_stop_release();
    return result;
}

// The picker's choice for the item, carried out.
static int16_t item_change(void) {
    if (manager_item < 2) return NALVOIM_NOTHING;
    char prompt[64];
    snprintf(prompt, sizeof prompt, "Icon Manager version %s for No.[%d]", MANAGER_VERSION,
             manager_item + 1);
    int c = icon_pick(prompt, PICK_MANAGER);
    if (c >= 0 && c < ICON_COUNT)
        return item_icon_set(icon_file, icon_backup, manager_item, c) ? NALVOIM_ICON_ASSIGNED
                                                                      : NALVOIM_NOTHING;
    if (c == PICK_DELETE) return item_delete(manager_item);
    return NALVOIM_NOTHING;
}

// --- entry ---

int dos_main(int argc, char **argv) {
    kit_reset();
    hot_spots_reset();
    test_mode = 0;
    manager_item = 0;
    take_arguments(argc, argv);
    if (!icon_backup_name(icon_file, icon_backup)) dos_exit(1);
    display_take();
    int16_t result = item_change();
    stop_hook_remove();
    screen_restore_if_saved();
    mailbox_write_result(result);
    return result;
}
