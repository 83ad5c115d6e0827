// COMMAND.COM: a small command interpreter of ours, standing in for DOS's own.
//
// With "/C command" it runs that one command line and ends with its status. Without, it shows
// the prompt ("A:\NALVO>") on the text screen, reads a line from the keyboard through INT 18h
// (echoed; BS takes back a character), runs it, and goes on until EXIT. A line is an internal
// command (CD or CHDIR, "B:" to change the drive, DIR, TYPE, ECHO, CLS, REM, EXIT), or a
// program (.COM, .EXE: run as a child, waiting for it; a file of that name that is no program
// of the machine is refused with "Invalid program format") or a batch file (.BAT: read as
// text, each line run in turn, never started as a host file), named with or without its
// extension; "@" before a line keeps it from being echoed.
//
// Sections: console routines; internal commands; programs and batch files; the command line;
// the entry.
#include <stdio.h>
#include <string.h>
#include "machine/platform.h"

enum { LINE_MAX = 128, MAX_ARGS = 32 };

static int echo_on = 1;
static int leaving;     // EXIT was given

// --- console routines ---
static void show_prompt(void) {
    char cwd[160];
    if (dos_getcwd(cwd, sizeof cwd)) con_printf("%s>", cwd);
}

static int upper(int c) {
    return c >= 'a' && c <= 'z' ? c - 0x20 : c;
}

static int same_word(const char *a, const char *b) {
    while (*a && *b && upper((unsigned char)*a) == upper((unsigned char)*b)) a++, b++;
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
        if (*args) dos_setdrive(upper((unsigned char)args[0]) - 'A');
        char cwd[160];
        int ok = (!*args || dos_getdrive() == upper((unsigned char)args[0]) - 'A') &&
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
    int drive = upper(letter) - 'A';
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
        drive = (char)upper(part[0]);
        rel = part + 2;
    }
    if (rel[0] == '\\') snprintf(out, len, "%c:%s", drive, rel);
    else if (drive != cwd[0]) snprintf(out, len, "%c:\\%s", drive, rel);
    else if (!rel[0]) snprintf(out, len, "%s", cwd);
    else snprintf(out, len, "%s%s%s", cwd, cwd[strlen(cwd) - 1] == '\\' ? "" : "\\", rel);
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
            if (upper(sw[1]) != 'W' || (sw[2] && sw[2] != '/')) {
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
    int is_folder = arg[0] && ((dos_getattr(arg, &attrib) == 0 && (attrib & DOS_ATTR_DIRECTORY)) ||
                               (arg[1] == ':' && !arg[2]) || strcmp(arg + strlen(arg) - 1, "\\") == 0);
    if (!arg[0]) snprintf(pattern, sizeof pattern, "*.*");
    else if (is_folder)
        snprintf(pattern, sizeof pattern, "%s%s*.*", arg,
                 arg[strlen(arg) - 1] == '\\' || arg[strlen(arg) - 1] == ':' ? "" : "\\");
    else snprintf(pattern, sizeof pattern, "%s", arg);
    char folder[200];
    dir_folder(arg, is_folder, folder, sizeof folder);
    con_printf("\r\n Directory of  %s\r\n\r\n", folder);
    struct dos_find f;
    int files = 0;
    for (int r = dos_findfirst(pattern, DOS_ATTR_DIRECTORY, &f); r == 0; r = dos_findnext(&f)) {
        const char *dot = strcmp(f.name, ".") && strcmp(f.name, "..") ? strchr(f.name, '.') : nullptr;
        int base = dot ? (int)(dot - f.name) : (int)strlen(f.name);
        if (wide) {
            char cell[20];
            snprintf(cell, sizeof cell, (f.attrib & DOS_ATTR_DIRECTORY) ? "[%s]" : "%s", f.name);
            con_printf("%-16s", cell);
            if (files % 5 == 4) con_puts("\r\n");
        } else if (f.attrib & DOS_ATTR_DIRECTORY) {
            con_printf("%-8.*s %-3s   <DIR>\r\n", base, f.name, dot ? dot + 1 : "");
        } else {
            con_printf("%-8.*s %-3s %9lu\r\n", base, f.name, dot ? dot + 1 : "", (unsigned long)f.size);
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
        free_bytes = (unsigned long long)df.avail_clusters * df.sectors_per_cluster * df.bytes_per_sector;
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

static int cmd_echo(const char *raw, const char *args) {
    if (raw[0] == '.') con_printf("%s\r\n", args);     // "ECHO." a blank line, "ECHO.X" X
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

static int run_batch(const char *path) {
    dos_file *f = dos_fopen(path, "r");
    if (!f) return bad_command();
    char line[256];
    int status = 0;
    while (!leaving && dos_fgets(line, sizeof line, f)) {
        size_t len = strlen(line);
        while (len && (line[len - 1] == '\n' || line[len - 1] == '\r')) line[--len] = 0;
        const char *s = line;
        while (*s == ' ') s++;
        if (echo_on && *s != '@' && *s) {
            show_prompt();
            con_printf("%s\r\n", line);
        }
        status = run_line(line);
    }
    dos_fclose(f);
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
    const char *dot = strrchr(base, '.');
    int batch = 0;
    if (dot) {
        if (same_word(dot, ".BAT")) batch = 1;
        else if (!same_word(dot, ".COM") && !same_word(dot, ".EXE")) return bad_command();
        if (!file_there(name, "")) return bad_command();
    } else if (!file_there(name, ".COM") && !file_there(name, ".EXE")) {
        if (!file_there(name, ".BAT")) return bad_command();
        char path[160];
        snprintf(path, sizeof path, "%s.BAT", name);
        return run_batch(path);
    }
    if (batch) return run_batch(name);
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
    if (same_word(word, "EXIT")) return leaving = 1, 0;
    if (word[1] == ':' && !word[2] && !*args) return cmd_drive((unsigned char)word[0]);
    return run_program(word, args);
}

// --- the entry ---
int dos_main(int argc, char **argv) {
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
    return 0;
}
