// Files changed through a backup (backup.h).
#include "kit/backup.h"
#include "machine/dos.h"

int backup_take(const char *name, const char *backup)
{
    dos_remove(backup);
    return dos_rename(name, backup) == 0;
}

int backup_give_back(const char *name, const char *backup)
{
    for (int tries = 0; tries < 2; tries++) {
        dos_remove(name);
        if (dos_rename(backup, name) == 0)
            return 1;
    }
    return 0;
}
