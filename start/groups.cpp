// The group names table and START.INI.
//
//   the table and its defaults
//   reading START.INI (group_names_load, group_names_read)
//   writing START.INI (group_names_write), through a new file that replaces the old one only
//   once it is complete, so that a full disk or a failed write never loses the names
#include "start/groups.h"
#include "machine/platform.h"
#include <stdio.h>
#include <string.h>

char group_names[GROUP_ROWS][GROUP_NAME_BYTES];

static const char desktop_name[] = "Desk Top";
static const char group_file_new[] = "START.NEW";

// Puts "Group<n>" into an empty name and cuts a long one to 10 characters.
static void group_name_settle(int group) {
    char *name = group_names[group];
    name[GROUP_NAME_MAX] = 0;
    if (name[0] == 0) snprintf(name, GROUP_NAME_BYTES, "Group%d", group);
}

void group_names_default(void) {
    for (int g = 0; g < GROUP_COUNT; g++) {
        group_names[g][0] = 0;
        group_name_settle(g);
    }
    strcpy(group_names[GROUP_DESKTOP], desktop_name);
}

// Reads one line of at most 255 characters per read into line; the rest of a longer line is
// read and dropped, so that it is not taken for the next name. Returns 0 at the end of the
// file.
static int line_read(char *line, int size, dos_file *f) {
    if (!dos_fgets(line, size, f)) return 0;
    if (strchr(line, '\n')) return 1;
    char rest[256];
    while (dos_fgets(rest, sizeof rest, f))
        if (strchr(rest, '\n')) break;
    return 1;
}

int group_names_load(void) {
    strcpy(group_names[GROUP_DESKTOP], desktop_name);
    dos_file *f = dos_fopen(GROUP_FILE, "r");
    if (!f) return -1;
    char line[256];
    int lines = 0;
    while (lines < GROUP_ROWS && line_read(line, sizeof line, f)) {
        if (lines > 0) {
            int group = lines - 1;
            line[strcspn(line, "\n")] = 0;
            line[GROUP_NAME_MAX] = 0;
            strcpy(group_names[group], line);
            group_name_settle(group);
        }
        lines++;
    }
    dos_fclose(f);
    return lines == GROUP_ROWS ? 1 : 0;
}

int group_names_read(void) {
    int loaded = group_names_load();
    if (loaded < 0) return group_names_write();
    return loaded;
}

// Writes the table to path; 1 when every byte reached the disk, else 0.
static int group_names_write_to(const char *path) {
    dos_file *f = dos_fopen(path, "w");
    if (!f) return 0;
    int ok = dos_fputs("[Define Groups]\n", f) >= 0;
    for (int g = 0; g < GROUP_COUNT; g++) {
        group_name_settle(g);
        if (dos_fprintf(f, "%s\n", group_names[g]) < 0) ok = 0;
    }
    if (dos_fclose(f) != 0) ok = 0;
    return ok;
}

int group_names_write(void) {
    if (!group_names_write_to(group_file_new)) {
        dos_remove(group_file_new);
        return 0;
    }
    int attrib;
    if (dos_remove(GROUP_FILE) != 0 && dos_getattr(GROUP_FILE, &attrib) == 0) {
        // The old file cannot be replaced (read-only): it stays as it was.
        dos_remove(group_file_new);
        return 0;
    }
    if (dos_rename(group_file_new, GROUP_FILE) == 0) return 1;
    // The old file is gone but the new one could not take its name: write it in place, and
    // keep the new file should that fail too.
    int ok = group_names_write_to(GROUP_FILE);
    if (ok) dos_remove(group_file_new);
    return ok;
}
