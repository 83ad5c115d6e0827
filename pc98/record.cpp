// --record FILE: the live input of a window run written as an input script, so that
// `pc98 run --headless --input FILE` replays it to the same screens.
//
// Each event the window gives the machine is a line (key 0xHHHH [shift] [ctrl] [kana] [grph], move X Y,
// down/up left|right, idle N, stop, and the window's changes of media: eject L, insert L
// FILE[@N][:ro]), written and flushed as it comes, so that a run that is
// killed keeps what it had. Between two events an `idle N` stands for the polls the program
// made in between. An event given when the machine has made P polls is applied at poll P + 1,
// or after the events still queued before it (each takes a poll, an idle N takes N): the gap
// is what lies between that poll and the end of the event before. With --input, the script's own text comes
// first and the live events count from the poll at which the script had been used up.
//
// The recording is written to a new file with no name yet in FILE's folder (new_file_make)
// and takes FILE's name only when the program starts (record_place), so that a run refused or
// killed before leaves an old recording as it was and no other name; FILE is never the input
// script itself.
#include "pc98/pc98.h"
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

// The recording of this run; all-zero: none.
struct record_state {
    FILE *file;
    char path[PATH_MAX];    // FILE
    struct new_file made;   // the recording until it is placed
    int placed;             // 1: the recording is under FILE
    uint64_t next_free;     // the first poll after the events recorded so far
    int started;            // 1: next_free counts (the script, if any, has been used up)
};

static struct record_state rec;

int record_open(const char *path, const char *script_path, char *err, size_t errlen) {
    memset(&rec, 0, sizeof rec);
    if (script_path && strcmp(script_path, "-") == 0) {
        snprintf(err, errlen, "--record: cannot copy a script read from standard input");
        return 0;
    }
    struct stat a, b;
    if (script_path && stat(path, &a) == 0 && stat(script_path, &b) == 0 && a.st_dev == b.st_dev &&
        a.st_ino == b.st_ino) {
        snprintf(err, errlen, "--record %s: that is the input script; record to another file",
                 path);
        return 0;
    }
    if (snprintf(rec.path, sizeof rec.path, "%s", path) >= (int)sizeof rec.path ||
        (!new_file_make(&rec.made, path, 0666, O_CLOEXEC) && errno == ENAMETOOLONG)) {
        snprintf(err, errlen, "--record %s: the name is too long", path);
        return 0;
    }
    if (rec.made.fd >= 0 && !(rec.file = fdopen(rec.made.fd, "w"))) {
        int saved = errno;
        new_file_drop(&rec.made);
        close(rec.made.fd);
        errno = saved;
    }
    if (!rec.file) {
        snprintf(err, errlen, "--record %s: %s", path, strerror(errno));
        return 0;
    }
    fprintf(rec.file, "# input recorded by pc98 run --record\n");
    if (script_path) {
        FILE *in = fopen(script_path, "r");
        char buf[65536];
        size_t n;
        int last = '\n';
        while (in && (n = fread(buf, 1, sizeof buf, in)) > 0) {
            fwrite(buf, 1, n, rec.file);
            last = (unsigned char)buf[n - 1];
        }
        if (in) fclose(in);
        if (last != '\n') fputc('\n', rec.file);
        fprintf(rec.file, "# the live input\n");
    }
    fflush(rec.file);
    return 1;
}

void record_start(uint64_t poll_count) {
    if (!rec.file || rec.started) return;
    rec.started = 1;
    rec.next_free = poll_count + 1;
}

// Writes line (with its line end), the line of an event given when the machine had made
// poll_count polls that takes cost polls, after the idle that stands for the polls since the
// event before.
static void record_line(const char *line, uint64_t cost, uint64_t poll_count) {
    record_start(poll_count);
    uint64_t at = poll_count + 1 > rec.next_free ? poll_count + 1 : rec.next_free;
    if (at > rec.next_free)
        fprintf(rec.file, "idle %llu\n", (unsigned long long)(at - rec.next_free));
    fputs(line, rec.file);
    fflush(rec.file);
    rec.next_free = at + cost;
}

void record_event(const struct input_event *ev, uint64_t poll_count) {
    if (!rec.file) return;
    static const char *const buttons[3] = {"left", "right", "both"};
    char line[64];
    uint64_t cost = 1;
    switch (ev->kind) {
    case EV_KEY:
        snprintf(line, sizeof line, "key 0x%04X%s%s%s%s\n", ev->key,
                 (ev->shift & 0x01) ? " shift" : "", (ev->shift & 0x10) ? " ctrl" : "",
                 (ev->shift & 0x04) ? " kana" : "", (ev->shift & 0x08) ? " grph" : "");
        break;
    case EV_MOVE: snprintf(line, sizeof line, "move %d %d\n", ev->x, ev->y); break;
    case EV_DOWN:
    case EV_UP:
        snprintf(line, sizeof line, "%s %s\n", ev->kind == EV_DOWN ? "down" : "up",
                 buttons[ev->button > 2 ? 0 : ev->button]);
        break;
    case EV_STOP: snprintf(line, sizeof line, "stop\n"); break;
    case EV_IDLE:
        snprintf(line, sizeof line, "idle %u\n", ev->arg);
        cost = ev->arg;
        break;
    default: line[0] = 0;
    }
    if (!line[0] || cost == 0) record_start(poll_count);
    else record_line(line, cost, poll_count);
}

void record_media(int drive, const char *file, int partition, int read_only, uint64_t poll_count) {
    if (!rec.file) return;
    char line[PATH_MAX + 32], part[8] = "";
    if (partition) snprintf(part, sizeof part, "@%d", partition);
    if (!file) snprintf(line, sizeof line, "eject %c\n", 'A' + drive);
    else
        snprintf(line, sizeof line, "insert %c %s%s%s\n", 'A' + drive, file, part,
                 read_only ? ":ro" : "");
    record_line(line, 1, poll_count);
}

int record_place(void) {
    if (!rec.file || rec.placed) return 1;
    fflush(rec.file);   // what the name shows from now on is the whole recording
    if (!new_file_place(&rec.made, rec.path, 1)) return 0;
    rec.placed = 1;
    return 1;
}

int record_close(void) {
    if (!rec.file) return 1;
    int ok = fclose(rec.file) == 0;
    rec.file = nullptr;
    if (!rec.placed) new_file_drop(&rec.made);   // the run never started: an old FILE stays
    return ok;
}
