// The warden: a small process of pc98's own that outlives it, so that a run leaves nothing
// behind however pc98 ends (its own end, a lost X connection that makes Xlib exit, SIGKILL).
//
// pc98 starts it before it makes anything that must not outlive it, with the read end of a pipe
// whose write end only pc98 holds (close-on-exec, so the program never has it). For a private
// machine the warden makes the machine's folder itself, before it says it has started: so there
// is no moment at which the folder exists and the warden does not know its name. pc98 sends the
// program's pid (the program leads a process group of its own, its children with it). When the
// pipe ends, pc98 has ended: the warden kills what is left of the program's process group and
// removes the private machine file and its folder, then exits. At its own end of a run pc98 does that
// itself and sends -1 before the pipe's end: the warden then exits at once, and pc98 need not
// wait for it. Nothing here uses the machine.
//
// The warden shares pc98's memory (a clone without a copy of it: no page of pc98's is copied
// on a write, and pc98's end leaves the memory's teardown to the warden's, after pc98 has
// gone). So it touches nothing pc98 uses: it runs on a stack of its own, works from what
// warden_start wrote for it before it began, and makes its system calls directly, no library
// function with state of its own in between. It has its own descriptors, and starts with
// every signal blocked (SIGKILL ends it, as before). warden_start returns only when the
// warden has closed its copies of pc98's descriptors, so that nothing of pc98's (a kept
// machine's lock, its standard output) outlives pc98 in the warden.
#include "pc98/pc98.h"
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

// What the warden works from: written by warden_start before the warden begins, and not
// touched by pc98 after but for reading the folder's name once the warden has said it started.
struct warden_work {
    int fd;         // the read end of the pipe
    int ready_fd;   // the write end of the pipe warden_start waits on
    int null_fd;    // /dev/null, for the standard descriptors
    // "" for no private machine; else "FOLDER/pc98.XXXXXX/machine" and "FOLDER/pc98.XXXXXX",
    // the X's made a name of the folder the warden made (at name_at in both)
    char machine_path[PATH_MAX];
    char private_dir[PATH_MAX];
    size_t name_at;
    int folder_error;   // 0, or the errno of the folder's making
    char stack[16384] __attribute__((aligned(64)));
};

static struct warden_work work;

// Keeps the pipe as descriptor 3, the word's pipe as 4 and /dev/null as 0, 1 and 2, and closes
// every other descriptor of pc98's that the warden has a copy of: pc98's standard output (a
// reader waits for its end), a kept machine's lock, its pipes. The ones it keeps are first
// moved above every number they are put on, whatever numbers they came with.
enum { WARDEN_PIPE = 3, WARDEN_READY = 4, WARDEN_OTHERS = 5 };

static void warden_descriptors(const struct warden_work *w) {
    int fd = (int)syscall(SYS_fcntl, w->fd, F_DUPFD, WARDEN_OTHERS);
    int ready = (int)syscall(SYS_fcntl, w->ready_fd, F_DUPFD, WARDEN_OTHERS);
    int null = w->null_fd < 0 ? -1 : (int)syscall(SYS_fcntl, w->null_fd, F_DUPFD, WARDEN_OTHERS);
    if (null >= 0)
        for (int std = 0; std < 3; std++) syscall(SYS_dup3, null, std, 0);
    if (fd >= 0) syscall(SYS_dup3, fd, WARDEN_PIPE, 0);
    if (ready >= 0) syscall(SYS_dup3, ready, WARDEN_READY, 0);
    if (syscall(SYS_close_range, WARDEN_OTHERS, ~0u, 0) != 0)
        for (int other = WARDEN_OTHERS; other < 1024; other++) syscall(SYS_close, other);
}

// Makes the private machine's folder under a new name of 6 letters and digits in place of the
// X's (as mkdtemp does, from the kernel's random bytes). Returns 0, or the errno.
enum { FOLDER_TRIES = 100, FOLDER_NAME = 6 };

static int folder_make(struct warden_work *w) {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int tries = 0; tries < FOLDER_TRIES; tries++) {
        unsigned char random[FOLDER_NAME];
        if (syscall(SYS_getrandom, random, sizeof random, 0) != (long)sizeof random) return EIO;
        for (int i = 0; i < FOLDER_NAME; i++) {
            char c = letters[random[i] % (sizeof letters - 1)];
            w->private_dir[w->name_at + i] = c;
            w->machine_path[w->name_at + i] = c;
        }
        if (syscall(SYS_mkdirat, AT_FDCWD, w->private_dir, 0700) == 0) return 0;
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

// The warden's side: sets up its descriptors, makes the private machine's folder, says so (a
// byte, then the word's pipe closed), waits for the pipe's end, then cleans up.
static int warden_main(void *arg) {
    struct warden_work *w = (struct warden_work *)arg;
    warden_descriptors(w);
    if (w->private_dir[0]) w->folder_error = folder_make(w);
    if (w->folder_error) w->private_dir[0] = 0;
    char done = 1;
    syscall(SYS_write, WARDEN_READY, &done, 1);
    syscall(SYS_close, WARDEN_READY);
    int32_t program = 0, got;
    for (;;) {
        long n = syscall(SYS_read, WARDEN_PIPE, &got, sizeof got);
        if (n == (long)sizeof got) {
            program = got;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    if (program == -1) return 0;   // pc98 has cleaned up itself
    if (program > 0) syscall(SYS_kill, -(pid_t)program, SIGKILL);
    if (w->private_dir[0]) {
        syscall(SYS_unlinkat, AT_FDCWD, w->machine_path, 0);
        syscall(SYS_unlinkat, AT_FDCWD, w->private_dir, AT_REMOVEDIR);
    }
    return 0;
}

pid_t clone_sharing_memory(int (*fn)(void *), char *stack_top, int flags, void *arg,
                           sigset_t *was) {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, was);
    pid_t pid = clone(fn, stack_top, CLONE_VM | SIGCHLD | flags, arg);
    int saved = errno;
    pthread_sigmask(SIG_SETMASK, was, nullptr);
    errno = saved;
    return pid;
}

int warden_start(struct warden *w, const char *private_parent) {
    int fds[2], ready[2];
    w->pid = -1;
    w->fd = -1;
    w->program = 0;
    w->private_dir = nullptr;
    w->machine_path = nullptr;
    w->folder_error = 0;
    if (pipe2(fds, O_CLOEXEC) < 0) return 0;
    if (pipe2(ready, O_CLOEXEC) < 0) {
        close(fds[0]);
        close(fds[1]);
        return 0;
    }
    work.fd = fds[0];
    work.ready_fd = ready[1];
    work.null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    work.private_dir[0] = work.machine_path[0] = 0;
    work.folder_error = 0;
    if (private_parent) {
        int n = snprintf(work.machine_path, sizeof work.machine_path, "%s/pc98.XXXXXX/machine",
                         private_parent);
        if (n < 0 || n >= (int)sizeof work.machine_path) {
            work.machine_path[0] = 0;
            work.folder_error = ENAMETOOLONG;
        } else {
            snprintf(work.private_dir, sizeof work.private_dir, "%s/pc98.XXXXXX", private_parent);
            work.name_at = strlen(private_parent) + 6;
        }
    }
    fflush(stdout);
    fflush(stderr);
    sigset_t was;
    pid_t pid = clone_sharing_memory(warden_main, work.stack + sizeof work.stack, 0, &work, &was);
    close(fds[0]);
    close(ready[1]);
    if (work.null_fd >= 0) close(work.null_fd);
    if (pid < 0) {
        close(ready[0]);
        close(fds[1]);
        return 0;
    }
    // until the warden has closed its copies of pc98's descriptors, an end of pc98's would
    // leave them open (a kept machine's lock held, standard output not ended): wait for its
    // word (or its end, should it fail before)
    char done;
    while (read(ready[0], &done, 1) < 0 && errno == EINTR) {}
    close(ready[0]);
    w->pid = pid;
    w->fd = fds[1];
    w->folder_error = work.folder_error;
    if (work.private_dir[0]) {
        w->private_dir = work.private_dir;
        w->machine_path = work.machine_path;
    }
    return 1;
}

void warden_watch(struct warden *w, pid_t program) {
    if (w->fd < 0) return;
    w->program = program;
    int32_t p = (int32_t)program;
    ssize_t n;
    do n = write(w->fd, &p, sizeof p);
    while (n < 0 && errno == EINTR);
}

void warden_stop(struct warden *w) {
    if (w->fd < 0) return;
    if (w->program > 0) kill(-w->program, SIGKILL);
    int32_t done = -1;
    ssize_t n;
    do n = write(w->fd, &done, sizeof done);
    while (n < 0 && errno == EINTR);
    close(w->fd);
    w->fd = -1;
    w->pid = -1;
}
