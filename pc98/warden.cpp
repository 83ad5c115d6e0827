// The warden: a small process of pc98's own that outlives it, so that a run leaves nothing
// behind however pc98 ends (its own end, a lost X connection that makes Xlib exit, SIGKILL).
//
// pc98 starts it before the program, with the read end of a pipe whose write end only pc98
// holds (close-on-exec, so the program never has it). pc98 sends the program's pid (the
// program leads a process group of its own, its children with it). When the pipe ends, pc98
// has ended: the warden kills what is left of the program's process group and removes the
// private machine file and its folder, then exits. At its own end of a run pc98 does that
// itself and sends -1 before the pipe's end: the warden then exits at once, and pc98 need not
// wait for it. Nothing here uses the machine.
#include "pc98/pc98.h"
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

// The warden's side: waits for the pipe's end, then cleans up. Never returns.
static void warden_main(int fd, const char *machine_path, const char *private_dir) {
    // the terminal's signals reach the warden with pc98 (one process group): it stays to
    // clean up after pc98 has passed them on
    signal(SIGINT, SIG_IGN);
    signal(SIGTERM, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
    }
    if (fd != 3) {
        dup2(fd, 3);
        fd = 3;
    }
    close_range(4, ~0u, 0);     // the machine's lock and mapping files, pc98's pipes
    int32_t program = 0, got;
    for (;;) {
        ssize_t n = read(fd, &got, sizeof got);
        if (n == (ssize_t)sizeof got) {
            program = got;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    if (program == -1) _exit(0);    // pc98 has cleaned up itself
    if (program > 0) kill(-(pid_t)program, SIGKILL);
    if (private_dir[0]) {
        unlink(machine_path);
        rmdir(private_dir);
    }
    _exit(0);
}

int warden_start(struct warden *w, const char *machine_path, const char *private_dir) {
    int fds[2];
    w->pid = -1;
    w->fd = -1;
    w->program = 0;
    if (pipe2(fds, O_CLOEXEC) < 0) return 0;
    // copied before the fork: the child uses only its own stack
    char path[PATH_MAX], dir[PATH_MAX];
    snprintf(path, sizeof path, "%s", machine_path);
    snprintf(dir, sizeof dir, "%s", private_dir);
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return 0;
    }
    if (pid == 0) {
        close(fds[1]);
        warden_main(fds[0], path, dir);
    }
    close(fds[0]);
    w->pid = pid;
    w->fd = fds[1];
    return 1;
}

void warden_watch(struct warden *w, pid_t program) {
    if (w->fd < 0) return;
    w->program = program;
    int32_t p = (int32_t)program;
    ssize_t n;
    do n = write(w->fd, &p, sizeof p); while (n < 0 && errno == EINTR);
}

void warden_stop(struct warden *w) {
    if (w->fd < 0) return;
    if (w->program > 0) kill(-w->program, SIGKILL);
    int32_t done = -1;
    ssize_t n;
    do n = write(w->fd, &done, sizeof done); while (n < 0 && errno == EINTR);
    close(w->fd);
    w->fd = -1;
    w->pid = -1;
}
