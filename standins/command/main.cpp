// COMMAND.COM: a small command interpreter of ours, standing in for DOS's own.
//
// With "/C command" it runs that one command line and ends with its status. Without, it shows
// the prompt ("A:\NALVO>") on the text screen, reads a line from the keyboard through INT 18h
// (echoed; BS takes back a character), runs it, and goes on until EXIT. A line is an internal
// command (CD or CHDIR, "B:" to change the drive, DIR, TYPE, ECHO, CLS, REM, EXIT [n]), or a
// program (.COM, .EXE: run as a child, waiting for it; a file of that name that is no program
// of the machine is refused with "Invalid program format") or a batch file (.BAT: read as
// text, each line run in turn, never started as a host file), named with or without its
// extension; "@" before a line keeps it from being echoed. Batch files take arguments (%1 ...),
// labels, GOTO and IF (ERRORLEVEL, EXIST, ==) as DOS's batch language has them. COMMAND.COM
// named without a drive or a directory is found where DOS finds its command interpreter
// (COMSPEC) when the current directory has no copy of it.
//
// Sections: console routines; internal commands; programs; the batch language; the command
// line; the entry.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "machine/platform.h"

enum { LINE_MAX = 128, MAX_ARGS = 32 };

// The machine's command interpreter, as DOS's COMSPEC names it (dos_system runs it too).
static const char comspec[] = "A:\\COMMAND.COM";

static int echo_on = 1;
static int leaving;       // EXIT was given
static int exit_status;   // ... with this status (EXIT n; 0 without)

// --- console routines ---
static void show_prompt(void) {
    char cwd[160];
    if (dos_getcwd(cwd, sizeof cwd)) con_printf("%s>", cwd);
}

static int same_word(const char *a, const char *b) {
    while (*a && *b && dos_upper((unsigned char)*a) == dos_upper((unsigned char)*b)) a++, b++;
    return *a == 0 && *b == 0;
}

// Reads a line from the keyboard into buf (at most n - 1 characters), echoing it.
static void read_line(char *buf, int n) {
    int len = 0;
    for (;;) {
        struct cpu_regs r = {};
        r.ax = 0x0000;
        int86(0x18, &r);
        int c = reg_lo(r.ax);
        if (c == '\r') break;
        if (c == '\b') {
            if (len > 0) {
                len--;
                con_puts("\b \b");
            }
        } else if (c >= 0x20 && c != 0x7F && len < n - 1) {
            buf[len++] = (char)c;
            con_putc(c);
        }
    }
    buf[len] = 0;
    con_puts("\r\n");
}

// --- internal commands ---
static int cmd_cd(const char *args) {
    if (!*args || (args[1] == ':' && !args[2])) {   // show the current directory
        int here = dos_getdrive();
        if (*args) dos_setdrive(dos_upper((unsigned char)args[0]) - 'A');
        char cwd[160];
        int ok = (!*args || dos_getdrive() == dos_upper((unsigned char)args[0]) - 'A') &&
            dos_getcwd(cwd, sizeof cwd);
        dos_setdrive(here);
        if (!ok) {
            con_puts("Invalid drive\r\n");
            return 1;
        }
        con_printf("%s\r\n", cwd);
        return 0;
    }
    if (dos_chdir(args) != 0) {
        con_puts("Invalid directory\r\n");
        return 1;
    }
    return 0;
}

static int cmd_drive(int letter) {
    int drive = dos_upper(letter) - 'A';
    dos_setdrive(drive);
    if (dos_getdrive() != drive) {
        con_puts("Invalid drive\r\n");
        return 1;
    }
    return 0;
}

// DIR [FOLDER|PATTERN] [/W]. The header names the folder listed, as a full path: the
// folder given, or the folder part of a pattern, from the current drive and directory.
// /W lists the names five to a line, folders in brackets.

// The full DOS path of the folder part of arg ("" the current directory) into out.
static void dir_folder(const char *arg, int is_folder, char *out, size_t len) {
    char part[160];
    snprintf(part, sizeof part, "%s", arg);
    if (!is_folder) {
        char *slash = strrchr(part, '\\');
        char *colon = part[0] && part[1] == ':' ? part + 1 : nullptr;
        if (slash) slash[slash == part || (colon && slash == colon + 1) ? 1 : 0] = 0;
        else if (colon) colon[1] = 0;
        else part[0] = 0;
    }
    char cwd[160] = "";
    dos_getcwd(cwd, sizeof cwd);
    const char *rel = part;
    char drive = cwd[0];
    if (part[0] && part[1] == ':') {
        drive = (char)dos_upper(part[0]);
        rel = part + 2;
    }
    if (rel[0] == '\\') snprintf(out, len, "%c:%s", drive, rel);
    else if (drive != cwd[0]) snprintf(out, len, "%c:\\%s", drive, rel);
    else if (!rel[0]) snprintf(out, len, "%s", cwd);
    else if (snprintf(out, len, "%s%s%s", cwd, cwd[strlen(cwd) - 1] == '\\' ? "" : "\\", rel) >=
             (int)len)
        out[len - 1] = 0;   // cut: longer than any DOS path, which the listing then refuses
}

static int cmd_dir(const char *args) {
    char arg[160] = "", pattern[176], word[160];
    int wide = 0;
    for (const char *p = args; *p;) {
        while (*p == ' ' || *p == '\t') p++;
        size_t n = strcspn(p, " \t");
        if (!n) break;
        snprintf(word, sizeof word, "%.*s", (int)n, p);
        p += n;
        // "/W" alone or stuck to the folder ("A:\NALVO/W")
        for (char *sw = strchr(word, '/'); sw; sw = strchr(word, '/')) {
            if (dos_upper(sw[1]) != 'W' || (sw[2] && sw[2] != '/')) {
                con_printf("Invalid switch - %s\r\n", sw);
                return 1;
            }
            wide = 1;
            memmove(sw, sw + 2, strlen(sw + 2) + 1);
        }
        if (!word[0]) continue;
        if (arg[0]) {
            con_puts("Too many parameters\r\n");
            return 1;
        }
        snprintf(arg, sizeof arg, "%s", word);
    }
    int attrib = 0;
    int is_folder = arg[0] &&
        ((dos_getattr(arg, &attrib) == 0 && (attrib & DOS_ATTR_DIRECTORY)) ||
         (arg[1] == ':' && !arg[2]) || strcmp(arg + strlen(arg) - 1, "\\") == 0);
    if (!arg[0]) snprintf(pattern, sizeof pattern, "*.*");
    else if (is_folder)
        snprintf(pattern, sizeof pattern, "%s%s*.*", arg,
                 arg[strlen(arg) - 1] == '\\' || arg[strlen(arg) - 1] == ':' ? "" : "\\");
    else snprintf(pattern, sizeof pattern, "%s", arg);
    char folder[200];
    dir_folder(arg, is_folder, folder, sizeof folder);
    struct dos_find f;
    // a disk with a label names it first, as DOS does (a folder drive has none)
    char root[8];
    snprintf(root, sizeof root, "%c:\\*.*", folder[0]);
    if (dos_findfirst(root, DOS_ATTR_VOLUME, &f) == 0 && (f.attrib & DOS_ATTR_VOLUME))
        con_printf("\r\n Volume in drive %c is %s", folder[0], f.name);
    con_printf("\r\n Directory of  %s\r\n\r\n", folder);
    int files = 0;
    for (int r = dos_findfirst(pattern, DOS_ATTR_DIRECTORY, &f); r == 0; r = dos_findnext(&f)) {
        const char *dot =
            strcmp(f.name, ".") && strcmp(f.name, "..") ? strchr(f.name, '.') : nullptr;
        int base = dot ? (int)(dot - f.name) : (int)strlen(f.name);
        if (wide) {
            char cell[20];
            snprintf(cell, sizeof cell, (f.attrib & DOS_ATTR_DIRECTORY) ? "[%s]" : "%s", f.name);
            con_printf("%-16s", cell);
            if (files % 5 == 4) con_puts("\r\n");
        } else if (f.attrib & DOS_ATTR_DIRECTORY) {
            con_printf("%-8.*s %-3s   <DIR>\r\n", base, f.name, dot ? dot + 1 : "");
        } else {
            con_printf("%-8.*s %-3s %9lu\r\n", base, f.name, dot ? dot + 1 : "",
                       (unsigned long)f.size);
        }
        files++;
    }
    if (wide && files % 5 != 0) con_puts("\r\n");
    if (files == 0) {
        con_puts("File not found\r\n");
        return 1;
    }
    struct dos_diskfree df;
    unsigned long long free_bytes = 0;
    if (dos_getdiskfree(folder[0] - 'A' + 1, &df) == 0)
        free_bytes =
            (unsigned long long)df.avail_clusters * df.sectors_per_cluster * df.bytes_per_sector;
    con_printf("%9d File(s) %10llu bytes free\r\n", files, free_bytes);
    return 0;
}

static int cmd_type(const char *args) {
    dos_file *f = *args ? dos_fopen(args, "rb") : nullptr;
    if (!f) {
        con_puts("File not found\r\n");
        return 1;
    }
    char buf[512];
    size_t n;
    int ended = 0;
    while (!ended && (n = dos_fread(buf, 1, sizeof buf, f)) > 0) {
        const char *z = (const char *)memchr(buf, 0x1A, n);
        if (z) {
            n = (size_t)(z - buf);
            ended = 1;
        }
        con_write(buf, n);
    }
    dos_fclose(f);
    return 0;
}

// EXIT [n]: the interpreter ends, with status n (0-255) when given, else 0. So a batch can set
// the error level to a known value with "COMMAND /C EXIT n" before a start that might not
// happen (a start that fails leaves the level as it was).
static int cmd_exit(const char *args) {
    char *end;
    long n = *args ? strtol(args, &end, 10) : 0;
    if (*args && (*end || n < 0 || n > 255 || args[0] < '0' || args[0] > '9')) {
        con_puts("Syntax error\r\n");
        return 1;
    }
    leaving = 1;
    exit_status = (int)n;
    return exit_status;
}

static int cmd_echo(const char *raw, const char *args) {
    if (raw[0] == '.') con_printf("%s\r\n", args);   // "ECHO." a blank line, "ECHO.X" X
    else if (!*args) con_printf("ECHO is %s\r\n", echo_on ? "on" : "off");
    else if (same_word(args, "ON")) echo_on = 1;
    else if (same_word(args, "OFF")) echo_on = 0;
    else con_printf("%s\r\n", args);
    return 0;
}

// --- programs and batch files ---
static int run_line(char *line);

static int bad_command(void) {
    con_puts("Bad command or file name\r\n");
    return 1;
}

// --- the batch language ---
// A batch file is read line by line; before a line runs, %0-%9 become the batch's name and
// its arguments (an argument not given: nothing) and %% becomes %. A line starting with ":"
// is a label, which GOTO finds (case folded, its first 8 characters counted; "Label not
// found" ends the batch). IF [NOT] ERRORLEVEL n runs the rest of the line when the last
// program's exit status is n or more (less, with NOT); IF [NOT] EXIST name and IF [NOT] a==b
// test a file and two words. A batch started from a batch takes its place: the first one is
// closed and does not go on after it, so a batch that starts itself runs until it is stopped.
// A line longer than BATCH_LINE bytes is cut there: the rest is never a command nor a label.
// Before the line after a jump (GOTO, or a batch taking the place of another), which every
// loop makes, the keyboard is looked at: STOP or CTRL+C asks "Terminate batch job (Y/N)?", and
// Y ends the batch; that look is also where a scripted run whose script has ended ends. (Other
// lines do not look, so that a script's events reach the programs the batch starts.)
enum { BATCH_PARAMS = 10, LABEL_SIGNIFICANT = 8, BATCH_LINE = 256 };

struct batch_file {
    dos_file *f;
    char params[BATCH_PARAMS][LINE_MAX];
};
static struct batch_file *batch_now;   // the batch whose lines are running, or nullptr
static int error_level;                // the last program's exit status
// A batch that a batch line starts: the running batch takes it up after the line.
static char chain_path[160], chain_args[LINE_MAX];
static int chain_asked;
static int batch_jumped;            // a GOTO or a chain: the keyboard is looked at
static volatile int stop_pressed;   // STOP came (vector 06h)

static void stop_caught(void) {
    stop_pressed = 1;
}

// Reads a batch line into line (BATCH_LINE bytes), without its line end; the rest of a longer
// line is read past. 0 at the end of the file.
static int batch_line_read(dos_file *f, char *line) {
    if (!dos_fgets(line, BATCH_LINE, f)) return 0;
    size_t len = strlen(line);
    int whole = len && line[len - 1] == '\n';
    char rest[BATCH_LINE];
    while (!whole && dos_fgets(rest, sizeof rest, f)) {
        size_t n = strlen(rest);
        whole = n && rest[n - 1] == '\n';
    }
    line[strcspn(line, "\r\n")] = 0;
    return 1;
}

// 1 when STOP or CTRL+C came and the user answers Y to "Terminate batch job (Y/N)?". The
// keyboard is looked at (a poll) only after a jump.
static int batch_stop_asked(void) {
    struct cpu_regs r = {};
    int ctrl_c = 0;
    if (batch_jumped) {
        batch_jumped = 0;
        r.ax = 0x0100;
        int86(0x18, &r);
        ctrl_c = reg_hi(r.bx) && reg_lo(r.ax) == 0x03;
    }
    if (!ctrl_c && !stop_pressed) return 0;
    if (ctrl_c) {
        r = cpu_regs{};
        int86(0x18, &r);   // the CTRL+C is taken
    }
    stop_pressed = 0;
    con_puts("Terminate batch job (Y/N)?");
    for (;;) {
        r = cpu_regs{};
        int86(0x18, &r);
        int c = dos_upper(reg_lo(r.ax));
        if (c == 'Y' || c == 'N') {
            con_printf("%c\r\n", c);
            return c == 'Y';
        }
    }
}

// line with the batch's parameters put in, into out (n bytes, cut to fit).
static void batch_expand(const struct batch_file *b, const char *line, char *out, size_t n) {
    size_t used = 0;
    for (const char *s = line; *s && used + 1 < n; s++) {
        const char *put = nullptr;
        char one[2] = {*s, 0};
        if (*s == '%' && s[1] >= '0' && s[1] <= '9') put = b->params[*++s - '0'];
        else if (*s == '%' && s[1] == '%') put = "%", s++;
        else put = one;
        size_t len = strlen(put);
        if (len > n - 1 - used) len = n - 1 - used;
        memcpy(out + used, put, len);
        used += len;
    }
    out[used] = 0;
}

// The label of a label line (":LOOP rest"): its first word, cut to the significant part.
static void label_word(const char *s, char *out) {
    while (*s == ':' || *s == ' ' || *s == '\t') s++;
    int n = 0;
    while (s[n] && s[n] != ' ' && s[n] != '\t' && n < LABEL_SIGNIFICANT)
        out[n] = (char)dos_upper((unsigned char)s[n]), n++;
    out[n] = 0;
}

// GOTO: the running batch goes on after the label's line. Outside a batch it does nothing.
static int batch_goto(const char *args) {
    if (!batch_now) return 0;
    char want[LABEL_SIGNIFICANT + 1], have[LABEL_SIGNIFICANT + 1], line[BATCH_LINE];
    label_word(args, want);
    if (dos_fseek(batch_now->f, 0, 0) == 0)
        while (batch_line_read(batch_now->f, line)) {
            const char *s = line;
            while (*s == ' ' || *s == '\t') s++;
            if (*s != ':') continue;
            label_word(s, have);
            if (!strcmp(want, have)) return batch_jumped = 1, 0;
        }
    con_puts("Label not found\r\n");
    dos_fseek(batch_now->f, 0, 2);   // the batch ends
    return 1;
}

// Splits the first word off s: returns it (NUL-ended in place) and leaves s after it.
static char *next_word(char **s) {
    while (**s == ' ' || **s == '\t') (*s)++;
    char *word = *s;
    while (**s && **s != ' ' && **s != '\t') (*s)++;
    if (**s) *(*s)++ = 0;
    while (**s == ' ' || **s == '\t') (*s)++;
    return word;
}

// IF [NOT] condition command.
static int cmd_if(char *args) {
    char *s = args;
    char *word = next_word(&s);
    int negate = same_word(word, "NOT");
    if (negate) word = next_word(&s);
    int holds;
    if (same_word(word, "ERRORLEVEL")) {
        char *number = next_word(&s);
        char *end;
        long n = strtol(number, &end, 10);
        if (!*number || *end) {
            con_puts("Syntax error\r\n");
            return 1;
        }
        holds = error_level >= n;
    } else if (same_word(word, "EXIST")) {
        char *name = next_word(&s);
        int attrib;
        holds = dos_getattr(name, &attrib) == 0 && !(attrib & DOS_ATTR_DIRECTORY);
    } else {
        char *eq = strstr(word, "==");
        if (!eq) {
            con_puts("Syntax error\r\n");
            return 1;
        }
        *eq = 0;
        holds = !strcmp(word, eq + 2);
    }
    if (!*s) {
        con_puts("Syntax error\r\n");
        return 1;
    }
    return holds != negate ? run_line(s) : 0;
}

// Opens the batch file at path into b with its arguments (args, words separated by blanks).
static int batch_open(struct batch_file *b, const char *path, const char *args) {
    *b = batch_file{};
    b->f = dos_fopen(path, "r");
    if (!b->f) return 0;
    snprintf(b->params[0], LINE_MAX, "%s", path);
    char words[LINE_MAX];
    snprintf(words, sizeof words, "%s", args);
    char *s = words;
    for (int i = 1; i < BATCH_PARAMS && *s; i++)
        snprintf(b->params[i], LINE_MAX, "%s", next_word(&s));
    return 1;
}

// Runs the batch file at path with its arguments. Started from a batch line, it only asks
// the running batch to take it up (run_batch's loop, which has no other level).
static int run_batch(const char *path, const char *args) {
    if (batch_now) {
        snprintf(chain_path, sizeof chain_path, "%s", path);
        snprintf(chain_args, sizeof chain_args, "%s", args);
        chain_asked = 1;
        return 0;
    }
    struct batch_file b;
    if (!batch_open(&b, path, args)) return bad_command();
    batch_now = &b;
    char line[BATCH_LINE], expanded[BATCH_LINE];
    int status = 0;
    while (!leaving && !batch_stop_asked() && batch_line_read(b.f, line)) {
        const char *s = line;
        while (*s == ' ' || *s == '\t') s++;
        if (*s == ':') continue;   // a label
        batch_expand(&b, line, expanded, sizeof expanded);
        if (echo_on && *s != '@' && *s) {
            show_prompt();
            con_printf("%s\r\n", expanded);
        }
        status = run_line(expanded);
        if (chain_asked) {   // the started batch takes this one's place
            chain_asked = 0;
            batch_jumped = 1;
            dos_fclose(b.f);
            if (!batch_open(&b, chain_path, chain_args)) {
                status = bad_command();
                break;
            }
        }
    }
    if (b.f) dos_fclose(b.f);
    batch_now = nullptr;
    return status;
}

// Whether a file of this name exists (with ext appended).
static int file_there(const char *name, const char *ext) {
    char path[160];
    int attrib;
    snprintf(path, sizeof path, "%s%s", name, ext);
    return dos_getattr(path, &attrib) == 0 && !(attrib & DOS_ATTR_DIRECTORY);
}

static int run_program(const char *name, char *args) {
    const char *base = name;
    for (const char *s = name; *s; s++)
        if (*s == '\\' || *s == '/' || *s == ':') base = s + 1;
    if (base == name && (same_word(name, "COMMAND") || same_word(name, "COMMAND.COM")) &&
        !file_there(name, same_word(name, "COMMAND") ? ".COM" : ""))
        name = comspec, base = comspec + 3;   // the name after "A:\"
    // the interpreter COMSPEC names is the machine's when drive A holds none: no file to see
    int interpreter = same_word(name, comspec) || same_word(name, "A:\\COMMAND");
    const char *dot = strrchr(base, '.');
    int batch = 0;
    if (dot && !interpreter) {
        if (same_word(dot, ".BAT")) batch = 1;
        else if (!same_word(dot, ".COM") && !same_word(dot, ".EXE")) return bad_command();
        if (!file_there(name, "")) return bad_command();
    } else if (!interpreter && !file_there(name, ".COM") && !file_there(name, ".EXE")) {
        if (!file_there(name, ".BAT")) return bad_command();
        char path[160];
        snprintf(path, sizeof path, "%s.BAT", name);
        return run_batch(path, args);
    }
    if (batch) return run_batch(name, args);
    char *argv[MAX_ARGS + 2];
    int argc = 0;
    argv[argc++] = (char *)name;
    for (char *t = strtok(args, " \t"); t && argc <= MAX_ARGS; t = strtok(nullptr, " \t"))
        argv[argc++] = t;
    argv[argc] = nullptr;
    int status = dos_spawn(name, argv);
    if (status < 0 && dos_errno == DOSERR_BAD_FORMAT) {
        con_puts("Invalid program format\r\n");   // a file of that name, but no program
        return 1;
    }
    if (status >= 0) error_level = status;
    return status < 0 ? bad_command() : status;
}

// --- the command line ---
// Runs one command line; returns its status.
static int run_line(char *line) {
    char *s = line;
    while (*s == ' ' || *s == '\t' || *s == '@') s++;
    if (!*s) return 0;
    char *end = s;
    while (*end && *end != ' ' && *end != '\t') end++;
    char word[LINE_MAX];
    snprintf(word, sizeof word, "%.*s", (int)(end - s), s);
    char *args = end;
    while (*args == ' ' || *args == '\t') args++;
    size_t len = strlen(args);
    while (len && (args[len - 1] == ' ' || args[len - 1] == '\t')) args[--len] = 0;

    // "CD\NALVO", "CD..", "ECHO." as DOS accepts them: the word ends at \ or .
    char *cut = word + strcspn(word, "\\.");
    char rest[LINE_MAX];
    snprintf(rest, sizeof rest, "%s%s%s", cut, *cut && *args ? " " : "", args);
    char head[LINE_MAX];
    snprintf(head, sizeof head, "%.*s", (int)(cut - word), word);
    if (same_word(head, "CD") || same_word(head, "CHDIR")) return cmd_cd(*cut ? rest : args);
    if (same_word(head, "ECHO")) return cmd_echo(cut, *cut ? rest + 1 : args);
    if (same_word(word, "DIR")) return cmd_dir(args);
    if (same_word(word, "TYPE")) return cmd_type(args);
    if (same_word(word, "CLS")) return con_puts("\x1b*"), 0;
    if (same_word(word, "REM")) return 0;
    if (same_word(word, "EXIT")) return cmd_exit(args);
    if (same_word(word, "GOTO")) return batch_goto(args);
    if (same_word(word, "IF")) return cmd_if(args);
    if (word[1] == ':' && !word[2] && !*args) return cmd_drive((unsigned char)word[0]);
    return run_program(word, args);
}

// --- the entry ---
int dos_main(int argc, char **argv) {
    vector_set(0x06, stop_caught);
    if (argc > 1 && (same_word(argv[1], "/C"))) {
        char line[LINE_MAX * 2] = "";
        for (int i = 2; i < argc; i++) {
            size_t used = strlen(line);
            snprintf(line + used, sizeof line - used, "%s%s", i > 2 ? " " : "", argv[i]);
        }
        return run_line(line);
    }
    char line[LINE_MAX];
    while (!leaving) {
        if (echo_on) {
            con_puts("\r\n");
            show_prompt();
        }
        read_line(line, sizeof line);
        run_line(line);
    }
    return exit_status;
}
