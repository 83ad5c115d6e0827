// Programs: finding a DOS program's host file, exec in place, running a child and waiting,
// and the command interpreter.
//
// A DOS program on a drive is a host executable; its DOS path is resolved like any other (no
// PATH search; a name without an extension tries .COM, then .EXE) and it is started with
// argv[0] set to its full DOS path and the environment inherited, so PC98_MACHINE keeps the
// machine. Streams and the console are flushed first, so nothing written is lost or doubled.
//
// Sections: lookup; exec; children and the command interpreter.
#include "machine/dos_internal.h"
#include "machine/dos_host.h"
#include "machine/host_calls.h"
#include "machine/machine.h"
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

// --- lookup ---
// Resolves one candidate name to an existing regular file beneath its drive folder.
static int lookup_one(const char *dos_path, struct dos_path *p) {
    if (!dos_path_resolve(dos_path, 0, p)) return 0;
    if (!p->exists || !p->name[0]) return dos_fail(DOSERR_FILE_NOT_FOUND);
    int fd = dos_path_open(p, O_PATH, 0);
    if (fd < 0) return 0;
    struct stat st;
    int ok = host.fstat(fd, &st) == 0 ? 1 : dos_fail_host();
    host.close(fd);
    if (ok && !S_ISREG(st.st_mode)) ok = dos_fail(DOSERR_FILE_NOT_FOUND);
    return ok;
}

int dos_program_lookup(const char *dos_path, char *host_path, size_t host_len, char *dos_full,
                       size_t dos_len) {
    const char *base = dos_path;
    for (const char *s = dos_path; *s; s++)
        if (*s == '\\' || *s == '/' || *s == ':') base = s + 1;
    struct dos_path p;
    int found = 0;
    if (strchr(base, '.')) {
        found = lookup_one(dos_path, &p);
    } else {
        static const char *const program_exts[] = {".COM", ".EXE"};
        for (const char *ext : program_exts) {
            char candidate[DOS_PATH_MAX + 8];
            if (snprintf(candidate, sizeof candidate, "%s%s", dos_path, ext) >= (int)sizeof candidate)
                return dos_fail(DOSERR_PATH_NOT_FOUND);
            if ((found = lookup_one(candidate, &p)) != 0) break;
            if (dos_errno != DOSERR_FILE_NOT_FOUND) break;
        }
    }
    if (!found) return 0;
    char rel[HOST_PATH_MAX + 256];
    dos_path_relative(&p, rel, sizeof rel);
    int w = snprintf(host_path, host_len, "%s/%s", machine->drives[p.drive].host_path, rel);
    if (w < 0 || (size_t)w >= host_len) return dos_fail(DOSERR_PATH_NOT_FOUND);
    if (strlen(p.dos) >= dos_len) return dos_fail(DOSERR_PATH_NOT_FOUND);
    strcpy(dos_full, p.dos);
    return 1;
}

// --- exec ---
enum { MAX_ARGS = 64 };

// The program's host file and the argument list to start it with (argv[0] the full DOS
// path). Returns 1, or 0 (dos_errno).
struct program_start {
    char host_path[HOST_PATH_MAX + 256];
    char dos_full[DOS_PATH_MAX];
    char *argv[MAX_ARGS + 1];
};

static int prepare_start(const char *path, char *const argv[], struct program_start *s) {
    if (!dos_program_lookup(path, s->host_path, sizeof s->host_path, s->dos_full, sizeof s->dos_full))
        return 0;
    int n = 0;
    s->argv[n++] = s->dos_full;
    for (int i = 1; argv && argv[0] && argv[i]; i++) {
        if (n == MAX_ARGS) return dos_fail(DOSERR_BAD_FORMAT);
        s->argv[n++] = argv[i];
    }
    s->argv[n] = nullptr;
    dos_streams_flush_all();
    dos_console_flush();
    return 1;
}

int dos_exec(const char *path, char *const argv[]) {
    static struct program_start s;
    if (!prepare_start(path, argv, &s)) return -1;
    host.execve(s.host_path, s.argv, environ);
    dos_fail_host();
    return -1;
}

// --- children and the command interpreter ---
int dos_spawn(const char *path, char *const argv[]) {
    static struct program_start s;
    if (!prepare_start(path, argv, &s)) return -1;
    char running[sizeof machine->program] = "";
    if (machine) memcpy(running, machine->program, sizeof running);
    int report[2];      // the child writes its execve errno here; end of file means it started
    if (host.pipe2(report, O_CLOEXEC) < 0) return dos_fail_host(), -1;
    pid_t pid = host.fork();
    if (pid < 0) {
        dos_fail_host();
        host.close(report[0]);
        host.close(report[1]);
        return -1;
    }
    if (pid == 0) {
        host.close(report[0]);
        host.execve(s.host_path, s.argv, environ);
        int err = errno;
        host.write(report[1], &err, sizeof err);
        _exit(127);
    }
    host.close(report[1]);
    int err = 0;
    ssize_t n;
    do n = host.read(report[0], &err, sizeof err); while (n < 0 && errno == EINTR);
    host.close(report[0]);
    int status = 0;
    pid_t w;
    do w = host.waitpid(pid, &status, 0); while (w < 0 && errno == EINTR);
    // the child named itself the running program (messages, the window's title): this
    // program runs again now
    if (machine) memcpy(machine->program, running, sizeof running);
    if (n == (ssize_t)sizeof err) {
        dos_errno = dos_error_from_host(err);
        return -1;
    }
    if (w < 0) return dos_fail_host(), -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

static const char interpreter[] = "A:\\COMMAND.COM";

int dos_system(const char *command) {
    if (!command) {
        char host_path[HOST_PATH_MAX + 256], full[DOS_PATH_MAX];
        return dos_program_lookup(interpreter, host_path, sizeof host_path, full, sizeof full);
    }
    char *argv[] = {(char *)interpreter, (char *)"/C", (char *)command, nullptr};
    return dos_spawn(interpreter, argv);
}
