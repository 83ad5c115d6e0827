// Programs: the machine's program format, finding a DOS program's host file, exec in place,
// running a child and waiting, and the command interpreter.
//
// A DOS program on a drive is a host executable of the machine's own format: an ELF
// executable for this host that carries the program note of the start-up code
// (program_note.h). Exec looks for the note in the file itself, so a data file or a host
// script with a program's name is refused with error 11 (invalid format) whatever its mode
// bits, and a file written through DOS under a .EXE or .COM name is made executable only
// when it holds such a program (dos_mark_program), so byte copies of programs still run.
// Its DOS path is resolved like any other (no PATH search; a name without an extension tries
// .COM, then .EXE), except the command interpreter: A:\COMMAND.COM, and a bare COMMAND.COM
// the current directory lacks, run the machine's own interpreter when drive A holds none) and it is started with argv[0] set to its full DOS path and the environment
// inherited, so PC98_MACHINE keeps the machine. Streams and the console are flushed first, so
// nothing written is lost or doubled.
//
// Sections: the program format; lookup; exec; children and the command interpreter.
#include "machine/dos_internal.h"
#include "machine/dos_host.h"
#include "machine/dos_image.h"
#include "machine/host_calls.h"
#include "machine/machine.h"
#include "machine/sjis.h"
#include "machine/program_note.h"
#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

// --- the program format ---
#if defined(__x86_64__)
enum { HOST_ELF_MACHINE = EM_X86_64 };
#elif defined(__aarch64__)
enum { HOST_ELF_MACHINE = EM_AARCH64 };
#elif defined(__i386__)
enum { HOST_ELF_MACHINE = EM_386 };
#else
#error "the ELF machine of this host is not known"
#endif
enum {
    HOST_ELF_CLASS = sizeof(void *) == 8 ? ELFCLASS64 : ELFCLASS32,
    HOST_ELF_DATA = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB,
    MAX_PROGRAM_HEADERS = 64,   // far more than a linker makes
    MAX_NOTE_BYTES = 4096,      // a note segment longer than this holds no program note
};

// Reads exactly n bytes at offset. Returns 1, or 0.
static int read_at(int fd, void *buf, size_t n, uint64_t offset) {
    if (offset > (uint64_t)INT64_MAX - n) return 0;
    ssize_t r;
    do r = host.pread(fd, buf, n, (off_t)offset);
    while (r < 0 && errno == EINTR);
    return r == (ssize_t)n;
}

// The note of owner PROGRAM_NOTE_NAME and type among the notes notes[0..n) (ELF note
// records): at most desc_n bytes of its descriptor into desc. Returns the descriptor's
// length, or -1 when there is none.
static long notes_find(const uint8_t *notes, size_t n, uint32_t type, void *desc, size_t desc_n) {
    static const size_t HEAD = 12;
    size_t at = 0;
    while (n - at >= HEAD) {
        uint32_t head[3];   // name size, descriptor size, type
        memcpy(head, notes + at, sizeof head);
        size_t name = ((size_t)head[0] + 3) & ~(size_t)3, size = ((size_t)head[1] + 3) & ~(size_t)3;
        size_t left = n - at - HEAD;
        if (name > left || size > left - name) return -1;
        const uint8_t *p = notes + at + HEAD;
        if (head[2] == type && head[0] == sizeof PROGRAM_NOTE_NAME &&
            memcmp(p, PROGRAM_NOTE_NAME, sizeof PROGRAM_NOTE_NAME) == 0) {
            memcpy(desc, p + name, head[1] < desc_n ? head[1] : desc_n);
            return head[1];
        }
        at += HEAD + name + size;
    }
    return -1;
}

// The note of type (as notes_find) in the ELF executable for this host open on fd; -1 when
// the file is no such executable or carries no such note.
static long program_note_find(int fd, uint32_t type, void *desc, size_t desc_n) {
    ElfW(Ehdr) eh;
    if (!read_at(fd, &eh, sizeof eh, 0)) return -1;
    if (memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != HOST_ELF_CLASS ||
        eh.e_ident[EI_DATA] != HOST_ELF_DATA || eh.e_machine != HOST_ELF_MACHINE ||
        (eh.e_type != ET_EXEC && eh.e_type != ET_DYN) || eh.e_phentsize != sizeof(ElfW(Phdr)) ||
        eh.e_phnum == 0 || eh.e_phnum > MAX_PROGRAM_HEADERS)
        return -1;
    for (unsigned i = 0; i < eh.e_phnum; i++) {
        ElfW(Phdr) ph;
        if (!read_at(fd, &ph, sizeof ph, eh.e_phoff + (uint64_t)i * sizeof ph)) return -1;
        if (ph.p_type != PT_NOTE || ph.p_filesz > MAX_NOTE_BYTES) continue;
        static uint8_t notes[MAX_NOTE_BYTES];
        if (!read_at(fd, notes, ph.p_filesz, ph.p_offset)) return -1;
        long found = notes_find(notes, ph.p_filesz, type, desc, desc_n);
        if (found >= 0) return found;
    }
    return -1;
}

int dos_program_check(int fd) {
    char desc[sizeof PROGRAM_NOTE_DESC];
    return program_note_find(fd, PROGRAM_NOTE_TYPE, desc, sizeof desc) ==
        (long)sizeof PROGRAM_NOTE_DESC &&
        memcmp(desc, PROGRAM_NOTE_DESC, sizeof desc) == 0;
}

int dos_program_name(const char *name) {
    const char *dot = strrchr(name, '.');
    return dot && (strcasecmp(dot, ".EXE") == 0 || strcasecmp(dot, ".COM") == 0);
}

void dos_mark_program(int fd) {
    // the stream may be open for writing only: read what it wrote through a descriptor of
    // its own
    char self[64];
    snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    int rfd = host.open(self, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
    if (rfd < 0) return;
    int program = dos_program_check(rfd);
    host.close(rfd);
    struct stat st;
    if (host.fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
    mode_t mode = st.st_mode & 07777;
    mode_t wanted = program ? mode | 0111 : mode & ~(mode_t)0111;
    if (wanted != mode) host.fchmod(fd, wanted);
}

// --- lookup ---
// Resolves one candidate name to an existing regular file beneath its drive folder.
static int lookup_one(const char *dos_path, struct dos_path *p) {
    if (!dos_path_resolve(dos_path, 0, p)) return 0;
    if (!p->exists || !p->name[0]) return dos_fail(DOSERR_FILE_NOT_FOUND);
    if (dos_image_drive(p->drive)) return dos_image_is_file(p);
    int fd = dos_path_open(p, O_PATH, 0);
    if (fd < 0) return 0;
    struct stat st;
    int ok = host.fstat(fd, &st) == 0 ? 1 : dos_fail_host();
    host.close(fd);
    if (ok && !S_ISREG(st.st_mode)) ok = dos_fail(DOSERR_FILE_NOT_FOUND);
    return ok;
}

static const char interpreter[] = "A:\\COMMAND.COM";

// Whether dos_path names the command interpreter: A:\COMMAND.COM, or COMMAND.COM with no
// drive and no directory (as DOS finds its command interpreter through COMSPEC), each with or
// without its extension.
static int names_interpreter(const char *dos_path) {
    const char *name = dos_path;
    if (strncasecmp(name, "A:\\", 3) == 0) name += 3;
    else if (strpbrk(name, "\\/:")) return 0;
    return strcasecmp(name, "COMMAND") == 0 || strcasecmp(name, "COMMAND.COM") == 0;
}

// Whether dos_errno says that the file, its folder or its drive is not there.
static int program_missing(void) {
    return dos_errno == DOSERR_FILE_NOT_FOUND || dos_errno == DOSERR_PATH_NOT_FOUND ||
        dos_errno == DOSERR_INVALID_DRIVE || dos_errno == DOSERR_NOT_READY;
}

static int program_lookup_on_drives(const char *dos_path, char *host_path, size_t host_len,
                                    char *dos_full, size_t dos_len);

static int program_lookup_held(const char *dos_path, char *host_path, size_t host_len,
                               char *dos_full, size_t dos_len) {
    if (program_lookup_on_drives(dos_path, host_path, host_len, dos_full, dos_len)) return 1;
    if (!names_interpreter(dos_path) || !program_missing()) return 0;
    // a bare COMMAND.COM that the current directory lacks is the one COMSPEC names; when drive
    // A holds none either, the machine's own
    if (!strpbrk(dos_path, ":") &&
        program_lookup_on_drives(interpreter, host_path, host_len, dos_full, dos_len))
        return 1;
    if (!program_missing() || !machine || !machine->interpreter[0]) return 0;
    if (strlen(machine->interpreter) >= host_len || sizeof interpreter > dos_len)
        return dos_fail(DOSERR_PATH_NOT_FOUND);
    strcpy(host_path, machine->interpreter);
    strcpy(dos_full, interpreter);
    return 1;
}

int dos_program_lookup(const char *dos_path, char *host_path, size_t host_len, char *dos_full,
                       size_t dos_len) {
    dos_root_hold(1);
    int r = program_lookup_held(dos_path, host_path, host_len, dos_full, dos_len);
    dos_root_hold(0);
    return r;
}

static int program_lookup_on_drives(const char *dos_path, char *host_path, size_t host_len,
                                    char *dos_full, size_t dos_len) {
    const char *base = dos_path;
    for (const char *s = dos_path; *s; s += sjis_char_len(s))
        if (*s == '\\' || *s == '/' || *s == ':') base = s + 1;
    struct dos_path p;
    int found = 0;
    if (strchr(base, '.')) {
        found = lookup_one(dos_path, &p);
    } else {
        static const char *const program_exts[] = {".COM", ".EXE"};
        for (const char *ext : program_exts) {
            char candidate[DOS_PATH_MAX + 8];
            if (snprintf(candidate, sizeof candidate, "%s%s", dos_path, ext) >=
                (int)sizeof candidate)
                return dos_fail(DOSERR_PATH_NOT_FOUND);
            if ((found = lookup_one(candidate, &p)) != 0) break;
            if (dos_errno != DOSERR_FILE_NOT_FOUND) break;
        }
    }
    if (!found) return 0;
    if (dos_image_drive(p.drive))
        return dos_image_program(&p, host_path, host_len, dos_full, dos_len);
    char rel[HOST_PATH_MAX + 256];
    dos_path_relative(&p, rel, sizeof rel);
    int w = snprintf(host_path, host_len, "%s/%s", machine->drives[p.drive].host_path, rel);
    if (w < 0 || (size_t)w >= host_len) return dos_fail(DOSERR_PATH_NOT_FOUND);
    if (strlen(p.dos) >= dos_len) return dos_fail(DOSERR_PATH_NOT_FOUND);
    strcpy(dos_full, p.dos);
    int fd = dos_path_open(&p, O_RDONLY | O_NOCTTY | O_NONBLOCK, 0);
    if (fd < 0) return 0;
    int program = dos_program_check(fd);
    host.close(fd);
    return program ? 1 : dos_fail(DOSERR_BAD_FORMAT);
}

int dos_program_note(const char *path, unsigned type, void *desc, int n) {
    static char host_path[HOST_PATH_MAX + 256], dos_full[DOS_PATH_MAX];
    if (n < 0 || !dos_program_lookup(path, host_path, sizeof host_path, dos_full, sizeof dos_full))
        return -1;
    int fd = host.open(host_path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
    if (fd < 0) return dos_fail_neg(dos_error_from_host(errno));
    long found = program_note_find(fd, type, desc, (size_t)n);
    host.close(fd);
    if (found < 0) return dos_fail_neg(DOSERR_BAD_FORMAT);
    return (int)found;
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
    if (!dos_program_lookup(path, s->host_path, sizeof s->host_path, s->dos_full,
                            sizeof s->dos_full))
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
    dos_stop_point();   // a program asked to stop starts no other in its place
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
    pid_t pid = host.spawn(s.host_path, s.argv, environ);
    if (pid < 0) return dos_fail_neg(dos_error_from_host(errno));
    int status = 0;
    pid_t w;
    do w = host.waitpid(pid, &status, 0);
    while (w < 0 && errno == EINTR);
    // the child named itself the running program (messages, the window's title): this
    // program runs again now
    if (machine) memcpy(machine->program, running, sizeof running);
    dos_stop_point();   // a stop that ended the child ends this program too
    if (w < 0) return dos_fail_neg(dos_error_from_host(errno));
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

int dos_system(const char *command) {
    if (!command) {
        char host_path[HOST_PATH_MAX + 256], full[DOS_PATH_MAX];
        return dos_program_lookup(interpreter, host_path, sizeof host_path, full, sizeof full);
    }
    char *argv[] = {(char *)interpreter, (char *)"/C", (char *)command, nullptr};
    return dos_spawn(interpreter, argv);
}
