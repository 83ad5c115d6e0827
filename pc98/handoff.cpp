// The front end without a window (pc98) handing a run that wants one over to the front end
// with the window (pc98-window, beside it, built from the same sources and SDL2).
//
// Parts: finding pc98-window; window_open, which execs it; the title, the wait and close,
// which a run in this build never reaches with a window.
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include "pc98/pc98.h"
#include "pc98/window.h"

// The path of pc98-window in the folder of this executable. Returns 1, or 0 when it does not
// fit or this executable's path cannot be read.
static int windowed_path(char *out, size_t len) {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 0;
    self[n] = 0;
    char *slash = strrchr(self, '/');
    if (!slash) return 0;
    slash[1] = 0;
    return snprintf(out, len, "%spc98-window", self) < (int)len;
}

int window_open(int scale, int aspect, char **command_line) {
    (void)scale;
    (void)aspect;
    char path[PATH_MAX];
    if (!windowed_path(path, sizeof path)) {
        fprintf(stderr,
                "pc98: cannot open the window: cannot find pc98-window; run with "
                "--headless\n");
        return 0;
    }
    fflush(stdout);
    execv(path, command_line);
    fprintf(stderr, "pc98: cannot open the window: %s: %s; run with --headless\n", path,
            strerror(errno));
    return 0;
}

// window_open never comes back with a window in this build, so a run here is always headless.
int window_wait(pid_t pid, int *lost) {
    *lost = 0;
    return headless_wait(pid);
}

void window_name(const char *program) {
    (void)program;
}

void window_close(void) {}
