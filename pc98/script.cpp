// Input scripts: the text language of --input, parsed whole before the program starts (so a
// bad line stops the run before anything happens) and then appended to the machine's queue.
//
// One command a line; blank lines and lines whose first non-blank character is '#' are
// skipped; a trailing CR is dropped so that scripts with CR LF line ends read the same.
//   key NAME [shift] [ctrl] [kana] [grph]   type TEXT    move X Y    down|up left|right|both
//   click [left|right|both] X Y    idle N       stop        shot FILE
//
// Katakana in UTF-8 (half-width, or full-width: a voiced one is the kana and its mark) are
// the keys that type them in KANA mode, as a key's NAME (one key) and in type's TEXT.
//
// Bounds: a script is read a block at a time and parsed a line at a time, and refused as
// soon as it passes SCRIPT_MAX_BYTES, a line passes SCRIPT_LINE_MAX or its events no longer
// fit in the machine's input queue, so that no input (/dev/zero, an endless pipe) makes pc98
// hold more than these bounds.
//
// Sections: the event list; words of a line; commands; reading lines; files; the queue.
#include "pc98/pc98.h"
#include "machine/machine.h"
#include <ctype.h>
#include <string>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

// --- the event list ---

// The message for a script whose events or shot file names do not fit in the input queue.
static void queue_full(char *msg, size_t msglen) {
    snprintf(msg, msglen,
             "the script does not fit in the input queue (at most %d events and "
             "%d bytes of shot file names)",
             INPUT_QUEUE_EVENTS, INPUT_STRINGS_BYTES);
}

// Appends ev. Returns 1, or 0 with a message when the queue could not hold one more event or
// memory runs out.
static int script_add(struct script *s, const struct input_event *ev, char *msg, size_t msglen) {
    if (s->count == INPUT_QUEUE_EVENTS) {
        queue_full(msg, msglen);
        return 0;
    }
    if (s->count == s->capacity) {
        uint32_t cap = s->capacity ? s->capacity * 2 : 64;
        void *grown = realloc(s->events, cap * sizeof *s->events);
        if (!grown) {
            snprintf(msg, msglen, "out of memory");
            return 0;
        }
        s->events = (struct input_event *)grown;
        s->capacity = cap;
    }
    s->events[s->count++] = *ev;
    return 1;
}

// Keeps a copy of text; its offset goes to *offset. Returns 1, or 0 with a message when the
// queue's file names could not hold it or memory runs out.
static int script_add_string(struct script *s, const char *text, uint32_t *offset, char *msg,
                             size_t msglen) {
    size_t len = strlen(text) + 1;
    if (s->strings_used + len > INPUT_STRINGS_BYTES) {
        queue_full(msg, msglen);
        return 0;
    }
    if (s->strings_used + len > s->strings_capacity) {
        uint32_t cap = s->strings_capacity ? s->strings_capacity : 1024;
        while (s->strings_used + len > cap) cap *= 2;
        void *grown = realloc(s->strings, cap);
        if (!grown) {
            snprintf(msg, msglen, "out of memory");
            return 0;
        }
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

enum { LINE_MAX_WORDS = 8 };

struct line_words {
    char *word[LINE_MAX_WORDS];
    int count;          // words found; more than LINE_MAX_WORDS counts as LINE_MAX_WORDS + 1
    const char *rest;   // the line after the first word and one blank (type, shot)
};

// Splits copy (changed in place; a copy of line) at blanks; rest points into line.
static void split_words(const char *line, char *copy, struct line_words *w) {
    w->count = 0;
    w->rest = nullptr;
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
    long v = strtol(text, nullptr, 10);
    if (errno || v < lo || v > hi) return 0;
    *value = v;
    return 1;
}

// 0 left, 1 right, 2 both at once, -1 none of them.
static int parse_button(const char *text) {
    if (strcmp(text, "left") == 0) return 0;
    if (strcmp(text, "right") == 0) return 1;
    if (strcmp(text, "both") == 0) return 2;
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

// Adds a key event for the key name with the given modifiers and KEY_MODE_ bits. Returns 1,
// or 0 with a message.
static int add_key(struct script *s, const char *name, int shift, int ctrl, int mode, char *msg,
                   size_t msglen) {
    struct input_event ev = {};
    ev.kind = EV_KEY;
    if (!key_lookup_mode(name, shift, ctrl, mode, &ev.key, &ev.shift)) {
        snprintf(msg, msglen, "unknown key '%s'", name);
        return 0;
    }
    return script_add(s, &ev, msg, msglen);
}

static int add_kind(struct script *s, uint8_t kind, const struct input_event *from, char *msg,
                    size_t msglen) {
    struct input_event ev = *from;
    ev.kind = kind;
    return script_add(s, &ev, msg, msglen);
}

static int parse_key(struct script *s, const struct line_words *w, char *msg, size_t msglen) {
    if (w->count < 2 || w->count > 6) {
        snprintf(msg, msglen, "key wants NAME [shift] [ctrl] [kana] [grph]");
        return 0;
    }
    int shift = 0, ctrl = 0, kana = 0, grph = 0;
    for (int i = 2; i < w->count; i++) {
        int *flag = strcmp(w->word[i], "shift") == 0 ? &shift
            : strcmp(w->word[i], "ctrl") == 0        ? &ctrl
            : strcmp(w->word[i], "kana") == 0        ? &kana
            : strcmp(w->word[i], "grph") == 0        ? &grph
                                                     : nullptr;
        if (!flag || *flag) {
            snprintf(msg, msglen, "'%s' is not shift, ctrl, kana or grph (each at most once)",
                     w->word[i]);
            return 0;
        }
        *flag = 1;
    }
    const char *name = w->word[1];
    uint8_t codes[2];
    int used = 0, n = kana_from_utf8(name, codes, &used);
    char code_name[2] = {(char)codes[0], 0};
    if (n && name[used] == 0) {
        if (n != 1) {
            snprintf(msg, msglen, "key %s is two keys (the kana and its mark): use type", name);
            return 0;
        }
        name = code_name;
    }
    return add_key(s, name, shift, ctrl, (kana ? KEY_MODE_KANA : 0) | (grph ? KEY_MODE_GRPH : 0),
                   msg, msglen);
}

static int parse_type(struct script *s, const struct line_words *w, char *msg, size_t msglen) {
    if (!w->rest || !*w->rest) {
        snprintf(msg, msglen, "type wants TEXT");
        return 0;
    }
    for (const char *c = w->rest; *c;) {
        uint8_t codes[2];
        int used = 0, n = kana_from_utf8(c, codes, &used);
        for (int i = 0; i < n; i++) {
            char name[2] = {(char)codes[i], 0};
            if (!add_key(s, name, 0, 0, 0, msg, msglen)) return 0;
        }
        if (n) {
            c += used;
            continue;
        }
        char name[2] = {*c, 0};
        if ((unsigned char)*c < 0x20 || (unsigned char)*c > 0x7E) {
            snprintf(msg, msglen,
                     "type: byte 0x%02X is not a printable character or a katakana in UTF-8",
                     (unsigned char)*c);
            return 0;
        }
        if (!add_key(s, name, 0, 0, 0, msg, msglen)) return 0;
        c++;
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
        snprintf(msg, msglen, "%s wants left, right or both", w->word[0]);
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
        snprintf(msg, msglen, "click wants [left|right|both] X Y");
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
    return script_add_string(s, path, &ev.arg, msg, msglen) &&
        add_kind(s, EV_SHOT, &ev, msg, msglen);
}

// "eject L" takes drive L's medium out; "insert L FILE[@N][:ro]" puts the image FILE in (its
// Nth partition, read-only), which must be an image file now: the run locks and checks it
// before it starts.
static int parse_media(struct script *s, const struct line_words *w, int insert, char *msg,
                       size_t msglen) {
    struct input_event ev = {};
    const char *drive = w->count >= 2 ? w->word[1] : "";
    if (!isalpha((unsigned char)drive[0]) || drive[1] || (insert ? w->count < 3 : w->count != 2)) {
        snprintf(msg, msglen, insert ? "insert wants L FILE" : "eject wants L");
        return 0;
    }
    ev.key = (uint16_t)(toupper((unsigned char)drive[0]) - 'A');
    if (!insert) {
        ev.arg = EV_MEDIA_EJECT;
        return add_kind(s, EV_MEDIA, &ev, msg, msglen);
    }
    std::string image = w->rest + strspn(w->rest, " \t") + 1;   // after the letter
    image.erase(0, image.find_first_not_of(" \t"));
    if (image.size() > 3 && image.compare(image.size() - 3, 3, ":ro") == 0) {
        ev.shift = 1;
        image.resize(image.size() - 3);
    }
    char file[HOST_PATH_MAX];
    int partition;
    if (!image_name_split(image.c_str(), file, sizeof file, &partition)) {
        snprintf(msg, msglen, "insert: %s is no image file", image.c_str());
        return 0;
    }
    ev.x = (int16_t)partition;
    return script_add_string(s, file, &ev.arg, msg, msglen) &&
        add_kind(s, EV_MEDIA, &ev, msg, msglen);
}

// Parses one line, with copy (as large as line) to split it in. Returns 1, or 0 with a
// message.
static int parse_line(struct script *s, const char *line, char *copy, char *msg, size_t msglen) {
    struct line_words w;
    strcpy(copy, line);
    split_words(line, copy, &w);
    if (w.count == 0 || w.word[0][0] == '#') return 1;
    if (w.count > LINE_MAX_WORDS && strcmp(w.word[0], "type") != 0 &&
        strcmp(w.word[0], "shot") != 0 && strcmp(w.word[0], "insert") != 0) {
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
    if (strcmp(cmd, "eject") == 0) return parse_media(s, &w, 0, msg, msglen);
    if (strcmp(cmd, "insert") == 0) return parse_media(s, &w, 1, msg, msglen);
    snprintf(msg, msglen, "unknown command '%s'", cmd);
    return 0;
}

// --- reading lines ---

// A script being read: the line it has reached and the bytes of that line so far.
struct script_reader {
    const char *name;   // for messages
    struct script *s;
    size_t total;   // bytes read so far
    long number;    // the line being read, from 1
    size_t len;     // bytes of it held in line
    int failed;     // 1 once a message is in err
    char *err;
    size_t errlen;
    char line[SCRIPT_LINE_MAX + 2];    // the line, a CR before its LF, a NUL
    char words[SCRIPT_LINE_MAX + 2];   // the line split into words
};

static const char line_too_long[] = "line longer than 65536 bytes (64 KB)";

// Refuses the script with "NAME:LINE: msg". Returns 0.
static int reader_fail(struct script_reader *r, const char *msg) {
    snprintf(r->err, r->errlen, "%s:%ld: %s", r->name, r->number, msg);
    r->failed = 1;
    return 0;
}

// The line held is complete: parses it without its CR and starts the next.
static int reader_line_end(struct script_reader *r) {
    size_t n = r->len;
    if (n && r->line[n - 1] == '\r') n--;
    if (n > SCRIPT_LINE_MAX) return reader_fail(r, line_too_long);
    r->line[n] = 0;
    char msg[256];
    if (!parse_line(r->s, r->line, r->words, msg, sizeof msg)) return reader_fail(r, msg);
    r->number++;
    r->len = 0;
    return 1;
}

// Takes the next n bytes of the script. Returns 1, or 0 once the script is refused (a line
// is refused as soon as it is too long or holds a NUL, the script as soon as it is too
// large).
static int reader_feed(struct script_reader *r, const char *bytes, size_t n) {
    static_assert(SCRIPT_LINE_MAX == 65536 && SCRIPT_MAX_BYTES == 16 * 1024 * 1024,
                  "the messages name the bounds");
    if (r->failed) return 0;
    for (size_t i = 0; i < n; i++) {
        if (++r->total > SCRIPT_MAX_BYTES) {
            snprintf(r->err, r->errlen, "%s: the script is larger than 16 MB (16777216 bytes)",
                     r->name);
            r->failed = 1;
            return 0;
        }
        char c = bytes[i];
        if (c == '\n') {
            if (!reader_line_end(r)) return 0;
            continue;
        }
        if (c == 0) return reader_fail(r, "NUL byte in the line");
        // one byte more than a line holds, besides the CR of a CR LF
        if (r->len == SCRIPT_LINE_MAX + 1) return reader_fail(r, line_too_long);
        r->line[r->len++] = c;
    }
    return 1;
}

// The script has ended: parses a last line without a line end.
static int reader_finish(struct script_reader *r) {
    if (r->failed) return 0;
    return r->len == 0 || reader_line_end(r);
}

static struct script_reader *reader_new(const char *name, struct script *s, char *err,
                                        size_t errlen) {
    struct script_reader *r = (struct script_reader *)malloc(sizeof *r);
    if (!r) {
        snprintf(err, errlen, "%s: out of memory", name);
        return nullptr;
    }
    r->name = name;
    r->s = s;
    r->total = 0;
    r->number = 1;
    r->len = 0;
    r->failed = 0;
    r->err = err;
    r->errlen = errlen;
    return r;
}

int script_parse(const char *name, const char *text, size_t len, struct script *s, char *err,
                 size_t errlen) {
    struct script_reader *r = reader_new(name, s, err, errlen);
    if (!r) return 0;
    int ok = reader_feed(r, text, len) && reader_finish(r);
    free(r);
    if (!ok) script_free(s);
    return ok;
}

// --- files ---

int script_load_file(const char *path, struct script *s, char *err, size_t errlen) {
    int own = strcmp(path, "-") != 0;
    int fd = own ? open(path, O_RDONLY | O_CLOEXEC) : 0;
    if (fd < 0) {
        snprintf(err, errlen, "%s: cannot read the input script: %s", path, strerror(errno));
        return 0;
    }
    struct script_reader *r = reader_new(path, s, err, errlen);
    int ok = r != nullptr;
    char block[65536];
    while (ok) {
        ssize_t got = read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            snprintf(err, errlen, "%s: cannot read the input script: %s", path, strerror(errno));
            ok = 0;
        } else if (got == 0) {
            ok = reader_finish(r);
            break;
        } else {
            ok = reader_feed(r, block, (size_t)got);
        }
    }
    if (own) close(fd);
    free(r);
    if (!ok) script_free(s);
    return ok;
}

// --- the queue ---

int script_queue(const struct script *s) {
    for (uint32_t i = 0; i < s->count; i++) {
        const struct input_event *ev = &s->events[i];
        int ok = ev->kind == EV_SHOT ? input_push_shot(s->strings + ev->arg)
            : ev->kind == EV_MEDIA && ev->arg != EV_MEDIA_EJECT
            ? input_push_media(ev->key, s->strings + ev->arg, ev->x, ev->shift)
            : input_push(ev);
        if (!ok) return 0;
    }
    return 1;
}
