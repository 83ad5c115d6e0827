// NALVO_P1.EXE, the title program: the first program of a start of the system. It confirms
// the installation's files on the text screen, shows the title picture with the animated
// colour bar while it probes the 26 drive letters, writes the probe into the drive map
// NALVO.DSK and leaves a blank graphics screen for the shell. It reads no input and never
// stops early.
//
// Sections: the check list; the drive map; the main line.
#include "install/install.h"
#include "kit/backup.h"
#include "kit/kit.h"
#include "machine/platform.h"
#include <stdio.h>
#include <string.h>

// ---------------------------------------------------------------- the check list

struct check_entry {
    const char *label;
    const char *file;
};

static const struct check_entry check_list[] = {
    {"Nalvo main loop", "NALVO_P2.BAT"},    {"Nalvo main program", "NALVO.EXE"},
    {"Nalvo Profile", "NALVO.INI"},         {"Nalvo default font", "NALVO.FTT"},
    {"Nalvo Wall paper", "NALVO.GRP"},      {"Nalvo Title graphics", "TITLE.GRP"},
    {"Nalvo default icon", "NALVO.ICN"},    {"Nalvo Topa program", "TOPA.EXE"},
    {"Nalvo Rubblo program", "RUBBLO.EXE"},
};

enum { LABEL_WIDTH = 22, STEP_MS = 100, TITLE_PAUSE_MS = 3000 };

// An ordinary file of that name in the current directory: the search with attribute 0, which
// passes over hidden and system files and directories.
static int file_exists(const char *name) {
    struct dos_find found;
    return dos_findfirst(name, 0, &found) == 0;
}

static void check_files(void) {
    for (const struct check_entry &e : check_list) {
        dos_delay(STEP_MS);
        con_printf("%-*s... ", LABEL_WIDTH, e.label);
        con_puts(file_exists(e.file) ? "exists.\n" : "no exists.\n");
    }
}

// ---------------------------------------------------------------- the drive map

enum { DRIVES = 26 };

static const char map_name[] = "NALVO.DSK";
static const char map_backup[] = "NALVODSK.BAK";   // the previous map, kept until the next write

// Probes every drive letter into map ("o" answered, "x" not), moving the colour bar one
// block a drive.
static void probe_drives(char *map) {
    for (int i = 0; i < DRIVES; i++) {
        map[i] = 'x';
        if (drive_ready((int16_t)i)) map[i] = 'o';
        cycle_palette((int16_t)i);
        dos_delay(STEP_MS);
    }
    map[DRIVES] = 0;
}

// Writes map as the one text line of NALVO.DSK in the program's directory (by its full path,
// so a change of directory that failed cannot send it elsewhere), through a backup: the
// old map is renamed to NALVODSK.BAK first and gets its name back when the new one cannot be
// written whole, so NALVO.DSK always holds the old map or the new one and no other file is
// left. A read-only old map stays, as a map that cannot be created anew. Returns 1, or 0 when
// the old map (if any) is still in place. Nothing is reported either way.
static int drive_map_write(const char *map) {
    char map_path[PROGRAM_DIR_MAX + 16], backup_path[PROGRAM_DIR_MAX + 16], line[DRIVES + 2];
    path_join(map_path, sizeof map_path, program_dir, map_name);
    path_join(backup_path, sizeof backup_path, program_dir, map_backup);
    snprintf(line, sizeof line, "%s\n", map);
    return backup_write_text(map_path, backup_path, line);
}

// ---------------------------------------------------------------- the main line

int dos_main(int argc, char **argv) {
    find_program_dir(argc > 0 ? argv[0] : "");
    goto_program_dir();
    print_banner();

    dos_delay(STEP_MS);
    con_printf("Nalvo Folder %s confirming.\n", program_dir);
    check_files();
    for (int i = 0; i < 2; i++) {
        dos_delay(STEP_MS);
        con_puts("\n");
    }
    dos_delay(STEP_MS);
    con_puts("Starting ... Ek Nalvo 98 now.\n");
    dos_delay(TITLE_PAUSE_MS);

    open_picture_screen("TITLE.GRP");
    draw_colour_bar();
    cycle_palette(0);
    con_puts(TOOL_SCREEN_PICTURE);
    picture_display_on();

    char map[DRIVES + 1];
    probe_drives(map);
    goto_program_dir();
    drive_map_write(map);

    graphics_off();
    clear_picture_planes();
    palette_default();
    picture_display_on();
    return 0;
}
