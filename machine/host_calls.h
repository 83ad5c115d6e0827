// The host system calls of the DOS layer, all through one table of function pointers.
//
// Every call the DOS layer makes to Linux goes through `host`, so that a test can make the Nth
// call of one kind fail with a chosen errno (host_fail_call), or put its own function in an
// entry. Sections: the call kinds; the table; failure injection.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

struct stat;
struct statvfs;

// --- the call kinds, one per table entry ---
enum host_call_kind {
    HOST_OPEN,
    HOST_OPENAT2,
    HOST_READ,
    HOST_WRITE,
    HOST_CLOSE,
    HOST_LSEEK,
    HOST_FTRUNCATE,
    HOST_RENAMEAT2,
    HOST_UNLINKAT,
    HOST_MKDIRAT,
    HOST_FSTAT,
    HOST_GETDENTS64,
    HOST_FGETXATTR,
    HOST_FSETXATTR,
    HOST_FCHMOD,
    HOST_FSTATVFS,
    HOST_EXECVE,
    HOST_SPAWN,
    HOST_WAITPID,
    HOST_PREAD,
    HOST_KILL,
    HOST_PWRITE,
    HOST_FDATASYNC,
    HOST_MEMFD_CREATE,
    HOST_CALL_KINDS
};

// --- the table ---
struct host_call_table {
    int (*open)(const char *path, int flags, mode_t mode);
    // openat2 with `resolve` as its RESOLVE_* flags
    int (*openat2)(int dirfd, const char *path, int flags, mode_t mode, uint64_t resolve);
    ssize_t (*read)(int fd, void *buf, size_t n);
    ssize_t (*write)(int fd, const void *buf, size_t n);
    int (*close)(int fd);
    off_t (*lseek)(int fd, off_t offset, int whence);
    int (*ftruncate)(int fd, off_t length);
    int (*renameat2)(int olddir, const char *oldname, int newdir, const char *newname,
                     unsigned flags);
    int (*unlinkat)(int dirfd, const char *name, int flags);
    int (*mkdirat)(int dirfd, const char *name, mode_t mode);
    int (*fstat)(int fd, struct stat *st);
    ssize_t (*getdents64)(int fd, void *buf, size_t n);
    ssize_t (*fgetxattr)(int fd, const char *name, void *value, size_t n);
    int (*fsetxattr)(int fd, const char *name, const void *value, size_t n, int flags);
    int (*fchmod)(int fd, mode_t mode);
    int (*fstatvfs)(int fd, struct statvfs *st);
    int (*execve)(const char *path, char *const argv[], char *const envp[]);
    // starts path as a child that shares this process's memory until its exec (no page table
    // copied); the pid, or -1 with errno set when no child could be made or the exec failed
    // (the failed child is reaped then)
    pid_t (*spawn)(const char *path, char *const argv[], char *const envp[]);
    pid_t (*waitpid)(pid_t pid, int *status, int options);
    ssize_t (*pread)(int fd, void *buf, size_t n, off_t offset);
    int (*kill)(pid_t pid, int sig);
    ssize_t (*pwrite)(int fd, const void *buf, size_t n, off_t offset);
    int (*fdatasync)(int fd);
    int (*memfd_create)(const char *name, unsigned flags);
};
extern struct host_call_table host;

// --- failure injection ---
// From now on the Nth call (counting from 1, from this call on) of `kind` fails with
// errno `err` and returns -1, without reaching the host; with sticky set every later call of
// that kind fails too. n = 0 clears the injection of that kind.
void host_fail_call(int kind, unsigned n, int err, int sticky);
// Calls of `kind` made through the table since the last reset.
unsigned host_call_count(int kind);
// Puts the real system calls back into every entry and clears all injections and counts.
void host_calls_reset(void);
