// Waiting for the program without a window: pc98 sleeps in waitpid while the program runs on
// the machine. A window, when there is one, takes this place and delivers live input while it
// waits (run.cpp chooses).
//
// SIGINT, SIGTERM and SIGHUP sent to pc98 alone (kill, a supervisor) are passed on to the
// program so that it ends and pc98 can still clean up its private machine file.
#include "pc98/pc98.h"
#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>

static volatile sig_atomic_t waited_pid;

static void pass_signal(int sig) {
    if (waited_pid > 0) kill((pid_t)waited_pid, sig);
}

int headless_wait(pid_t pid) {
    static const int passed[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction sa, old[3];
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = pass_signal;
    sigemptyset(&sa.sa_mask);
    waited_pid = pid;
    for (int i = 0; i < 3; i++) sigaction(passed[i], &sa, &old[i]);
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    for (int i = 0; i < 3; i++) sigaction(passed[i], &old[i], NULL);
    waited_pid = 0;
    if (r < 0) return 1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}
