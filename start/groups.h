// The program groups of the start menu: the table of ten group names and the "Desk Top" row,
// and the group names file START.INI in the current directory that keeps them.
//
// START.INI is a text file: a first line ("[Define Groups]" when written, anything when read),
// then the names of groups 0-9, one a line, each at most 10 characters; an empty line stands
// for "Group<n>". Further lines are ignored.
#pragma once
#include <stdint.h>

enum {
    GROUP_COUNT = 10,           // groups 0-9
    GROUP_ROWS = 11,            // the ten groups and "Desk Top"
    GROUP_NAME_MAX = 10,
    GROUP_NAME_BYTES = 11,
    GROUP_DESKTOP = 10,         // the entry that always holds "Desk Top"
};

#define GROUP_FILE "START.INI"

extern char group_names[GROUP_ROWS][GROUP_NAME_BYTES];

// Sets the ten group names to Group0 ... Group9 and entry 10 to "Desk Top".
void group_names_default(void);
// Reads START.INI into the table without creating it. Returns 1 when the file held ten name
// lines, 0 when it held fewer, -1 when it cannot be opened (the table then keeps what it had,
// with "Desk Top" in entry 10).
int group_names_load(void);
// group_names_load, and when START.INI cannot be opened, creates it with the names in the
// table (Group<n> for empty ones). Returns 1 when the file held ten names or was created,
// else 0.
int group_names_read(void);
// Writes the table into START.INI anew: returns 1 when the whole file was written, 0 when it
// could not be (the old file is then left as it was).
int group_names_write(void);
