// The program groups of the start menu: the table of ten group names and the "Desk Top" row,
// and the group names file START.INI in the current directory that keeps them.
//
// START.INI is a text file: a first line ("[Define Groups]" when written, anything when read),
// then the names of groups 0-9, one a line, each at most 10 characters; an empty line stands
// for "Group<n>". Further lines are ignored. A file that exists but cannot be opened or read
// is never written over: only a missing file is made with the default names.
#pragma once
#include <stdint.h>

enum {
    GROUP_COUNT = 10,   // groups 0-9
    GROUP_ROWS = 11,    // the ten groups and "Desk Top"
    GROUP_NAME_MAX = 10,
    GROUP_NAME_BYTES = 11,
    GROUP_DESKTOP = 10,   // the entry that always holds "Desk Top"
};

#define GROUP_FILE "START.INI"
#define GROUP_BACKUP "START.BAK"   // the previous START.INI, kept until the next write

extern char group_names[GROUP_ROWS][GROUP_NAME_BYTES];

// What the last load found of START.INI (all zero: nothing found to keep).
struct group_file_state {
    int kept;   // it exists but could not be opened or read: group_names_write refuses
};
extern struct group_file_state group_file;

// Empties the table and forgets what a load found.
void group_names_reset(void);

// Sets the ten group names to Group0 ... Group9 and entry 10 to "Desk Top".
void group_names_default(void);
enum { GROUP_FILE_MISSING = -1, GROUP_FILE_UNREADABLE = -2 };
// Reads START.INI into the table without creating it. Returns 1 when the file held ten name
// lines, 0 when it held fewer, GROUP_FILE_MISSING when there is none, GROUP_FILE_UNREADABLE
// when it exists but cannot be opened (a FIFO, a link leading out of the drive, an open
// failure) or a read fails; then group_file.kept is set and the table may hold some names
// (entry 10 always holds "Desk Top").
int group_names_load(void);
// group_names_load, and when START.INI is missing, creates it with the names in the table
// (Group<n> for empty ones). Returns 1 when the file held ten names or was created, else 0.
int group_names_read(void);
// Writes the table into START.INI anew through its backup START.BAK (the old file is renamed
// to it first, and gets its name back on any failure): returns 1 when the whole file was
// written, 0 when it could not be or must not be (group_file.kept, or an old file that is
// read-only, a directory or no file DOS can use): START.INI then holds its old bytes.
int group_names_write(void);
