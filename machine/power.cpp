// The attached machine: making, attaching and powering on the shared machine state, the
// private machine of a program run outside pc98, drive mapping, and the fresh machine of
// each in-process test.
//
// Parts: the mapping of this process; power-on defaults; checking a machine; machine files;
// the private machine; drives; tests.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include "machine/dos_host.h"
#include "machine/dos_internal.h"
#include "machine/machine.h"
#include "machine/hw_private.h"

struct machine_state *machine;

// --- the mapping of this process ---

static void *mapped;         // what machine points into, when this process mapped it
static void *test_mapping;   // kept across machine_test_reset calls
static int mapped_fd = -1;   // the machine file of the mapping (close-on-exec), or -1

static void unmap_current(void) {
    if (mapped && mapped != test_mapping) munmap(mapped, sizeof(struct machine_state));
    if (mapped_fd >= 0) close(mapped_fd);
    mapped = nullptr;
    mapped_fd = -1;
    machine = nullptr;
}

// Attaches the state at p; fd is its machine file, kept open for machine_file_fd, or -1.
static void attach(void *p, int fd) {
    unmap_current();
    mapped = p;
    mapped_fd = fd;
    machine = (struct machine_state *)p;
}

int machine_file_fd(void) {
    return mapped_fd;
}

// --- power-on defaults ---

// The defaults of a powered-on machine, set on a state that is all zero: only the fields
// whose default is not zero are written, so a new machine file's pages that stay zero (the
// input queue, the graphics, the drives) are never touched.
static void power_on_zeroed(struct machine_state *m) {
    m->magic = MACHINE_MAGIC;
    m->layout = MACHINE_LAYOUT;
    m->size = sizeof *m;
    m->attr = 0xE1;
    for (int off = 0; off < TEXT_COLS * TEXT_ROWS * 2; off += 2) {
        m->tvram_chars[off] = 0x20;
        m->tvram_attrs[off] = m->attr;
    }
    m->cursor_shown = 1;
    m->fkey_shown = 1;
    m->mouse_present = 1;
    mouse_cursor_builtin(m);
    m->poll_period_us = 100;
    m->space_left = -1;
    m->powered = 1;
}

void machine_power_on(struct machine_state *m) {
    memset(m, 0, sizeof *m);
    power_on_zeroed(m);
}

// --- checking a machine ---

// A field of the state that holds an index or a count, and the largest value the machine may
// find in it.
struct field_bound {
    const char *what;
    size_t offset, bytes;
    uint32_t max;
};

#define FIELD_BOUND(field, what, max)                                                              \
    { what, offsetof(struct machine_state, field), sizeof(((struct machine_state *)0)->field), max }

static const struct field_bound field_bounds[] = {
    FIELD_BOUND(powered, "power flag", 1),
    FIELD_BOUND(display_page, "displayed page", 1),
    FIELD_BOUND(access_page, "accessed page", 1),
    FIELD_BOUND(palette_index, "palette index", 15),
    FIELD_BOUND(cursor_row, "cursor row", TEXT_ROWS - 1),
    FIELD_BOUND(cursor_col, "cursor column", TEXT_COLS),   // 80: the wrap column
    FIELD_BOUND(esc_len, "escape sequence length",
                sizeof(((struct machine_state *)0)->esc_buf) - 1),
    FIELD_BOUND(key_head, "key buffer head", KEYBUF_WORDS - 1),
    FIELD_BOUND(key_count, "key buffer count", KEYBUF_WORDS),
    FIELD_BOUND(strings_used, "shot names length", INPUT_STRINGS_BYTES),
    FIELD_BOUND(poll_period_us, "poll period", 250),
    FIELD_BOUND(current_drive, "current drive", DRIVE_COUNT - 1),
};

__attribute__((format(printf, 3, 4))) static int damaged(char *err, size_t errlen, const char *fmt,
                                                         ...) {
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(err, errlen, fmt, ap);
    va_end(ap);
    return 0;
}

static uint32_t field_value(const struct machine_state *m, const struct field_bound *b) {
    const uint8_t *p = (const uint8_t *)m + b->offset;
    if (b->bytes == 1) return *p;
    if (b->bytes == 2) {
        uint16_t v;
        memcpy(&v, p, sizeof v);
        return v;
    }
    uint32_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

static int terminated(const char *s, size_t n) {
    return memchr(s, 0, n) != nullptr;
}

// The events still queued: kinds known, buttons 0 to 2, shot names inside the strings.
static int queue_check(const struct machine_state *m, char *err, size_t errlen) {
    uint32_t head = __atomic_load_n(&m->queue_head, __ATOMIC_ACQUIRE);
    uint32_t tail = __atomic_load_n(&m->queue_tail, __ATOMIC_ACQUIRE);
    if (tail - head > INPUT_QUEUE_EVENTS)
        return damaged(err, errlen, "input queue from %u to %u, more than %d events", head, tail,
                       INPUT_QUEUE_EVENTS);
    for (uint32_t i = head; i != tail; i++) {
        const struct input_event *ev = &m->queue[i & (INPUT_QUEUE_EVENTS - 1)];
        if (ev->kind > EV_MEDIA || ev->button > 2 ||
            (ev->kind == EV_MEDIA && ev->key >= DRIVE_COUNT))
            return damaged(err, errlen, "input event %u of kind %u, button %u", i, ev->kind,
                           ev->button);
        if ((ev->kind == EV_SHOT || (ev->kind == EV_MEDIA && ev->arg != EV_MEDIA_EJECT)) &&
            (ev->arg >= m->strings_used ||
             !terminated(m->input_strings + ev->arg, m->strings_used - ev->arg)))
            return damaged(err, errlen, "shot event %u names no file (offset %u of %u)", i, ev->arg,
                           m->strings_used);
    }
    return 1;
}

static int drives_check(const struct machine_state *m, char *err, size_t errlen) {
    for (int i = 0; i < DRIVE_COUNT; i++) {
        const struct machine_drive *d = &m->drives[i];
        char letter = (char)('A' + i);
        if (d->kind > DRIVE_IMAGE || d->read_only > 1)
            return damaged(err, errlen, "drive %c: of kind %u, read-only %u", letter, d->kind,
                           d->read_only);
        if (!terminated(d->host_path, sizeof d->host_path))
            return damaged(err, errlen, "drive %c:'s folder has no end", letter);
        if ((d->kind == DRIVE_FOLDER || d->kind == DRIVE_IMAGE) && d->host_path[0] != '/')
            return damaged(err, errlen, "drive %c:'s folder is not an absolute path", letter);
        if (!terminated(d->cwd, sizeof d->cwd))
            return damaged(err, errlen, "drive %c:'s current directory has no end", letter);
    }
    return 1;
}

int machine_check(const struct machine_state *m, char *err, size_t errlen) {
    if (m->magic != MACHINE_MAGIC || m->layout != MACHINE_LAYOUT || m->size != sizeof *m)
        return damaged(err, errlen, "not a machine of this layout");
    for (const struct field_bound &b : field_bounds) {
        uint32_t v = field_value(m, &b);
        if (v > b.max) return damaged(err, errlen, "%s %u, at most %u", b.what, v, b.max);
    }
    for (int i = 0; i < 16; i++)
        for (int c = 0; c < 3; c++)
            if (m->palette[i][c] > 15)
                return damaged(err, errlen, "palette entry %d level %u, at most 15", i,
                               m->palette[i][c]);
    if (m->mouse_x < 0 || m->mouse_x >= FRAME_W || m->mouse_y < 0 || m->mouse_y >= FRAME_H)
        return damaged(err, errlen, "pointer at (%d, %d), off the screen", m->mouse_x, m->mouse_y);
    if (!terminated(m->program, sizeof m->program))
        return damaged(err, errlen, "the running program's name has no end");
    if (!terminated(m->interpreter, sizeof m->interpreter))
        return damaged(err, errlen, "the command interpreter's file name has no end");
    if (m->interpreter[0] && m->interpreter[0] != '/')
        return damaged(err, errlen, "the command interpreter's file is not an absolute path");
    return queue_check(m, err, errlen) && drives_check(m, err, errlen);
}

// --- machine files ---

int machine_create_file(const char *path, char *err, size_t errlen) {
    int fd = open(path, O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        snprintf(err, errlen, "cannot create the machine file %s: %s", path, strerror(errno));
        return 0;
    }
    void *p = MAP_FAILED;
    if (ftruncate(fd, sizeof(struct machine_state)) == 0)
        p = mmap(nullptr, sizeof(struct machine_state), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    int saved = errno;
    close(fd);
    if (p == MAP_FAILED) {
        snprintf(err, errlen, "cannot make the machine file %s: %s", path, strerror(saved));
        unlink(path);
        return 0;
    }
    attach(p, -1);
    power_on_zeroed(machine);   // the file was just truncated and extended: all zero
    return 1;
}

int machine_attach_file(const char *path, char *err, size_t errlen) {
    int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        snprintf(err, errlen, "cannot open the machine file %s: %s", path, strerror(errno));
        return 0;
    }
    struct stat st;
    struct {
        uint32_t magic, layout, size, powered;
    } head;
    int ok = fstat(fd, &st) == 0 && pread(fd, &head, sizeof head, 0) == (ssize_t)sizeof head;
    if (!ok || head.magic != MACHINE_MAGIC) {
        snprintf(err, errlen, "%s is not a machine file", path);
        ok = 0;
    } else if (head.layout != MACHINE_LAYOUT || head.size != sizeof(struct machine_state)) {
        snprintf(err, errlen,
                 "%s is a machine of another layout (%u, %u bytes; this program "
                 "runs on layout %u, %zu bytes)",
                 path, head.layout, head.size, MACHINE_LAYOUT, sizeof(struct machine_state));
        ok = 0;
    } else if ((size_t)st.st_size != sizeof(struct machine_state)) {
        snprintf(err, errlen, "the machine file %s is damaged (%lld bytes, expected %zu)", path,
                 (long long)st.st_size, sizeof(struct machine_state));
        ok = 0;
    }
    if (!ok) {
        close(fd);
        return 0;
    }
    void *p =
        mmap(nullptr, sizeof(struct machine_state), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    int saved = errno;
    if (p == MAP_FAILED) {
        close(fd);
        snprintf(err, errlen, "cannot map the machine file %s: %s", path, strerror(saved));
        return 0;
    }
    char why[256];
    if (!machine_check((const struct machine_state *)p, why, sizeof why)) {
        snprintf(err, errlen, "the machine file %s is damaged (%s)", path, why);
        munmap(p, sizeof(struct machine_state));
        close(fd);
        return 0;
    }
    attach(p, fd);
    return 1;
}

// --- the private machine ---

// Anonymous memory, kept in *keep across calls; *fresh is 1 when it was just mapped (all
// zero).
static struct machine_state *private_machine(void **keep, int *fresh) {
    *fresh = *keep == nullptr;
    if (*keep) return (struct machine_state *)*keep;
    void *p = mmap(nullptr, sizeof(struct machine_state), PROT_READ | PROT_WRITE,
                   MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        fprintf(stderr, "pc98: cannot make a machine: %s\n", strerror(errno));
        exit(2);
    }
    *keep = p;
    return (struct machine_state *)p;
}

// Powered on (m all zero when fresh is 1), scripted with no input.
static void power_on_scripted(struct machine_state *m, int fresh) {
    if (fresh) power_on_zeroed(m);
    else machine_power_on(m);
    m->scripted = 1;
    m->input_closed = 1;
}

void machine_attach_private(void) {
    void *p = nullptr;
    int fresh;
    attach(private_machine(&p, &fresh), -1);
    power_on_scripted(machine, fresh);
    machine_map_folder(0, ".", 0);
}

// --- drives ---

int machine_map_folder(int drive, const char *host_dir, int read_only) {
    if (drive < 0 || drive >= DRIVE_COUNT) return 0;
    char full[PATH_MAX];
    struct stat st;
    if (!realpath(host_dir, full) || stat(full, &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
    if (strlen(full) >= HOST_PATH_MAX) return 0;
    struct machine_drive *d = &machine->drives[drive];
    memset(d, 0, sizeof *d);
    d->read_only = read_only ? 1 : 0;
    strcpy(d->host_path, full);
    d->kind = DRIVE_FOLDER;   // last: a process attaching meanwhile sees a sound drive
    return 1;
}

void machine_map_nomedium(int drive) {
    if (drive < 0 || drive >= DRIVE_COUNT) return;
    // the count goes on: a process that mounted the disk before it came out must not take the
    // same disk put back (and changed since by another process) for the one it mounted
    uint32_t seq = machine->drives[drive].media_seq + 1;
    memset(&machine->drives[drive], 0, sizeof machine->drives[drive]);
    machine->drives[drive].media_seq = seq;
    machine->drives[drive].kind = DRIVE_NOMEDIUM;
}

void machine_unmap(int drive) {
    if (drive < 0 || drive >= DRIVE_COUNT) return;
    memset(&machine->drives[drive], 0, sizeof machine->drives[drive]);
}

int machine_set_interpreter(const char *host_file) {
    if (!host_file || !*host_file) {
        machine->interpreter[0] = 0;
        return 1;
    }
    char full[PATH_MAX];
    if (!realpath(host_file, full) || strlen(full) >= HOST_PATH_MAX) return 0;
    int fd = open(full, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return 0;
    int program = dos_program_check(fd);
    close(fd);
    if (!program) return 0;
    strcpy(machine->interpreter, full);
    return 1;
}

// --- tests ---

void machine_test_reset(const char *host_dir) {
    int fresh;
    attach(private_machine(&test_mapping, &fresh), -1);
    power_on_scripted(machine, fresh);
    strcpy(machine->program, "A:\\TEST.EXE");
    if (host_dir) machine_map_folder(0, host_dir, 0);
    machine->current_drive = 0;
    vectors_clear();
    host_copy_reset();
    dos_layer_reset();
}
