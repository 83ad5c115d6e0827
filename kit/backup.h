// Files changed through a backup: the file is moved to its backup name, written anew, and on
// any failure the half-written file is removed and the backup gets the file's name back.
// So the file always holds exactly its old or exactly its new content, and the only name a
// change can add is the backup, which stays until the next change deletes it.
#pragma once

// Deletes any old backup (a failure is ignored: the rename then fails) and renames name to
// backup. Returns 1 when name now stands under backup, 0 when nothing changed.
int backup_take(const char *name, const char *backup);

// Undoes backup_take after a failed write: removes whatever stands under name and renames
// backup to name. Tries twice, so that one failing call does not leave the file missing.
// Returns 1 when done.
int backup_give_back(const char *name, const char *backup);

// Undoes a complete change of name whose partner change in another file failed: the new
// file steps aside under spare, the backup takes the name back, and the new file becomes
// the backup, so the three renames need no delete and leave no spare behind. When the
// backup cannot take the name, the new file gets it back and it is tried once more; when
// renames keep failing, the backup's bytes are copied over the file instead. 1 when name
// holds its old content again, 0 when it still holds the new one (or, should every way
// fail at once, is missing with the new content under spare).
int backup_put_back(const char *name, const char *backup, const char *spare);

// Copies every byte of the file from over the file to, made anew (binary). 1 when all were
// copied and to is closed; on 0 to may hold part of them.
int file_copy(const char *from, const char *to);

// 1 when backup may name the file name itself: the same last component (after the last '\\',
// '/' or ':'), ASCII letters in either case. Deleting such a backup would delete the file.
int backup_names_file(const char *backup, const char *name);

// Writes text (a C string, in text mode) as the whole of file name, through backup when an
// old file is there. A read-only old file is left as it is. 1 when name holds text, 0 when
// it holds its old bytes (or, without an old file, is not there).
int backup_write_text(const char *name, const char *backup, const char *text);
