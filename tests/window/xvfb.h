// An X server of a test's or a benchmark's own: Xvfb on a display it picks itself
// (-displayfd), 1280x1024 at 24 bits unless asked otherwise, no TCP. Header-only, so that bench/window_bench.cpp
// shares it with the window tests.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>

// Whether Xvfb is installed.
inline bool xvfb_installed() {
    return system("command -v Xvfb >/dev/null 2>&1") == 0;
}

// Starts Xvfb with a screen of screen (WIDTHxHEIGHTxDEPTH) and waits (up to 15 s) until it
// takes clients. Returns its pid with its display (":N") in *display, or -1 when it could not
// be started.
inline pid_t xvfb_start(std::string *display, const char *screen = "1280x1024x24") {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
               "-noreset", (char *)nullptr);
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    struct pollfd p = {fds[0], POLLIN, 0};
    char c;
    while (poll(&p, 1, 15000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (pid < 0 || number.empty()) {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        return -1;
    }
    *display = ":" + number;
    return pid;
}

// Stops the Xvfb of pid (from xvfb_start).
inline void xvfb_stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}
