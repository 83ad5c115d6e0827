// Files changed through a backup (backup.h).
#include "kit/backup.h"
#include "machine/dos.h"

int backup_take(const char *name, const char *backup) {
    dos_remove(backup);
    return dos_rename(name, backup) == 0;
}

int backup_give_back(const char *name, const char *backup) {
    for (int tries = 0; tries < 2; tries++) {
        dos_remove(name);
        if (dos_rename(backup, name) == 0) return 1;
    }
    return 0;
}

int file_copy(const char *from, const char *to) {
    dos_file *in = dos_fopen(from, "rb");
    if (!in) return 0;
    dos_file *out = dos_fopen(to, "wb");
    int ok = out != nullptr;
    char block[512];
    size_t n;
    while (ok && (n = dos_fread(block, 1, sizeof block, in)) > 0)
        ok = dos_fwrite(block, 1, n, out) == n;
    if (dos_ferror(in)) ok = 0;
    dos_fclose(in);
    if (out && dos_fclose(out) != 0) ok = 0;
    return ok;
}

int backup_put_back(const char *name, const char *backup, const char *spare) {
    for (int tries = 0; tries < 2; tries++) {
        dos_remove(spare);
        if (dos_rename(name, spare) != 0) continue;
        if (dos_rename(backup, name) == 0) {
            if (dos_rename(spare, backup) != 0) dos_remove(spare);
            return 1;
        }
        if (dos_rename(spare, name) == 0 || dos_rename(spare, name) == 0) continue;
        // The name is free but no rename gives it to a file: the old bytes take it.
        if (file_copy(backup, name)) {
            dos_remove(spare);
            return 1;
        }
        return 0;
    }
    return file_copy(backup, name);
}

int backup_write_text(const char *name, const char *backup, const char *text) {
    int attrib;
    int had_old = dos_getattr(name, &attrib) == 0;
    if (had_old && (attrib & DOS_ATTR_READONLY)) return 0;
    if (had_old && !backup_take(name, backup)) return 0;
    dos_file *f = dos_fopen(name, "w");
    int ok = f && dos_fputs(text, f) >= 0;
    if (f && dos_fclose(f) != 0) ok = 0;
    if (ok) return 1;
    if (had_old) backup_give_back(name, backup);
    else dos_remove(name);
    return 0;
}

// The file name after the last drive or directory separator.
static const char *last_component(const char *path) {
    const char *last = path;
    for (const char *p = path; *p; p++)
        if (*p == '\\' || *p == '/' || *p == ':') last = p + 1;
    return last;
}

int backup_names_file(const char *backup, const char *name) {
    const char *a = last_component(backup), *b = last_component(name);
    while (*a && dos_upper(*a) == dos_upper(*b)) {
        a++;
        b++;
    }
    return *a == *b;
}
