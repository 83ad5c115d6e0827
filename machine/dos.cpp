// The DOS layer's common ground: dos_errno and the host-errno translation, the fault
// injection of the machine struct, drive access with critical errors, the layer's reset and
// the program's exit, and the end of a program that the front end asks to stop.
//
// Sections: errors; fault injection; drives and critical errors; reset and exit; stops.
#include "machine/dos_internal.h"
#include "machine/dos_host.h"
#include "machine/dos_image.h"
#include "machine/host_calls.h"
#include "machine/hw.h"
#include "machine/machine.h"
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

int dos_errno;

// --- errors ---
int dos_error_from_host(int err) {
    switch (err) {
    case 0: return DOSERR_NONE;
    case ENOENT: return DOSERR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG: return DOSERR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
    case ENOTEMPTY:
    case EROFS:
    case EBUSY:
    case ETXTBSY: return DOSERR_ACCESS_DENIED;
    case EXDEV:
    case ELOOP: return DOSERR_ACCESS_DENIED;   // a way out of the drive's folder
    case EMFILE:
    case ENFILE: return DOSERR_TOO_MANY_OPEN;
    case EBADF: return DOSERR_INVALID_HANDLE;
    case ENOMEM: return DOSERR_NO_MEMORY;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return DOSERR_WRITE_FAULT;
    case ENOEXEC: return DOSERR_BAD_FORMAT;
    case ENOMEDIUM: return DOSERR_NOT_READY;
    case EIO: return DOSERR_GENERAL_FAILURE;
    default: return DOSERR_GENERAL_FAILURE;
    }
}

int dos_fail_host(void) {
    dos_errno = dos_error_from_host(errno);
    return 0;
}

int dos_fail(int code) {
    dos_errno = code;
    return 0;
}

int dos_fail_neg(int code) {
    dos_errno = code;
    return -1;
}

std::nullptr_t dos_fail_null(int code) {
    dos_errno = code;
    return nullptr;
}

// --- fault injection ---
int dos_fault_hit(int kind) {
    if (!machine || kind < 0 || kind >= FAULT_KINDS) return 0;
    // a close's count comes after the close (its fault is the close's answer): the next
    // call's start is its stop point
    if (kind != FAULT_CLOSE) dos_stop_point();
    // a power cut: nothing after this call happens, not even a flush of the streams
    if (++machine->calls_all == machine->kill_at) host.kill(0, SIGKILL);
    struct dos_fault *f = &machine->faults[kind];
    f->calls++;
    int hit = 0;
    for (int i = 0; i < FAULTS_PER_KIND; i++) {
        const struct dos_fault_point *p = &f->points[i];
        if (p->at && (f->calls == p->at || (p->sticky && f->calls > p->at))) hit = 1;
    }
    return hit;
}

int dos_fault_add(int kind, uint32_t at, int sticky) {
    if (machine && kind == FAULT_KILL && at && !sticky && !machine->kill_at) {
        machine->kill_at = at;
        return 1;
    }
    if (!machine || kind < 0 || kind >= FAULT_KINDS || at == 0) return 0;
    struct dos_fault *f = &machine->faults[kind];
    for (int i = 0; i < FAULTS_PER_KIND; i++) {
        if (f->points[i].at) continue;
        f->points[i].at = at;
        f->points[i].sticky = sticky ? 1 : 0;
        return 1;
    }
    return 0;
}

int dos_fault_error(int kind) {
    switch (kind) {
    case FAULT_READ: return DOSERR_READ_FAULT;
    case FAULT_WRITE: return DOSERR_WRITE_FAULT;
    case FAULT_CLOSE: return DOSERR_INVALID_HANDLE;
    case FAULT_OPEN: return DOSERR_FILE_NOT_FOUND;
    case FAULT_CHDIR: return DOSERR_PATH_NOT_FOUND;
    default: return DOSERR_ACCESS_DENIED;   // create, rename, delete, mkdir
    }
}

size_t dos_space_take(size_t n) {
    if (!machine || machine->space_left < 0) return n;
    if ((int64_t)n > machine->space_left) n = (size_t)machine->space_left;
    machine->space_left -= (int64_t)n;
    return n;
}

// --- drives and critical errors ---
static critical_handler crit_handler;

void dos_set_critical_handler(critical_handler handler) {
    crit_handler = handler;
}

// DOS's own answer to a critical error: the question on the text screen, a key through the
// keyboard BIOS. A, R, F (either case) answer; other keys are ignored.
static int critical_ask(int drive) {
    con_printf("\r\nNot ready error reading drive %c\r\n", 'A' + drive);
    for (;;) {
        con_puts("Abort, Retry, Fail?");
        for (;;) {
            struct cpu_regs r = {};
            r.ax = 0x0000;
            int86(0x18, &r);
            int c = reg_lo(r.ax) & ~0x20;
            if (c == 'A' || c == 'R' || c == 'F') {
                con_printf("%c\r\n", c);
                return c == 'A' ? CRIT_ABORT : c == 'R' ? CRIT_RETRY : CRIT_FAIL;
            }
        }
    }
}

// Exit status of a program that the user ends with A at the critical-error question.
enum { CRITICAL_ABORT_STATUS = 1 };

int dos_drive_access(int drive) {
    if (!machine || drive < 0 || drive >= DRIVE_COUNT) return dos_fail(DOSERR_INVALID_DRIVE);
    for (;;) {
        const struct machine_drive *d = &machine->drives[drive];
        if (d->kind == DRIVE_FOLDER || d->kind == DRIVE_IMAGE) return 1;
        if (d->kind != DRIVE_NOMEDIUM) return dos_fail(DOSERR_INVALID_DRIVE);
        // error 2 of INT 24h: drive not ready
        int answer = crit_handler ? crit_handler(drive, 2) : critical_ask(drive);
        if (answer == CRIT_RETRY) continue;
        if (answer == CRIT_ABORT) dos_exit(CRITICAL_ABORT_STATUS);
        return dos_fail(DOSERR_FILE_NOT_FOUND);   // fail (and ignore): error 2
    }
}

int dos_drive_writable(int drive) {
    if (machine->drives[drive].read_only) return dos_fail(DOSERR_ACCESS_DENIED);
    return 1;
}

// The drive folder kept for one DOS call: inside a hold the first folder opened is given
// again to every later dos_drive_root of its drive, until the outermost hold ends.
struct root_hold {
    int depth;   // holds begun and not yet ended (they nest)
    int held;    // 1: fd is drive's folder, open until the outermost hold ends
    int drive;
    int fd;
};
static struct root_hold root_hold;

int dos_drive_root(int drive) {
    if (root_hold.held && root_hold.drive == drive) return root_hold.fd;
    int fd = host.open(machine->drives[drive].host_path, O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) {
        dos_fail_host();
        return fd;
    }
    if (root_hold.depth > 0 && !root_hold.held) root_hold = {root_hold.depth, 1, drive, fd};
    return fd;
}

void dos_drive_root_done(int fd) {
    if (root_hold.held && fd == root_hold.fd) return;
    host.close(fd);
}

void dos_root_hold(int begin) {
    if (begin) {
        root_hold.depth++;
        return;
    }
    if (root_hold.depth > 0 && --root_hold.depth == 0 && root_hold.held) {
        host.close(root_hold.fd);
        root_hold = {};
    }
}

// --- reset and exit ---
void dos_layer_reset(void) {
    host_calls_reset();
    if (root_hold.held) close(root_hold.fd);   // not a call of the program's
    root_hold = {};
    dos_streams_reset();
    dos_image_reset();
    crit_handler = nullptr;
    dos_errno = 0;
    if (machine) {
        for (int k = 0; k < FAULT_KINDS; k++) machine->faults[k] = dos_fault{};
        machine->space_left = -1;
        machine->calls_all = 0;
        machine->kill_at = 0;
    }
}

void con_flush(void) __attribute__((weak));

void dos_console_flush(void) {
    if (con_flush) con_flush();
}

// 1 once the program has begun to end: its stop points do nothing more (the flush and the
// exit handlers make DOS calls of their own).
static int ending;

void dos_exit(int status) {
    ending = 1;
    dos_streams_flush_all();
    dos_console_flush();
    if (machine) machine->exit_status = status;
    exit(status);
}

// --- stops ---
// A stop the front end asks for (machine->stop_signal) ends a program at its next stop
// point, through dos_exit with 128 + the signal, as a shell reports a program the signal
// ended. Only a program started by the machine's start-up code has stop points: the front
// end's own DOS calls and the in-process tests never stop.

static int stop_points_on;   // 1: this process is a program of the machine (crt0)
static int stop_holds;       // dos_stop_hold calls not yet released

void dos_stop_points_enable(void) {
    stop_points_on = 1;
}

void dos_stop_point(void) {
    if (!stop_points_on || ending || stop_holds > 0 || !machine) return;
    uint32_t sig = __atomic_load_n(&machine->stop_signal, __ATOMIC_SEQ_CST);
    if (sig) dos_exit(128 + (int)(sig & 0x7F));
}

void dos_stop_hold(void) {
    stop_holds++;
}

void dos_stop_release(void) {
    if (stop_holds > 0) stop_holds--;
    dos_stop_point();
}
