// The window's changes of disks while the program runs: a host key takes a drive's disk out
// or puts the one it last gave back, and an image file dropped onto the window goes into a
// drive. Plain calls that window.cpp makes from its key and drop events; nothing here knows
// the window system.
//
// Every change goes the way of the input script's eject and insert lines: an insert is
// checked and locked by image_insert_lock (as the script's inserts are before the run), the
// change is an EV_MEDIA event in the machine's queue (input_push_media), applied at the
// program's next poll, which counts the drive's media_seq, and --record writes it as the
// script's line (record_media), so that a replay does the same.
//
// What a drive holds, as the window sees it: what the machine's drive says, unless the window
// has queued a change of that drive that the machine has not taken yet; then what that change
// makes of it. So a key pressed twice quickly, or a drop just after an eject, acts on the
// drive as it will be.
//
// Sections: the state; drives as the window sees them; messages; changes; keys; drops.
#include "pc98/pc98.h"
#include "pc98/window.h"
#include "machine/machine.h"
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

// --- the state ---

// The largest image file that counts as a floppy disk when a drop looks for a drive to put a
// disk in (2HD images are 1.2 MB, the largest floppy form 2.88 MB; the smallest hard disk
// images are larger).
enum { FLOPPY_MAX_BYTES = 4 * 1024 * 1024 };

// A disk: an image file (an absolute path), its partition and read-only flag. path "" is none.
struct media_disk {
    char path[HOST_PATH_MAX];
    int partition;
    int read_only;
};

// One drive's change that the window has queued.
struct media_change {
    int queued;               // 1: the window's last change of the drive may not be made yet
    uint32_t taken_after;     // its place in the queue: the head passes it once it is taken
    uint8_t kind;             // DRIVE_IMAGE or DRIVE_NOMEDIUM: what the change makes of the drive
    struct media_disk disk;   // DRIVE_IMAGE: the disk put in
};

// The window's changes of disks. All-zero: no change made yet, nothing ejected.
struct media_state {
    struct media_change changes[DRIVE_COUNT];
    struct media_disk ejected[DRIVE_COUNT];   // each drive's disk the window last took out
    uint32_t dropped;                         // drives the drop under way has filled (a bit each)
    int drop_files;                           // files the drop under way has brought so far
    char status[MEDIA_STATUS_MAX];            // what the last key or drop did, for the title
};

static struct media_state media;

void media_reset(void) {
    memset(&media, 0, sizeof media);
}

const char *media_status(void) {
    return media.status;
}

// --- drives as the window sees them ---

// Drive d as the machine has it: its kind (enum drive_kind) and, for an image drive, its disk
// in *disk.
static int drive_machine(int d, struct media_disk *disk) {
    const struct machine_drive *md = &machine->drives[d];
    int kind = __atomic_load_n(&md->kind, __ATOMIC_ACQUIRE);
    memset(disk, 0, sizeof *disk);
    if (kind == DRIVE_IMAGE) {
        snprintf(disk->path, sizeof disk->path, "%.*s", (int)sizeof md->host_path - 1,
                 md->host_path);
        disk->partition = md->partition;
        disk->read_only = md->read_only;
    }
    return kind;
}

// Drive d as it is once the window's changes queued so far are made: the change the window
// queued last, until the machine has taken it from the queue and its drive shows it (it is
// taken a moment before it is made).
static int drive_now(int d, struct media_disk *disk) {
    struct media_change *c = &media.changes[d];
    int kind = drive_machine(d, disk);
    if (!c->queued) return kind;
    uint32_t head = __atomic_load_n(&machine->queue_head, __ATOMIC_ACQUIRE);
    int made = (int32_t)(head - c->taken_after) > 0 && kind == c->kind &&
        (kind != DRIVE_IMAGE ||
         (strcmp(disk->path, c->disk.path) == 0 && disk->partition == c->disk.partition));
    if (made) {
        c->queued = 0;
        return kind;
    }
    *disk = c->disk;
    return c->kind;
}

// The drive that holds the image file path, or -1.
static int drive_holding(const char *path) {
    for (int d = 0; d < DRIVE_COUNT; d++) {
        struct media_disk disk;
        if (drive_now(d, &disk) == DRIVE_IMAGE && strcmp(disk.path, path) == 0) return d;
    }
    return -1;
}

// Whether drive d holds a floppy disk: an image of at most FLOPPY_MAX_BYTES taken whole
// (no partition).
static int holds_floppy(int d) {
    struct media_disk disk;
    struct stat st;
    return drive_now(d, &disk) == DRIVE_IMAGE && disk.partition == 0 && stat(disk.path, &st) == 0 &&
        st.st_size <= FLOPPY_MAX_BYTES;
}

// The drive a dropped disk goes into: the first drive with no disk, else the first that holds
// a floppy disk, leaving out those the drop under way has filled. -1 when there is none.
static int drop_drive(void) {
    for (int d = 0; d < DRIVE_COUNT; d++) {
        struct media_disk disk;
        if (!(media.dropped >> d & 1) && drive_now(d, &disk) == DRIVE_NOMEDIUM) return d;
    }
    for (int d = 0; d < DRIVE_COUNT; d++)
        if (!(media.dropped >> d & 1) && holds_floppy(d)) return d;
    return -1;
}

// --- messages ---

// The file's name without its folders.
static const char *base_name(const char *path) {
    const char *slash = strrchr(path, '/');
    return slash && slash[1] ? slash + 1 : path;
}

// Says what a change did or why it was refused: text (naming the image file by its whole path
// file, or by none when file is nullptr) on standard error, and for the title after what the
// same drop said before: text with the file named by its own name, without the "insert "
// that image_insert_lock's messages start with.
static void say(const char *text, const char *file) {
    host_message_line();
    fprintf(stderr, "pc98: %s\n", text);
    char shown[MEDIA_STATUS_MAX];
    const char *t = strncmp(text, "insert ", 7) == 0 ? text + 7 : text;
    const char *at = file && *file ? strstr(t, file) : nullptr;
    if (at)
        snprintf(shown, sizeof shown, "%.*s%s%s", (int)(at - t), t, base_name(file),
                 at + strlen(file));
    else snprintf(shown, sizeof shown, "%s", t);
    size_t used = strlen(media.status), room = sizeof media.status - 1;
    if (used && used + 2 < room) {
        memcpy(media.status + used, "; ", 2);
        used += 2;
    }
    size_t n = strlen(shown) < room - used ? strlen(shown) : room - used;
    memcpy(media.status + used, shown, n);
    media.status[used + n] = 0;
}

__attribute__((format(printf, 2, 3))) static void sayf(const char *file, const char *fmt, ...) {
    char text[HOST_PATH_MAX + 256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    say(text, file);
}

// --- changes ---

// Whether path can be written as an insert line of a script, which a recording makes of the
// insert and a replay reads back the same: no control character, and no ":ro" at its end
// (which the line would take for the read-only flag).
static int script_can_name(const char *path) {
    for (const char *c = path; *c; c++)
        if ((unsigned char)*c < 0x20 || *c == 0x7F) return 0;
    size_t n = strlen(path);
    return !(n >= 3 && strcmp(path + n - 3, ":ro") == 0);
}

// Checks that disk can go into drive d: it is in no other drive, and image_insert_lock has
// checked and locked it. Returns 1, or 0 having said why.
static int insert_check(int d, const struct media_disk *disk) {
    if (!script_can_name(disk->path)) {
        sayf(disk->path, "%c: the name %s cannot be written in an input script", 'A' + d,
             disk->path);
        return 0;
    }
    int other = drive_holding(disk->path);
    if (other >= 0) {
        sayf(disk->path, "%c: %s is in drive %c already", 'A' + d, disk->path, 'A' + other);
        return 0;
    }
    char msg[HOST_PATH_MAX + 600];
    if (!image_insert_lock(d, disk->path, disk->partition, disk->read_only, msg, sizeof msg)) {
        say(msg, disk->path);
        return 0;
    }
    return 1;
}

// Queues the change of drive d to disk (nullptr: the disk comes out) and records it. Returns
// 1, or 0 having said that the machine's queue has no room.
static int change_queue(int d, const struct media_disk *disk) {
    uint64_t polls = __atomic_load_n(&machine->poll_count, __ATOMIC_RELAXED);
    if (!input_push_media(d, disk ? disk->path : nullptr, disk ? disk->partition : 0,
                          disk ? disk->read_only : 0)) {
        sayf(nullptr, "%c: the machine's input has no room for the change", 'A' + d);
        return 0;
    }
    record_media(d, disk ? disk->path : nullptr, disk ? disk->partition : 0,
                 disk ? disk->read_only : 0, polls);
    struct media_change *c = &media.changes[d];
    c->queued = 1;
    c->taken_after = __atomic_load_n(&machine->queue_tail, __ATOMIC_RELAXED) - 1;
    c->kind = disk ? DRIVE_IMAGE : DRIVE_NOMEDIUM;
    if (disk) c->disk = *disk;
    else memset(&c->disk, 0, sizeof c->disk);
    return 1;
}

// Takes drive d's disk (held) out, kept as the drive's disk to put back.
static int eject(int d, const struct media_disk *held) {
    if (!change_queue(d, nullptr)) return 0;
    media.ejected[d] = *held;
    sayf(held->path, "%c: %s ejected", 'A' + d, held->path);
    return 1;
}

// Puts disk into drive d, with its disk (when it holds one) taken out first. Returns 1, or 0
// having said why not.
static int insert(int d, const struct media_disk *disk) {
    if (!insert_check(d, disk)) return 0;
    struct media_disk held;
    if (drive_now(d, &held) == DRIVE_IMAGE && !eject(d, &held)) return 0;
    if (!change_queue(d, disk)) return 0;
    sayf(disk->path, "%c: %s inserted", 'A' + d, disk->path);
    return 1;
}

// --- keys ---

void media_key(int d) {
    media.status[0] = 0;
    if (d < 0 || d >= DRIVE_COUNT) return;
    struct media_disk disk;
    switch (drive_now(d, &disk)) {
    case DRIVE_IMAGE: eject(d, &disk); break;
    case DRIVE_NOMEDIUM:
        if (media.ejected[d].path[0]) insert(d, &media.ejected[d]);
        else sayf(nullptr, "%c: no disk to put back", 'A' + d);
        break;
    case DRIVE_FOLDER: sayf(nullptr, "%c: is a host folder, not a disk drive", 'A' + d); break;
    default: sayf(nullptr, "%c: no such drive", 'A' + d); break;
    }
}

// --- drops ---

void media_drop_begin(void) {
    media.status[0] = 0;
    media.dropped = 0;
    media.drop_files = 0;
}

void media_drop_file(const char *path) {
    media.drop_files++;
    struct media_disk disk;
    memset(&disk, 0, sizeof disk);
    char file[PATH_MAX];
    if (!image_name_split(path, file, sizeof file, &disk.partition) || disk.partition ||
        strlen(file) >= sizeof disk.path) {
        sayf(path, "%s is not a disk image file", path);
        return;
    }
    strcpy(disk.path, file);
    int d = drop_drive();
    if (d < 0) {
        sayf(file, "%s: no drive to put it in (none is empty or holds a floppy disk)", file);
        return;
    }
    if (insert(d, &disk)) media.dropped |= 1u << d;
}

void media_drop_text(void) {
    media.drop_files++;
    sayf(nullptr, "a text was dropped: only disk image files go into a drive");
}

void media_drop_end(void) {
    if (media.drop_files == 0)
        sayf(nullptr, "nothing to put in a drive: only files on this computer go into one");
    media.drop_files = 0;
    media.dropped = 0;
}
