// Buffered DOS streams over host descriptors, in text and binary mode.
//
// A stream has one buffer that holds either bytes read ahead or bytes not yet written, and a
// host offset `at`: reading, buf[0..len) lies at at..at+len and the next byte is buf[pos];
// writing, buf[0..len) goes to offset at (the end in append mode); idle, the host position is
// at. A read or write of a buffer or more that finds the buffer empty goes past it, in one
// host call, so that a copy by large pieces moves each byte once. Text mode turns LF into
// CR LF on write and CR LF into LF on read, and a Ctrl-Z ends the text on read. Fault injection (state.h) counts one call per public read or write operation;
// the space limit applies where bytes reach the host, and a short write there sets the error
// flag, so dos_fflush and dos_fclose report -1.
//
// Sections: the stream table; buffer moves; reading; writing; opening and closing; position.
#include "machine/dos_internal.h"
#include "machine/dos_image.h"
#include "machine/host_calls.h"
#include "machine/machine.h"
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

// --- the stream table ---
enum { STREAM_COUNT = 20, STREAM_BUF = 4096 };
enum { IDLE = 0, READING, WRITING };

struct dos_file {
    int used;
    int fd;
    uint8_t text, can_read, can_write, append;
    uint8_t eof, err, write_err, ctrlz;
    uint8_t program_name;   // writes a .EXE or .COM: its mode is settled at the close
    int state;
    off_t at;
    size_t pos, len;
    uint8_t *buf;   // the slot's own buffer in stream_bufs
};

// The headers lie together and the buffers apart, so that a program touches the buffer pages
// of the streams it opens only: a run that opens none faults in one page here, not twenty.
static struct dos_file streams[STREAM_COUNT];
static uint8_t stream_bufs[STREAM_COUNT][STREAM_BUF];

void dos_streams_reset(void) {
    for (int i = 0; i < STREAM_COUNT; i++) {
        if (!streams[i].used) continue;
        host.close(streams[i].fd);
        streams[i].used = 0;
    }
}

// --- buffer moves ---
// Writes n bytes from p to the host at the stream's offset (the end in append mode), under the
// space limit. Returns 1, or 0 with the error flags set.
static int host_put(dos_file *f, const uint8_t *p, size_t n) {
    size_t allowed = dos_space_take(n);
    size_t done = 0;
    int ok = 1;
    if (f->append) {
        off_t end = host.lseek(f->fd, 0, SEEK_END);
        if (end < 0) ok = dos_fail_host();
        else f->at = end;
    }
    while (ok && done < allowed) {
        ssize_t got = host.write(f->fd, p + done, allowed - done);
        if (got <= 0) ok = got < 0 ? dos_fail_host() : dos_fail(DOSERR_WRITE_FAULT);
        else done += (size_t)got;
    }
    if (ok && done < n) ok = dos_fail(DOSERR_WRITE_FAULT);   // the disk is full
    f->at += (off_t)done;
    if (!ok) f->err = f->write_err = 1;
    return ok;
}

// Writes the pending bytes. Returns 1, or 0 with the error flags set.
static int write_out(dos_file *f) {
    int ok = host_put(f, f->buf, f->len);
    f->len = 0;
    return ok;
}

// Leaves the buffer: writes what is pending, or puts the host position back to the next
// unread byte. Returns 1, or 0 on failure.
static int go_idle(dos_file *f) {
    int ok = 1;
    if (f->state == WRITING && f->len) {
        ok = write_out(f);
    } else if (f->state == READING && f->pos < f->len) {
        if (host.lseek(f->fd, f->at + (off_t)f->pos, SEEK_SET) < 0) ok = dos_fail_host();
        f->at += (off_t)f->pos;
    } else if (f->state == READING) {
        f->at += (off_t)f->len;
    }
    f->state = IDLE;
    f->pos = f->len = 0;
    return ok;
}

// Refills the read buffer. Returns 1 with bytes, 0 at end of file or on error (flags set).
static int fill(dos_file *f) {
    if (f->state != READING) {
        if (!go_idle(f)) return 0;
        f->state = READING;
    } else {
        f->at += (off_t)f->len;
    }
    f->pos = f->len = 0;
    ssize_t n = host.read(f->fd, f->buf, STREAM_BUF);
    if (n < 0) {
        dos_fail_host();
        f->err = 1;
        return 0;
    }
    if (n == 0) {
        f->eof = 1;
        return 0;
    }
    f->len = (size_t)n;
    return 1;
}

// Reads up to n bytes straight into dst, past the buffer, which must hold no unread byte.
// Returns the count, 0 at end of file, or -1 on error (flags set).
static ssize_t read_past_buffer(dos_file *f, uint8_t *dst, size_t n) {
    if (f->state != READING) {
        if (!go_idle(f)) return -1;
        f->state = READING;
    } else {
        f->at += (off_t)f->len;
    }
    f->pos = f->len = 0;
    ssize_t got = host.read(f->fd, dst, n);
    if (got < 0) {
        dos_fail_host();
        f->err = 1;
        return -1;
    }
    if (got == 0) f->eof = 1;
    f->at += (off_t)got;
    return got;
}

// --- reading ---
static int raw_peek(dos_file *f) {
    if (f->state == READING && f->pos < f->len) return f->buf[f->pos];
    return fill(f) ? f->buf[f->pos] : -1;
}

static int raw_getc(dos_file *f) {
    int c = raw_peek(f);
    if (c >= 0) f->pos++;
    return c;
}

// The next byte as the stream's mode gives it, or -1 at the end (or Ctrl-Z) or on error.
static int stream_getc(dos_file *f) {
    if (!f->text) return raw_getc(f);
    if (f->ctrlz) return -1;
    int c = raw_getc(f);
    if (c == 0x1A) {
        f->ctrlz = f->eof = 1;
        return -1;
    }
    if (c == '\r' && raw_peek(f) == '\n') return raw_getc(f);
    return c;
}

// Checks a read call against the stream's mode and the fault table; 1 when it may go on.
static int read_allowed(dos_file *f) {
    if (!f || !f->used || !f->can_read) return dos_fail(DOSERR_INVALID_HANDLE);
    if (dos_fault_hit(FAULT_READ)) {
        f->err = 1;
        return dos_fail(dos_fault_error(FAULT_READ));
    }
    return 1;
}

int dos_fgetc(dos_file *f) {
    if (!read_allowed(f)) return -1;
    return stream_getc(f);
}

int dos_fgetline(char *buf, int n, dos_file *f) {
    if (n <= 0 || !read_allowed(f)) return -1;
    uint8_t had_error = f->err;   // the flag stays set (ferror), but this call's result
    f->err = 0;                   // tells only of its own failure
    int i = 0;
    while (i < n - 1) {
        int c = stream_getc(f);
        if (c < 0) break;
        buf[i++] = (char)c;
        if (c == '\n') break;
    }
    buf[i] = 0;
    int failed = f->err;
    f->err |= had_error;
    return failed ? -1 : i;
}

char *dos_fgets(char *buf, int n, dos_file *f) {
    int got = dos_fgetline(buf, n, f);
    return got < 0 || (got == 0 && n > 1) ? nullptr : buf;
}

size_t dos_fread(void *buf, size_t size, size_t count, dos_file *f) {
    if (size == 0 || count == 0 || !read_allowed(f)) return 0;
    uint8_t had_error = f->err;
    f->err = 0;
    size_t want = size * count, got = 0;
    uint8_t *out = (uint8_t *)buf;
    while (got < want) {
        if (f->text) {
            int c = stream_getc(f);
            if (c < 0) break;
            out[got++] = (uint8_t)c;
        } else if ((f->state != READING || f->pos == f->len) && want - got >= STREAM_BUF) {
            // a read of a buffer or more goes past the buffer, in one host read
            ssize_t n = read_past_buffer(f, out + got, want - got);
            if (n <= 0) break;
            got += (size_t)n;
        } else {
            if (raw_peek(f) < 0) break;
            size_t n = f->len - f->pos;
            if (n > want - got) n = want - got;
            memcpy(out + got, f->buf + f->pos, n);
            f->pos += n;
            got += n;
        }
    }
    size_t result = f->err ? 0 : got / size;
    f->err |= had_error;
    return result;
}

// --- writing ---
// Writes n bytes as they are: into the write buffer, which is written out when full, and a
// run of a buffer or more that finds the buffer empty straight to the host in one write (the
// host sees the same bytes at the same offsets, and the space limit runs out at the same
// byte). Returns the count of bytes taken before a failure, n when none.
static size_t put_raw(dos_file *f, const uint8_t *s, size_t n) {
    if (f->state != WRITING) {
        if (!go_idle(f)) {
            f->err = f->write_err = 1;
            return 0;
        }
        f->state = WRITING;
    }
    size_t i = 0;
    while (i < n) {
        if (f->len == 0 && n - i >= STREAM_BUF) return host_put(f, s + i, n - i) ? n : i;
        if (f->len == STREAM_BUF) {
            if (!write_out(f)) return i;
            continue;
        }
        size_t k = STREAM_BUF - f->len < n - i ? STREAM_BUF - f->len : n - i;
        memcpy(f->buf + f->len, s + i, k);
        f->len += k;
        i += k;
    }
    return n;
}

// Writes n bytes as the stream's mode has them (text: each LF as CR LF); returns the count of
// source bytes taken.
static size_t put_bytes(dos_file *f, const uint8_t *s, size_t n) {
    if (!f->text) return put_raw(f, s, n);
    static const uint8_t line_end[2] = {'\r', '\n'};
    size_t i = 0;
    while (i < n) {
        const uint8_t *lf = (const uint8_t *)memchr(s + i, '\n', n - i);
        size_t run = lf ? (size_t)(lf - (s + i)) : n - i;
        size_t took = put_raw(f, s + i, run);
        i += took;
        if (took < run || !lf) break;
        if (put_raw(f, line_end, 2) < 2) break;
        i++;
    }
    return i;
}

// Checks a write call against the stream's mode and the fault table; 1 when it may go on.
static int write_allowed(dos_file *f) {
    if (!f || !f->used || !f->can_write) return dos_fail(DOSERR_INVALID_HANDLE);
    if (dos_fault_hit(FAULT_WRITE)) {
        f->err = f->write_err = 1;
        return dos_fail(dos_fault_error(FAULT_WRITE));
    }
    return 1;
}

int dos_fputc(int c, dos_file *f) {
    uint8_t b = (uint8_t)c;
    if (!write_allowed(f) || put_bytes(f, &b, 1) != 1) return -1;
    return b;
}

int dos_fputs(const char *s, dos_file *f) {
    size_t n = strlen(s);
    if (!write_allowed(f) || put_bytes(f, (const uint8_t *)s, n) != n) return -1;
    return 0;
}

size_t dos_fwrite(const void *buf, size_t size, size_t count, dos_file *f) {
    if (size == 0 || count == 0 || !write_allowed(f)) return 0;
    return put_bytes(f, (const uint8_t *)buf, size * count) / size;
}

int dos_fprintf(dos_file *f, const char *fmt, ...) {
    char small[512];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    if (n < 0 || !write_allowed(f)) return -1;
    char *text = small;
    if ((size_t)n >= sizeof small) {
        text = (char *)malloc((size_t)n + 1);
        if (!text) return dos_fail_neg(DOSERR_NO_MEMORY);
        va_start(ap, fmt);
        vsnprintf(text, (size_t)n + 1, fmt, ap);
        va_end(ap);
    }
    size_t put = put_bytes(f, (const uint8_t *)text, (size_t)n);
    if (text != small) free(text);
    return put == (size_t)n ? n : -1;
}

int dos_fflush(dos_file *f) {
    if (!f || !f->used) return dos_fail_neg(DOSERR_INVALID_HANDLE);
    int ok = go_idle(f) && dos_image_file_sync(f->fd);
    return ok && !f->write_err ? 0 : -1;
}

// --- opening and closing ---
static void flush_at_exit(void) {
    dos_streams_flush_all();
}

// Parses a stream mode. Returns 1, or 0 for an unknown mode.
static int parse_mode(const char *mode, char *kind, int *plus, int *binary) {
    *kind = mode[0];
    *plus = *binary = 0;
    if (*kind != 'r' && *kind != 'w' && *kind != 'a') return 0;
    for (const char *m = mode + 1; *m; m++) {
        if (*m == '+') *plus = 1;
        else if (*m == 'b') *binary = 1;
        else if (*m != 't') return 0;
    }
    return 1;
}

// After an open for writing failed on an existing object: an object that is no regular file
// (a FIFO without a reader fails with ENXIO) is refused with DOSERR_ACCESS_DENIED, as an open
// for reading refuses it. Leaves dos_errno as it was otherwise.
static void refuse_if_no_file(const struct dos_path *p) {
    int saved = dos_errno;
    int fd = dos_path_open(p, O_RDONLY | O_NOCTTY | O_NONBLOCK, 0);
    struct stat st;
    if (fd >= 0 && host.fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) saved = DOSERR_ACCESS_DENIED;
    if (fd >= 0) host.close(fd);
    dos_errno = saved;
}

// Opens or creates the host file for a stream; returns the descriptor or -1 (dos_errno).
static int open_host(const struct dos_path *p, char kind, int plus) {
    int writes = kind != 'r' || plus;
    if (!p->name[0]) return dos_fail_neg(DOSERR_ACCESS_DENIED);   // the root
    if (kind == 'r' && !p->exists) return dos_fail_neg(DOSERR_FILE_NOT_FOUND);
    if (writes && !dos_drive_writable(p->drive)) return -1;
    if (dos_image_drive(p->drive)) return dos_image_open(p, kind, plus);
    int flags = writes ? (kind == 'r' && !plus ? O_RDONLY : plus ? O_RDWR : O_WRONLY) : O_RDONLY;
    // A new file is made with O_EXCL, so that the open knows it made it and can take it away
    // again when the open then fails.
    int creates = kind != 'r' && !p->exists;
    if (kind != 'r') flags |= O_CREAT;
    if (creates) flags |= O_EXCL;
    if (kind == 'a') flags |= O_APPEND;
    // A FIFO (or a device node) is no file DOS can use: it is refused as a device name that
    // cannot be a file would be. O_NONBLOCK keeps the open from waiting for the FIFO's other
    // end (for reading it opens and fstat refuses it; for writing it fails at once, and the
    // object is looked at to give the same answer); it changes nothing for a regular file.
    int fd = dos_path_open(p, flags | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) {
        if (p->exists && writes) refuse_if_no_file(p);
        return -1;
    }
    struct stat st;
    int ok = 1;
    if (host.fstat(fd, &st) < 0) ok = dos_fail_host();
    else if (!S_ISREG(st.st_mode)) ok = dos_fail(DOSERR_ACCESS_DENIED);
    else if (writes && p->exists && (st.st_mode & S_IWUSR) == 0)
        ok = dos_fail(DOSERR_ACCESS_DENIED);
    else if (kind == 'w' && st.st_size > 0 && host.ftruncate(fd, 0) < 0) ok = dos_fail_host();
    if (!ok) {
        host.close(fd);
        if (creates) {
            int saved = dos_errno;   // the open's failure is the one to report
            int parent = dos_path_open_parent(p);
            if (parent >= 0) {
                host.unlinkat(parent, p->name, 0);
                host.close(parent);
            }
            dos_errno = saved;
        }
        return -1;
    }
    return fd;
}

static dos_file *fopen_held(const char *path, const char *mode) {
    static int exit_hooked;
    char kind;
    int plus, binary;
    if (!parse_mode(mode, &kind, &plus, &binary)) return dos_fail_null(DOSERR_INVALID_FUNCTION);
    int slot = 0;
    while (slot < STREAM_COUNT && streams[slot].used) slot++;
    if (slot == STREAM_COUNT) return dos_fail_null(DOSERR_TOO_MANY_OPEN);
    int fault = kind == 'r' ? FAULT_OPEN : FAULT_CREATE;
    struct dos_path p;
    if (!dos_path_resolve(path, 0, &p)) return nullptr;
    if (dos_fault_hit(fault)) return dos_fail_null(dos_fault_error(fault));
    int fd = open_host(&p, kind, plus);
    if (fd < 0) return nullptr;
    if (!exit_hooked) exit_hooked = atexit(flush_at_exit) == 0;
    dos_file *f = &streams[slot];
    *f = dos_file{};
    f->buf = stream_bufs[slot];
    f->used = 1;
    f->fd = fd;
    f->text = !binary;
    f->can_read = kind == 'r' || plus;
    f->can_write = kind != 'r' || plus;
    f->append = kind == 'a';
    f->program_name = (uint8_t)(f->can_write && dos_program_name(p.name));
    return f;
}

dos_file *dos_fopen(const char *path, const char *mode) {
    dos_root_hold(1);
    dos_file *f = fopen_held(path, mode);
    dos_root_hold(0);
    return f;
}

int dos_fclose(dos_file *f) {
    if (!f || !f->used) return dos_fail_neg(DOSERR_INVALID_HANDLE);
    // a close fault comes after the data is written: the file holds it, the close says -1
    int ok = go_idle(f) && !f->write_err;
    if (!dos_image_file_close(f->fd)) ok = 0;
    if (f->program_name) dos_mark_program(f->fd);
    if (host.close(f->fd) < 0) ok = dos_fail_host();
    if (dos_fault_hit(FAULT_CLOSE)) ok = dos_fail(dos_fault_error(FAULT_CLOSE));
    f->used = 0;
    return ok ? 0 : -1;
}

int dos_streams_flush_all(void) {
    int ok = 1;
    for (int i = 0; i < STREAM_COUNT; i++)
        if (streams[i].used && (!go_idle(&streams[i]) || !dos_image_file_sync(streams[i].fd)))
            ok = 0;
    return ok;
}

// --- position ---
static long logical_position(const dos_file *f) {
    if (f->state == READING) return (long)(f->at + (off_t)f->pos);
    if (f->state == WRITING) return (long)(f->at + (off_t)f->len);
    return (long)f->at;
}

long dos_ftell(dos_file *f) {
    if (!f || !f->used) return dos_fail_neg(DOSERR_INVALID_HANDLE);
    if (f->append && f->state == WRITING) {   // pending bytes go to the end
        off_t end = host.lseek(f->fd, 0, SEEK_END);
        if (end < 0) return dos_fail_neg(dos_error_from_host(errno));
        return (long)(end + (off_t)f->len);
    }
    return logical_position(f);
}

int dos_fseek(dos_file *f, long offset, int whence) {
    if (!f || !f->used || whence < 0 || whence > 2) return dos_fail_neg(DOSERR_INVALID_FUNCTION);
    long here = logical_position(f);
    if (!go_idle(f)) return -1;
    off_t target = whence == 0 ? offset : whence == 1 ? here + offset : 0;
    off_t got = whence == 2 ? host.lseek(f->fd, offset, SEEK_END)
        : target < 0        ? -1
                            : host.lseek(f->fd, target, SEEK_SET);
    if (got < 0) {
        if (target < 0) dos_fail(DOSERR_INVALID_FUNCTION);
        else dos_fail_host();
        host.lseek(f->fd, f->at, SEEK_SET);
        return -1;
    }
    f->at = got;
    f->eof = f->ctrlz = 0;
    return 0;
}

int dos_feof(dos_file *f) {
    return f && f->used && f->eof;
}

int dos_ferror(dos_file *f) {
    return f && f->used && f->err;
}
