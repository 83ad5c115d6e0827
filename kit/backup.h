// Files changed through a backup. A change writes the file's new content under its backup
// name (an old backup deleted first), and only once that is whole swaps the two names through a spare:
// the file steps aside as the spare, the backup takes the file's name, the spare becomes the
// backup. The spare of NALVO.INI is NALVO.$NI: the first character of the extension is '$'
// (".$" is added to a name without one). So the name never holds a half-written file: it holds the old content, or the new,
// or, for the moment between the swap's first two renames, nothing while the spare holds the
// old one. A program cut off there leaves the spare, which backup_recover (called when a
// program starts, and by every change before it begins) gives its name back.
//
// Every step that can fail has a second way or a second try: a rename that keeps failing is
// done as a copy of the bytes, a delete that keeps failing leaves only the backup. So with a
// DOS call failing once and calls of another kind failing from some call on, the file holds
// exactly its old or its new content under its own name, no spare is left, and the answer
// says which content it holds. The only name a change adds is the backup, which stays until
// the next change deletes it.
//
// A stop asked from outside (a closed window, a signal at the host: dos_stop_hold) waits for
// the whole change, from backup_begin to backup_end, and for a put-back and a recovery: a
// program stopped during one ends as soon as it is done, with the file whole under its name
// and no spare.
#pragma once
#include "machine/dos.h"

// Begins a change of name: finishes or undoes an earlier one that was cut off (backup_recover),
// deletes an old backup and opens backup in mode ("w", "wb", "w+b") for the new content.
// nullptr when it cannot (an old backup that cannot be deleted is kept), and when the two
// names lie on different drives.
dos_file *backup_begin(const char *name, const char *backup, const char *mode);

// Ends a change begun with backup_begin: closes f, and when ok and every byte reached the
// disk puts the new content under name (a swap, or a rename when name was not there); else
// removes the half-written backup. 1 when name holds the new content, 0 when it holds its old
// one (or, without an old file, is not there).
int backup_end(const char *name, const char *backup, dos_file *f, int ok);

// Undoes a complete change of name whose partner change in another file failed: the same swap
// gives the backup's content the name back, the new content becomes the backup. 1 when name
// holds its old content again, 0 when it still holds the new one.
int backup_put_back(const char *name, const char *backup);

// Copies every byte of the file from over the file to, made anew (binary). 1 when all were
// copied and to is closed; on 0 to may hold part of them.
int file_copy(const char *from, const char *to);

// 1 when backup may name the file name itself: the same last component (after the last '\\',
// '/' or ':'), ASCII letters in either case. Deleting such a backup would delete the file.
int backup_names_file(const char *backup, const char *name);

// Finishes or undoes a swap of name that was cut off: a spare beside a missing name takes its
// name back; a spare beside the name (the swap was done but for its last rename) becomes the
// backup when backup is given and free, and is removed otherwise.
void backup_recover(const char *name, const char *backup);

// Writes text (a C string, in text mode) as the whole of file name, through backup. A
// read-only old file and a folder are left as they are. 1 when name holds text, 0 when it
// holds its old bytes (or, without an old file, is not there).
int backup_write_text(const char *name, const char *backup, const char *text);
