// The DOS layer on image drives: this process's mounts, paths looked up in the FAT volume,
// streams over memory files written back as one change, the file and directory calls,
// programs run from memory, and mapping an image drive.
//
// Sections: mounts; errors; paths; streams; files and directories; programs; mapping; reset.
#include "machine/dos_image.h"
#include "machine/dos_internal.h"
#include "machine/fat.h"
#include "machine/host_calls.h"
#include "machine/machine.h"
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

// --- mounts ---
struct image_mount {
    uint32_t seq;   // the drive's media_seq when mounted
    uint8_t partition;
    char path[HOST_PATH_MAX];   // the image file mounted
    struct disk_image img;
    struct fat_volume vol;
};

// An open stream's file: its entry, and the content's size and CRC as last given to it.
struct image_file {
    int drive;
    int writes;
    struct fat_entry entry;
    uint64_t size;   // UINT64_MAX: to be written whatever the content (a truncated file)
    uint32_t crc;
    uint8_t partition;   // the medium it is on: the image and its partition
    char image[HOST_PATH_MAX];
};

enum { IMAGE_FILES = 20 };

// This process's image drives: mounts by drive, files by stream, the program memory file.
// What every stream's close and every reset look at lies together in a few bytes (the mounted
// drives, the open files' descriptors), so a process using no image drive touches no more.
static struct {
    uint32_t mounted;       // bit d: mounts[d] is in use
    int fds[IMAGE_FILES];   // descriptor + 1 of files[i], 0 for a free slot
    int program_fd;         // + 1; 0 for none
    struct image_mount mounts[DRIVE_COUNT];
    struct image_file files[IMAGE_FILES];
} images;

int dos_image_drive(int drive) {
    return machine && drive >= 0 && drive < DRIVE_COUNT &&
        machine->drives[drive].kind == DRIVE_IMAGE;
}

int dos_image_journal_path(const char *host_file, char *out, size_t n) {
    int w = snprintf(out, n, "%s.journal", host_file);
    return w >= 0 && (size_t)w < n;
}

static void unmount(int drive) {
    if (!(images.mounted & (1u << drive))) return;
    struct image_mount *m = &images.mounts[drive];
    fat_unmount(&m->vol);
    image_close(&m->img);
    images.mounted &= ~(1u << drive);
}

// The mounted volume of drive, mounting it when this process has none or the medium changed.
static struct fat_volume *volume(int drive) {
    const struct machine_drive *d = &machine->drives[drive];
    struct image_mount *m = &images.mounts[drive];
    if ((images.mounted & (1u << drive)) && m->seq == d->media_seq &&
        m->partition == d->partition && strcmp(m->path, d->host_path) == 0)
        return &m->vol;
    unmount(drive);
    char journal[HOST_PATH_MAX + 16], err[256];
    if (!dos_image_journal_path(d->host_path, journal, sizeof journal))
        return dos_fail_null(DOSERR_PATH_NOT_FOUND);
    int writable = !d->read_only;
    int ok = image_open(d->host_path, writable, &m->img, err, sizeof err);
    if (!ok && writable && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        writable = 0;
        ok = image_open(d->host_path, 0, &m->img, err, sizeof err);
    }
    if (!ok) return dos_fail_null(DOSERR_GENERAL_FAILURE);
    uint64_t base;
    ok = fat_recover(&m->img, journal, err, sizeof err) &&
        fat_find_volume(&m->img, d->partition, &base, err, sizeof err) &&
        fat_mount(&m->vol, &m->img, base, writable ? journal : nullptr, err, sizeof err);
    if (!ok) {
        image_close(&m->img);
        return dos_fail_null(DOSERR_GENERAL_FAILURE);
    }
    images.mounted |= 1u << drive;
    m->seq = d->media_seq;
    m->partition = d->partition;
    memcpy(m->path, d->host_path, sizeof m->path);
    return &m->vol;
}

// Commits v's changes on drive; counts the drive's media_seq up so other processes mount
// afresh, and that of every other drive holding the same image file, whose mounts (this
// process's too) no longer show it as it is. On failure the mount is dropped (the next call
// mounts again, completing any journal).
static int commit(int drive, struct fat_volume *v) {
    if (!fat_commit(v)) {
        unmount(drive);
        return dos_fail(DOSERR_WRITE_FAULT);
    }
    const char *image = machine->drives[drive].host_path;
    for (int d = 0; d < DRIVE_COUNT; d++)
        if (d != drive && machine->drives[d].kind == DRIVE_IMAGE &&
            strcmp(machine->drives[d].host_path, image) == 0)
            machine->drives[d].media_seq++;
    machine->drives[drive].media_seq++;
    images.mounts[drive].seq = machine->drives[drive].media_seq;
    return 1;
}

// --- errors ---
// The DOS error for a failed change of the volume (errno from fat.h), after dropping it.
static int change_failed(struct fat_volume *v, int code_for_full) {
    int e = errno;
    fat_abort(v);
    if (e == ENOSPC) return dos_fail(code_for_full);
    if (e == EROFS) return dos_fail(DOSERR_ACCESS_DENIED);
    if (e == ESTALE) return dos_fail(DOSERR_ACCESS_DENIED);
    if (e == ENOMEM) return dos_fail(DOSERR_NO_MEMORY);
    return dos_fail(DOSERR_GENERAL_FAILURE);
}

// --- paths ---
enum { MAX_COMPS = 32 };

// The components of a resolved path's full DOS path ("A:\X\Y" -> X, Y). Returns the count.
static int comps_of(const struct dos_path *p, char comps[MAX_COMPS][13]) {
    int n = 0;
    const char *s = p->dos + 3;
    while (*s && n < MAX_COMPS) {
        const char *e = strchr(s, '\\');
        size_t len = e ? (size_t)(e - s) : strlen(s);
        if (len > 12) len = 12;
        memcpy(comps[n], s, len);
        comps[n++][len] = 0;
        if (!e) break;
        s = e + 1;
    }
    return n;
}

// Looks p up: 1 with *e when it exists, 0 when missing (e->dir its directory), or -1 with
// dos_errno set.
static int find(const struct dos_path *p, struct fat_volume **vp, struct fat_entry *e) {
    struct fat_volume *v = volume(p->drive);
    if (!v) return -1;
    *vp = v;
    char comps[MAX_COMPS][13];
    int n = comps_of(p, comps);
    int r = fat_lookup(v, comps, n, e);
    if (r < 0)
        return dos_fail_neg(errno == ENOTDIR ? DOSERR_PATH_NOT_FOUND : DOSERR_GENERAL_FAILURE);
    return r;
}

int dos_image_resolve(char (*comps)[13], int count, int pattern, struct dos_path *p) {
    struct fat_volume *v = volume(p->drive);
    if (!v) return 0;
    struct fat_entry e;
    int dir_count = pattern && count > 0 ? count - 1 : count;
    int r = fat_lookup(v, comps, dir_count, &e);
    snprintf(p->parent, sizeof p->parent, ".");
    p->name[0] = 0;
    if (r < 0) return dos_fail(errno == ENOTDIR ? DOSERR_PATH_NOT_FOUND : DOSERR_GENERAL_FAILURE);
    if (pattern && count > 0) {
        if (r == 0 || !(e.attrib & FAT_ATTR_DIRECTORY)) return dos_fail(DOSERR_PATH_NOT_FOUND);
        snprintf(p->name, sizeof p->name, "%s", comps[count - 1]);
        p->exists = 1;
        return 1;
    }
    if (count > 0) snprintf(p->name, sizeof p->name, "%s", comps[count - 1]);
    p->exists = r == 1;
    return 1;
}

// --- streams ---
static int slot_of(int fd) {
    for (int i = 0; i < IMAGE_FILES; i++)
        if (images.fds[i] == fd + 1) return i;
    return -1;
}

static struct image_file *file_of(int fd) {
    int i = slot_of(fd);
    return i < 0 ? nullptr : &images.files[i];
}

// Size and CRC-32 of the content of fd. Returns 1, or 0 (dos_errno).
static int content_sum(int fd, uint64_t *size, uint32_t *crc) {
    struct stat st;
    if (host.fstat(fd, &st) < 0) return dos_fail_host();
    *size = (uint64_t)st.st_size;
    uLong c = crc32(0, nullptr, 0);
    static uint8_t buf[65536];
    for (uint64_t at = 0; at < *size;) {
        ssize_t r = host.pread(fd, buf, sizeof buf, (off_t)at);
        if (r <= 0) return r < 0 ? dos_fail_host() : dos_fail(DOSERR_READ_FAULT);
        c = crc32(c, buf, (uInt)r);
        at += (uint64_t)r;
    }
    *crc = (uint32_t)c;
    return 1;
}

int dos_image_open(const struct dos_path *p, char kind, int plus) {
    int writes = kind != 'r' || plus;
    int slot = slot_of(-1);   // a free one
    if (slot < 0) return dos_fail_neg(DOSERR_TOO_MANY_OPEN);
    struct fat_volume *v;
    struct fat_entry e;
    int r = find(p, &v, &e);
    if (r < 0) return -1;
    if (r == 0 && kind == 'r') return dos_fail_neg(DOSERR_FILE_NOT_FOUND);
    if (r == 1 && (e.attrib & (FAT_ATTR_DIRECTORY | FAT_ATTR_VOLUME)))
        return dos_fail_neg(DOSERR_ACCESS_DENIED);
    if (r == 1 && writes && (e.attrib & FAT_ATTR_READONLY))
        return dos_fail_neg(DOSERR_ACCESS_DENIED);
    if (writes && !v->writable) return dos_fail_neg(DOSERR_ACCESS_DENIED);
    int fd = host.memfd_create("dos-file", MFD_CLOEXEC);
    if (fd < 0) return dos_fail_neg(dos_error_from_host(errno));
    int ok = 1;
    if (r == 1 && kind != 'w' && !fat_read_file(v, &e, fd))
        ok = dos_fail(errno == EIO ? DOSERR_READ_FAULT : dos_error_from_host(errno));
    if (ok && r == 0) {   // a new file: made now, so that it is there while it is written
        if (!fat_create(v, e.dir, p->name, FAT_ATTR_ARCHIVE, &e))
            ok = change_failed(v, DOSERR_ACCESS_DENIED);
        else ok = commit(p->drive, v);
    }
    struct image_file *f = &images.files[slot];
    *f = image_file{};
    if (ok && writes) ok = content_sum(fd, &f->size, &f->crc);
    if (!ok) {
        host.close(fd);
        return -1;
    }
    images.fds[slot] = fd + 1;
    f->drive = p->drive;
    f->writes = writes;
    f->entry = e;
    f->partition = machine->drives[p->drive].partition;
    memcpy(f->image, machine->drives[p->drive].host_path, sizeof f->image);
    if (r == 1 && kind == 'w') f->size = UINT64_MAX;   // the old content goes at the next sync
    return fd;
}

int dos_image_file_sync(int fd) {
    struct image_file *f = file_of(fd);
    if (!f || !f->writes) return 1;
    const struct machine_drive *d = &machine->drives[f->drive];
    if (!dos_image_drive(f->drive) || d->partition != f->partition ||
        strcmp(d->host_path, f->image) != 0)
        return dos_fail(DOSERR_NOT_READY);   // its disk was taken out meanwhile
    uint64_t size;
    uint32_t crc;
    if (!content_sum(fd, &size, &crc)) return 0;
    if (size == f->size && crc == f->crc) return 1;
    struct fat_volume *v = volume(f->drive);
    if (!v) return 0;
    if (!fat_write_file(v, &f->entry, fd, size)) return change_failed(v, DOSERR_WRITE_FAULT);
    if (!commit(f->drive, v)) return 0;
    f->size = size;
    f->crc = crc;
    return 1;
}

int dos_image_file_close(int fd) {
    int slot = slot_of(fd);
    if (slot < 0) return 1;
    int ok = dos_image_file_sync(fd);
    images.fds[slot] = 0;
    return ok;
}

// --- files and directories ---
// Finds an existing p (not the root) for a change: 1, or 0 with dos_errno.
static int find_existing(const struct dos_path *p, struct fat_volume **v, struct fat_entry *e) {
    int r = find(p, v, e);
    if (r < 0) return 0;
    if (r == 0) return dos_fail(DOSERR_FILE_NOT_FOUND);
    if (!p->name[0]) return dos_fail(DOSERR_ACCESS_DENIED);
    return 1;
}

int dos_image_rename(const struct dos_path *from, const struct dos_path *to) {
    struct fat_volume *v;
    struct fat_entry a, b;
    if (!find_existing(from, &v, &a)) return 0;
    int r = find(to, &v, &b);
    if (r < 0) return 0;
    if (r == 1) return dos_fail(DOSERR_ACCESS_DENIED);
    if ((a.attrib & FAT_ATTR_DIRECTORY) && b.dir != a.dir) return dos_fail(DOSERR_ACCESS_DENIED);
    if (!fat_rename(v, &a, b.dir, to->name)) return change_failed(v, DOSERR_ACCESS_DENIED);
    return commit(from->drive, v);
}

int dos_image_remove(const struct dos_path *p) {
    struct fat_volume *v;
    struct fat_entry e;
    if (!find_existing(p, &v, &e)) return 0;
    if (e.attrib & (FAT_ATTR_DIRECTORY | FAT_ATTR_READONLY | FAT_ATTR_VOLUME))
        return dos_fail(DOSERR_ACCESS_DENIED);
    if (!fat_remove(v, &e)) return change_failed(v, DOSERR_ACCESS_DENIED);
    return commit(p->drive, v);
}

static const int KEPT_ATTRIBS =
    DOS_ATTR_READONLY | DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_DIRECTORY | DOS_ATTR_ARCHIVE;

int dos_image_getattr(const struct dos_path *p, int *attrib) {
    struct fat_volume *v;
    struct fat_entry e;
    int r = find(p, &v, &e);
    if (r < 0) return 0;
    if (r == 0) return dos_fail(DOSERR_FILE_NOT_FOUND);
    *attrib = e.attrib & KEPT_ATTRIBS;
    return 1;
}

int dos_image_setattr(const struct dos_path *p, int attrib) {
    struct fat_volume *v;
    struct fat_entry e;
    if (!find_existing(p, &v, &e)) return 0;
    if ((attrib & DOS_ATTR_DIRECTORY) && !(e.attrib & FAT_ATTR_DIRECTORY))
        return dos_fail(DOSERR_ACCESS_DENIED);
    if (!fat_set_attrib(v, &e, (uint8_t)attrib)) return change_failed(v, DOSERR_ACCESS_DENIED);
    return commit(p->drive, v);
}

int dos_image_mkdir(const struct dos_path *p) {
    struct fat_volume *v;
    struct fat_entry e;
    int r = find(p, &v, &e);
    if (r < 0) return 0;
    if (r == 1) return dos_fail(DOSERR_ACCESS_DENIED);
    if (!fat_create(v, e.dir, p->name, FAT_ATTR_DIRECTORY, &e))
        return change_failed(v, DOSERR_ACCESS_DENIED);
    return commit(p->drive, v);
}

int dos_image_is_dir(const struct dos_path *p) {
    struct fat_volume *v;
    struct fat_entry e;
    int r = find(p, &v, &e);
    if (r < 0) return 0;
    if (r == 0 || !(e.attrib & FAT_ATTR_DIRECTORY)) return dos_fail(DOSERR_PATH_NOT_FOUND);
    return 1;
}

int dos_image_is_file(const struct dos_path *p) {
    struct fat_volume *v;
    struct fat_entry e;
    int r = find(p, &v, &e);
    if (r < 0) return 0;
    if (r == 0 || !p->name[0] || (e.attrib & (FAT_ATTR_DIRECTORY | FAT_ATTR_VOLUME)))
        return dos_fail(DOSERR_FILE_NOT_FOUND);
    return 1;
}

int dos_image_findnext(struct dos_find *f) {
    struct dos_path dir;
    if (!dos_path_resolve(f->dir, 0, &dir)) return 0;
    struct fat_volume *v;
    struct fat_entry e;
    int r = find(&dir, &v, &e);
    if (r < 0) return 0;
    if (r == 0 || !(e.attrib & FAT_ATTR_DIRECTORY)) return dos_fail(DOSERR_PATH_NOT_FOUND);
    uint32_t cluster = dir.name[0] ? e.first : 0;
    int labels = f->search_attrib & DOS_ATTR_VOLUME;
    for (;;) {
        struct fat_entry x;
        r = fat_next_entry(v, cluster, &f->index, &x);
        if (r <= 0) return dos_fail(DOSERR_NO_MORE_FILES);
        if (x.attrib == FAT_ATTR_LONG_NAME) continue;
        if (x.attrib & FAT_ATTR_VOLUME) {
            if (!labels) continue;
        } else {
            if (f->search_attrib == DOS_ATTR_VOLUME) continue;   // the label alone
            if (!dos_name_matches(f->pattern, x.name)) continue;
            uint8_t hiding = x.attrib & (DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_DIRECTORY);
            if (hiding & ~f->search_attrib) continue;
        }
        snprintf(f->name, sizeof f->name, "%s", x.name);
        f->attrib = x.attrib & (KEPT_ATTRIBS | DOS_ATTR_VOLUME);
        f->size = x.attrib & (FAT_ATTR_DIRECTORY | FAT_ATTR_VOLUME) ? 0 : x.size;
        return 1;
    }
}

int dos_image_diskfree(int drive, struct dos_diskfree *info) {
    struct fat_volume *v = volume(drive);
    if (!v) return 0;
    uint64_t avail = fat_free_clusters(v);
    if (machine->space_left >= 0 && (uint64_t)machine->space_left / v->cluster_bytes < avail)
        avail = (uint64_t)machine->space_left / v->cluster_bytes;
    info->total_clusters = v->clusters;
    info->avail_clusters = (uint32_t)avail;
    info->sectors_per_cluster = v->spc;
    info->bytes_per_sector = v->bps;
    return 1;
}

// --- programs ---
int dos_image_program(const struct dos_path *p, char *host_path, size_t host_len, char *dos_full,
                      size_t dos_len) {
    struct fat_volume *v;
    struct fat_entry e;
    int r = find(p, &v, &e);
    if (r < 0) return 0;
    if (r == 0 || (e.attrib & (FAT_ATTR_DIRECTORY | FAT_ATTR_VOLUME)))
        return dos_fail(DOSERR_FILE_NOT_FOUND);
    if (strlen(p->dos) >= dos_len) return dos_fail(DOSERR_PATH_NOT_FOUND);
    if (images.program_fd) host.close(images.program_fd - 1);
    images.program_fd = 0;
    int fd = host.memfd_create("dos-program", MFD_CLOEXEC);
    if (fd < 0) return dos_fail_host();
    if (!fat_read_file(v, &e, fd)) {
        host.close(fd);
        return dos_fail(DOSERR_READ_FAULT);
    }
    images.program_fd = fd + 1;
    int w = snprintf(host_path, host_len, "/proc/self/fd/%d", fd);
    if (w < 0 || (size_t)w >= host_len) return dos_fail(DOSERR_PATH_NOT_FOUND);
    strcpy(dos_full, p->dos);
    return dos_program_check(fd) ? 1 : dos_fail(DOSERR_BAD_FORMAT);
}

// --- mapping ---
int machine_map_image(int drive, const char *host_file, int partition, int read_only) {
    if (!machine || drive < 0 || drive >= DRIVE_COUNT || strlen(host_file) >= HOST_PATH_MAX)
        return 0;
    struct machine_drive *d = &machine->drives[drive];
    uint32_t seq = d->media_seq + 1;
    memset(d, 0, sizeof *d);
    strcpy(d->host_path, host_file);
    d->read_only = read_only ? 1 : 0;
    d->partition = (uint8_t)partition;
    d->media_seq = seq;
    d->kind = DRIVE_IMAGE;   // last: a process attaching meanwhile sees a sound drive
    return 1;
}

// --- reset ---
void dos_image_reset(void) {
    for (int d = 0; images.mounted && d < DRIVE_COUNT; d++) unmount(d);
    for (int i = 0; i < IMAGE_FILES; i++) images.fds[i] = 0;
    // the program memory file stays: a program looked up before a reset of the fault
    // injection is started after it (the next look-up closes it)
}
