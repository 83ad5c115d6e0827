// The console relay: with --report, or when standard output is a terminal, the program's
// standard output reaches pc98's through a pipe, so that pc98 knows the last byte the
// program wrote and can start the report line (and its own messages) on a line of its own
// (a program often ends on an escape sequence, not on a line end). A terminal is shown the
// text and line ends only (host_text_filter_run); a pipe or a file gets every byte.
//
// A thread copies the pipe to standard output as bytes arrive, so the output is not delayed.
// Once the program has ended, relay_finish drains what is left and stops the thread without
// waiting for the pipe's end: a process the program left behind may still hold it open.
#include "pc98/pc98.h"
#include "machine/machine.h"
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

// Looks for RELAY_FATAL_TEXT in the bytes as they pass, across the reads.
static void fatal_watch(struct console_relay *r, const char *buf, ssize_t n) {
    static const char text[] = RELAY_FATAL_TEXT;
    for (ssize_t i = 0; i < n && !r->fatal_seen; i++) {
        if (buf[i] != text[r->fatal_matched]) r->fatal_matched = buf[i] == text[0] ? 1 : 0;
        else if (++r->fatal_matched == sizeof text - 1) r->fatal_seen = 1;
    }
}

// Writes n bytes to standard output (what a terminal shows of them, to a terminal), and notes
// the last one written.
static void relay_out(struct console_relay *r, char *buf, ssize_t n) {
    fatal_watch(r, buf, n);
    if (r->terminal) {
        n = (ssize_t)host_text_filter_run(&r->filter, buf, (size_t)n, buf);
        if (n == 0) return;
        host_line_note((unsigned char)buf[n - 1]);
    }
    ssize_t done = 0;
    while (done < n) {
        ssize_t w = write(1, buf + done, (size_t)(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;   // standard output is gone: drop the rest, keep reading
        done += w;
    }
    r->last_byte = (unsigned char)buf[n - 1];
}

// Copies everything readable now. Returns 0 at the pipe's end or on an error, else 1.
static int relay_copy(struct console_relay *r) {
    char buf[65536];
    ssize_t n = read(r->read_fd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return 1;
    if (n <= 0) return 0;
    relay_out(r, buf, n);
    return 1;
}

static void *relay_thread(void *arg) {
    struct console_relay *r = (struct console_relay *)arg;
    for (;;) {
        struct pollfd fds[2] = {{r->read_fd, POLLIN, 0}, {r->stop_fd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents) {
            // the program has ended: take what it left in the pipe, then stop
            fcntl(r->read_fd, F_SETFL, fcntl(r->read_fd, F_GETFL) | O_NONBLOCK);
            char buf[65536];
            ssize_t n;
            while ((n = read(r->read_fd, buf, sizeof buf)) > 0) relay_out(r, buf, n);
            break;
        }
        if (fds[0].revents && !relay_copy(r)) break;
    }
    return nullptr;
}

int relay_start(struct console_relay *r) {
    int fds[2];
    r->last_byte = -1;
    r->terminal = host_stdout_is_terminal();
    r->fatal_matched = 0;
    r->fatal_seen = 0;
    memset(&r->filter, 0, sizeof r->filter);
    r->read_fd = r->write_fd = r->stop_fd = -1;
    if (pipe2(fds, O_CLOEXEC) < 0) return 0;
    r->read_fd = fds[0];
    r->write_fd = fds[1];
    r->stop_fd = eventfd(0, EFD_CLOEXEC);
    if (r->stop_fd < 0 || pthread_create(&r->thread, nullptr, relay_thread, r) != 0) {
        close(fds[0]);
        close(fds[1]);
        if (r->stop_fd >= 0) close(r->stop_fd);
        r->read_fd = r->write_fd = r->stop_fd = -1;
        return 0;
    }
    return 1;
}

void relay_close_writer(struct console_relay *r) {
    if (r->write_fd >= 0) close(r->write_fd);
    r->write_fd = -1;
}

int relay_finish(struct console_relay *r) {
    if (r->read_fd < 0) return -1;
    relay_close_writer(r);
    uint64_t one = 1;
    ssize_t told = write(r->stop_fd, &one, sizeof one);   // cannot fail on a fresh eventfd
    (void)told;
    pthread_join(r->thread, nullptr);
    close(r->read_fd);
    close(r->stop_fd);
    r->read_fd = r->stop_fd = -1;
    return r->last_byte;
}
