// The profile file.
//
//   lines      walking a text stream piece by piece, judging each line by its start and
//              pairing every item line with the command line after it
//   readers    profile_read, profile_read_font_icon, profile_read_items
//   backups    the backup name rules P1-P4
//   rewrite    profile_rewrite: backup, copy passes through the change, appended lines, and
//              the undo that gives the backup its name back on any failure
//   changes    the four named rewrites
#include "kit/profile.h"
#include "kit/backup.h"
#include "kit/frame.h"
#include "machine/platform.h"
#include <string.h>

// --- lines ---

enum line_kind { LINE_OTHER, LINE_SETTING, LINE_DESKTOP, LINE_WASTE, LINE_COMMAND };

enum {
    READ_PIECE = 256,      // readers: 255 characters a read
    REWRITE_PIECE = 255,   // rewrites: 254 characters a read
    DELETE_PIECE = 256,    // profile_delete_item: 255
};

struct line_walk {
    dos_file *f;
    int piece;   // buffer size passed to dos_fgetline
    char buf[READ_PIECE];
    int len;         // bytes of the piece in buf; a NUL byte is one of them
    int failed;      // a read failed: what was read is not the whole file
    int starts;      // the piece in buf begins a line
    int at_start;    // the next piece begins a line
    int pending;     // the line read is an item line: the next line is its command
    int kind;        // enum line_kind of the line the piece belongs to
    int item_kind;   // LINE_DESKTOP or LINE_WASTE, for an item line and its command
    int number;      // that item's number within its kind, from 0
    char letter;     // LINE_SETTING: 'B', 'D', 'F' or 'I'
    int counts[2];   // desktop and waste-bin item lines met so far
};

static void walk_begin(struct line_walk *w, dos_file *f, int piece) {
    memset(w, 0, sizeof *w);
    w->f = f;
    w->piece = piece;
    w->at_start = 1;
}

static void line_classify(struct line_walk *w) {
    if (w->pending) {
        w->pending = 0;
        w->kind = LINE_COMMAND;
        return;
    }
    char c0 = w->buf[0], c1 = dos_upper(w->buf[1]);
    if ((c0 == '-' || c0 == '*') && c1 == 'M') {
        w->kind = w->item_kind = (c0 == '-') ? LINE_DESKTOP : LINE_WASTE;
        w->number = w->counts[w->kind == LINE_WASTE]++;
        w->pending = 1;
    } else if (c0 == '-' && c1 && strchr("BDFI", c1)) {
        w->kind = LINE_SETTING;
        w->letter = c1;
    } else {
        w->kind = LINE_OTHER;
    }
}

// Reads the next piece into w->buf. Returns 1, or 0 at the end of the file or on a read
// error (w->failed then set). A line is its bytes up to its line feed: a NUL byte within it
// neither ends it nor joins the next line to it.
static int walk_next(struct line_walk *w) {
    int n = dos_fgetline(w->buf, w->piece, w->f);
    if (n <= 0) {
        w->failed |= n < 0;
        return 0;
    }
    w->len = n;
    w->starts = w->at_start;
    w->at_start = w->buf[n - 1] == '\n';
    if (w->starts) line_classify(w);
    return 1;
}

// Copies at most max characters of src up to its line feed or end into dst. Blanks and a
// lone CR are kept, as the line holds them.
static void field_copy(char *dst, const char *src, int max) {
    int n = 0;
    while (n < max && src[n] && src[n] != '\n') n++;
    memcpy(dst, src, (size_t)n);
    dst[n] = 0;
}

// --- readers ---

// The kit setting a settings letter fills, and how many characters it keeps.
static char *setting_value(char letter, int *max) {
    *max = SETTING_MAX;
    switch (letter) {
    case 'B': return wallpaper_file;
    case 'D': *max = DRIVE_KINDS_MAX; return drive_kinds;
    case 'F': return font_file;
    default: return icon_file;
    }
}

// Reads the settings lines whose letters are in `letters` from the file. 1, or 0 when it
// cannot be opened or a read fails (the settings may then be incomplete). A value ends at a
// NUL byte of its line.
static int settings_read(const char *name, const char *letters) {
    dos_file *f = dos_fopen(name, "r");
    if (!f) return 0;
    struct line_walk w;
    walk_begin(&w, f, READ_PIECE);
    while (walk_next(&w)) {
        if (!w.starts || w.kind != LINE_SETTING || !strchr(letters, w.letter)) continue;
        int max;
        char *value = setting_value(w.letter, &max);
        field_copy(value, w.buf + 2, max);
    }
    dos_fclose(f);
    return !w.failed;
}

int profile_read(void) {
    return settings_read(profile_name, "BDFI");
}

int profile_read_font_icon(const char *name) {
    return settings_read(name, "FI");
}

// One pass of the item reading: the item lines of `kind` into the table while it has room.
// Returns the new count, or -1 when the profile cannot be opened or a read fails (a table
// short of items would make a rewrite from it drop them).
static int items_pass(struct profile_item *table, int count, int kind) {
    dos_file *f = dos_fopen(profile_name, "r");
    if (!f) return -1;
    struct line_walk w;
    walk_begin(&w, f, READ_PIECE);
    int taking = -1;   // the entry whose command line comes next
    while (walk_next(&w)) {
        if (!w.starts) continue;
        if (w.kind == LINE_COMMAND) {
            if (taking >= 0) field_copy(table[taking].command, w.buf, ITEM_COMMAND_MAX);
            taking = -1;
            continue;
        }
        taking = -1;
        if (w.kind == kind && count < ITEM_TABLE_MAX) {
            struct profile_item *it = &table[count];
            field_copy(it->title, w.buf + 2, ITEM_TITLE_MAX);
            it->command[0] = 0;
            it->kind = (kind == LINE_DESKTOP) ? ITEM_DESKTOP : ITEM_WASTE;
            taking = count++;
        }
    }
    dos_fclose(f);
    return w.failed ? -1 : count;
}

int profile_read_items(struct profile_item *table) {
    memset(table, 0, sizeof *table * ITEM_TABLE_MAX);
    int count = items_pass(table, 0, LINE_DESKTOP);
    if (count < 0) return -1;
    return items_pass(table, count, LINE_WASTE);
}

// --- backups ---

static int is_separator(char c) {
    return c == '\\' || c == '/';
}

int backup_name_derive(const char *name, int rule, const char *ext, const char *fallback,
                       char *out) {
    if (rule == BACKUP_P4) {
        strcpy(out, "PROFILE.BAK");
        return 1;
    }
    int i = (int)strnlen(name, KIT_STRING) - 1;
    while (i > 0 && name[i] != '.' && !(rule == BACKUP_P3 && is_separator(name[i]))) i--;
    if (i <= 0 || name[i] != '.') {
        if (rule != BACKUP_P2 || !fallback) return 0;
        strcpy(out, fallback);
        return 1;
    }
    memcpy(out, name, (size_t)i);
    strcpy(out + i, ext);
    return 1;
}

int profile_backup_name(int rule, char *out) {
    return backup_name_derive(profile_name, rule, ".PBK", "NALVO.PBK", out);
}

// --- rewrite ---

struct rewrite_out {
    dos_file *f;
    int failed;          // a write failed: the new profile is not complete
    int at_line_start;   // the last byte written was a line feed (or nothing written)
};

// Writes the n bytes of s (NUL bytes too).
static void out_write(struct rewrite_out *o, const char *s, int n) {
    if (n <= 0) return;
    if (dos_fwrite(s, 1, (size_t)n, o->f) != (size_t)n) o->failed = 1;
    o->at_line_start = s[n - 1] == '\n';
}

static void out_puts(struct rewrite_out *o, const char *s) {
    out_write(o, s, (int)strlen(s));
}

// Ends a last copied line that had no line feed, so that appended lines and the lines of a
// later copy pass stand on their own.
static void out_line_end(struct rewrite_out *o) {
    if (!o->at_line_start) out_puts(o, "\n");
}

// Writes marker, then the field cut to max characters of its first line, then a line feed.
static void out_field_line(struct rewrite_out *o, const char *marker, const char *text, int max) {
    char line[KIT_STRING + 4];
    strcpy(line, marker);
    size_t m = strlen(line);
    field_copy(line + m, text, max);
    strcat(line, "\n");
    out_puts(o, line);
}

static void out_item(struct rewrite_out *o, char marker, const char *title, const char *command) {
    char m[3] = {marker, 'M', 0};
    out_line_end(o);
    out_field_line(o, m, title, ITEM_TITLE_MAX);
    out_field_line(o, "", command, ITEM_COMMAND_MAX);
}

static void out_setting(struct rewrite_out *o, char letter) {
    char m[3] = {'-', letter, 0};
    int max;
    const char *value = setting_value(letter, &max);
    out_line_end(o);
    out_field_line(o, m, value, max);
}

// What a copy pass does with a line (an item's command line follows its item line).
enum { KEEP_DROP, KEEP_COPY, KEEP_STAR, KEEP_REPLACE };

static const char settings_order[] = "BIFD";

struct rewrite {
    const struct profile_change *change;
    int pass;
    int piece;
    int seen[4];          // CHANGE_SETTINGS: B, I, F, D met
    int desktop_loaded;   // CHANGE_ITEMS: the file's item pairs that the table reading loaded
    int waste_loaded;
    int item;   // CHANGE_DELETE_ITEM: the item number, at most 99
};

// 1 when the item of this item line is one that profile_read_items loads.
static int item_loaded(const struct rewrite *job, const struct line_walk *w) {
    return w->number < (w->kind == LINE_DESKTOP ? job->desktop_loaded : job->waste_loaded);
}

// The judgement of a line that is not a command line, by change and pass.
static int line_keep(struct rewrite *job, const struct line_walk *w) {
    int item = w->kind == LINE_DESKTOP || w->kind == LINE_WASTE;
    switch (job->change->kind) {
    case CHANGE_SETTINGS:
        if (w->kind != LINE_SETTING) return KEEP_COPY;
        job->seen[strchr(settings_order, w->letter) - settings_order] = 1;
        return KEEP_REPLACE;
    case CHANGE_ITEMS:
        // pass 0 everything but items; pass 1 the desktop items, pass 2 the waste-bin items
        // that the table did not hold
        if (job->pass == 0) return item ? KEEP_DROP : KEEP_COPY;
        if (!item || item_loaded(job, w)) return KEEP_DROP;
        return (w->kind == (job->pass == 1 ? LINE_DESKTOP : LINE_WASTE)) ? KEEP_COPY : KEEP_DROP;
    case CHANGE_DELETE_ITEM: {
        int target = w->kind == LINE_DESKTOP && w->number == job->item;
        if (job->pass == 0) return target ? KEEP_DROP : KEEP_COPY;
        return target ? KEEP_STAR : KEEP_DROP;
    }
    default: return KEEP_COPY;
    }
}

// Reads the backup from its start and writes what the job keeps of each line.
static void copy_pass(struct rewrite *job, dos_file *in, struct rewrite_out *o) {
    if (dos_fseek(in, 0, 0) != 0) {
        o->failed = 1;
        return;
    }
    struct line_walk w;
    walk_begin(&w, in, job->piece);
    int keep = KEEP_DROP, pair = KEEP_DROP;
    while (walk_next(&w)) {
        const char *text = w.buf;
        int len = w.len;
        if (w.starts) {
            if (w.kind == LINE_COMMAND) {
                keep = (pair == KEEP_STAR) ? KEEP_COPY : pair;
            } else {
                keep = line_keep(job, &w);
                if (w.kind != LINE_SETTING && w.kind != LINE_OTHER) pair = keep;
            }
            if (keep == KEEP_REPLACE) out_setting(o, w.letter);
            // A line copied by a later pass may follow the file's last line, which
            // can lack its line end.
            if (keep == KEEP_COPY || keep == KEEP_STAR) out_line_end(o);
            if (keep == KEEP_STAR) {
                out_puts(o, "*");
                text++;
                len--;
            }
        }
        if (keep == KEEP_COPY || keep == KEEP_STAR) out_write(o, text, len);
    }
    if (w.failed || dos_ferror(in)) o->failed = 1;
    // An item line that ends the file has an empty command: it is written as one.
    if (w.pending && (pair == KEEP_COPY || pair == KEEP_STAR)) {
        out_line_end(o);
        out_puts(o, "\n");
    }
}

// Counts the desktop item lines of the backup, for the item reading's rule of 36.
static void count_items(struct rewrite *job, dos_file *in, struct rewrite_out *o) {
    struct line_walk w;
    walk_begin(&w, in, job->piece);
    while (walk_next(&w))
        ;
    if (w.failed || dos_ferror(in)) o->failed = 1;
    job->desktop_loaded = w.counts[0] < ITEM_TABLE_MAX ? w.counts[0] : ITEM_TABLE_MAX;
    job->waste_loaded = ITEM_TABLE_MAX - job->desktop_loaded;
}

static void out_items(struct rewrite_out *o, char marker, const struct profile_item *items, int n) {
    for (int i = 0; i < n; i++) out_item(o, marker, items[i].title, items[i].command);
}

// The copy passes and appended lines of each change.
static void rewrite_run(struct rewrite *job, dos_file *in, struct rewrite_out *o) {
    const struct profile_change *c = job->change;
    switch (c->kind) {
    case CHANGE_SETTINGS:
        copy_pass(job, in, o);
        for (int i = 0; i < 4; i++)
            if (!job->seen[i]) out_setting(o, settings_order[i]);
        break;
    case CHANGE_APPEND_ITEM:
        copy_pass(job, in, o);
        out_item(o, '-', c->title, c->command);
        break;
    case CHANGE_ITEMS:
        count_items(job, in, o);
        copy_pass(job, in, o);
        out_items(o, '-', c->desktop, c->desktop_count);
        job->pass = 1;
        copy_pass(job, in, o);
        out_items(o, '*', c->waste, c->waste_count);
        job->pass = 2;
        copy_pass(job, in, o);
        break;
    case CHANGE_DELETE_ITEM:
        copy_pass(job, in, o);
        job->pass = 1;
        copy_pass(job, in, o);
        break;
    }
}

int profile_rewrite(int rule, const struct profile_change *change) {
    char backup[BACKUP_NAME_BYTES];
    if (!profile_backup_name(rule, backup) || backup_names_file(backup, profile_name)) return 0;
    dos_file *out = backup_begin(profile_name, backup, "w");
    dos_file *in = out ? dos_fopen(profile_name, "r") : nullptr;
    if (!in) return backup_end(profile_name, backup, out, 0);
    struct rewrite job = {};
    job.change = change;
    job.piece = change->kind == CHANGE_DELETE_ITEM ? DELETE_PIECE : REWRITE_PIECE;
    job.item = change->item > DELETE_ITEM_MAX ? DELETE_ITEM_MAX : change->item;
    struct rewrite_out o = {out, 0, 1};
    rewrite_run(&job, in, &o);
    if (dos_ferror(in)) o.failed = 1;
    dos_fclose(in);
    return backup_end(profile_name, backup, out, !o.failed);
}

// --- changes ---

int profile_write_settings(int rule) {
    struct profile_change c = {};
    c.kind = CHANGE_SETTINGS;
    return profile_rewrite(rule, &c);
}

int profile_append_item(int rule, const char *title, const char *command) {
    struct profile_change c = {};
    c.kind = CHANGE_APPEND_ITEM;
    c.title = title;
    c.command = command;
    return profile_rewrite(rule, &c);
}

int profile_write_items(int rule, const struct profile_item *desktop, int desktop_count,
                        const struct profile_item *waste, int waste_count) {
    struct profile_change c = {};
    c.kind = CHANGE_ITEMS;
    c.desktop = desktop;
    c.desktop_count = desktop_count;
    c.waste = waste;
    c.waste_count = waste_count;
    return profile_rewrite(rule, &c);
}

int profile_delete_item(int rule, int n) {
    struct profile_change c = {};
    c.kind = CHANGE_DELETE_ITEM;
    c.item = n;
    return profile_rewrite(rule, &c);
}
