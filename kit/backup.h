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
