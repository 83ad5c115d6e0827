// The front end pc98: what its parts share. main.cpp reads the command line into a
// run_options; run.cpp prepares the machine and runs the program; script.cpp reads input
// scripts into the machine's queue; mailbox.cpp writes the slot and formats the report;
// headless.cpp waits for the program when no window is attached, window.h shows it in one;
// stop.cpp stops it at a safe point when the user ends the run from outside; relay.cpp passes
// the program's output on; newfile.cpp makes files that are named only once ready; the warden
// cleans up after pc98 however it ends.
//
// Sections: options; the run; disk images; input scripts; waiting; the stop of a run's
// program; files named once ready; recording; the warden; the console relay; the mailbox.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/types.h>
#include "machine/machine.h"
#include "machine/state.h"

// Exit status of pc98 itself for bad input (an unknown option, a missing folder, a bad script
// line, a program not found, a bad machine file).
enum { PC98_USAGE_ERROR = 2 };

// --- options ---
enum { RUN_MAX_DRIVES = DRIVE_COUNT, RUN_MAX_FAULTS = (int)FAULT_KINDS * (int)FAULTS_PER_KIND + 1 };

struct run_drive {
    char letter;    // 'A'..'Z'
    uint8_t kind;   // DRIVE_FOLDER or DRIVE_NOMEDIUM
    uint8_t read_only;
    const char *host_dir;   // DRIVE_FOLDER: the folder or disk image (FILE, FILE@N) as given
};

struct run_fault {
    uint8_t kind;     // enum dos_fault_kind, or FAULT_KILL
    uint8_t sticky;   // "N+": every call from the Nth on
    uint32_t at;      // the Nth call
};

struct run_options {
    struct run_drive drives[RUN_MAX_DRIVES];
    int drive_count;
    const char *cd;      // --cd, or nullptr
    int slot;            // --slot N, or -1
    const char *input;   // --input FILE ('-' standard input), or nullptr
    int headless;
    int scale;            // --scale N: the window shows 640x400 times N; 0: to fit
    int aspect;           // --aspect: enum window_aspect (window.h)
    const char *record;   // --record FILE, or nullptr
    int realtime;
    const char *shot;           // --shot FILE, or nullptr
    const char *machine_file;   // --machine FILE, or nullptr
    int report;
    struct run_fault faults[RUN_MAX_FAULTS];
    int fault_count;
    int64_t space;         // --space N, or -1
    int period_us;         // --period US, 25-250
    const char *program;   // PROGRAM
    char **args;           // ARG... (arg_count of them)
    int arg_count;
    char **command_line;   // pc98's own argv, for handing a window run over
};


// --- the run ---
// Does the whole run described by o: machine, drives, current directory, mailbox slot, input,
// the program, the final screenshot and the report. Returns pc98's exit status: the
// program's, or PC98_USAGE_ERROR with a message on standard error.
int run_command(const struct run_options *o);
// pc98 shot: saves the screen of the kept machine in machine_file as a PNG. Returns 0, or
// PC98_USAGE_ERROR with a message.
int shot_command(const char *machine_file, const char *png_path);

// --- disk images (image.cpp) ---
// Splits "FILE" or "FILE@N" into the image's absolute path and its partition (0 without @N).
// Returns 1 when it names a regular file, else 0.
int image_name_split(const char *text, char *file, size_t n, int *partition);
// Locks and checks the image file (its partition, read-only when asked; an absolute path as
// image_name_split gives it) that an insert puts into drive, as the run's own until it ends:
// the one check of every insert, the script's and the window's. An image the run holds
// already passes at once. Returns 1, or 0 with "insert L: FILE ..." saying why in msg.
int image_insert_lock(int drive, const char *file, int partition, int read_only, char *msg,
                      size_t msglen);
// Locks and checks every image the script s inserts (insert L FILE), through
// image_insert_lock. Returns 1, or 0 with a message.
int image_script_lock(const struct script *s);
// Whether the --drive value text names a disk image: a regular file, or "FILE@N" with N 1-16.
int image_names_image(const char *text);
// Maps drive to the image text names (read-only when asked): locks the image for the run,
// completes or drops its journal and checks its file system. Returns 1, or 0 with a message.
int image_drive_map(int drive, const char *text, int read_only);
// Locks and checks every image drive of the machine whose letter is not set in locked (a kept
// machine's image drives that this run's options did not map). Returns 1, or 0 with a message.
int image_drives_lock(const uint8_t locked[DRIVE_COUNT]);
// pc98 image COMMAND ARG...: the exit status (0, or PC98_USAGE_ERROR with a message).
int image_command(int argc, char **argv);
extern const char image_help[];

// --- input scripts ---
// A parsed script: the events in order; EV_SHOT events' arg is an offset into strings.
struct script {
    struct input_event *events;
    uint32_t count, capacity;
    char *strings;
    uint32_t strings_used, strings_capacity;
};
// The bounds of a script: its bytes, and the bytes of a line without its line end (LF or
// CR LF). Its events must also fit in the machine's input queue (INPUT_QUEUE_EVENTS events,
// INPUT_STRINGS_BYTES of shot file names).
enum { SCRIPT_MAX_BYTES = 16 * 1024 * 1024, SCRIPT_LINE_MAX = 64 * 1024 };
// Parses the whole text of a script named name (for messages): len bytes, any bytes at all.
// Returns 1, or 0 with "NAME:LINE: what is wrong" (or "NAME: ..." for a script over
// SCRIPT_MAX_BYTES) in err and s freed. Relative shot file names are made absolute against
// the current folder, since the program that takes the shot may run elsewhere.
int script_parse(const char *name, const char *text, size_t len, struct script *s, char *err,
                 size_t errlen);
// Reads the file path ('-': standard input) a block at a time and parses it as script_parse
// does, stopping at the first byte past a bound, so that an endless input (/dev/zero, a
// pipe) is refused without being held. Returns 1, or 0 with a message.
int script_load_file(const char *path, struct script *s, char *err, size_t errlen);
// Appends the script's events to the attached machine's input queue. Returns 1, or 0 when the
// queue cannot hold them all.
int script_queue(const struct script *s);
void script_free(struct script *s);

// --- waiting ---
// run.cpp's program_wait hands the wait to one of these: headless_wait now, a live window's
// wait (which delivers input while the program runs) when pc98 has one.
// Waits for the program's process pid without a window (the run's own handler asks a stop for
// SIGINT, SIGTERM and SIGHUP meanwhile). Returns its exit status (128 + signal when a signal
// ended it).
int headless_wait(pid_t pid);
// The signals that stop the program (stop_ask): SIGINT, SIGTERM, SIGHUP.
enum { PASSED_SIGNALS = 3 };
struct passed_signals {
    struct sigaction old[PASSED_SIGNALS];
};
// Sends the passed signals to handler until passed_signals_restore puts back what was there.
void passed_signals_catch(void (*handler)(int), struct passed_signals *saved);
void passed_signals_restore(const struct passed_signals *saved);
// The exit status that pc98 gives for a wait status of the program (128 + signal when a
// signal ended it; 1 when the wait failed, r < 0).
int wait_exit_status(pid_t r, int status);

// --- the stop of a run's program (stop.cpp) ---
// A SIGINT, SIGTERM or SIGHUP that reaches pc98 while the program runs, or the window's close
// (as SIGTERM), asks the program to end at its next safe point for its files; one that has not
// ended STOP_GRACE_MS after the ask is killed with its process group (status 137).
enum { STOP_GRACE_MS = 2000 };
// Watches the program pid (the leader of its process group) for stops until stop_end.
void stop_watch(pid_t program);
// Asks the watched program to stop for sig (the machine's mark) and starts the grace; later
// asks change nothing. Does nothing before stop_watch. Safe in a signal handler.
void stop_ask(int sig);
// The same for a stop whose cause pc98 has told itself (a lost display): only a kill is told.
void stop_ask_said(int sig);
// After the program has ended with status (pc98's exit status for it): ends the watch, and when
// a stop was asked says so on standard error, naming program. Returns status.
int stop_end(int status, const char *program);

// --- files named once ready (newfile.cpp) ---
// A new file that has no name yet: made in the folder of the name it is to have, with no name
// (O_TMPFILE) or, where the file system has none, under a temporary name beside it.
struct new_file {
    int fd;                    // -1: none
    int nameless;              // 1: made with O_TMPFILE
    char temp[PATH_MAX + 8];   // a path that opens it: /proc/self/fd/N, or the temporary name
};
// Makes f for the name path with mode (less the umask) and open flags (O_CLOEXEC or 0).
// Returns 1, or 0 with errno (ENAMETOOLONG for a name too long).
int new_file_make(struct new_file *f, const char *path, mode_t mode, int flags);
// Gives the file the name path; an old file of that name is replaced (in one rename) when
// replace is 1, else the place fails with EEXIST. Returns 1, or 0 with errno.
int new_file_place(struct new_file *f, const char *path, int replace);
// Removes a temporary name the file still has (never placed).
void new_file_drop(struct new_file *f);

// --- recording (record.cpp) ---
// Opens FILE for --record under a new name beside it (FILE keeps what it held until
// record_place), copying the text of the input script script_path (or nullptr) to it first.
// Returns 1, or 0 with a message in err (a script from standard input cannot be copied, and
// FILE may not be the script).
int record_open(const char *path, const char *script_path, char *err, size_t errlen);
// The live events count from the poll after poll_count (the first call counts; events
// recorded before any call count from the poll they were given at).
void record_start(uint64_t poll_count);
// Writes the event ev, given when the machine had made poll_count polls, after the idle that
// stands for the polls since the event before. Does nothing without a recording.
void record_event(const struct input_event *ev, uint64_t poll_count);
// Writes a change of drive's medium as the script's line: "eject L" when file is nullptr,
// else "insert L FILE[@N][:ro]", as record_event writes an event.
void record_media(int drive, const char *file, int partition, int read_only, uint64_t poll_count);
// Gives the recording FILE's name (when the program starts). Returns 1, or 0 when it cannot.
int record_place(void);
// Closes the recording; one never placed is removed. Returns 1, or 0 when it could not be
// written whole.
int record_close(void);

// --- the warden (warden.cpp) ---
// Starts fn(arg) in a process that shares pc98's memory (CLONE_VM, with flags added), on the
// stack that ends at stack_top, with every signal blocked in it: a handler of pc98's must
// never run there. pc98's own mask is written to *was before the child starts (the child may
// read it) and is pc98's again on return. Returns the pid, or -1 with errno set.
pid_t clone_sharing_memory(int (*fn)(void *), char *stack_top, int flags, void *arg, sigset_t *was);

// A process that cleans up after pc98 however pc98 ends: it kills the program's process
// group and removes a private machine file and its folder.
struct warden {
    pid_t pid;                  // -1: none
    int fd;                     // pc98's end of the pipe, -1: none
    pid_t program;              // the program's pid once told, else 0
    const char *private_dir;    // the private machine's folder the warden made, or nullptr
    const char *machine_path;   // the machine file's path in it, or nullptr
    int folder_error;           // 0, or the errno of a folder that could not be made
};
// Starts the warden; with private_parent (not nullptr) it first makes a private machine's
// folder there, PARENT/pc98.XXXXXX (private_dir, machine_path), which it removes with the file
// PARENT/pc98.XXXXXX/machine when pc98 ends. Returns 1 (private_dir nullptr and folder_error
// set when the folder could not be made), or 0 when it cannot be started (the run goes on
// without).
int warden_start(struct warden *w, const char *private_parent);
// Tells the warden the program's pid, the leader of the program's process group.
void warden_watch(struct warden *w, pid_t program);
// pc98's own end of the run, after it has removed a private machine file: ends what is left of
// the program's process group and lets the warden go (it holds none of pc98's descriptors, so
// pc98 need not wait for its end).
void warden_stop(struct warden *w);

// --- the console relay ---
// With --report, or when standard output is a terminal, the program's standard output passes
// through pc98 (relay.cpp), so that the report line and pc98's messages can be put on a line
// of their own, and a terminal is shown text and line ends only.
struct console_relay {
    int read_fd, write_fd, stop_fd;
    int last_byte;   // the last byte written to standard output, -1 before any
    int terminal;    // 1: standard output is a terminal: bytes pass through the filter
    struct host_text_filter filter;
    size_t fatal_matched;   // bytes of RELAY_FATAL_TEXT matched so far
    int fatal_seen;         // 1: the program printed RELAY_FATAL_TEXT
    pthread_t thread;
};
// What a program of the suite prints when it finds no mailbox (the shell did not start it).
#define RELAY_FATAL_TEXT "This Program needs Ek Nalvo System"
// Opens the pipe and starts copying it to standard output. Returns 1, or 0 when the relay
// cannot be set up (the program then writes to standard output directly). write_fd is for the
// program's standard output.
int relay_start(struct console_relay *r);
// Closes pc98's copy of the pipe's write end (after the fork).
void relay_close_writer(struct console_relay *r);
// The same for a stop whose cause pc98 has told itself (a lost display): only a kill is told.
void stop_ask_said(int sig);
// After the program has ended: copies what is left and stops. Returns the last byte
// relayed, or -1 when nothing was.
int relay_finish(struct console_relay *r);

// --- the mailbox ---
// The shell's record in spare graphics memory at A800h:7D00h of page 0: the signature, a slot
// or result byte, the payload.
enum { MAILBOX_OFFSET = 0x7D00, MAILBOX_SIGNATURE_BYTES = 5, MAILBOX_PAYLOAD_BYTES = 256 };
// Leaves the signature "NALVO" and slot in the mailbox, as the shell does before it starts an
// accessory. The payload is left as it is.
void mailbox_leave_slot(struct machine_state *m, uint8_t slot);
// Writes the report line for exit status status and the machine's mailbox (page 0, A800h:
// 7D00h) into out: "exit=S result=C payload=TEXT" when the signature is there, else
// "exit=S result=none". out must hold at least REPORT_MAX bytes.
enum { REPORT_MAX = 64 + 256 * 4 };
void report_format(const struct machine_state *m, int status, char *out);
