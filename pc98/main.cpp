// The command line of pc98: `pc98 run [OPTIONS] [--] PROGRAM [ARG...]` and
// `pc98 shot --machine FILE OUT.png`, read with CLI11 into a run_options (pc98.h), then
// handed to run.cpp. A command line that does not parse prints one line of pc98's and exits
// with 2; --version prints the version.
//
// Sections: option values; the help text; main.
#include "pc98/pc98.h"
#include "pc98/window.h"
#include <CLI/CLI.hpp>
#include <ctype.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// --- option values ---

// Parses "L=DIR" or "L=nodisk" (":ro" already cut off) into d; host_dir points into text.
// Returns 1, or 0 with a message in err.
static int parse_drive_option(const char *text, struct run_drive *d, char *err, size_t errlen) {
    if (!isalpha((unsigned char)text[0]) || text[1] != '=' || !text[2]) {
        snprintf(err, errlen, "--drive %s: wants L=DIR, L=DIR:ro or L=nodisk", text);
        return 0;
    }
    d->letter = (char)toupper((unsigned char)text[0]);
    d->read_only = 0;
    d->host_dir = text + 2;
    d->kind = strcmp(d->host_dir, "nodisk") == 0 ? DRIVE_NOMEDIUM : DRIVE_FOLDER;
    return 1;
}

static const char *const fault_names[FAULT_KINDS + 1] = {
    "open", "create", "read", "write", "close", "rename", "delete", "mkdir", "chdir", "kill",
};

// Parses "KIND:N" or "KIND:N+" into f. Returns 1, or 0 with a message in err.
static int parse_fault_option(const char *text, struct run_fault *f, char *err, size_t errlen) {
    const char *colon = strchr(text, ':');
    int kind = -1;
    for (int k = 0; colon && k <= FAULT_KILL; k++)
        if (strlen(fault_names[k]) == (size_t)(colon - text) &&
            strncmp(text, fault_names[k], (size_t)(colon - text)) == 0)
            kind = k;
    const char *n = colon ? colon + 1 : "";
    char *end = nullptr;
    errno = 0;
    unsigned long at = isdigit((unsigned char)*n) ? strtoul(n, &end, 10) : 0;
    int sticky = end && *end == '+';
    if (kind < 0 || at == 0 || at > 0xFFFFFFFFul || errno || !end || *(end + sticky) != 0) {
        snprintf(err, errlen,
                 "--fault %s: wants KIND:N or KIND:N+ with N 1-4294967295 and KIND one of "
                 "open create read write close rename delete mkdir chdir, or kill:N",
                 text);
        return 0;
    }
    if (kind == FAULT_KILL && sticky) {
        snprintf(err, errlen, "--fault %s: a program is killed once: kill:N, without +", text);
        return 0;
    }
    f->kind = (uint8_t)kind;
    f->sticky = (uint8_t)sticky;
    f->at = (uint32_t)at;
    return 1;
}

// The ":ro" suffix of a --drive value is cut off here (the text is the option's own copy).
static int drive_options(std::vector<std::string> &values, struct run_options *o) {
    char err[512];
    for (auto &v : values) {
        struct run_drive d;
        int ro = v.size() > 3 && v.compare(v.size() - 3, 3, ":ro") == 0;
        if (ro) v.resize(v.size() - 3);
        if (!parse_drive_option(v.c_str(), &d, err, sizeof err)) {
            fprintf(stderr, "pc98: %s\n", err);
            return 0;
        }
        if (ro && d.kind == DRIVE_NOMEDIUM) {
            fprintf(stderr, "pc98: --drive %s:ro: a drive without a medium has no folder\n",
                    v.c_str());
            return 0;
        }
        d.read_only = (uint8_t)ro;
        for (int i = 0; i < o->drive_count; i++) {
            if (o->drives[i].letter == d.letter) {
                fprintf(stderr, "pc98: --drive: drive %c is given twice\n", d.letter);
                return 0;
            }
        }
        o->drives[o->drive_count++] = d;
    }
    return 1;
}

// Several faults of one kind apply together, up to what the machine holds of each kind (so
// the whole list fits in o->faults).
static int fault_options(const std::vector<std::string> &values, struct run_options *o) {
    char err[512];
    int per_kind[FAULT_KINDS + 1] = {};
    for (auto &v : values) {
        struct run_fault f;
        if (!parse_fault_option(v.c_str(), &f, err, sizeof err)) {
            fprintf(stderr, "pc98: %s\n", err);
            return 0;
        }
        if (f.kind == FAULT_KILL && ++per_kind[f.kind] > 1) {
            fprintf(stderr, "pc98: --fault %s: a program is killed once\n", v.c_str());
            return 0;
        }
        if (f.kind != FAULT_KILL && ++per_kind[f.kind] > FAULTS_PER_KIND) {
            fprintf(stderr, "pc98: --fault %s: at most %d faults of one kind (%s)\n", v.c_str(),
                    FAULTS_PER_KIND, fault_names[f.kind]);
            return 0;
        }
        o->faults[o->fault_count++] = f;
    }
    return 1;
}

// The largest --space: far beyond any disk, and far from overflowing the count.
static const int64_t SPACE_MAX = (int64_t)1 << 62;
static_assert(WINDOW_SCALE_MAX == 8, "--scale's message says 1-8");
static_assert(FAULTS_PER_KIND == 8, "--fault's help says up to 8 of one kind");

// A check of a whole number in decimal digits from lo to hi, for CLI11. A bad value gets
// "'VALUE' is not WHAT" (WHAT names the bounds readably: "a scale 1-8", never as CLI11 would
// print a double's range); range is what the help shows after the option's value name.
static CLI::Validator whole_number(int64_t lo, int64_t hi, const char *what, const char *range) {
    return CLI::Validator(
        [=](std::string &text) -> std::string {
            int ok = !text.empty() && text.size() <= 19 &&
                strspn(text.c_str(), "0123456789") == text.size();
            long long v = ok ? strtoll(text.c_str(), nullptr, 10) : 0;
            if (ok && v >= lo && v <= hi) return std::string();
            return "'" + text + "' is not " + what;
        },
        range);
}

// --- the help text ---

static const char run_help[] =
    "Powers on a machine (or reuses a kept one), maps the drives, runs the DOS program\n"
    "PROGRAM (a DOS path from the current directory: no PATH search, .COM then .EXE) and\n"
    "exits with its status. The program's console output reaches standard output.\n"
    "Without --headless a window shows the machine's screen and is its keyboard and\n"
    "mouse (key map in the README; F11 saves a screenshot in the current folder,\n"
    "Alt+Return toggles full screen); closing it stops the program (as SIGTERM). With --input\n"
    "the script's events come first, then the window's; --record FILE writes the live\n"
    "input as a script that a headless run replays. Without a display (DISPLAY not set,\n"
    "or a display that does not answer) such a run prints a message and exits with 2.\n"
    "\n"
    "Drives: with no --drive A, drive A is the current folder (a kept machine keeps its\n"
    "drives, and a drive mapped to the same folder again keeps its current directory).\n"
    "Without --cd a new machine starts at A:\\ and a kept one where it was left.\n"
    "Without --machine the machine is a private file in $TMPDIR (else /dev/shm, else\n"
    "/tmp), removed at the end. Each run starts with no input left from an earlier run\n"
    "(no queued events, no buffered keys, no button held) and no fault injected but its\n"
    "own --fault and --space.\n"
    "\n"
    "Input script (--input), one command a line, blank lines and # lines skipped,\n"
    "one event per poll:\n"
    "  key NAME [shift] [ctrl] [kana] [grph]\n"
    "                           RETURN ESC BS TAB SPACE DEL INS UP DOWN LEFT RIGHT HOME\n"
    "                           HELP F1..F10 ROLLUP ROLLDOWN, a printable character, a\n"
    "                           katakana (UTF-8), or 0xHHHH (a raw key word); kana: in KANA\n"
    "                           mode, grph: with GRPH\n"
    "  type TEXT                the rest of the line, a key per character (katakana: the\n"
    "                           keys that type them in KANA mode)\n"
    "  move X Y                 pointer to (X, Y), X 0-639, Y 0-399\n"
    "  down left|right|both     button pressed (both: the two at once)\n"
    "  up left|right|both       button released\n"
    "  click [left|right|both] X Y  move, down, up (three polls; left by default)\n"
    "  idle N                   N polls with no change\n"
    "  stop                     the STOP key\n"
    "  shot FILE                save the screen as PNG at this poll\n"
    "A script has at most 16 MB, lines of at most 64 KB and at most 65536 events. With\n"
    "--headless, when the program polls after the script has ended it is ended with\n"
    "status 125.\n"
    "\n"
    "--report prints, on a line of its own, exit=S result=C payload=TEXT (TEXT up to its\n"
    "first NUL, C-escaped: \\\\ \\\" \\n \\r \\t and \\xHH) when the mailbox holds the\n"
    "signature, else exit=S result=none.\n"
    "\n"
    "A close of the window, or SIGINT, SIGTERM or SIGHUP to pc98, stops the program at a\n"
    "moment safe for its files (its next wait for input, delay or DOS call outside a change\n"
    "of a file): pc98 exits with 130, 143 or 129 and says so on standard error; a program\n"
    "that reaches no such moment within 2 s is killed (137).\n"
    "\n"
    "Bad input (an unknown option, a drive folder that does not exist, a bad script line,\n"
    "a program not found, a bad machine file) prints a message and exits with 2.";

// --- main ---

// Finds PROGRAM in pc98 run's arguments from argv[from]: the first argument that is neither
// an option nor an option's value, or the one after "--". *options_end is where the options
// end (the "--" or PROGRAM). Returns its index, or argc when there is none. Unknown options
// are passed over here and reported by the parser.
static int program_index(CLI::App *run, int argc, char **argv, int from, int *options_end) {
    for (int i = from; i < argc; i++) {
        const char *a = argv[i];
        if (strcmp(a, "--") == 0) {
            *options_end = i;
            return i + 1;
        }
        if (a[0] != '-' || !a[1]) {
            *options_end = i;
            return i;
        }
        std::string name(a, strcspn(a, "="));
        const CLI::Option *opt = run->get_option_no_throw(name);
        if (opt && !strchr(a, '=') && opt->get_items_expected_max() > 0) i++;
    }
    *options_end = argc;
    return argc;
}

// Parses argv with app; returns -1 when parsing went through, else the exit status (0 after
// --help, 2 after an error, with CLI11's message).
// --help, and --version, print on standard output; any other error is one line of pc98's on
// standard error.
static int cli_parse(CLI::App &app, int argc, char **argv) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        if (e.get_exit_code() == 0) return app.exit(e);
        std::string what = e.what();
        if (what == "A subcommand is required") what = "a command is wanted: run or shot";
        for (char &c : what)
            if (c == '\n') c = ' ';
        while (!what.empty() && what.back() == ' ') what.pop_back();
        // a sentence of CLI11's goes on after "pc98: " in lower case
        if (what.size() > 1 && isupper((unsigned char)what[0]) && islower((unsigned char)what[1]))
            what[0] = (char)tolower((unsigned char)what[0]);
        fprintf(stderr, "pc98: %s (see pc98 --help)\n", what.c_str());
        return PC98_USAGE_ERROR;
    }
    return -1;
}

// The commands of pc98.
static const char *const commands[] = {"run", "shot"};

// Whether argv[1] is a word that names no command (an option or nothing is the parser's).
static int unknown_command(int argc, char **argv) {
    if (argc < 2 || argv[1][0] == '-') return 0;
    for (const char *c : commands)
        if (strcmp(argv[1], c) == 0) return 0;
    return 1;
}

int main(int argc, char **argv) {
    // a reader of the output that goes away must not end pc98 before it has cleaned up
    signal(SIGPIPE, SIG_IGN);
    if (argc > 1 && strcmp(argv[1], "image") == 0) return image_command(argc - 2, argv + 2);
    CLI::App app{"pc98: the simulated PC-9801's front end"};
    app.require_subcommand(1, 1);
    app.set_version_flag("--version", "pc98 " PC98_VERSION);
    if (unknown_command(argc, argv)) {
        fprintf(stderr,
                "pc98: %s: unknown command; the commands are run and shot (see pc98 --help)\n",
                argv[1]);
        return PC98_USAGE_ERROR;
    }

    struct run_options o = {};
    o.slot = -1;
    o.space = -1;
    o.period_us = 100;
    o.scale = WINDOW_SCALE_FIT;
    o.command_line = argv;
    std::vector<std::string> drives, faults;
    std::string cd, input, shot, machine_file, run_machine, aspect, record;

    CLI::App *run = app.add_subcommand(
        "run", "pc98 run [OPTIONS] [--] PROGRAM [ARG...]: run a DOS program on the machine");
    run->footer(run_help);
    run->add_option("--drive", drives,
                    "drive L is the host folder DIR, or the disk image FILE (FILE@N: its Nth "
                    "partition); L=DIR:ro read-only; L=nodisk a removable drive without a "
                    "medium (repeatable; default: A is the current folder)")
        ->type_name("L=DIR")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    run->add_option("--cd", cd,
                    "current drive and directory at the start, e.g. A:\\NALVO "
                    "(default A:\\)")
        ->type_name("PATH");
    run->add_option("--slot", o.slot,
                    "before the start, leave the mailbox signature and slot N in page 0")
        ->type_name("N")
        ->check(whole_number(0, 255, "a slot 0-255", "0-255"));
    run->add_option("--input", input, "input script ('-' for standard input)")->type_name("FILE");
    run->add_flag("--headless", o.headless, "no window");
    run->add_option("--scale", o.scale,
                    "the window shows the screen N times 640x400, 1-8 "
                    "(default: the largest that fits the display)")
        ->type_name("N")
        ->check(whole_number(1, WINDOW_SCALE_MAX, "a scale 1-8", "1-8"));
    run->add_option("--aspect", aspect,
                    "the window's picture: 1:1 square pixels (default) or "
                    "4:3, the proportions of a PC-9801 monitor")
        ->type_name("1:1|4:3")
        ->check(CLI::Validator(
            [](std::string &text) -> std::string {
                return text == "1:1" || text == "4:3" ? std::string()
                                                      : "'" + text + "' is not 1:1 or 4:3";
            },
            ""));
    run->add_option("--record", record,
                    "write the window's input as an input script to FILE "
                    "(idle N for the polls between events)")
        ->type_name("FILE");
    run->add_flag("--realtime", o.realtime,
                  "with --headless, delays and idle polls take real time");
    run->add_option("--shot", shot, "when the program ends, save the screen as a 640x400 PNG")
        ->type_name("FILE");
    run->add_option("--machine", run_machine,
                    "keep the machine in FILE: made on first use, reused after, so VRAM, text "
                    "screen, palette, drives and current directories carry over between runs")
        ->type_name("FILE");
    run->add_flag("--report", o.report,
                  "at the end print exit=S result=C payload=TEXT, or exit=S result=none");
    run->add_option("--fault", faults,
                    "the Nth DOS call of KIND fails; KIND:N+ from the Nth on; KIND one of open "
                    "create read write close rename delete mkdir chdir (repeatable: up to 8 of "
                    "one kind apply together); kill:N ends the program abruptly at its Nth DOS "
                    "call of any of those kinds, as a power cut would")
        ->type_name("KIND:N")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    run->add_option("--space", o.space, "the drives run out of space after N more bytes")
        ->type_name("N")
        ->check(whole_number(0, SPACE_MAX, "a number of bytes from 0 to 2^62", "0 to 2^62"));
    run->add_option("--period", o.period_us,
                    "live poll cost in microseconds, 25-250 "
                    "(default 100)")
        ->type_name("US")
        ->check(whole_number(25, 250, "a poll cost of 25-250 microseconds", "25-250"));

    CLI::App *shot_cmd = app.add_subcommand(
        "shot", "pc98 shot --machine FILE OUT.png: save a kept machine's screen as PNG");
    std::string shot_out;
    shot_cmd->add_option("--machine", machine_file, "the kept machine")
        ->type_name("FILE")
        ->required();
    shot_cmd->add_option("OUT", shot_out, "the PNG file to write")->required();

    // pc98 run: PROGRAM and its arguments are taken as they stand, never read as options
    int program_at = argc, options_end = argc;
    if (argc > 1 && strcmp(argv[1], "run") == 0)
        program_at = program_index(run, argc, argv, 2, &options_end);
    // pc98 --help shows both commands in full
    app.footer([run, shot_cmd]() {
        return run->help("pc98") + "\n" + shot_cmd->help("pc98") + "\nDisk images:\n" + image_help;
    });
    int parsed = cli_parse(app, options_end, argv);
    if (parsed >= 0) return parsed;
    if (shot_cmd->parsed()) return shot_command(machine_file.c_str(), shot_out.c_str());
    if (program_at >= argc) {
        fprintf(stderr, "pc98: run: PROGRAM is missing (see pc98 --help)\n");
        return PC98_USAGE_ERROR;
    }
    if (!drive_options(drives, &o) || !fault_options(faults, &o)) return PC98_USAGE_ERROR;
    o.cd = run->count("--cd") ? cd.c_str() : nullptr;
    o.input = run->count("--input") ? input.c_str() : nullptr;
    o.shot = run->count("--shot") ? shot.c_str() : nullptr;
    o.machine_file = run->count("--machine") ? run_machine.c_str() : nullptr;
    o.aspect = aspect == "4:3" ? ASPECT_4_3 : ASPECT_SQUARE;
    o.record = run->count("--record") ? record.c_str() : nullptr;
    o.program = argv[program_at];
    o.args = argv + program_at + 1;
    o.arg_count = argc - program_at - 1;
    return run_command(&o);
}
