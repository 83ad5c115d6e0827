// The group names table and START.INI.
//
//   the table, its state and its defaults
//   reading START.INI (group_names_load, group_names_read): a missing file is told from one
//   that exists but cannot be opened or read, which is kept as it is
//   writing START.INI (group_names_write), through the backup START.BAK as the profile is
//   written, so that a full disk or a failed write never loses the names and no temporary
//   file is left
#include "start/groups.h"
#include "kit/backup.h"
#include "machine/dos_errors.h"
#include "machine/platform.h"
#include <stdio.h>
#include <string.h>

char group_names[GROUP_ROWS][GROUP_NAME_BYTES];
struct group_file_state group_file;

static const char desktop_name[] = "Desk Top";

// Puts "Group<n>" into an empty name and cuts a long one to 10 characters.
static void group_name_settle(int group) {
    char *name = group_names[group];
    name[GROUP_NAME_MAX] = 0;
    if (name[0] == 0) snprintf(name, GROUP_NAME_BYTES, "Group%d", group);
}

void group_names_reset(void) {
    memset(group_names, 0, sizeof group_names);
    memset(&group_file, 0, sizeof group_file);
}

void group_names_default(void) {
    for (int g = 0; g < GROUP_COUNT; g++) {
        group_names[g][0] = 0;
        group_name_settle(g);
    }
    strcpy(group_names[GROUP_DESKTOP], desktop_name);
}

// Reads one line of at most 255 characters per read into line; the rest of a longer line is
// read and dropped, so that it is not taken for the next name. A line ends at its line feed
// only: a NUL byte ends the name in it, not the line. Returns 1, 0 at the end of the file or
// -1 on a read error.
static int line_read(char *line, int size, dos_file *f) {
    int n = dos_fgetline(line, size, f);
    if (n <= 0) return n;
    int ended = line[n - 1] == '\n';
    char rest[256];
    while (!ended) {
        int m = dos_fgetline(rest, sizeof rest, f);
        if (m < 0) return -1;
        if (m == 0) break;
        ended = rest[m - 1] == '\n';
    }
    return 1;
}

// What stands under the name START.INI.
enum { FILE_NONE, FILE_PLAIN, FILE_KEPT };
// FILE_NONE when nothing does, FILE_KEPT when it is read-only, a directory or no file DOS can
// even look at (a FIFO, a link leading out of the drive), else FILE_PLAIN.
static int group_file_kind(void) {
    int attrib;
    if (dos_getattr(GROUP_FILE, &attrib) != 0)
        return dos_errno == DOSERR_FILE_NOT_FOUND ? FILE_NONE : FILE_KEPT;
    return (attrib & (DOS_ATTR_READONLY | DOS_ATTR_DIRECTORY)) ? FILE_KEPT : FILE_PLAIN;
}

int group_names_load(void) {
    strcpy(group_names[GROUP_DESKTOP], desktop_name);
    group_file.kept = 0;
    dos_file *f = dos_fopen(GROUP_FILE, "r");
    if (!f) {
        if (group_file_kind() == FILE_NONE) return GROUP_FILE_MISSING;
        group_file.kept = 1;
        return GROUP_FILE_UNREADABLE;
    }
    char line[256];
    int lines = 0, got = 0;
    while (lines < GROUP_ROWS && (got = line_read(line, sizeof line, f)) > 0) {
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
    if (got < 0) {
        group_file.kept = 1;
        return GROUP_FILE_UNREADABLE;
    }
    return lines == GROUP_ROWS ? 1 : 0;
}

int group_names_read(void) {
    int loaded = group_names_load();
    if (loaded == GROUP_FILE_MISSING) return group_names_write();
    return loaded > 0;
}

// Writes the table to f; 1 when every byte was written.
static int group_names_put(dos_file *f) {
    int ok = dos_fputs("[Define Groups]\n", f) >= 0;
    for (int g = 0; g < GROUP_COUNT; g++) {
        group_name_settle(g);
        if (dos_fprintf(f, "%s\n", group_names[g]) < 0) ok = 0;
    }
    return ok;
}

int group_names_write(void) {
    // What could not be read is never written over, and what cannot be replaced (read-only,
    // a directory, a FIFO, a link leading out of the drive) stays as it is.
    int kind = group_file_kind();
    if (group_file.kept || kind == FILE_KEPT) return 0;
    dos_file *f = backup_begin(GROUP_FILE, GROUP_BACKUP, "w");
    return backup_end(GROUP_FILE, GROUP_BACKUP, f, f && group_names_put(f));
}
