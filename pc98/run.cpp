// pc98 run and pc98 shot: a run from the options to the program's exit status.
//
// A run goes: read the script (a bad line stops everything before the machine is touched);
// make or attach the machine (a kept machine file is locked for the run: see machine_open);
// start its input anew and give it its command interpreter; map the drives and say what host
// names they cannot show; set the current drive and directory; leave the mailbox slot; load
// the queue; resolve the program as exec does; reset the fault injection and apply --fault
// and --space; start the program with PC98_MACHINE set; wait for it (headless_wait, or a
// window when there is one); save the final screen; print the report. Whatever step a run
// stops at, one teardown lets go of what it holds (run_teardown).
//
// Sections: messages; the machine file; drives and the current directory; the program;
// the run; pc98 shot.
#include "pc98/pc98.h"
#include "pc98/window.h"
#include "machine/dos.h"
#include "machine/dos_errors.h"
#include "machine/dos_host.h"
#include "machine/machine.h"
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sched.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// --- messages ---

// Prints "pc98: MESSAGE" on standard error. Returns PC98_USAGE_ERROR.
__attribute__((format(printf, 1, 2))) static int fail(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    host_message_line();
    fputs("pc98: ", stderr);
    vfprintf(stderr, fmt, ap);
    fputc('\n', stderr);
    va_end(ap);
    return PC98_USAGE_ERROR;
}

// --- the machine file ---

struct machine_file {
    char path[PATH_MAX];               // absolute, for PC98_MACHINE
    char private_dir[PATH_MAX - 16];   // the temp folder of a private machine file, or ""
    int lock_fd;                       // a kept machine file, locked for this run; or -1
};

// Where a private machine file goes: $TMPDIR when set, else the memory file system /dev/shm
// (the file is memory shared between processes, and a disk folder would write it back for
// nothing), else /tmp.
static const char *private_folder(void) {
    const char *tmp = getenv("TMPDIR");
    struct stat st;
    if (tmp && *tmp) return tmp;
    if (stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && access("/dev/shm", W_OK) == 0)
        return "/dev/shm";
    return "/tmp";
}

// A kept machine file is one run's at a time. The run holds an exclusive flock on it through
// a descriptor that is left open across fork and exec, so the program, its exec chain and its
// children hold the lock with pc98 and it is released when the last of them ends, however it
// ends (the program is killed with pc98: see program_start). A second run on a file in use
// fails at once with a message rather than waiting. pc98 shot takes no lock: it only reads.

// Locks the machine file open as fd for this run. Returns 1, or 0 with a message printed.
static int machine_lock(int fd, const char *name) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 1;
    if (errno == EWOULDBLOCK) fail("%s: the machine is in use by another run", name);
    else fail("%s: cannot lock the machine file: %s", name, strerror(errno));
    return 0;
}

// Makes the kept machine file path anew: powered on as a file with no name in path's folder
// (new_file_make), locked, then linked into place, so that a run starting at the same moment finds either no file or
// a whole, locked machine, and a pc98 killed before the link leaves no name behind. Returns 1
// (with *lock_fd), 0 with a message printed, or -1 when a file of that name has appeared
// meanwhile.
static int machine_make_kept(const char *path, const char *name, int *lock_fd) {
    char err[512];
    struct new_file nf;
    // no close-on-exec: the run's programs inherit the lock
    if (!new_file_make(&nf, path, 0644, 0)) {
        if (errno == ENAMETOOLONG) fail("%s: the machine file's name is too long", name);
        else fail("%s: cannot make the machine file (%s)", name, strerror(errno));
        return 0;
    }
    int made = flock(nf.fd, LOCK_EX) == 0;
    if (!made) snprintf(err, sizeof err, "%s", strerror(errno));
    else made = machine_create_file(nf.temp, err, sizeof err);
    int linked = made && new_file_place(&nf, path, 0);
    int appeared = made && !linked && errno == EEXIST;
    if (made && !linked && !appeared) snprintf(err, sizeof err, "%s", strerror(errno));
    new_file_drop(&nf);
    if (linked) {
        *lock_fd = nf.fd;
        return 1;
    }
    close(nf.fd);
    if (appeared) return -1;
    fail("%s: cannot make the machine file (%s)", name, err);
    return 0;
}

// Attaches and locks the kept machine file path (named name in messages), making it when it
// does not exist. Returns 1, or 0 with a message printed.
static int machine_open_kept(const char *path, const char *name, int *lock_fd) {
    char err[512];
    for (int tries = 0; tries < 2; tries++) {
        int fd = open(path, O_RDWR);   // no close-on-exec, as above
        if (fd < 0 && errno != ENOENT) {
            fail("%s: %s", name, strerror(errno));
            return 0;
        }
        if (fd < 0) {
            int made = machine_make_kept(path, name, lock_fd);
            if (made >= 0) return made;
            continue;
        }
        if (!machine_lock(fd, name)) {
            close(fd);
            return 0;
        }
        if (!machine_attach_file(path, err, sizeof err)) {
            fail("%s: not a machine file of this layout, left as it is (%s)", name, err);
            close(fd);
            return 0;
        }
        *lock_fd = fd;
        return 1;
    }
    fail("%s: the machine file keeps changing", name);
    return 0;
}

// Attaches the machine for this run: with a --machine FILE, the existing file or a new one,
// locked; without, a new file in a private temp folder, the one the warden has made (so that
// it goes however pc98 ends) or, without a warden, one made here. Returns 1, or 0 with a
// message printed.
static int machine_open(const char *machine_file, const struct warden *warden,
                        struct machine_file *mf) {
    char err[512];
    mf->private_dir[0] = 0;
    mf->lock_fd = -1;
    if (machine_file) {
        if (machine_file[0] == '/') {
            snprintf(mf->path, sizeof mf->path, "%s", machine_file);
        } else {
            char cwd[PATH_MAX];
            if (!getcwd(cwd, sizeof cwd)) {
                fail("the current folder is not reachable");
                return 0;
            }
            if (snprintf(mf->path, sizeof mf->path, "%s/%s", cwd, machine_file) >=
                (int)sizeof mf->path) {
                fail("%s: the machine file's name is too long", machine_file);
                return 0;
            }
        }
        return machine_open_kept(mf->path, machine_file, &mf->lock_fd);
    }
    const char *tmp = private_folder();
    if (warden->private_dir) {
        snprintf(mf->private_dir, sizeof mf->private_dir, "%s", warden->private_dir);
    } else {
        snprintf(mf->private_dir, sizeof mf->private_dir, "%s/pc98.XXXXXX", tmp);
        int e = warden->folder_error;
        if (!e && !mkdtemp(mf->private_dir)) e = errno;
        if (e) {
            fail("cannot make a temp folder in %s: %s", tmp, strerror(e));
            mf->private_dir[0] = 0;
            return 0;
        }
    }
    snprintf(mf->path, sizeof mf->path, "%s/machine", mf->private_dir);
    if (!machine_create_file(mf->path, err, sizeof err)) {
        fail("%s: cannot make the machine file (%s)", mf->path, err);
        return 0;
    }
    return 1;
}

// Lets go of a kept machine file (its lock stays with any program of the run still alive);
// removes a private machine file and its folder.
static void machine_close(struct machine_file *mf) {
    if (mf->lock_fd >= 0) close(mf->lock_fd);
    mf->lock_fd = -1;
    if (!mf->private_dir[0]) return;
    unlink(mf->path);
    rmdir(mf->private_dir);
    mf->private_dir[0] = 0;
}

// The machine's own command interpreter: COMMAND.COM beside the front end's executable, when
// it is there and a program of the machine; else the machine has none but what drive A holds.
static void interpreter_give(void) {
    char self[PATH_MAX], file[PATH_MAX + 16];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) n = 0;
    self[n] = 0;
    char *slash = strrchr(self, '/');
    if (slash) *slash = 0;
    snprintf(file, sizeof file, "%s/COMMAND.COM", self);
    if (!slash || !machine_set_interpreter(file)) machine_set_interpreter(nullptr);
}

// --- drives and the current directory ---

// A critical error while pc98 itself looks at the drives fails the call instead of asking
// "Abort, Retry, Fail?" on the machine's screen.
static int fail_critical(int drive, int error) {
    (void)drive;
    (void)error;
    return CRIT_FAIL;
}

// Maps d. A folder that the drive already had keeps its current directory, so that a kept
// machine's directories carry over. Returns 1, or 0 with a message printed.
static int drive_map(const struct run_drive *d) {
    int drive = d->letter - 'A';
    if (d->kind == DRIVE_NOMEDIUM) {
        machine_map_nomedium(drive);
        return 1;
    }
    if (image_names_image(d->host_dir)) return image_drive_map(drive, d->host_dir, d->read_only);
    char real[PATH_MAX];
    struct stat st;
    if (!realpath(d->host_dir, real) || stat(real, &st) != 0 || !S_ISDIR(st.st_mode)) {
        fail("drive %c: %s is not a folder", d->letter, d->host_dir);
        return 0;
    }
    struct machine_drive *md = &machine->drives[drive];
    char cwd[DOS_DIR_MAX] = "";
    int same = md->kind == DRIVE_FOLDER && strcmp(md->host_path, real) == 0;
    if (same) memcpy(cwd, md->cwd, sizeof cwd);
    if (!machine_map_folder(drive, real, d->read_only)) {
        fail("drive %c: %s is not a folder", d->letter, d->host_dir);
        return 0;
    }
    if (same) memcpy(md->cwd, cwd, sizeof cwd);
    return 1;
}

// Maps the --drive options; drive A is the current folder unless it is given or the kept
// machine has it. Returns 1, or 0 with a message printed.
static int drives_map(const struct run_options *o) {
    int a_given = 0;
    uint8_t mapped[DRIVE_COUNT] = {};
    for (int i = 0; i < o->drive_count; i++) {
        if (!drive_map(&o->drives[i])) return 0;
        a_given |= o->drives[i].letter == 'A';
        mapped[o->drives[i].letter - 'A'] = 1;
    }
    if (!a_given && machine->drives[0].kind == DRIVE_ABSENT) {
        struct run_drive a = {'A', DRIVE_FOLDER, 0, "."};
        if (!drive_map(&a)) return 0;
    }
    return image_drives_lock(mapped);
}

// Says, for each drive mapped to a folder, how many host names there DOS does not see, and
// one of them: they are not hidden without a word.
static void unshown_names_tell(void) {
    for (int d = 0; d < DRIVE_COUNT; d++) {
        char one[256];
        size_t n = dos_drive_unshown(d, one, sizeof one);
        if (n == 0) continue;
        host_message_line();
        fprintf(stderr,
                "pc98: drive %c: %zu host name%s DOS cannot show (no 8.3 name, or one name in "
                "two cases), e.g. %s\n",
                'A' + d, n, n == 1 ? "" : "s", one);
    }
}

// Makes cd ("A:\NALVO", "B:", "\X") the current drive and directory. Returns 1, or 0 with a
// message printed.
static int current_dir_set(const char *cd) {
    int drive = machine->current_drive;
    const char *dir = cd;
    if (isalpha((unsigned char)cd[0]) && cd[1] == ':') {
        drive = toupper((unsigned char)cd[0]) - 'A';
        dir = cd + 2;
    }
    if (machine->drives[drive].kind != DRIVE_FOLDER && machine->drives[drive].kind != DRIVE_IMAGE) {
        fail("--cd %s: drive %c: is not mapped to a folder or an image", cd, 'A' + drive);
        return 0;
    }
    dos_setdrive(drive);
    if (*dir && dos_chdir(cd) != 0) {
        fail("--cd %s: no such directory", cd);
        return 0;
    }
    return 1;
}

// Clears the fault injection of earlier runs and applies this run's (main.cpp has refused
// more faults of one kind than the machine holds).
static void faults_apply(const struct run_options *o) {
    dos_layer_reset();
    for (int i = 0; i < o->fault_count; i++)
        dos_fault_add(o->faults[i].kind, o->faults[i].at, o->faults[i].sticky);
    machine->space_left = o->space;
}

// --- the program ---

// What the child of program_start needs until its exec: it runs on a stack of its own in
// pc98's memory, pc98 stopped until the exec is done.
struct program_child {
    const char *host;
    char **argv;
    int report_fd, out_fd, merge_err;
    pid_t parent;
    sigset_t mask;   // pc98's signal mask, which the program gets
};

static int program_child_main(void *arg) {
    const struct program_child *c = (const struct program_child *)arg;
    // a handler of pc98's would run here on pc98's memory: the program starts with the
    // default for every caught signal (as an exec would give it) and for SIGPIPE, which pc98
    // ignores; only then are signals let through (pc98 catches none of the real-time ones)
    for (int sig = 1; sig < 32; sig++) {
        struct sigaction sa;
        if (sig == SIGPIPE ||
            (sigaction(sig, nullptr, &sa) == 0 && sa.sa_handler != SIG_DFL &&
             sa.sa_handler != SIG_IGN))
            signal(sig, SIG_DFL);
    }
    setpgid(0, 0);   // a group of its own, which the warden ends with pc98
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != c->parent) _exit(128 + SIGKILL);   // pc98 died before the line above
    if (c->out_fd >= 0) dup2(c->out_fd, 1);
    if (c->out_fd >= 0 && c->merge_err) dup2(c->out_fd, 2);
    sigprocmask(SIG_SETMASK, &c->mask, nullptr);
    execv(c->host, c->argv);
    int e = errno;
    ssize_t told = write(c->report_fd, &e, sizeof e);
    (void)told;
    _exit(127);
}

// Starts the program at host path with argv; the program's standard output is out_fd when it
// is not -1, and its standard error too when merge_err is 1. The program is killed when pc98
// dies, so that a run killed outright leaves no program behind on its machine. Returns the
// pid, or -1 with a message printed when the program cannot be started (the child reports a
// failed exec through a close-on-exec pipe).
//
// The child shares pc98's memory until its exec (as a vfork's would): no page table is
// copied and no page of pc98's is copied on write afterwards, which a fork of pc98 cost on
// every run.
static pid_t program_start(const char *host, char **argv, const char *machine_path, int out_fd,
                           int merge_err) {
    static char child_stack[64 * 1024] __attribute__((aligned(64)));
    int report[2];
    if (pipe2(report, O_CLOEXEC) < 0) {
        fail("cannot start %s: %s", argv[0], strerror(errno));
        return -1;
    }
    setenv("PC98_MACHINE", machine_path, 1);
    fflush(stdout);
    fflush(stderr);
    struct program_child c = {host, argv, report[1], out_fd, merge_err, getpid(), {}};
    pid_t pid = clone_sharing_memory(program_child_main, child_stack + sizeof child_stack,
                                     CLONE_VFORK, &c, &c.mask);
    int saved = errno;
    close(report[1]);
    if (pid < 0) {
        fail("cannot start %s: %s", argv[0], strerror(saved));
        close(report[0]);
        return -1;
    }
    int e = 0;
    ssize_t n;
    do { n = read(report[0], &e, sizeof e); } while (n < 0 && errno == EINTR);
    close(report[0]);
    if (n == (ssize_t)sizeof e) {
        waitpid(pid, nullptr, 0);
        fail("%s: cannot run the program: %s", argv[0], strerror(e));
        return -1;
    }
    return pid;
}

// Waits for the program: headless, or in the window that shows the machine and gives it
// live input; *lost is 1 when the window's display went away.
static int program_wait(const struct run_options *o, pid_t pid, int *lost) {
    *lost = 0;
    return o->headless ? headless_wait(pid) : window_wait(pid, lost);
}

// --- the run ---

// From the moment the machine is opened to the end of the run, SIGINT, SIGTERM and SIGHUP do
// not end pc98 at once (which would leave a private machine file behind): one that comes
// before the program starts stops the run before it, one that comes while the program runs
// asks it to stop at a safe point (stop.cpp; a window's wait takes the signals itself and
// asks the same).
static volatile sig_atomic_t run_signal;

static void run_signal_caught(int sig) {
    run_signal = sig;
    stop_ask(sig);   // nothing before the program is watched
}

// Runs the program of o, found at host (DOS path dos_full), on the prepared machine: start,
// wait, shot, report. Returns pc98's exit status.
// Whether the first argument, which the suite's programs take as their profile's name, names
// no file from the current directory (a run with a slot, where the fatal path
// then has this reason).
static int profile_unreadable(const struct run_options *o) {
    if (o->slot < 0 || o->arg_count < 1) return 0;
    int attrib = 0;   // looked up, never opened (a FIFO would wait for a writer)
    return dos_getattr(o->args[0], &attrib) != 0 || (attrib & DOS_ATTR_DIRECTORY);
}

// What pc98 has seen of the run before the program starts, for its messages afterwards.
struct run_start {
    int no_profile;                    // profile_unreadable
    char start_dir[DOS_DIR_MAX + 4];   // the current directory then
};

// Looks at the run before its faults apply (its calls must not count among the program's).
static void run_start_note(const struct run_options *o, struct run_start *rs) {
    rs->no_profile = profile_unreadable(o);
    if (!dos_getcwd(rs->start_dir, sizeof rs->start_dir)) rs->start_dir[0] = 0;
}

static int program_run(const struct run_options *o, const struct machine_file *mf,
                       struct warden *warden, const char *host, char *dos_full,
                       const struct run_start *rs) {
    int no_profile = rs->no_profile;
    char **argv = (char **)calloc((size_t)o->arg_count + 2, sizeof *argv);
    if (!argv) return fail("out of memory");
    argv[0] = dos_full;
    for (int i = 0; i < o->arg_count; i++) argv[i + 1] = o->args[i];

    // the window's title names the program before it runs
    window_name(dos_full);
    struct console_relay relay;
    // without --slot, or without a profile, the relay also looks for the suite's message that
    // the system is missing
    int relayed = (o->report || o->slot < 0 || no_profile || host_stdout_is_terminal()) &&
        relay_start(&relay);
    // when standard error shows what standard output shows, the program's messages take the
    // relay's way too, so that they reach it in the order they were written
    pid_t pid = program_start(host, argv, mf->path, relayed ? relay.write_fd : -1,
                              relayed && host_stderr_with_stdout());
    free(argv);
    if (relayed) relay_close_writer(&relay);
    if (pid < 0) {
        if (relayed) relay_finish(&relay);
        return PC98_USAGE_ERROR;
    }
    warden_watch(warden, pid);
    stop_watch(pid);
    if (run_signal) stop_ask(run_signal);   // it came while the program was being started
    int lost;
    int status = program_wait(o, pid, &lost);
    status = stop_end(status, machine->program);   // the program that ran last
    int last = relayed ? relay_finish(&relay) : -1;

    int result = lost ? PC98_USAGE_ERROR : status;
    if (relayed && relay.fatal_seen && o->slot < 0) {
        host_message_line();
        fprintf(stderr,
                "pc98: hint: the suite's programs expect the shell's mailbox slot: "
                "run with --slot N\n");
    } else if (relayed && relay.fatal_seen && no_profile) {
        host_message_line();
        fprintf(stderr,
                "pc98: hint: the profile %s, which the program's argument names, cannot "
                "be read from %s\n",
                o->args[0], rs->start_dir);
    }
    // a shot of the script that was not written is a failure of the run, as --shot's is
    if (machine->shot_failed) result = fail("a screenshot of the input script was not written");
    if (o->shot && !frame_write_png(machine, o->shot))
        result = fail("%s: cannot write the screenshot", o->shot);
    if (o->report) {
        char line[REPORT_MAX];
        report_format(machine, status, line);
        printf("%s%s\n", last >= 0 && last != '\n' ? "\n" : "", line);
        fflush(stdout);
    }
    return result;
}

// What a run holds from its start to its end, let go of in one place (run_teardown).
struct run_hold {
    struct script script;
    struct warden warden;
    struct machine_file mf;
    struct passed_signals saved;
    int signals_caught;   // 1: saved holds the handlers to put back
};

// The run of o from the script to the program's end on hold. Returns pc98's exit status; what
// it took is in hold for run_teardown, whatever step it stopped at.
static int run_steps(const struct run_options *o, struct run_hold *hold) {
    char err[512];
    if (o->input && !script_load_file(o->input, &hold->script, err, sizeof err))
        return fail("%s", err);
    if (o->record && o->headless)
        return fail("--record writes a window's live input: it does not go with --headless");
    if (o->record && !record_open(o->record, o->input, err, sizeof err)) return fail("%s", err);
    run_signal = 0;
    passed_signals_catch(run_signal_caught, &hold->saved);
    hold->signals_caught = 1;
    // the warden first: a private machine's folder is its to make
    warden_start(&hold->warden, o->machine_file ? nullptr : private_folder());
    if (!machine_open(o->machine_file, &hold->warden, &hold->mf)) return PC98_USAGE_ERROR;
    input_reset(machine, o->realtime, o->input != nullptr);
    machine->stop_signal = 0;   // a kept machine's last run may have been stopped
    interpreter_give();
    machine->poll_period_us = (uint32_t)o->period_us;
    dos_layer_reset();
    dos_set_critical_handler(fail_critical);
    if (!drives_map(o) || !image_script_lock(&hold->script) || (o->cd && !current_dir_set(o->cd)))
        return PC98_USAGE_ERROR;
    unshown_names_tell();
    if (o->slot >= 0) mailbox_leave_slot(machine, (uint8_t)o->slot);
    if (!script_queue(&hold->script))
        return fail("%s: the script does not fit in the input queue (at most %d events and %d "
                    "bytes of shot file names)",
                    o->input ? o->input : "input", INPUT_QUEUE_EVENTS, INPUT_STRINGS_BYTES);
    char host[PATH_MAX], dos_full[DOS_DIR_MAX + 16];
    if (!dos_program_lookup(o->program, host, sizeof host, dos_full, sizeof dos_full)) {
        if (dos_errno == DOSERR_BAD_FORMAT)
            return fail("%s: cannot run the program: not a program of this machine (invalid "
                        "format)",
                        dos_full);
        return fail("%s: program not found", o->program);
    }
    // in a window input is live: the script's events first, then the window's
    if (o->headless) input_close();
    else machine->scripted = 0;
    struct run_start rs;
    run_start_note(o, &rs);
    faults_apply(o);
    if (!record_place())
        fail("%s: cannot put the recording in place: %s", o->record, strerror(errno));
    int status = run_signal ? 128 + run_signal
                            : program_run(o, &hold->mf, &hold->warden, host, dos_full, &rs);
    machine_close(&hold->mf);
    warden_stop(&hold->warden);
    return status;
}

// Lets go of what the run held, in the reverse order of taking it; a recording that was not
// written whole fails the run.
static int run_teardown(const struct run_options *o, struct run_hold *hold, int status) {
    machine_close(&hold->mf);
    warden_stop(&hold->warden);
    if (hold->signals_caught) passed_signals_restore(&hold->saved);
    script_free(&hold->script);
    window_close();
    if (!record_close()) status = fail("%s: the recording was not written whole", o->record);
    return status;
}

int run_command(const struct run_options *o) {
    // first, so that pc98 hands a windowed run over before it reads a script from standard
    // input
    if (!o->headless && !window_open(o->scale, o->aspect, o->command_line)) return PC98_USAGE_ERROR;
    struct run_hold hold = {};
    hold.mf.lock_fd = -1;
    hold.warden.fd = -1;
    int status = run_steps(o, &hold);
    return run_teardown(o, &hold, status);
}

// --- pc98 shot ---

int shot_command(const char *machine_file, const char *png_path) {
    char err[512];
    struct stat st;
    if (stat(machine_file, &st) != 0) return fail("%s: %s", machine_file, strerror(errno));
    if (!machine_attach_file(machine_file, err, sizeof err))
        return fail("%s: not a machine file of this layout (%s)", machine_file, err);
    if (!frame_write_png(machine, png_path))
        return fail("%s: cannot write the screenshot", png_path);
    return 0;
}
