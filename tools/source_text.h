// The readable sources of the installed data files (the font's glyphs, the icons), read line
// by line: lines starting with ';' and blank lines are skipped, line ends are cut, and a fault
// is reported with the file and the line.
#pragma once
#include <stdio.h>
#include <string.h>

enum { SOURCE_LINE = 256 };

struct source {
    FILE *f;
    const char *path;
    int line_no;
    char line[SOURCE_LINE];
};

// Reads the next line that is not blank and not a comment, without its line end.
// Returns 1, or 0 at the end of the file.
static inline int source_next(struct source *s) {
    while (fgets(s->line, sizeof s->line, s->f)) {
        s->line_no++;
        s->line[strcspn(s->line, "\r\n")] = 0;
        if (s->line[0] == 0 || s->line[0] == ';') continue;
        return 1;
    }
    return 0;
}

// Reports what at the current line; returns 0.
static inline int source_error(const struct source *s, const char *what) {
    fprintf(stderr, "%s:%d: %s\n", s->path, s->line_no, what);
    return 0;
}
