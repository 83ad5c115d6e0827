// DOS files and directories by name, and the drives: rename, delete, attributes, find-first,
// make and change directory, the current directory, the current drive and free space.
//
// A read-only drive refuses every change (create, write, rename, delete, mkdir, setattr) with
// DOSERR_ACCESS_DENIED, as a CD-ROM drive answers, without a critical error. Read-only files
// are the host files without the owner's write permission; hidden, system and archive are one
// byte in the extended attribute user.dos.attrib (a missing attribute means none).
//
// Sections: rename and delete; attributes; find-first; directories; drives.
#include "machine/dos_internal.h"
#include "machine/dos_image.h"
#include "machine/host_calls.h"
#include "machine/machine.h"
#include "machine/sjis.h"
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

static const char attrib_xattr[] = "user.dos.attrib";
static const int STORED_ATTRIBS = DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_ARCHIVE;

// Resolves path to an existing object other than the root. Returns 1, or 0 (dos_errno).
static int resolve_existing(const char *path, struct dos_path *p) {
    if (!dos_path_resolve(path, 0, p)) return 0;
    if (!p->exists) return dos_fail(DOSERR_FILE_NOT_FOUND);
    if (!p->name[0]) return dos_fail(DOSERR_ACCESS_DENIED);
    return 1;
}

// Opens the object for reading its attributes (a descriptor fgetxattr accepts).
static int open_for_info(const struct dos_path *p) {
    return dos_path_open(p, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0);
}

// DOS attribute and size of the resolved object. Returns 1, or 0 (dos_errno).
static int path_info(const struct dos_path *p, uint8_t *attrib, uint32_t *size) {
    int fd = open_for_info(p);
    if (fd < 0) return 0;
    int ok = dos_object_info(fd, attrib, size);
    host.close(fd);
    return ok;
}

// --- rename and delete ---
int dos_rename(const char *from, const char *to) {
    struct dos_path a, b;
    if (!resolve_existing(from, &a) || !dos_path_resolve(to, 0, &b)) return -1;
    if (!b.name[0] || b.exists) return dos_fail_neg(DOSERR_ACCESS_DENIED);
    if (a.drive != b.drive) return dos_fail_neg(DOSERR_NOT_SAME_DEVICE);
    if (!dos_drive_writable(a.drive)) return -1;
    if (dos_fault_hit(FAULT_RENAME)) return dos_fail_neg(dos_fault_error(FAULT_RENAME));
    if (dos_image_drive(a.drive)) return dos_image_rename(&a, &b) ? 0 : -1;
    int fa = dos_path_open_parent(&a);
    int fb = fa < 0 ? -1 : dos_path_open_parent(&b);
    int ok = fb >= 0;
    if (ok && host.renameat2(fa, a.name, fb, b.name, RENAME_NOREPLACE) < 0) ok = dos_fail_host();
    if (fa >= 0) host.close(fa);
    if (fb >= 0) host.close(fb);
    return ok ? 0 : -1;
}

int dos_remove(const char *path) {
    struct dos_path p;
    if (!resolve_existing(path, &p) || !dos_drive_writable(p.drive)) return -1;
    if (dos_fault_hit(FAULT_DELETE)) return dos_fail_neg(dos_fault_error(FAULT_DELETE));
    if (dos_image_drive(p.drive)) return dos_image_remove(&p) ? 0 : -1;
    uint8_t attrib;
    uint32_t size;
    int ok = path_info(&p, &attrib, &size);
    if (ok && (attrib & (DOS_ATTR_DIRECTORY | DOS_ATTR_READONLY)))
        ok = dos_fail(DOSERR_ACCESS_DENIED);
    int pfd = ok ? dos_path_open_parent(&p) : -1;
    if (pfd < 0) return -1;
    if (host.unlinkat(pfd, p.name, 0) < 0) ok = dos_fail_host();
    host.close(pfd);
    return ok ? 0 : -1;
}

// --- attributes ---
static int getattr_held(const char *path, int *attrib) {
    struct dos_path p;
    if (!dos_path_resolve(path, 0, &p)) return -1;
    if (!p.exists) return dos_fail_neg(DOSERR_FILE_NOT_FOUND);
    if (dos_image_drive(p.drive)) return dos_image_getattr(&p, attrib) ? 0 : -1;
    uint8_t a;
    uint32_t size;
    int ok = path_info(&p, &a, &size);
    if (ok) *attrib = a;
    return ok ? 0 : -1;
}

int dos_getattr(const char *path, int *attrib) {
    dos_root_hold(1);
    int r = getattr_held(path, attrib);
    dos_root_hold(0);
    return r;
}

int dos_setattr(const char *path, int attrib) {
    struct dos_path p;
    if (!resolve_existing(path, &p) || !dos_drive_writable(p.drive)) return -1;
    if (attrib & ~(STORED_ATTRIBS | (int)DOS_ATTR_READONLY | (int)DOS_ATTR_DIRECTORY))
        return dos_fail_neg(DOSERR_ACCESS_DENIED);
    if (dos_image_drive(p.drive)) return dos_image_setattr(&p, attrib) ? 0 : -1;
    int fd = open_for_info(&p);
    if (fd < 0) return -1;
    struct stat st;
    int ok = host.fstat(fd, &st) == 0 ? 1 : dos_fail_host();
    if (ok && !S_ISDIR(st.st_mode) && (attrib & DOS_ATTR_DIRECTORY))
        ok = dos_fail(DOSERR_ACCESS_DENIED);
    if (ok) {
        mode_t mode = st.st_mode & 07777;
        mode = (attrib & DOS_ATTR_READONLY) ? mode & ~(mode_t)0222 : mode | S_IWUSR;
        if (host.fchmod(fd, mode) < 0) ok = dos_fail_host();
    }
    if (ok) {
        uint8_t stored = (uint8_t)(attrib & STORED_ATTRIBS);
        if (host.fsetxattr(fd, attrib_xattr, &stored, 1, 0) < 0 &&
            (stored != 0 || (errno != ENOTSUP && errno != EOPNOTSUPP)))
            ok = dos_fail_host();
    }
    host.close(fd);
    return ok ? 0 : -1;
}

// --- find-first ---
// Whether the normalised name matches the pattern in 8.3 form (* fills its field, ? is any
// character or none).
int dos_name_matches(const char *pattern, const char *name) {
    char pf[11], nf[11];
    dos_name_fcb(pattern, pf, 1);
    dos_name_fcb(name, nf, 0);
    for (int i = 0; i < 11; i++)
        if (pf[i] != '?' && pf[i] != nf[i]) return 0;
    return 1;
}

static int findfirst_held(const char *pattern, int attrib, struct dos_find *f) {
    struct dos_path p;
    if (!dos_path_resolve(pattern, PATH_PATTERN, &p)) return -1;
    if (!p.name[0]) return dos_fail_neg(DOSERR_NO_MORE_FILES);
    // the directory to search, as a full DOS path, so that dos_findnext needs no current dir
    char *cut = sjis_last_separator(p.dos);
    if (cut == p.dos + 2) cut++;
    *cut = 0;
    snprintf(f->dir, sizeof f->dir, "%s", p.dos);
    memcpy(f->pattern, p.name, sizeof f->pattern);
    f->search_attrib = (uint8_t)attrib;
    f->drive = (uint8_t)p.drive;
    f->index = 0;
    return dos_findnext(f);
}

int dos_findfirst(const char *pattern, int attrib, struct dos_find *f) {
    dos_root_hold(1);
    int r = findfirst_held(pattern, attrib, f);
    dos_root_hold(0);
    return r;
}

// Attribute and size of the listing entry host_name in the directory dir; 1, or 0 when the
// entry cannot be looked at (it is then skipped).
static int entry_info(const struct dos_path *dir, const char *host_name, uint8_t *attrib,
                      uint32_t *size) {
    struct dos_path e = *dir;
    dos_path_relative(dir, e.parent, sizeof e.parent);
    snprintf(e.name, sizeof e.name, "%s", host_name);
    return path_info(&e, attrib, size);
}

static int findnext_held(struct dos_find *f) {
    if (dos_image_drive(f->drive)) return dos_image_findnext(f) ? 0 : -1;
    struct dos_path dir;
    if (!dos_path_resolve(f->dir, 0, &dir)) return -1;
    int fd = dos_path_open(&dir, O_RDONLY | O_DIRECTORY, 0);
    if (fd < 0) return dos_fail_neg(DOSERR_PATH_NOT_FOUND);
    struct dos_dir_list list;
    int ok = dos_dir_read(fd, &list);
    host.close(fd);
    if (!ok) return -1;
    // below the root a directory search also finds "." and "..", as DOS lists them first
    uint32_t dots = dir.name[0] && (f->search_attrib & DOS_ATTR_DIRECTORY) ? 2 : 0;
    int found = 0;
    while (!found && f->index < dots + list.count) {
        uint32_t i = f->index++;
        const char *name = i < dots ? (i == 0 ? "." : "..") : list.entries[i - dots].dos;
        if (!dos_name_matches(f->pattern, name)) continue;
        uint8_t attrib = DOS_ATTR_DIRECTORY;
        uint32_t size = 0;
        if (i >= dots && !entry_info(&dir, list.entries[i - dots].host, &attrib, &size)) continue;
        uint8_t hiding = attrib & (DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_DIRECTORY);
        if (hiding & ~f->search_attrib) continue;
        snprintf(f->name, sizeof f->name, "%s", name);
        f->attrib = attrib;
        f->size = size;
        found = 1;
    }
    dos_dir_free(&list);
    return found ? 0 : (dos_fail(DOSERR_NO_MORE_FILES), -1);
}

int dos_findnext(struct dos_find *f) {
    dos_root_hold(1);
    int r = findnext_held(f);
    dos_root_hold(0);
    return r;
}

// --- directories ---
int dos_mkdir(const char *path) {
    struct dos_path p;
    if (!dos_path_resolve(path, 0, &p)) return -1;
    if (p.exists) return dos_fail_neg(DOSERR_ACCESS_DENIED);
    if (!dos_drive_writable(p.drive)) return -1;
    if (dos_fault_hit(FAULT_MKDIR)) return dos_fail_neg(dos_fault_error(FAULT_MKDIR));
    if (dos_image_drive(p.drive)) return dos_image_mkdir(&p) ? 0 : -1;
    int pfd = dos_path_open_parent(&p);
    if (pfd < 0) return -1;
    int ok = host.mkdirat(pfd, p.name, 0777) == 0 ? 1 : dos_fail_host();
    host.close(pfd);
    return ok ? 0 : -1;
}

int dos_chdir(const char *path) {
    struct dos_path p;
    if (!dos_path_resolve(path, 0, &p)) return -1;
    if (!p.exists) return dos_fail_neg(DOSERR_PATH_NOT_FOUND);
    if (dos_fault_hit(FAULT_CHDIR)) return dos_fail_neg(dos_fault_error(FAULT_CHDIR));
    if (dos_image_drive(p.drive)) {
        if (!dos_image_is_dir(&p)) return -1;
    } else {
        int fd = dos_path_open(&p, O_PATH | O_DIRECTORY, 0);
        if (fd < 0) return dos_fail_neg(DOSERR_PATH_NOT_FOUND);
        host.close(fd);
    }
    const char *below = p.dos + 3;   // after "A:\"
    if (strlen(below) >= DOS_DIR_MAX) return dos_fail_neg(DOSERR_PATH_NOT_FOUND);
    strcpy(machine->drives[p.drive].cwd, below);
    return 0;
}

char *dos_getcwd(char *buf, int n) {
    if (!machine) return dos_fail_null(DOSERR_INVALID_DRIVE);
    int d = machine->current_drive;
    if (d >= DRIVE_COUNT) return dos_fail_null(DOSERR_INVALID_DRIVE);
    int w = snprintf(buf, n > 0 ? (size_t)n : 0, "%c:\\%.*s", 'A' + d, (int)DOS_DIR_MAX,
                     machine->drives[d].cwd);
    if (w < 0 || w >= n) return dos_fail_null(DOSERR_INVALID_FUNCTION);
    return buf;
}

// --- drives ---
void dos_setdrive(int drive) {
    if (machine && drive >= 0 && drive < DRIVE_COUNT && machine->drives[drive].kind != DRIVE_ABSENT)
        machine->current_drive = (uint8_t)drive;
}

int dos_getdrive(void) {
    return machine ? machine->current_drive : 0;
}

static const uint32_t SECTOR_BYTES = 512, MAX_SECTORS_PER_CLUSTER = 64;
static const uint64_t MAX_CLUSTERS = 65525;

int dos_getdiskfree(int drive, struct dos_diskfree *info) {
    int d = drive == 0 ? dos_getdrive() : drive - 1;
    if (!dos_drive_access(d)) return dos_errno;
    if (dos_image_drive(d)) return dos_image_diskfree(d, info) ? (dos_errno = 0) : dos_errno;
    int fd = dos_drive_root(d);
    if (fd < 0) return dos_errno;
    struct statvfs st;
    int ok = host.fstatvfs(fd, &st) == 0 ? 1 : dos_fail_host();
    dos_drive_root_done(fd);
    if (!ok) return dos_errno;
    // the host's figures as a FAT disk of 512-byte sectors: the smallest cluster that keeps
    // the count within FAT16's, and no more than 2 GiB shown, as DOS shows a large disk
    uint64_t total = (uint64_t)st.f_blocks * st.f_frsize;
    uint64_t avail = (uint64_t)st.f_bavail * st.f_frsize;
    if (machine->space_left >= 0 && (uint64_t)machine->space_left < avail)
        avail = (uint64_t)machine->space_left;
    uint32_t spc = 1;
    while (spc < MAX_SECTORS_PER_CLUSTER && total / (spc * SECTOR_BYTES) > MAX_CLUSTERS) spc *= 2;
    uint64_t cluster = (uint64_t)spc * SECTOR_BYTES;
    uint64_t tc = total / cluster, ac = avail / cluster;
    info->total_clusters = (uint32_t)(tc > MAX_CLUSTERS ? MAX_CLUSTERS : tc);
    info->avail_clusters = (uint32_t)(ac > info->total_clusters ? info->total_clusters : ac);
    info->sectors_per_cluster = spc;
    info->bytes_per_sector = SECTOR_BYTES;
    dos_errno = 0;
    return 0;
}
