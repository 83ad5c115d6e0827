// The attached machine: making, attaching and powering on the shared machine state, the
// private machine of a program run outside pc98, drive mapping, and the fresh machine of
// each in-process test.
//
// Parts: the mapping of this process; power-on defaults; machine files; the private
// machine; drives; tests.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include "machine/dos_host.h"
#include "machine/machine.h"
#include "machine/hw_private.h"

struct machine_state *machine;

// --- the mapping of this process ---

static void *mapped;        // what machine points into, when this process mapped it
static void *test_mapping;  // kept across machine_test_reset calls

static void unmap_current(void) {
    if (mapped && mapped != test_mapping) munmap(mapped, sizeof(struct machine_state));
    mapped = NULL;
    machine = NULL;
}

static void attach(void *p) {
    unmap_current();
    mapped = p;
    machine = (struct machine_state *)p;
}

// --- power-on defaults ---

void machine_power_on(struct machine_state *m) {
    memset(m, 0, sizeof *m);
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

// --- machine files ---

int machine_create_file(const char *path, char *err, size_t errlen) {
    int fd = open(path, O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        snprintf(err, errlen, "cannot create the machine file %s: %s", path, strerror(errno));
        return 0;
    }
    void *p = MAP_FAILED;
    if (ftruncate(fd, sizeof(struct machine_state)) == 0)
        p = mmap(NULL, sizeof(struct machine_state), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    int saved = errno;
    close(fd);
    if (p == MAP_FAILED) {
        snprintf(err, errlen, "cannot make the machine file %s: %s", path, strerror(saved));
        unlink(path);
        return 0;
    }
    attach(p);
    machine_power_on(machine);
    return 1;
}

int machine_attach_file(const char *path, char *err, size_t errlen) {
    int fd = open(path, O_RDWR);
    if (fd < 0) {
        snprintf(err, errlen, "cannot open the machine file %s: %s", path, strerror(errno));
        return 0;
    }
    struct stat st;
    struct { uint32_t magic, layout, size, powered; } head;
    int ok = fstat(fd, &st) == 0 && pread(fd, &head, sizeof head, 0) == (ssize_t)sizeof head;
    if (!ok || head.magic != MACHINE_MAGIC) {
        snprintf(err, errlen, "%s is not a machine file", path);
        ok = 0;
    } else if (head.layout != MACHINE_LAYOUT || head.size != sizeof(struct machine_state)) {
        snprintf(err, errlen, "%s is a machine of another layout (%u, %u bytes; this program "
                 "runs on layout %u, %zu bytes)", path, head.layout, head.size, MACHINE_LAYOUT,
                 sizeof(struct machine_state));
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
    void *p = mmap(NULL, sizeof(struct machine_state), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    int saved = errno;
    close(fd);
    if (p == MAP_FAILED) {
        snprintf(err, errlen, "cannot map the machine file %s: %s", path, strerror(saved));
        return 0;
    }
    attach(p);
    return 1;
}

// --- the private machine ---

// Anonymous memory, powered on; scripted with no input.
static struct machine_state *private_machine(void **keep) {
    if (*keep) return (struct machine_state *)*keep;
    void *p = mmap(NULL, sizeof(struct machine_state), PROT_READ | PROT_WRITE,
                   MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        fprintf(stderr, "pc98: cannot make a machine: %s\n", strerror(errno));
        exit(2);
    }
    *keep = p;
    return (struct machine_state *)p;
}

static void power_on_scripted(struct machine_state *m) {
    machine_power_on(m);
    m->scripted = 1;
    m->input_closed = 1;
}

void machine_attach_private(void) {
    void *p = NULL;
    attach(private_machine(&p));
    power_on_scripted(machine);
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
    d->kind = DRIVE_FOLDER;
    d->read_only = read_only ? 1 : 0;
    strcpy(d->host_path, full);
    return 1;
}

void machine_map_nomedium(int drive) {
    if (drive < 0 || drive >= DRIVE_COUNT) return;
    memset(&machine->drives[drive], 0, sizeof machine->drives[drive]);
    machine->drives[drive].kind = DRIVE_NOMEDIUM;
}

void machine_unmap(int drive) {
    if (drive < 0 || drive >= DRIVE_COUNT) return;
    memset(&machine->drives[drive], 0, sizeof machine->drives[drive]);
}

// --- tests ---

void machine_test_reset(const char *host_dir) {
    attach(private_machine(&test_mapping));
    power_on_scripted(machine);
    strcpy(machine->program, "A:\\TEST.EXE");
    if (host_dir) machine_map_folder(0, host_dir, 0);
    machine->current_drive = 0;
    vectors_clear();
    dos_layer_reset();
}
