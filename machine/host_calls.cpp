// The host call table of the DOS layer: the real Linux calls behind `host`, each of which
// first asks the failure injection whether this call is the one to fail.
//
// Sections: failure injection; the real calls; the table and its reset.
#include "machine/host_calls.h"
#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <signal.h>
#include <spawn.h>
#include <sys/xattr.h>
#include <unistd.h>

// --- failure injection ---
struct host_injection {
    unsigned calls;     // calls counted since the injection was set (or the reset)
    unsigned fail_at;   // 0: none
    int err;
    int sticky;
};
// Static storage starts zeroed, so fail_at is 0 for every kind and nothing fails until
// host_fail_call arms a slot.
static struct host_injection injections[HOST_CALL_KINDS];

// Arming restarts the count, so n is relative to this call: after five reads, n = 2 makes the
// seventh read overall fail. host_call_count of that kind starts over from here too.
void host_fail_call(int kind, unsigned n, int err, int sticky) {
    // HOST_CALL_KINDS is the number of kinds and not a kind itself, so it is refused along with
    // negative values.
    if (kind < 0 || kind >= HOST_CALL_KINDS) return;
    injections[kind].calls = 0;
    injections[kind].fail_at = n;
    injections[kind].err = err;
    injections[kind].sticky = sticky;
}

// Includes the calls that were made to fail. The counting sits in the real_ functions, so a call
// served by a function a test put into the table is not counted.
unsigned host_call_count(int kind) {
    return kind >= 0 && kind < HOST_CALL_KINDS ? injections[kind].calls : 0;
}

// Counts a call of `kind`; returns 1 (with errno set) when this call is to fail.
static int injected(int kind) {
    struct host_injection *in = &injections[kind];
    // Counted before the comparison, so the first call sees 1 and fail_at = 1 fails it. Calls
    // count even with no injection set, which keeps host_call_count usable on its own.
    in->calls++;
    if (in->fail_at == 0) return 0;
    // With fail_at = 3, call 3 alone fails; with sticky set, calls 3, 4, 5 and so on fail.
    if (in->calls == in->fail_at || (in->sticky && in->calls > in->fail_at)) {
        errno = in->err;
        return 1;
    }
    return 0;
}

// --- the real calls ---
static int real_open(const char *path, int flags, mode_t mode) {
    return injected(HOST_OPEN) ? -1 : open(path, flags, mode);
}
static int real_openat2(int dirfd, const char *path, int flags, mode_t mode, uint64_t resolve) {
    if (injected(HOST_OPENAT2)) return -1;
    // Zeroed first, so no field reaches the kernel with stack garbage in it.
    struct open_how how = {};
    how.flags = (uint64_t)flags;
    how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
    how.resolve = resolve;
    // sizeof how tells the kernel which size of the structure the caller was built with. syscall()
    // reports failure as -1 with errno, like the other entries.
    return (int)syscall(SYS_openat2, dirfd, path, &how, sizeof how);
}
static ssize_t real_read(int fd, void *buf, size_t n) {
    return injected(HOST_READ) ? -1 : read(fd, buf, n);
}
static ssize_t real_write(int fd, const void *buf, size_t n) {
    return injected(HOST_WRITE) ? -1 : write(fd, buf, n);
}
static int real_close(int fd) {
    if (injected(HOST_CLOSE)) {
        // The real close below may overwrite the injected errno, so it is kept aside and put back.
        int err = errno;
        close(fd);   // the descriptor is gone either way, as after a failed close(2)
        errno = err;
        return -1;
    }
    return close(fd);
}
static off_t real_lseek(int fd, off_t offset, int whence) {
    return injected(HOST_LSEEK) ? -1 : lseek(fd, offset, whence);
}
static int real_ftruncate(int fd, off_t length) {
    return injected(HOST_FTRUNCATE) ? -1 : ftruncate(fd, length);
}
static int real_renameat2(int olddir, const char *oldname, int newdir, const char *newname,
                          unsigned flags) {
    return injected(HOST_RENAMEAT2) ? -1 : renameat2(olddir, oldname, newdir, newname, flags);
}
static int real_unlinkat(int dirfd, const char *name, int flags) {
    return injected(HOST_UNLINKAT) ? -1 : unlinkat(dirfd, name, flags);
}
static int real_mkdirat(int dirfd, const char *name, mode_t mode) {
    return injected(HOST_MKDIRAT) ? -1 : mkdirat(dirfd, name, mode);
}
static int real_fstat(int fd, struct stat *st) {
    return injected(HOST_FSTAT) ? -1 : fstat(fd, st);
}
static ssize_t real_getdents64(int fd, void *buf, size_t n) {
    // Fills buf with raw directory records; 0 means the end of the directory.
    return injected(HOST_GETDENTS64) ? -1 : (ssize_t)syscall(SYS_getdents64, fd, buf, n);
}
static ssize_t real_fgetxattr(int fd, const char *name, void *value, size_t n) {
    return injected(HOST_FGETXATTR) ? -1 : fgetxattr(fd, name, value, n);
}
static int real_fsetxattr(int fd, const char *name, const void *value, size_t n, int flags) {
    return injected(HOST_FSETXATTR) ? -1 : fsetxattr(fd, name, value, n, flags);
}
static int real_fchmod(int fd, mode_t mode) {
    return injected(HOST_FCHMOD) ? -1 : fchmod(fd, mode);
}
static int real_fstatvfs(int fd, struct statvfs *st) {
    return injected(HOST_FSTATVFS) ? -1 : fstatvfs(fd, st);
}
static int real_execve(const char *path, char *const argv[], char *const envp[]) {
    // A successful execve does not return, so any return here is a failure, injected or real.
    return injected(HOST_EXECVE) ? -1 : execve(path, argv, envp);
}
static pid_t real_spawn(const char *path, char *const argv[], char *const envp[]) {
    if (injected(HOST_SPAWN)) return -1;
    pid_t pid;
    // posix_spawn returns its error number instead of setting errno, and pid is meaningful only
    // when that number is 0. The null arguments ask for no file actions and default attributes.
    int err = posix_spawn(&pid, path, nullptr, nullptr, argv, envp);
    if (err == 0) return pid;
    // Brings the error into the -1 and errno form that callers of the table expect.
    errno = err;
    return -1;
}
static pid_t real_waitpid(pid_t pid, int *status, int options) {
    // An injected failure leaves *status unwritten and the child unreaped, so a later call can
    // still collect it.
    return injected(HOST_WAITPID) ? -1 : waitpid(pid, status, options);
}
static ssize_t real_pread(int fd, void *buf, size_t n, off_t offset) {
    return injected(HOST_PREAD) ? -1 : pread(fd, buf, n, offset);
}
static int real_kill(pid_t pid, int sig) {
    return injected(HOST_KILL) ? -1 : kill(pid, sig);
}
static ssize_t real_pwrite(int fd, const void *buf, size_t n, off_t offset) {
    return injected(HOST_PWRITE) ? -1 : pwrite(fd, buf, n, offset);
}
static int real_fdatasync(int fd) {
    return injected(HOST_FDATASYNC) ? -1 : fdatasync(fd);
}
static int real_memfd_create(const char *name, unsigned flags) {
    return injected(HOST_MEMFD_CREATE) ? -1 : memfd_create(name, flags);
}

// --- the table and its reset ---
static const struct host_call_table real_calls = {
    real_open,      real_openat2,   real_read,     real_write,    real_close,     real_lseek,
    real_ftruncate, real_renameat2, real_unlinkat, real_mkdirat,  real_fstat,     real_getdents64,
    real_fgetxattr, real_fsetxattr, real_fchmod,   real_fstatvfs, real_execve,    real_spawn,
    real_waitpid,   real_pread,     real_kill,     real_pwrite,   real_fdatasync, real_memfd_create,
};

// A writable copy: replacing an entry here leaves real_calls intact for host_calls_reset to
// restore from.
struct host_call_table host = real_calls;

void host_calls_reset(void) {
    host = real_calls;
    for (int k = 0; k < HOST_CALL_KINDS; k++) injections[k] = host_injection{};
}
