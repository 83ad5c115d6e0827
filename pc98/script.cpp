// Input scripts: the text language of --input, parsed whole before the program starts (so a
// bad line stops the run before anything happens) and then appended to the machine's queue.
//
// One command a line; blank lines and lines whose first non-blank character is '#' are
// skipped; a trailing CR is dropped so that scripts with CR LF line ends read the same.
//   key NAME [shift] [ctrl]   type TEXT    move X Y    down|up left|right
//   click [left|right] X Y    idle N       stop        shot FILE
//
// Sections: the event list; words of a line; commands; files; the queue.
#include "pc98/pc98.h"
#include "machine/machine.h"
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

// --- the event list ---

// Appends ev. Returns 1, or 0 when memory runs out.
static int script_add(struct script *s, const struct input_event *ev) {
    if (s->count == s->capacity) {
        uint32_t cap = s->capacity ? s->capacity * 2 : 64;
        void *grown = realloc(s->events, cap * sizeof *s->events);
        if (!grown) return 0;
        s->events = (struct input_event *)grown;
        s->capacity = cap;
    }
    s->events[s->count++] = *ev;
    return 1;
}

// Keeps a copy of text; its offset goes to *offset. Returns 1, or 0 when memory runs out.
static int script_add_string(struct script *s, const char *text, uint32_t *offset) {
    size_t len = strlen(text) + 1;
    if (s->strings_used + len > s->strings_capacity) {
        uint32_t cap = s->strings_capacity ? s->strings_capacity : 1024;
        while (s->strings_used + len > cap) cap *= 2;
        void *grown = realloc(s->strings, cap);
        if (!grown) return 0;
        s->strings = (char *)grown;
        s->strings_capacity = cap;
    }
    memcpy(s->strings + s->strings_used, text, len);
    *offset = s->strings_used;
    s->strings_used += (uint32_t)len;
    return 1;
}

void script_free(struct script *s) {
    free(s->events);
    free(s->strings);
    memset(s, 0, sizeof *s);
}

// --- words of a line ---

enum { LINE_MAX_WORDS = 8, LINE_MAX = 4096 };

struct line_words {
    char *word[LINE_MAX_WORDS];
    int count;          // words found; more than LINE_MAX_WORDS counts as LINE_MAX_WORDS + 1
    const char *rest;   // the line after the first word and one blank (type, shot)
};

// Splits copy (changed in place; a copy of line) at blanks; rest points into line.
static void split_words(const char *line, char *copy, struct line_words *w) {
    w->count = 0;
    w->rest = NULL;
    char *p = copy;
    for (;;) {
        while (*p == ' ' || *p == '\t') p++;
        if (!*p) break;
        if (w->count == LINE_MAX_WORDS) {
            w->count++;
            break;
        }
        w->word[w->count++] = p;
        while (*p && *p != ' ' && *p != '\t') p++;
        if (w->count == 1) w->rest = line + (p - copy) + (*p ? 1 : 0);
        if (!*p) break;
        *p++ = 0;
    }
}

// Reads a decimal number lo..hi. Returns 1, or 0 when text is not one.
static int parse_number(const char *text, long lo, long hi, long *value) {
    if (!*text) return 0;
    for (const char *c = text; *c; c++)
        if (*c < '0' || *c > '9') return 0;
    errno = 0;
    long v = strtol(text, NULL, 10);
    if (errno || v < lo || v > hi) return 0;
    *value = v;
    return 1;
}

// 0 left, 1 right, -1 neither.
static int parse_button(const char *text) {
    if (strcmp(text, "left") == 0) return 0;
    if (strcmp(text, "right") == 0) return 1;
    return -1;
}

// --- commands ---

// Parses a position "X Y" from words x and y into ev. Returns 1, or 0 with a message.
static int parse_position(const char *x, const char *y, struct input_event *ev, char *msg,
                          size_t msglen) {
    long vx, vy;
    if (!parse_number(x, 0, FRAME_W - 1, &vx) || !parse_number(y, 0, FRAME_H - 1, &vy)) {
        snprintf(msg, msglen, "position %s %s is not X 0-%d, Y 0-%d", x, y, FRAME_W - 1,
                 FRAME_H - 1);
        return 0;
    }
    ev->x = (int16_t)vx;
    ev->y = (int16_t)vy;
    return 1;
}

// Adds a key event for the key name with the given modifiers. Returns 1, or 0 with a message.
static int add_key(struct script *s, const char *name, int shift, int ctrl, char *msg,
                   size_t msglen) {
    struct input_event ev = {};
    ev.kind = EV_KEY;
    if (!key_lookup(name, shift, ctrl, &ev.key, &ev.shift)) {
        snprintf(msg, msglen, "unknown key '%s'", name);
        return 0;
    }
    if (!script_add(s, &ev)) {
        snprintf(msg, msglen, "out of memory");
        return 0;
    }
    return 1;
}

static int add_kind(struct script *s, uint8_t kind, const struct input_event *from, char *msg,
                    size_t msglen) {
    struct input_event ev = *from;
    ev.kind = kind;
    if (!script_add(s, &ev)) {
        snprintf(msg, msglen, "out of memory");
        return 0;
    }
    return 1;
}

static int parse_key(struct script *s, const struct line_words *w, char *msg, size_t msglen) {
    if (w->count < 2 || w->count > 4) {
        snprintf(msg, msglen, "key wants NAME [shift] [ctrl]");
        return 0;
    }
    int shift = 0, ctrl = 0;
    for (int i = 2; i < w->count; i++) {
        int *flag = strcmp(w->word[i], "shift") == 0 ? &shift
                  : strcmp(w->word[i], "ctrl") == 0  ? &ctrl
                                                     : NULL;
        if (!flag || *flag) {
            snprintf(msg, msglen, "'%s' is not shift or ctrl (each at most once)", w->word[i]);
            return 0;
        }
        *flag = 1;
    }
    return add_key(s, w->word[1], shift, ctrl, msg, msglen);
}

static int parse_type(struct script *s, const struct line_words *w, char *msg, size_t msglen) {
    if (!w->rest || !*w->rest) {
        snprintf(msg, msglen, "type wants TEXT");
        return 0;
    }
    for (const char *c = w->rest; *c; c++) {
        char name[2] = {*c, 0};
        if ((unsigned char)*c < 0x20 || (unsigned char)*c > 0x7E) {
            snprintf(msg, msglen, "type: byte 0x%02X is not a printable character",
                     (unsigned char)*c);
            return 0;
        }
        if (!add_key(s, name, 0, 0, msg, msglen)) return 0;
    }
    return 1;
}

static int parse_move(struct script *s, const struct line_words *w, char *msg, size_t msglen) {
    struct input_event ev = {};
    if (w->count != 3) {
        snprintf(msg, msglen, "move wants X Y");
        return 0;
    }
    return parse_position(w->word[1], w->word[2], &ev, msg, msglen) &&
           add_kind(s, EV_MOVE, &ev, msg, msglen);
}

static int parse_updown(struct script *s, const struct line_words *w, uint8_t kind, char *msg,
                        size_t msglen) {
    struct input_event ev = {};
    int b = w->count == 2 ? parse_button(w->word[1]) : -1;
    if (b < 0) {
        snprintf(msg, msglen, "%s wants left or right", w->word[0]);
        return 0;
    }
    ev.button = (uint8_t)b;
    return add_kind(s, kind, &ev, msg, msglen);
}

static int parse_click(struct script *s, const struct line_words *w, char *msg, size_t msglen) {
    struct input_event ev = {};
    int b = 0, first = 1;
    if (w->count == 4) {
        b = parse_button(w->word[1]);
        first = 2;
    }
    if ((w->count != 3 && w->count != 4) || b < 0) {
        snprintf(msg, msglen, "click wants [left|right] X Y");
        return 0;
    }
    if (!parse_position(w->word[first], w->word[first + 1], &ev, msg, msglen)) return 0;
    ev.button = (uint8_t)b;
    return add_kind(s, EV_MOVE, &ev, msg, msglen) && add_kind(s, EV_DOWN, &ev, msg, msglen) &&
           add_kind(s, EV_UP, &ev, msg, msglen);
}

static int parse_idle(struct script *s, const struct line_words *w, char *msg, size_t msglen) {
    struct input_event ev = {};
    long n;
    if (w->count != 2 || !parse_number(w->word[1], 1, 1000000000L, &n)) {
        snprintf(msg, msglen, "idle wants a count of polls, 1-1000000000");
        return 0;
    }
    ev.arg = (uint32_t)n;
    return add_kind(s, EV_IDLE, &ev, msg, msglen);
}

static int parse_stop(struct script *s, const struct line_words *w, char *msg, size_t msglen) {
    struct input_event ev = {};
    if (w->count != 1) {
        snprintf(msg, msglen, "stop takes nothing after it");
        return 0;
    }
    return add_kind(s, EV_STOP, &ev, msg, msglen);
}

static int parse_shot(struct script *s, const struct line_words *w, char *msg, size_t msglen) {
    struct input_event ev = {};
    char path[HOST_PATH_MAX];
    if (!w->rest || !*w->rest) {
        snprintf(msg, msglen, "shot wants FILE");
        return 0;
    }
    int n;
    if (w->rest[0] == '/') {
        n = snprintf(path, sizeof path, "%s", w->rest);
    } else {
        char cwd[HOST_PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) {
            snprintf(msg, msglen, "shot: the current folder is not reachable");
            return 0;
        }
        n = snprintf(path, sizeof path, "%s/%s", cwd, w->rest);
    }
    if (n < 0 || (size_t)n >= sizeof path) {
        snprintf(msg, msglen, "shot: the file name is too long");
        return 0;
    }
    if (!script_add_string(s, path, &ev.arg)) {
        snprintf(msg, msglen, "out of memory");
        return 0;
    }
    return add_kind(s, EV_SHOT, &ev, msg, msglen);
}

// Parses one line. Returns 1, or 0 with a message.
static int parse_line(struct script *s, const char *line, char *msg, size_t msglen) {
    char copy[LINE_MAX + 1];
    struct line_words w;
    snprintf(copy, sizeof copy, "%s", line);
    split_words(line, copy, &w);
    if (w.count == 0 || w.word[0][0] == '#') return 1;
    if (w.count > LINE_MAX_WORDS && strcmp(w.word[0], "type") != 0 &&
        strcmp(w.word[0], "shot") != 0) {
        snprintf(msg, msglen, "too many words");
        return 0;
    }
    const char *cmd = w.word[0];
    if (strcmp(cmd, "key") == 0) return parse_key(s, &w, msg, msglen);
    if (strcmp(cmd, "type") == 0) return parse_type(s, &w, msg, msglen);
    if (strcmp(cmd, "move") == 0) return parse_move(s, &w, msg, msglen);
    if (strcmp(cmd, "down") == 0) return parse_updown(s, &w, EV_DOWN, msg, msglen);
    if (strcmp(cmd, "up") == 0) return parse_updown(s, &w, EV_UP, msg, msglen);
    if (strcmp(cmd, "click") == 0) return parse_click(s, &w, msg, msglen);
    if (strcmp(cmd, "idle") == 0) return parse_idle(s, &w, msg, msglen);
    if (strcmp(cmd, "stop") == 0) return parse_stop(s, &w, msg, msglen);
    if (strcmp(cmd, "shot") == 0) return parse_shot(s, &w, msg, msglen);
    snprintf(msg, msglen, "unknown command '%s'", cmd);
    return 0;
}

int script_parse(const char *name, const char *text, size_t len, struct script *s, char *err,
                 size_t errlen) {
    char line[LINE_MAX + 1];
    char msg[256];
    size_t pos = 0;
    for (long number = 1; pos < len; number++) {
        const char *nl = (const char *)memchr(text + pos, '\n', len - pos);
        size_t end = nl ? (size_t)(nl - text) : len;
        size_t n = end - pos;
        if (n && text[end - 1] == '\r') n--;
        int ok;
        if (n > LINE_MAX) {
            snprintf(msg, sizeof msg, "line longer than %d characters", LINE_MAX);
            ok = 0;
        } else if (memchr(text + pos, 0, n)) {
            snprintf(msg, sizeof msg, "NUL byte in the line");
            ok = 0;
        } else {
            memcpy(line, text + pos, n);
            line[n] = 0;
            ok = parse_line(s, line, msg, sizeof msg);
        }
        if (!ok) {
            snprintf(err, errlen, "%s:%ld: %s", name, number, msg);
            script_free(s);
            return 0;
        }
        pos = end + 1;
    }
    return 1;
}

// --- files ---

int script_load_file(const char *path, struct script *s, char *err, size_t errlen) {
    FILE *f = strcmp(path, "-") == 0 ? stdin : fopen(path, "rb");
    if (!f) {
        snprintf(err, errlen, "%s: cannot read the input script: %s", path, strerror(errno));
        return 0;
    }
    char *text = NULL;
    size_t len = 0, cap = 0;
    int failed = 0;
    for (;;) {
        if (len == cap) {
            cap = cap ? cap * 2 : 65536;
            char *grown = (char *)realloc(text, cap);
            if (!grown) {
                failed = 1;
                break;
            }
            text = grown;
        }
        size_t got = fread(text + len, 1, cap - len, f);
        len += got;
        if (got == 0) {
            failed = ferror(f);
            break;
        }
    }
    if (f != stdin) fclose(f);
    int ok = 0;
    if (failed)
        snprintf(err, errlen, "%s: cannot read the input script", path);
    else
        ok = script_parse(path, text, len, s, err, errlen);
    free(text);
    return ok;
}

// --- the queue ---

int script_queue(const struct script *s) {
    for (uint32_t i = 0; i < s->count; i++) {
        const struct input_event *ev = &s->events[i];
        int ok = ev->kind == EV_SHOT ? input_push_shot(s->strings + ev->arg) : input_push(ev);
        if (!ok) return 0;
    }
    return 1;
}
