// What the DOS layer's files share among themselves (not part of the platform API).
//
// Sections: errors and faults; drives; names and paths; directory listings; streams;
// programs.
// Operations return 1 on success and 0 on failure with dos_errno set, unless said otherwise.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>
#include "machine/dos.h"
#include <cstddef>
#include "machine/dos_errors.h"
#include "machine/state.h"

enum { DOS_PATH_MAX = 160 };   // a full DOS path "A:\NALVO\SYSTEM\GRP.EXE", with its NUL

// --- errors and faults ---
// The DOS error code for a host errno: the one place where host failures become DOS codes.
int dos_error_from_host(int err);
// Sets dos_errno from errno and returns 0.
int dos_fail_host(void);
// Sets dos_errno to code and returns 0.
int dos_fail(int code);
// The same for operations that answer a count, a handle or a position: returns -1.
int dos_fail_neg(int code);
// The same for operations that answer a pointer: returns a null pointer of any type.
std::nullptr_t dos_fail_null(int code);
// Counts a call of fault kind `kind` (state.h); returns 1 when the machine's fault table says
// this call is to fail.
int dos_fault_hit(int kind);
// The DOS error code an injected fault of `kind` reports.
int dos_fault_error(int kind);
// Bytes that may be written of n under the machine's space limit; takes them from the limit.
size_t dos_space_take(size_t n);
// A stop point: when the front end has asked the run's programs to stop (machine->stop_signal)
// and this process holds no change of files (dos_stop_hold), ends the program through
// dos_exit with status 128 + the signal. It is at the start of every counted DOS call but a
// close (whose count comes after the close), in every poll for input, around a delay, and
// after a child program has ended. Does nothing unless dos_stop_points_enable was called.
void dos_stop_point(void);
// Makes this process a program with stop points (the start-up code, before dos_main).
void dos_stop_points_enable(void);

// --- drives ---
// The drive is known and has a medium: 1. An absent drive: 0, DOSERR_INVALID_DRIVE. A drive
// without a medium raises a critical error (the handler or the "Abort, Retry, Fail?" question):
// 0 with error 2 when failed, 1 when a retry found a medium; an abort ends the program.
int dos_drive_access(int drive);
// The drive may be written: 1; a read-only drive: 0, DOSERR_ACCESS_DENIED.
int dos_drive_writable(int drive);
// A descriptor (O_PATH) of the drive's host folder, or -1 with dos_errno set; given back with
// dos_drive_root_done.
int dos_drive_root(int drive);
void dos_drive_root_done(int fd);
// dos_root_hold(1) ... dos_root_hold(0) around one DOS call (they nest): the call opens each
// drive's folder once (the first dos_drive_root of the call), which dos_drive_root_done leaves
// open until the outermost hold ends. The folder is never kept from one DOS call to the next,
// so what another process changes on the drive between two calls is seen.
void dos_root_hold(int begin);

// --- names and paths ---
// Upper-cases the DOS name in[0..len) and cuts it to 8.3 into out ("readme.text" ->
// "README.TEX"). Wildcards * and ? are kept when allow_wild is set. Returns 1, or 0 when it is
// no valid name (empty base name, a character DOS forbids, "." or "..").
int dos_name_normalise(const char *in, size_t len, char out[13], int allow_wild);
// The 11-character FCB form (name padded to 8, extension to 3) of a normalised name; with
// expand_star a * turns the rest of its field into ?.
void dos_name_fcb(const char *name, char out[11], int expand_star);
// Whether the normalised name matches the pattern in 8.3 form (* fills its field, ? is any
// character or none).
int dos_name_matches(const char *pattern, const char *name);

enum { PATH_PATTERN = 1 };   // resolve flag: the last component is a pattern, not looked up

// A DOS path resolved on its drive's host folder.
struct dos_path {
    int drive;                    // 0 = A
    char parent[HOST_PATH_MAX];   // host path of the parent below the drive folder, "." at the root
    char name[256];               // the last component: the host's name when it exists, else
                                  // the new upper-case 8.3 name; "" when the path is the root
    char dos[DOS_PATH_MAX];       // the full DOS path, "A:\NALVO\X.TXT"
    int exists;                   // the last component exists on the host
};
// Resolves path from the current drive and directory (case-insensitively, `..` clamped at the
// root, every directory on the way looked up on the host). Returns 1, or 0 with dos_errno
// (DOSERR_PATH_NOT_FOUND when a directory on the way is missing).
int dos_path_resolve(const char *path, int flags, struct dos_path *p);
// Host path of the resolved object below its drive folder ("." for the root).
void dos_path_relative(const struct dos_path *p, char *out, size_t n);
// Opens the resolved object beneath its drive folder (no path, symlink or `..` leaves it).
// Returns the descriptor, or -1 with dos_errno set.
int dos_path_open(const struct dos_path *p, int flags, mode_t mode);
// Opens the resolved object's parent directory (O_PATH), or -1 with dos_errno set.
int dos_path_open_parent(const struct dos_path *p);

// --- directory listings ---
struct dos_dir_entry {
    char host[256];   // the host's name
    char dos[13];     // the name as DOS shows it (the host name upper-cased)
};
struct dos_dir_list {
    struct dos_dir_entry *entries;   // sorted by DOS name; names that are no 8.3 names left out
    size_t count;
    size_t unshown;          // host names DOS does not see (no 8.3 name, a second case of one)
    char unshown_one[256];   // the first of them in the host's order, "" for none
};
// Reads the directory open as dirfd. Returns 1, or 0 with dos_errno set. Free with
// dos_dir_free.
int dos_dir_read(int dirfd, struct dos_dir_list *list);
void dos_dir_free(struct dos_dir_list *list);
// The entry whose DOS name is name, or nullptr.
const struct dos_dir_entry *dos_dir_find(const struct dos_dir_list *list, const char *name);
// DOS attribute and size of the object open as fd. Returns 1, or 0 when it is neither a
// regular file nor a directory.
int dos_object_info(int fd, uint8_t *attrib, uint32_t *size);

// --- streams ---
// Flushes every open stream (before exec, fork and exit). Returns 1, or 0 if one failed.
int dos_streams_flush_all(void);
// Forgets every open stream, closing their host descriptors without flushing.
void dos_streams_reset(void);

// --- programs ---
// Whether the file open as fd (for reading) is a program of this machine: an ELF executable
// for this host carrying the program note (program_note.h). Returns 1 or 0.
int dos_program_check(int fd);
// Whether the file name ends in .EXE or .COM (either case).
int dos_program_name(const char *name);
// Called when a stream that wrote a file of a program's name is closed: makes the file open
// as fd executable when it holds a program of this machine, and not executable when it holds
// anything else, so byte copies of programs run and nothing else does.
void dos_mark_program(int fd);

// --- console ---
// Flushes the console's host output when the machine core offers it (a weak reference).
void dos_console_flush(void);
