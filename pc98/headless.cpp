// Waiting for the program without a window: pc98 sleeps in waitpid while the program runs on
// the machine. A window, when there is one, takes this place and delivers live input while it
// waits (run.cpp chooses).
//
// SIGINT, SIGTERM and SIGHUP sent to pc98 alone (kill, a supervisor, a terminal) stop the
// program at a safe point (stop.cpp), so that it ends and pc98 can still clean up its private
// machine file; the run's handler (run.cpp) asks the stop while pc98 sleeps here.
#include "pc98/pc98.h"
#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>

static const int passed[PASSED_SIGNALS] = {SIGINT, SIGTERM, SIGHUP};

void passed_signals_catch(void (*handler)(int), struct passed_signals *saved) {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < PASSED_SIGNALS; i++) sigaction(passed[i], &sa, &saved->old[i]);
}

void passed_signals_restore(const struct passed_signals *saved) {
    for (int i = 0; i < PASSED_SIGNALS; i++) sigaction(passed[i], &saved->old[i], nullptr);
}

int wait_exit_status(pid_t r, int status) {
    if (r < 0) return 1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

int headless_wait(pid_t pid) {
    int status = 0;
    pid_t r;
    do { r = waitpid(pid, &status, 0); } while (r < 0 && errno == EINTR);
    return wait_exit_status(r, status);
}
