// DOS names and paths on the host folders of the drives.
//
// A DOS path is cut into components from the drive's current directory (or its root), with
// `.` dropped and `..` going up (never above the root); each component is upper-cased and cut
// to 8.3, then looked up case-insensitively in the host directory: an entry matches when its
// upper-case form equals the component, so host names that are no 8.3 names are invisible to
// DOS. Names are Shift-JIS on the DOS side: a lead byte and its trail byte are one character,
// never case-folded, cut apart or taken for a separator, and a host name's DOS form is its
// Shift-JIS form (host_names.h); a name DOS creates is made in its host form. Every host object is opened with openat2 beneath the drive's folder, so neither `..`,
// an absolute path nor a symlink reaches a file outside it.
//
// Sections: names; directory listings; resolving; opening; object information.
#include "machine/dos_internal.h"
#include "machine/dos_host.h"
#include "machine/dos_image.h"
#include "machine/host_calls.h"
#include "machine/host_names.h"
#include "machine/machine.h"
#include "machine/sjis.h"
#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

// --- names ---
static int name_char_ok(unsigned char c, int allow_wild) {
    if (c < 0x20 || c == 0x7F) return 0;
    if (c == '*' || c == '?') return allow_wild;
    return strchr("\"/\\[]:|<>+=;,", c) == nullptr;
}

int dos_upper(int c) {
    return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
}

// Normalises the part in[from .. to) of a name, at most `keep` bytes of it kept (a pair is
// kept whole or not at all), into out at *o. Returns 0 when a character of the whole part is
// not valid in a name (a '.' among them when dot_ok is 0, a lead byte without its trail).
static int name_part(const char *in, size_t from, size_t to, size_t keep, int allow_wild,
                     int dot_ok, char *out, size_t *o) {
    size_t kept = 0;
    for (size_t i = from; i < to;) {
        unsigned char c = (unsigned char)in[i];
        size_t n = sjis_lead(c) ? 2 : 1;
        if (n == 2 && (i + 1 >= to || !sjis_trail((unsigned char)in[i + 1]))) return 0;
        if (n == 1 && ((c == '.' && !dot_ok) || !name_char_ok(c, allow_wild))) return 0;
        if (kept + n <= keep) {
            out[(*o)++] = n == 2 ? (char)c : (char)dos_upper(c);
            if (n == 2) out[(*o)++] = in[i + 1];
            kept += n;
        } else {
            keep = kept;   // what truncation drops must still be valid
        }
        i += n;
    }
    return 1;
}

int dos_name_normalise(const char *in, size_t len, char out[13], int allow_wild) {
    size_t dot = len;
    for (size_t i = 0; i < len; i += sjis_lead((unsigned char)in[i]) ? 2 : 1)
        if (in[i] == '.') {
            dot = i;
            break;
        }
    if (dot == 0) return 0;   // "", ".", "..", ".X"
    size_t o = 0;
    if (!name_part(in, 0, dot, 8, allow_wild, 0, out, &o)) return 0;
    if (dot < len) {
        size_t ext_start = o;
        out[o++] = '.';
        if (!name_part(in, dot + 1, len, 3, allow_wild, 0, out, &o)) return 0;
        if (o == ext_start + 1) o = ext_start;   // "NAME." is "NAME"
    }
    out[o] = 0;
    return 1;
}

void dos_name_fcb(const char *name, char out[11], int expand_star) {
    memset(out, ' ', 11);
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) {
        memcpy(out, name, strlen(name));
        return;
    }
    const char *dot = strchr(name, '.');
    size_t base_len = dot ? (size_t)(dot - name) : strlen(name);
    const char *parts[2] = {name, dot ? dot + 1 : ""};
    size_t lens[2] = {base_len, dot ? strlen(dot + 1) : 0};
    size_t widths[2] = {8, 3}, starts[2] = {0, 8};
    for (int p = 0; p < 2; p++) {
        for (size_t i = 0; i < lens[p] && i < widths[p]; i++) {
            if (expand_star && parts[p][i] == '*') {
                memset(out + starts[p] + i, '?', widths[p] - i);
                break;
            }
            out[starts[p] + i] = parts[p][i];
        }
    }
}

// --- directory listings ---
static const uint64_t beneath = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;

static int entry_cmp(const void *a, const void *b) {
    const struct dos_dir_entry *x = (const struct dos_dir_entry *)a;
    const struct dos_dir_entry *y = (const struct dos_dir_entry *)b;
    int c = strcmp(x->dos, y->dos);
    return c ? c : strcmp(x->host, y->host);
}

// Counts a host name that DOS does not see (never "." or "..").
static void list_unshown(struct dos_dir_list *list, const char *host_name) {
    if (strcmp(host_name, ".") == 0 || strcmp(host_name, "..") == 0) return;
    if (list->unshown++ == 0)
        snprintf(list->unshown_one, sizeof list->unshown_one, "%s", host_name);
}

// Adds one host name to the list when its DOS form is an 8.3 name, else counts it unshown;
// returns 0 when memory runs out.
static int list_add(struct dos_dir_list *list, size_t *cap, const char *host_name) {
    size_t len = strlen(host_name);
    char form[13], dos[13];
    int shown = len > 0 && len <= 255 && host_name_to_dos(host_name, form, sizeof form);
    len = shown ? strlen(form) : 0;
    shown = shown && len > 0 && dos_name_normalise(form, len, dos, 0) && strlen(dos) == len;
    for (size_t i = 0, n; shown && i < len;
         i += n) {   // only names that are already 8.3, up to case
        n = (size_t)sjis_char_len(form + i);
        if (n == 1 ? dos_upper((unsigned char)form[i]) != (unsigned char)dos[i]
                   : memcmp(form + i, dos + i, 2) != 0)
            shown = 0;
    }
    if (!shown) {
        list_unshown(list, host_name);
        return 1;
    }
    if (list->count == *cap) {
        size_t ncap = *cap ? *cap * 2 : 32;
        void *n = realloc(list->entries, ncap * sizeof *list->entries);
        if (!n) return 0;
        list->entries = (struct dos_dir_entry *)n;
        *cap = ncap;
    }
    struct dos_dir_entry *e = &list->entries[list->count++];
    memcpy(e->host, host_name, strlen(host_name) + 1);
    memcpy(e->dos, dos, strlen(dos) + 1);
    return 1;
}

struct linux_dirent64 {
    uint64_t d_ino;
    int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

int dos_dir_read(int dirfd, struct dos_dir_list *list) {
    list->entries = nullptr;
    list->count = 0;
    list->unshown = 0;
    list->unshown_one[0] = 0;
    size_t cap = 0;
    static char buf[32768];
    for (;;) {
        ssize_t n = host.getdents64(dirfd, buf, sizeof buf);
        if (n < 0) {
            dos_dir_free(list);
            return dos_fail_host();
        }
        if (n == 0) break;
        for (ssize_t off = 0; off < n;) {
            struct linux_dirent64 *d = (struct linux_dirent64 *)(buf + off);
            off += d->d_reclen;
            if (!list_add(list, &cap, d->d_name)) {
                dos_dir_free(list);
                return dos_fail(DOSERR_NO_MEMORY);
            }
        }
    }
    if (list->count) qsort(list->entries, list->count, sizeof *list->entries, entry_cmp);
    // two host names of one DOS name ("a.txt" and "A.TXT"): DOS sees the first only
    size_t kept = 0;
    for (size_t i = 0; i < list->count; i++) {
        if (kept == 0 || strcmp(list->entries[kept - 1].dos, list->entries[i].dos) != 0)
            list->entries[kept++] = list->entries[i];
        else list_unshown(list, list->entries[i].host);
    }
    list->count = kept;
    return 1;
}

// Adds the unshown names of the directory open as dirfd and of the directories below it that
// DOS sees to *count (the first of them into one), depth levels further down at most, while
// *budget entries are left to look at. Closes dirfd.
static void unshown_walk(int dirfd, int depth, size_t *budget, size_t *count, char *one,
                         size_t one_len) {
    struct dos_dir_list list;
    if (!dos_dir_read(dirfd, &list)) {
        host.close(dirfd);
        return;
    }
    if (list.unshown && !*count) snprintf(one, one_len, "%s", list.unshown_one);
    *count += list.unshown;
    for (size_t i = 0; i < list.count && depth > 0 && *budget > 0; i++) {
        (*budget)--;
        int sub = host.openat2(dirfd, list.entries[i].host,
                               O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0, beneath);
        if (sub >= 0) unshown_walk(sub, depth - 1, budget, count, one, one_len);
    }
    host.close(dirfd);
    dos_dir_free(&list);
}

size_t dos_drive_unshown(int drive, char *one, size_t one_len) {
    one[0] = 0;
    if (!machine || drive < 0 || drive >= DRIVE_COUNT) return 0;
    const struct machine_drive *d = &machine->drives[drive];
    if (d->kind != DRIVE_FOLDER) return 0;
    int root = host.open(d->host_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (root < 0) return 0;
    size_t count = 0, budget = UNSHOWN_WALK_ENTRIES;
    unshown_walk(root, UNSHOWN_WALK_DEPTH, &budget, &count, one, one_len);
    return count;
}

void dos_dir_free(struct dos_dir_list *list) {
    free(list->entries);
    list->entries = nullptr;
    list->count = 0;
}

const struct dos_dir_entry *dos_dir_find(const struct dos_dir_list *list, const char *name) {
    for (size_t i = 0; i < list->count; i++)
        if (strcmp(list->entries[i].dos, name) == 0) return &list->entries[i];
    return nullptr;
}

// --- resolving ---

// Opens rel (a host path below the drive folder) beneath root.
static int open_beneath(int root, const char *rel, int flags, mode_t mode) {
    int fd = host.openat2(root, rel[0] ? rel : ".", flags | O_CLOEXEC, mode, beneath);
    if (fd < 0) dos_fail_host();
    return fd;
}

// Appends "/" (unless at the start) and name to the host path; 0 when it does not fit.
static int host_append(char *path, size_t n, const char *name) {
    size_t len = strlen(path);
    int w = snprintf(path + len, n - len, "%s%s", len ? "/" : "", name);
    return w >= 0 && (size_t)w < n - len;
}

// Looks name up in the host directory rel; fills found (the host name) and returns 1 when it
// exists, 0 when it does not, -1 on a host failure (dos_errno set).
//
// Of the host names of one DOS name the listing keeps the least (by strcmp), and that is the
// name in upper case, as DOS gives it, whenever the host has it: so an entry of exactly that
// name is what DOS sees, found by one open without reading the directory. Any failure of that
// open leaves it to the listing, which gives its own answer and error.
static int lookup(int root, const char *rel, const char *name, char found[256]) {
    char direct[HOST_PATH_MAX + 16], host_form[256];
    snprintf(direct, sizeof direct, "%s", rel);
    if (dos_name_to_host(name, host_form, sizeof host_form) &&
        host_append(direct, sizeof direct, host_form)) {
        int fd = host.openat2(root, direct, O_PATH | O_CLOEXEC, 0, beneath);
        if (fd >= 0) {
            host.close(fd);
            memcpy(found, host_form, strlen(host_form) + 1);
            return 1;
        }
    }
    int fd = open_beneath(root, rel, O_RDONLY | O_DIRECTORY, 0);
    if (fd < 0) {
        if (dos_errno == DOSERR_FILE_NOT_FOUND) dos_errno = DOSERR_PATH_NOT_FOUND;
        return -1;
    }
    struct dos_dir_list list;
    int ok = dos_dir_read(fd, &list);
    host.close(fd);
    if (!ok) return -1;
    const struct dos_dir_entry *e = dos_dir_find(&list, name);
    if (e) memcpy(found, e->host, strlen(e->host) + 1);
    dos_dir_free(&list);
    return e != nullptr;
}

// Whether the first n components (n >= 2) all exist under their host forms, as lookup's first
// open finds each: then one open of the whole path answers for all of them, and the host path
// is written to out. Returns n then, else 0 (out empty) and the components are looked up one
// by one. The open of a whole path succeeds exactly when each open of its leading parts would
// (the kernel walks them beneath the same folder); any failure, whatever its cause, leaves the
// answer to the lookups, which give their own.
static int probe_whole(int root, const char comps[][13], int n, char *out, size_t out_len) {
    out[0] = 0;
    if (n < 2) return 0;
    for (int i = 0; i < n; i++) {
        char host_form[256];
        if (!dos_name_to_host(comps[i], host_form, sizeof host_form) ||
            !host_append(out, out_len, host_form)) {
            out[0] = 0;
            return 0;
        }
    }
    int fd = host.openat2(root, out, O_PATH | O_CLOEXEC, 0, beneath);
    if (fd < 0) {
        out[0] = 0;
        return 0;
    }
    host.close(fd);
    return n;
}

// Splits the DOS path text (after any drive) into normalised components, starting from the
// components already in comps. Returns the new count, or -1 (dos_errno set).
enum { MAX_COMPONENTS = 32 };
static int split_components(const char *text, char comps[][13], int count, int last_is_pattern) {
    const char *s = text;
    while (*s) {
        while (*s == '\\' || *s == '/') s++;
        if (!*s) break;
        const char *e = s;
        while (*e && *e != '\\' && *e != '/') e += sjis_char_len(e);
        size_t len = (size_t)(e - s);
        int last = *e == 0;
        if (len == 1 && s[0] == '.') {
            // stays
        } else if (len == 2 && s[0] == '.' && s[1] == '.') {
            if (count > 0) count--;
        } else {
            if (count == MAX_COMPONENTS) return dos_fail_neg(DOSERR_PATH_NOT_FOUND);
            if (!dos_name_normalise(s, len, comps[count], last && last_is_pattern))
                return dos_fail_neg(last ? DOSERR_FILE_NOT_FOUND : DOSERR_PATH_NOT_FOUND);
            count++;
        }
        s = e;
    }
    return count;
}

int dos_path_resolve(const char *path, int flags, struct dos_path *p) {
    if (!machine) return dos_fail(DOSERR_INVALID_DRIVE);
    int drive = machine->current_drive;
    const char *rest = path;
    if (path[0] && path[1] == ':') {
        unsigned char letter = (unsigned char)dos_upper((unsigned char)path[0]);
        if (letter < 'A' || letter > 'Z') return dos_fail(DOSERR_INVALID_DRIVE);
        drive = letter - 'A';
        rest = path + 2;
    }
    if (!dos_drive_access(drive)) return 0;
    char comps[MAX_COMPONENTS][13];
    int count = 0;
    if (rest[0] != '\\' && rest[0] != '/') {
        char cwd[DOS_DIR_MAX + 1];   // read within its field whatever the machine holds
        memcpy(cwd, machine->drives[drive].cwd, DOS_DIR_MAX);
        cwd[DOS_DIR_MAX] = 0;
        count = split_components(cwd, comps, 0, 0);
        if (count < 0) count = 0;   // a damaged current directory counts as the root
    }
    count = split_components(rest, comps, count, flags & PATH_PATTERN);
    if (count < 0) return 0;
    if (count > 0 && (flags & PATH_PATTERN) == 0 && strpbrk(comps[count - 1], "*?"))
        return dos_fail(DOSERR_FILE_NOT_FOUND);

    p->drive = drive;
    p->parent[0] = 0;
    p->name[0] = 0;
    p->exists = 1;
    char full[MAX_COMPONENTS * 13 + 4];
    size_t w = (size_t)snprintf(full, sizeof full, "%c:\\", 'A' + drive);
    for (int i = 0; i < count; i++)
        w += (size_t)snprintf(full + w, sizeof full - w, "%s%s", i ? "\\" : "", comps[i]);
    if (w >= DOS_PATH_MAX) return dos_fail(DOSERR_PATH_NOT_FOUND);
    memcpy(p->dos, full, w + 1);
    if (dos_image_drive(drive)) return dos_image_resolve(comps, count, flags & PATH_PATTERN, p);

    int root = dos_drive_root(drive);
    if (root < 0) return 0;
    int ok = 1;
    int looked = (flags & PATH_PATTERN) && count > 0 ? count - 1 : count;
    int i = probe_whole(root, comps, looked, p->parent, sizeof p->parent);
    if (i == looked && looked < count) {
        memcpy(p->name, comps[count - 1], sizeof comps[count - 1]);   // the pattern
        i = count;
    } else if (i == looked && looked > 0) {
        // the last name found: its host form ends the parent's path
        char *cut = strrchr(p->parent, '/');
        const char *last = cut ? cut + 1 : p->parent;
        size_t n = strlen(last);   // a DOS name's host form: far shorter than name
        if (n >= sizeof p->name) return dos_fail(DOSERR_PATH_NOT_FOUND);
        memcpy(p->name, last, n + 1);
        if (cut) *cut = 0;
        else p->parent[0] = 0;
    }
    for (; i < count && ok; i++) {
        char found[256];
        int last = i == count - 1;
        if (last && (flags & PATH_PATTERN)) {
            memcpy(p->name, comps[i], sizeof comps[i]);
            break;
        }
        int r = lookup(root, p->parent, comps[i], found);
        if (r < 0) {
            ok = 0;
        } else if (last) {
            // a name to be made: its host form (its own bytes when code page 932 lacks it)
            p->exists = r;
            if (!r && !dos_name_to_host(comps[i], found, sizeof found))
                memcpy(found, comps[i], sizeof comps[i]);
            memcpy(p->name, found, strlen(found) + 1);
        } else if (r == 0) {
            ok = dos_fail(DOSERR_PATH_NOT_FOUND);
        } else if (!host_append(p->parent, sizeof p->parent, found)) {
            ok = dos_fail(DOSERR_PATH_NOT_FOUND);
        }
    }
    dos_drive_root_done(root);
    if (ok && !p->parent[0]) strcpy(p->parent, ".");
    return ok;
}

void dos_path_relative(const struct dos_path *p, char *out, size_t n) {
    if (!p->name[0]) snprintf(out, n, "%s", p->parent);
    else if (strcmp(p->parent, ".") == 0) snprintf(out, n, "%s", p->name);
    else snprintf(out, n, "%s/%s", p->parent, p->name);
}

// --- opening ---
int dos_path_open(const struct dos_path *p, int flags, mode_t mode) {
    char rel[HOST_PATH_MAX + 256];
    dos_path_relative(p, rel, sizeof rel);
    int root = dos_drive_root(p->drive);
    if (root < 0) return -1;
    int fd = open_beneath(root, rel, flags, mode);
    dos_drive_root_done(root);
    return fd;
}

int dos_path_open_parent(const struct dos_path *p) {
    int root = dos_drive_root(p->drive);
    if (root < 0) return -1;
    int fd = open_beneath(root, p->parent, O_PATH | O_DIRECTORY, 0);
    dos_drive_root_done(root);
    return fd;
}

// --- object information ---
int dos_object_info(int fd, uint8_t *attrib, uint32_t *size) {
    struct stat st;
    if (host.fstat(fd, &st) < 0) return dos_fail_host();
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return dos_fail(DOSERR_ACCESS_DENIED);
    uint8_t a = 0;
    if (S_ISDIR(st.st_mode)) a |= DOS_ATTR_DIRECTORY;
    if ((st.st_mode & S_IWUSR) == 0) a |= DOS_ATTR_READONLY;
    uint8_t stored = 0;
    if (host.fgetxattr(fd, "user.dos.attrib", &stored, 1) == 1)
        a |= stored & (DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_ARCHIVE);
    *attrib = a;
    *size = S_ISDIR(st.st_mode)     ? 0
        : st.st_size > 0xFFFFFFFFll ? 0xFFFFFFFFu
                                    : (uint32_t)st.st_size;
    return 1;
}
