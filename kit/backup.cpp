// Files changed through a backup (backup.h).
//
// Sections: steps tried twice; the swap; changes.
#include "kit/backup.h"
#include "machine/dos_errors.h"
#include <string.h>

enum { SPARE_BYTES = 160 };

// --- steps tried twice ---
// Each step that can fail is tried again, or done another way, so that one failing call
// never decides it; a kind of call that keeps failing leaves the other ways.

// A look that fails for another reason than a missing name is made again: taking a file that
// is there for a missing one would let a change copy over it.
static int exists(const char *name) {
    int attrib;
    for (int tries = 0; tries < 2; tries++) {
        if (dos_getattr(name, &attrib) == 0) return 1;
        if (dos_errno == DOSERR_FILE_NOT_FOUND || dos_errno == DOSERR_PATH_NOT_FOUND) return 0;
    }
    return 0;
}

static int rename_twice(const char *from, const char *to) {
    return dos_rename(from, to) == 0 || dos_rename(from, to) == 0;
}

static int remove_twice(const char *name) {
    return dos_remove(name) == 0 || dos_remove(name) == 0;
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

static int copy_twice(const char *from, const char *to) {
    return file_copy(from, to) || file_copy(from, to);
}

// Puts the file from under the free name to: by a rename, or when renames keep failing by a
// copy, after which from is removed unless keep is set (it stays should no delete work). 1
// when to holds from's bytes, 0 when it does not (with two ways and two tries each, only when
// more than one kind of call keeps failing).
static int place(const char *from, const char *to, int keep) {
    if (rename_twice(from, to)) return 1;
    if (!copy_twice(from, to)) return 0;
    if (!keep) remove_twice(from);
    return 1;
}

// The drive a path names, 0 = A.
static int drive_of(const char *path) {
    char c = path[0];
    if (c && path[1] == ':') return (c >= 'a' ? c - 'a' : c - 'A');
    return dos_getdrive();
}

// The spare of name (backup.h); 0 when it does not fit.
static int spare_name(const char *name, char *out) {
    size_t n = strlen(name);
    if (n + 3 > SPARE_BYTES) return 0;
    memcpy(out, name, n + 1);
    size_t base = n;
    while (base > 0 && out[base - 1] != '\\' && out[base - 1] != ':') base--;
    char *dot = strrchr(out + base, '.');
    if (dot && dot[1]) dot[1] = '$';
    else if (dot) strcpy(dot + 1, "$");
    else strcpy(out + n, ".$");
    return 1;
}

// --- the swap ---

// Swaps the contents of name and backup through the spare. 1 when name holds what backup
// held (and backup what name held), 0 when name still holds its own content.
static int swap(const char *name, const char *backup) {
    char spare[SPARE_BYTES];
    if (!spare_name(name, spare)) return 0;
    if (exists(spare)) remove_twice(spare);
    // Nothing has changed yet: a failure here is the answer.
    if (dos_rename(name, spare) != 0) return 0;
    if (!place(backup, name, 1)) {
        // The name is free and the spare holds its content: it takes the name back.
        place(spare, name, 0);
        return 0;
    }
    // The spare becomes the backup, by a copy when a copy gave the name the backup's bytes or
    // when renames keep failing.
    if (exists(backup) || !rename_twice(spare, backup)) copy_twice(spare, backup);
    if (exists(spare)) remove_twice(spare);
    return 1;
}

// Gives the spare its name back or makes it the backup (the stop held by the caller).
static void recover_held(const char *name, const char *backup, const char *spare) {
    if (!exists(name)) {
        place(spare, name, 0);
        return;
    }
    if (backup && !exists(backup) && rename_twice(spare, backup)) return;
    remove_twice(spare);
}

void backup_recover(const char *name, const char *backup) {
    char spare[SPARE_BYTES];
    if (!spare_name(name, spare) || !exists(spare)) return;
    dos_stop_hold();
    recover_held(name, backup, spare);
    dos_stop_release();
}

// --- changes ---

// A change holds a stop asked from outside (dos_stop_hold) from its first step to its last,
// so that a program stopped meanwhile ends only once every name holds a whole file.

// Opens the change; with the stop held from here to backup_end (or to the refusal).
static dos_file *begin_held(const char *name, const char *backup, const char *mode) {
    // The names are swapped by renames, which stay on one drive.
    if (drive_of(name) != drive_of(backup)) return nullptr;
    backup_recover(name, backup);
    // An old backup that cannot be deleted is kept, and the change refused.
    if (exists(backup) && dos_remove(backup) != 0) return nullptr;
    return dos_fopen(backup, mode);
}

dos_file *backup_begin(const char *name, const char *backup, const char *mode) {
    dos_stop_hold();
    dos_file *f = begin_held(name, backup, mode);
    if (!f) dos_stop_release();
    return f;
}

// Closes f and puts the new content in place when ok; 1 when name holds it.
static int end_held(const char *name, const char *backup, dos_file *f, int ok) {
    if (dos_ferror(f)) ok = 0;
    if (dos_fclose(f) != 0) ok = 0;
    if (!ok) {
        remove_twice(backup);
        return 0;
    }
    // A change that cannot be put in place leaves no backup of its new content.
    if (exists(name) ? swap(name, backup) : place(backup, name, 0)) return 1;
    remove_twice(backup);
    return 0;
}

int backup_end(const char *name, const char *backup, dos_file *f, int ok) {
    if (!f) return 0;   // backup_begin refused, and let the stop go
    int done = end_held(name, backup, f, ok);
    dos_stop_release();
    return done;
}

// When the swap cannot even begin (renames keep failing), the backup's bytes are copied over
// the file, and both then hold the old content.
int backup_put_back(const char *name, const char *backup) {
    dos_stop_hold();
    int done = swap(name, backup) || copy_twice(backup, name);
    dos_stop_release();
    return done;
}

int backup_write_text(const char *name, const char *backup, const char *text) {
    int attrib;
    if (dos_getattr(name, &attrib) == 0 && (attrib & (DOS_ATTR_READONLY | DOS_ATTR_DIRECTORY)))
        return 0;
    dos_file *f = backup_begin(name, backup, "w");
    return backup_end(name, backup, f, f && dos_fputs(text, f) >= 0);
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
