// The PC-9801 console: DOS standard output interpreted into the text VRAM, and copied to the
// host's standard output (unbuffered, so that nothing is lost when the program execs or
// exits): every byte to a pipe or a file, the text and line ends only to a terminal.
//
// Parts: text screen cells; the escape-sequence parser (ESC "*", ESC "[>1h"/"l",
// ESC "[>5h"/"l", ESC "[r;cH", ESC ")3" and ESC ")0"; any other sequence is dropped whole);
// the byte interpreter; the host copy; the con_* calls.
//
// Two-byte characters: in kanji mode (the default) a Shift-JIS lead byte waits for the next
// byte; with a trail byte the pair is one character over two cells, stored as text memory
// stores a kanji (the left cell's character byte the JIS row less 20h, its second byte the
// JIS cell; the right cell the same with bit 7 of the first byte set), and the cursor moves
// two columns. A pair that would start in the last column starts the next line. A lead byte
// followed by anything else is shown as its own single-byte character and the byte after it
// is taken as usual. In graph mode (ESC ")3") every byte of 80h-FFh is a single-byte
// character.
//
// A line feed also returns the carriage, as the run-time's text-mode standard output turns LF
// into CR LF. The console's lines are rows 0-23 while the function-key row is shown and
// 0-24 while it is hidden; a line feed on the last line scrolls them up. A character in
// column 80 first wraps to the next line, so 80 characters and CR LF make one line.
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include "machine/dos.h"
#include "machine/machine.h"
#include "machine/hw_private.h"
#include "machine/sjis.h"

enum { ROW_BYTES = TEXT_COLS * 2 };

// --- text screen cells ---

// The text rows written during the con_write in progress (lo > hi: none yet); con_write marks
// them on the screen once at its end.
static struct { int lo, hi; } touched;

static void touch(int from, int to) {
    if (from < touched.lo) touched.lo = from;
    if (to > touched.hi) touched.hi = to;
}

static int last_row(const struct machine_state *m) {
    return m->fkey_shown ? TEXT_ROWS - 2 : TEXT_ROWS - 1;
}

static void blank_rows(struct machine_state *m, int from, int to) {
    touch(from, to);
    for (int off = from * ROW_BYTES; off < (to + 1) * ROW_BYTES; off += 2) {
        m->tvram_chars[off] = 0x20;
        m->tvram_chars[off + 1] = 0;
        m->tvram_attrs[off] = m->attr;
        m->tvram_attrs[off + 1] = 0;
    }
}

static void line_feed(struct machine_state *m) {
    int bottom = last_row(m);
    if (m->cursor_row < bottom) {
        m->cursor_row++;
        return;
    }
    touch(0, bottom);
    memmove(m->tvram_chars, m->tvram_chars + ROW_BYTES, (size_t)bottom * ROW_BYTES);
    memmove(m->tvram_attrs, m->tvram_attrs + ROW_BYTES, (size_t)bottom * ROW_BYTES);
    blank_rows(m, bottom, bottom);
    m->cursor_row = (uint8_t)bottom;
}

// Writes the cell word lo, hi with the current attribute at the cursor and moves it on.
static void put_cell(struct machine_state *m, uint8_t lo, uint8_t hi) {
    MACHINE_INVARIANT(m->cursor_row < TEXT_ROWS && m->cursor_col < TEXT_COLS);
    int off = m->cursor_row * ROW_BYTES + m->cursor_col * 2;
    touch(m->cursor_row, m->cursor_row);
    m->tvram_chars[off] = lo;
    m->tvram_chars[off + 1] = hi;
    m->tvram_attrs[off] = m->attr;
    m->tvram_attrs[off + 1] = 0;
    m->cursor_col++;
}

// Wraps to the next line when fewer than `cells` columns are left on this one.
static void make_room(struct machine_state *m, int cells) {
    MACHINE_INVARIANT(m->cursor_row < TEXT_ROWS && m->cursor_col <= TEXT_COLS);
    if (m->cursor_col + cells > TEXT_COLS) {
        m->cursor_col = 0;
        line_feed(m);
    }
}

static void put_char(struct machine_state *m, uint8_t c) {
    make_room(m, 1);
    put_cell(m, c, 0);
}

// The Shift-JIS pair lead, trail as one character over two cells.
static void put_kanji(struct machine_state *m, uint8_t lead, uint8_t trail) {
    uint8_t j1, j2;
    sjis_to_jis(lead, trail, &j1, &j2);
    make_room(m, 2);
    put_cell(m, (uint8_t)(j1 - 0x20), j2);
    put_cell(m, (uint8_t)((j1 - 0x20) | 0x80), j2);
}

// --- escape sequences ---

// Reads a decimal parameter at *p (default def when there is none) and moves *p past it.
static int parameter(const char **p, const char *end, int def) {
    int v = 0, any = 0;
    while (*p < end && **p >= '0' && **p <= '9') {
        if (v < 1000) v = v * 10 + (**p - '0');
        any = 1;
        (*p)++;
    }
    return any ? v : def;
}

// ESC '[' body final: the mode switches and the cursor position; anything else is dropped.
static void control_sequence(struct machine_state *m, const char *body, int len, char final) {
    const char *end = body + len;
    if ((final == 'h' || final == 'l') && len == 2 && body[0] == '>') {
        if (body[1] == '1') m->fkey_shown = final == 'l';
        else if (body[1] == '5') m->cursor_shown = final == 'l';
        if (m->cursor_row > last_row(m)) m->cursor_row = (uint8_t)last_row(m);
        return;
    }
    if (final == 'H' || final == 'f') {
        const char *p = body;
        int row = parameter(&p, end, 1);
        if (p < end && *p == ';') p++;
        int col = parameter(&p, end, 1);
        if (p != end) return;
        if (row < 1) row = 1;
        if (row > last_row(m) + 1) row = last_row(m) + 1;
        if (col < 1) col = 1;
        if (col > TEXT_COLS) col = TEXT_COLS;
        m->cursor_row = (uint8_t)(row - 1);
        m->cursor_col = (uint8_t)(col - 1);
    }
}

// Feeds one byte of an escape sequence that has begun. The length kept in the machine never
// leaves 1 to sizeof esc_buf - 1 while a sequence is held, so that a process attaching at any
// moment (pc98 shot) finds it in range.
static void escape_byte(struct machine_state *m, uint8_t c) {
    size_t len = m->esc_len;
    if (len >= sizeof m->esc_buf) {   // not a length this code leaves: drop the sequence
        m->esc_len = 0;
        return;
    }
    m->esc_buf[len++] = (char)c;
    if (len == 2) {
        if (c == '*') {
            blank_rows(m, 0, TEXT_ROWS - 1);
            m->cursor_row = m->cursor_col = 0;
        }
        m->esc_len = c == '[' || c == ')' ? 2 : 0;
        return;
    }
    if (m->esc_buf[1] == ')') {   // ESC ")3" graph mode, ESC ")0" kanji mode
        if (c == '3' || c == '0') m->graph_mode = c == '3';
        m->esc_len = 0;
        return;
    }
    if (c >= 0x40 && c <= 0x7E) {
        control_sequence(m, m->esc_buf + 2, (int)len - 3, (char)c);
        m->esc_len = 0;
    } else {
        m->esc_len = (uint8_t)(len < sizeof m->esc_buf ? len : 0);   // too long to be one of ours
    }
}

// --- bytes ---

static void console_byte(struct machine_state *m, uint8_t c) {
    if (m->esc_len) {
        escape_byte(m, c);
        return;
    }
    if (m->kanji_lead) {
        uint8_t lead = m->kanji_lead;
        m->kanji_lead = 0;
        if (sjis_trail(c)) {
            put_kanji(m, lead, c);
            return;
        }
        put_char(m, lead);
    }
    if (!m->graph_mode && sjis_lead(c)) {
        m->kanji_lead = c;
        return;
    }
    switch (c) {
    case 0x1B:
        m->esc_buf[0] = (char)c;
        m->esc_len = 1;
        break;
    case '\r': m->cursor_col = 0; break;
    case '\n':
        m->cursor_col = 0;
        line_feed(m);
        break;
    case '\b':
        if (m->cursor_col > 0) m->cursor_col--;   // from the wrap column onto column 79
        break;
    case '\a': m->bell_count++; break;
    case '\t':
        do put_char(m, ' ');
        while (m->cursor_col % 8 != 0);
        break;
    default:
        if (c >= 0x20) put_char(m, c);
        break;
    }
}

// --- the host copy ---

size_t host_text_filter_run(struct host_text_filter *f, const char *in, size_t n, char *out) {
    size_t kept = 0;
    for (size_t i = 0; i < n; i++) {
        uint8_t c = (uint8_t)in[i];
        if (f->esc == 1) {
            f->esc = c == '[' ? 2 : c == ')' ? 3 : 0;
        } else if (f->esc == 3) {   // the mode byte of ESC ")3" or ")0"
            f->esc = 0;
        } else if (f->esc == 2) {
            if (c >= 0x40 && c <= 0x7E) f->esc = 0;
        } else if (c == 0x1B) {
            f->esc = 1;
        } else if (c == '\n' || c == '\t' || (c >= 0x20 && c <= 0x7E)) {
            out[kept++] = (char)c;
        }
    }
    return kept;
}

int host_stdout_is_terminal(void) {
    static int known = -1;
    if (known < 0) known = isatty(1) ? 1 : 0;
    return known;
}

void host_line_note(int last_byte) {
    if (machine && last_byte >= 0) machine->host_line_open = last_byte != '\n';
}

int host_stderr_with_stdout(void) {
    struct stat out, err;
    if (isatty(2)) return 1;
    return fstat(1, &out) == 0 && fstat(2, &err) == 0 && out.st_dev == err.st_dev &&
        out.st_ino == err.st_ino;
}

void host_message_line(void) {
    if (!machine || !machine->host_line_open || !host_stderr_with_stdout()) return;
    fputc('\n', stderr);
    machine->host_line_open = 0;
}

// The escape sequence cut between two writes of this process.
static struct host_text_filter host_filter;

void host_copy_reset(void) {
    memset(&host_filter, 0, sizeof host_filter);
}

static void host_write(const char *buf, size_t n) {
    while (n > 0) {
        ssize_t w = write(1, buf, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        buf += w;
        n -= (size_t)w;
    }
}

// Copies buf to standard output: whole to a pipe or a file, filtered to a terminal. The line
// state is noted either way (a pipe may be pc98's relay to a terminal).
static void host_copy(const char *buf, size_t n) {
    int terminal = host_stdout_is_terminal();
    if (!terminal) host_write(buf, n);
    char shown[512];
    for (size_t done = 0; done < n; done += sizeof shown) {
        size_t part = n - done < sizeof shown ? n - done : sizeof shown;
        size_t kept = host_text_filter_run(&host_filter, buf + done, part, shown);
        if (!kept) continue;
        if (terminal) host_write(shown, kept);
        host_line_note((unsigned char)shown[kept - 1]);
    }
}

// --- the calls ---

// Marks what the bytes just interpreted changed on the screen: the rows written, and the rows
// the text cursor left and entered (or all rows when the function-key row came or went).
static void console_shown(struct machine_state *m, int row, int col, int shown, int fkey) {
    if (fkey != m->fkey_shown) {
        screen_changed(m);
        return;
    }
    if (row != m->cursor_row || col != m->cursor_col || shown != m->cursor_shown) {
        touch(row, row);
        touch(m->cursor_row, m->cursor_row);
    }
    if (touched.lo <= touched.hi) text_rows_changed(m, touched.lo, touched.hi);
}

int con_write(const char *buf, size_t n) {
    struct machine_state *m = machine;
    int row = m->cursor_row, col = m->cursor_col, shown = m->cursor_shown, fkey = m->fkey_shown;
    touched.lo = TEXT_ROWS;
    touched.hi = -1;
    for (size_t i = 0; i < n; i++) console_byte(m, (uint8_t)buf[i]);
    console_shown(m, row, col, shown, fkey);
    host_copy(buf, n);
    return (int)n;
}

int con_putc(int c) {
    char b = (char)c;
    con_write(&b, 1);
    return (uint8_t)c;
}

int con_puts(const char *s) {
    return con_write(s, strlen(s));
}

int con_printf(const char *fmt, ...) {
    char small[512];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    if (n < 0) return -1;
    if ((size_t)n < sizeof small) return con_write(small, (size_t)n);
    char *big = (char *)malloc((size_t)n + 1);
    if (!big) return -1;
    va_start(ap, fmt);
    vsnprintf(big, (size_t)n + 1, fmt, ap);
    va_end(ap);
    con_write(big, (size_t)n);
    free(big);
    return n;
}
