// The DOS run-time as the suite uses it: buffered streams, files, directories, drives, exec,
// the command interpreter, the critical-error hook, delays, console output and exit.
//
// Paths are DOS paths ("A:\NALVO\NALVO.INI", "SYSTEM/GRP.EXE", "..\X.TXT"), resolved on the
// machine's drives from the current drive and directory, case-insensitively; new names are
// made upper case and cut to 8.3. No path reaches a host file outside the mapped folders.
// Every failing call leaves a DOS error code (dos_errors.h) in dos_errno.
#pragma once
#include <stddef.h>
#include <stdint.h>

extern int dos_errno;

// --- buffered streams ---
// mode: "r", "w", "a", "r+", "w+" with "b" for binary (no "b": text mode, where a write turns
// LF into CR LF and a read turns CR LF into LF and stops at Ctrl-Z). Returns nullptr on failure.
typedef struct dos_file dos_file;
dos_file *dos_fopen(const char *path, const char *mode);
int dos_fclose(dos_file *f);   // 0, or -1 if a write or the close failed
// The line reader of the suite: reads at most n - 1 bytes up to and including a line feed
// and puts a NUL after them. A NUL byte of the file is a byte like any other, so the piece is
// buf[0..count), not the C string. Returns the count, 0 at the end of the file (nothing
// read), or -1 on a read error, also one after some bytes of the piece (dos_ferror then stays
// set); a read error is never an end of file.
int dos_fgetline(char *buf, int n, dos_file *f);
// dos_fgetline for C-string users: buf, or nullptr at the end of the file or on a read error.
char *dos_fgets(char *buf, int n, dos_file *f);
int dos_fgetc(dos_file *f);                  // the byte, or -1
int dos_fputc(int c, dos_file *f);           // c, or -1
int dos_fputs(const char *s, dos_file *f);   // >= 0, or -1
int dos_fprintf(dos_file *f, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
size_t dos_fread(void *buf, size_t size, size_t count, dos_file *f);
size_t dos_fwrite(const void *buf, size_t size, size_t count, dos_file *f);
int dos_fflush(dos_file *f);                           // 0, or -1
int dos_fseek(dos_file *f, long offset, int whence);   // whence 0 set, 1 current, 2 end; 0 or -1
long dos_ftell(dos_file *f);
int dos_feof(dos_file *f);
int dos_ferror(dos_file *f);

// --- files ---
int dos_rename(const char *from, const char *to);   // 0, or -1 (also when `to` exists)
int dos_remove(const char *path);                   // 0, or -1

enum {
    DOS_ATTR_READONLY = 0x01,
    DOS_ATTR_HIDDEN = 0x02,
    DOS_ATTR_SYSTEM = 0x04,
    DOS_ATTR_VOLUME = 0x08,
    DOS_ATTR_DIRECTORY = 0x10,
    DOS_ATTR_ARCHIVE = 0x20,
};
struct dos_find {
    char name[13];   // "NALVO.INI"
    uint8_t attrib;
    uint32_t size;
    // private to the DOS layer: the search to continue with dos_findnext
    char pattern[13];
    uint8_t search_attrib;
    uint8_t drive;
    char dir[160];   // the directory searched, as a full DOS path ("A:\NALVO")
    uint32_t index;
};
// Finds the first entry matching pattern (wildcards * and ? in the last component). With
// attribute 0 only ordinary files are found; hidden, system and directory bits widen the
// search. Returns 0 when found, else -1.
int dos_findfirst(const char *pattern, int attrib, struct dos_find *f);
int dos_findnext(struct dos_find *f);
int dos_getattr(const char *path, int *attrib);   // 0, or -1
int dos_setattr(const char *path, int attrib);    // 0, or -1

// --- directories and drives ---
int dos_mkdir(const char *path);   // 0, or -1
int dos_chdir(const char *path);   // 0, or -1 (may name another drive's dir)
// The current directory of the current drive as DOS shows it: "A:\" or "A:\NALVO".
// Returns buf, or nullptr when it does not fit in n bytes.
char *dos_getcwd(char *buf, int n);
void dos_setdrive(int drive);   // 0 = A; an absent drive changes nothing
int dos_getdrive(void);         // 0 = A
// The upper-casing of a character of a name, as DOS does it for every name: a-z to A-Z, every
// other byte (Shift-JIS ones too) as it is.
int dos_upper(int c);
struct dos_diskfree {
    uint32_t total_clusters, avail_clusters, sectors_per_cluster, bytes_per_sector;
};
// drive: 0 current, 1 A ... ; returns 0, or an error code (a critical error on a drive
// without a medium)
int dos_getdiskfree(int drive, struct dos_diskfree *info);

// --- programs ---
// Replaces this program with the program at path (no PATH search; no extension: .COM then
// .EXE); the new program's argv[0] is the full DOS path ("A:\NALVO\SYSTEM\GRP.EXE") in place
// of argv[0], the list ends with nullptr. Open streams and the console are flushed first.
// Returns -1 only when it cannot be started.
int dos_exec(const char *path, char *const argv[]);
// What a program says about itself: the descriptor of the note of this type (owner
// PROGRAM_NOTE_NAME, program_note.h) that the program at path (resolved as dos_exec does)
// carries, at most n bytes of it into desc. Returns the descriptor's length, or -1 when path
// names no program of this machine or the program carries no such note (error 11).
int dos_program_note(const char *path, unsigned type, void *desc, int n);
// Runs the program at path (resolved as dos_exec does) as a child and waits for it, as DOS's
// load-and-execute does; argv[0] is replaced by the full DOS path, the list ends with nullptr.
// Returns the child's exit status, or -1 when it cannot be started.
int dos_spawn(const char *path, char *const argv[]);
// Runs a command line through the command interpreter A:\COMMAND.COM as a child and waits;
// returns its exit status, or -1 when the interpreter cannot be started. With command nullptr:
// 1 when the interpreter is there, else 0.
int dos_system(const char *command);
void dos_exit(int status) __attribute__((noreturn));

// --- stops: the end of a program at a moment that is safe for its files ---
// A program the user stops from outside (its window closed, a break or a signal at the host)
// is ended at its next wait for input, delay or DOS call, through dos_exit with status 128 +
// the signal (SIGINT 2, SIGTERM 15, SIGHUP 1). Between dos_stop_hold and its
// dos_stop_release the program makes a change of files that must not be cut (several calls
// that only together leave every file whole): a stop asked meanwhile waits for the release,
// which ends the program when one is due. Holds nest.
void dos_stop_hold(void);
void dos_stop_release(void);

// --- critical errors (INT 24h through the run-time's hook) ---
enum { CRIT_IGNORE = 0, CRIT_RETRY = 1, CRIT_ABORT = 2, CRIT_FAIL = 3 };
// The handler is called inside a DOS call that meets a critical error (a drive without a
// medium) and answers what DOS is to do; CRIT_FAIL makes the call fail with error code 2.
// With no handler DOS asks "Abort, Retry, Fail?" on the text screen.
typedef int (*critical_handler)(int drive, int error);
void dos_set_critical_handler(critical_handler handler);

// --- time ---
void dos_delay(unsigned ms);

// --- console: DOS standard output, interpreted by the PC-9801 console ---
int con_putc(int c);
int con_write(const char *buf, size_t n);
int con_puts(const char *s);   // no line end added
int con_printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// The program's entry, supplied by each DOS program and called by the start-up code.
int dos_main(int argc, char **argv);
