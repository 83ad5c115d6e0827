// The installers' list, check, directory dialog and main line (see installer.h). The copies
// and the template profile are in copy.cpp.
//
// Sections: the list; the check and the report; the directory operations; the dialog; the
// copy pass; the main line.
#include "install/installer.h"
#include "install/install.h"
#include "kit/kit.h"
#include "machine/platform.h"
#include <stdio.h>
#include <string.h>

struct installer_state inst;

enum { STEP_MS = 100, CHECK_MS = 1000, PASS_END_MS = 2000 };

// ---------------------------------------------------------------- the list

void installer_reset(void) {
    memset(&inst, 0, sizeof inst);
    install_reset();
}

void list_build(const struct list_source *sources, int16_t n) {
    if (n > LIST_MAX) n = LIST_MAX;
    for (int16_t i = 0; i < n; i++) {
        struct file_entry *e = &inst.list[i];
        memset(e, 0, sizeof *e);
        snprintf(e->label, sizeof e->label, "%-*.*s... ", LABEL_TEXT, LABEL_TEXT, sources[i].label);
        snprintf(e->file, sizeof e->file, "%s", sources[i].file);
        snprintf(e->subdir, sizeof e->subdir, "%s", sources[i].subdir ? sources[i].subdir : "");
    }
    inst.count = n;
}

// ---------------------------------------------------------------- the check and the report

int existence_check(void) {
    int all = 1;
    for (int16_t i = 0; i < inst.count; i++) {
        struct file_entry *e = &inst.list[i];
        struct dos_find found;
        if (dos_findfirst(e->file, 0, &found) == 0) {
            e->size = (int32_t)found.size;
            e->found = 1;
        } else {
            all = 0;
        }
    }
    dos_delay(CHECK_MS);
    return all;
}

void missing_report(const char *closing) {
    clear_picture_planes();
    for (int16_t i = 0; i < inst.count; i++)
        con_printf("%s%s\n", inst.list[i].label, inst.list[i].found ? "exists." : "no exists.");
    con_printf("%s\n", closing);
}

// ---------------------------------------------------------------- the directory operations

static int is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int drive_test(void) {
    const char *d = inst.install_dir;
    int ok = is_letter(d[0]) && d[1] == ':' && d[2] == '\\';
    if (ok) {
        inst.install_drive = (int16_t)((d[0] & ~0x20) - 'A');
        ok = drive_ready(inst.install_drive);
    }
    goto_program_dir();
    return ok;
}

void normalise_dir(void) {
    char *d = inst.install_dir;
    size_t n = strnlen(d, DIR_BYTES - 1);
    d[n] = 0;
    for (size_t i = 0; i < n; i++)
        if (d[i] == ' ') d[i] = '_';
    if (n > 4 && d[n - 1] == '\\') d[--n] = 0;
    memset(inst.components, 0, sizeof inst.components);
    memcpy(inst.components, d, n);
    for (size_t i = 0; i < n; i++)
        if (inst.components[i] == '\\') inst.components[i] = 0;
}

// The walk from the install drive's root into each component after the drive. make: a
// component that cannot be changed into is made and then changed into. Components that
// begin at position 127 or later are not walked: the exists test counts the directory as
// missing, the create walk ends after the component that reaches there.
static int dir_walk(int make) {
    dos_setdrive(inst.install_drive);
    if (dos_chdir("\\") != 0) return 0;
    size_t at = strlen(inst.components) + 1;   // past the drive "A:"
    while (at < DIR_BYTES && inst.components[at]) {
        if (at >= COMPONENT_LIMIT && !make) return 0;
        const char *name = inst.components + at;
        if (dos_chdir(name) != 0) {
            if (!make || dos_mkdir(name) != 0 || dos_chdir(name) != 0) return 0;
        }
        if (at >= COMPONENT_LIMIT) break;
        at += strlen(name) + 1;
    }
    return 1;
}

int dir_exists(void) {
    return dir_walk(0);
}
int dir_create(void) {
    return dir_walk(1);
}

static const char *const subdirs[4] = {"DOCUMENT", "PRODUCT", "PROGRAM", "SYSTEM"};

int subdirs_create(void) {
    for (const char *s : subdirs) {
        if (dos_chdir(inst.install_dir) != 0) return 0;
        if (dos_chdir(s) != 0 && dos_mkdir(s) != 0) return 0;
    }
    return dos_chdir(inst.install_dir) == 0;
}

// ---------------------------------------------------------------- the dialog

static const char default_dir[] = "A:\\NALVO";

// The message panel's question after a directory was not found: 1 for Y, 0 for N; every
// other key is ignored.
static int ask_make(void) {
    message_panel("No exist this Directory.", "Make ? <Yes/No>");
    console_bell();
    for (;;) {
        uint8_t c = (uint8_t)key_read();
        if (c > 0x60) c = (uint8_t)(c - 0x20);
        if (c == 'Y' || c == 'N') {
            con_puts(TOOL_SCREEN_CLEAR);
            return c == 'Y';
        }
    }
}

static void bad_directory(void) {
    error_notice("Cannot make this Directory.", "Please input correctly.");
}

int directory_dialog(void) {
    for (;;) {
        snprintf(inst.install_dir, sizeof inst.install_dir, "%s", default_dir);
        if (input_panel("Nalvo System Installer.", "Please input Install Directory.",
                        inst.install_dir, DIR_EDIT_SIZE) != EDIT_RETURN)
            return 0;
        con_puts(TOOL_SCREEN_CLEAR);
        restore_picture();
        if (!drive_test()) {
            error_notice("This drive not Ready.", "Please input correctly.");
            continue;
        }
        normalise_dir();
        if (!dir_exists()) {
            if (!ask_make()) continue;
            if (!dir_create()) {
                bad_directory();
                continue;
            }
        }
        if (!subdirs_create()) {
            bad_directory();
            continue;
        }
        return 1;
    }
}

// ---------------------------------------------------------------- the copy pass

int copy_entries(const struct installer_program *p) {
    int ok = 1;
    progress_panel();
    for (int16_t i = 0; i < inst.count; i++) {
        const struct file_entry *e = &inst.list[i];
        progress_label(i, e->label);
        if (!e->found) {
            progress_state(i, "no exists.");
            continue;
        }
        char dir[DIR_BYTES], dst[DIR_BYTES];
        if (e->subdir[0]) path_join(dir, sizeof dir, inst.install_dir, e->subdir);
        else snprintf(dir, sizeof dir, "%s", inst.install_dir);
        int done;
        if (p->template_last && i == inst.count - 1) {
            path_join(dst, sizeof dst, dir, "NALVO.INI");
            done = write_profile(e->file, dst, inst.install_dir);
        } else if (p->boot_first && i == 0) {
            path_join(dst, sizeof dst, dir, e->file);
            done = write_boot_file(e->file, dst, inst.install_dir);
        } else {
            path_join(dst, sizeof dst, dir, e->file);
            done = install_file(e->file, dst, e->size);
        }
        progress_state(i, done ? "copied." : "cannot copy.");
        if (!done) ok = 0;
    }
    return ok;
}

int copy_pass(const struct installer_program *p) {
    int ok = copy_entries(p);
    dos_delay(PASS_END_MS);
    con_puts(TOOL_SCREEN_CLEAR);
    restore_picture();
    return ok;
}

// ---------------------------------------------------------------- the main line

// The text screen back with its cursor and key row, the planes cleared.
static void leave_screen(void) {
    con_puts(TOOL_SCREEN_LEAVE);
    clear_picture_planes();
}

int installer_main(const struct installer_program *p, int argc, char **argv) {
    find_program_dir(argc > 0 ? argv[0] : "");
    inst.force = argc > 1;
    goto_program_dir();

    print_banner();
    dos_delay(STEP_MS);
    con_printf("%s\n", p->started);
    dos_delay(STEP_MS);

    list_build(p->sources, p->count);

    open_picture_screen(p->picture);
    con_puts(TOOL_SCREEN_PICTURE);
    backup_picture();
    picture_display_on();
    dos_delay(CHECK_MS);

    if (!existence_check() && !inst.force) {
        missing_report(p->missing_closing);
        return 1;
    }
    if (!directory_dialog()) {
        leave_screen();
        return 1;
    }
    restore_picture();
    goto_program_dir();
    int ok = copy_pass(p);

    if (ok) {
        result_panel(p->success[0], p->success[1], p->success[2]);
    } else {
        result_panel("Cannot copy Any Items.", "Please try once more.", "Please press any key.");
        console_bell();
    }
    key_read();
    leave_screen();
    return ok ? 0 : 1;
}
