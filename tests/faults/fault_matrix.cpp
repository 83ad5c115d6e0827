// The fault matrix: every operation of the suite that rewrites a file, run end to end through
// pc98 with each DOS call failing in turn and with the disk running out at every size, and
// checked for the one promise all of them make: a file the operation touches holds exactly
// its old bytes or exactly its new bytes, no temporary file is left beside it, and the
// program's answer says success exactly when the new bytes are in place.
//
// For each row of the table a first, fault-free run counts the DOS calls of each kind (read
// back from the kept machine file) and the bytes written (the space it used up), and leaves
// the new bytes. Then the row is run again with each kind failing at each call index
// 1..count, once (KIND:N) and from then on (KIND:N+), and with --space at every size from 0
// to one byte past what the operation writes (for an operation that writes a lot, at each
// file's end and each buffer's end and one byte either side; for a kind called in a long
// loop, at its first and last calls and calls spread between). The runs go to a pool of worker
// threads, each run in a folder of its own. Every violation is printed with its row, its fault,
// its file and what was expected; the program exits 1 on any.
//
//   fault_matrix [--row TEXT] [--jobs N] [--count] [--thin] [--two-faults [--seed N]]
//                [--kill] [--image [--seed N]] [--self-check CARELESS.EXE]
//     --row TEXT  only the rows whose name holds TEXT
//     --count     only the fault-free runs: each row's calls, bytes and the runs it would make
//     --thin      the sanitizer build's matrix: a kind called more than 64 times fails at 80 of
//                 its calls, and the disk runs out at the ends of the files written only
//     --two-faults
//                 instead of single faults, pairs of them: one kind failing once and another
//                 from some call on (pair_jobs), over the rows that change named files
//     --seed N    another draw of the pairs' (or the image runs') calls (default 0)
//     --kill      instead of faults, the program killed at a DOS call (kill:N, a power cut),
//                 then started again with no input: the files it left are checked
//     --image     the rows on image drives: each drive a disk image (hdi-40m, or fdi-2hd for
//                 one that holds little) made with pc98 image new and put, every fault kind
//                 at calls drawn as the pairs' are (image_jobs); the files are read back
//                 through the image layer and, every fourth run and every restart, with mcopy
//                 (mtools) as well, and each image must be clean to fsck.fat -n, with no
//                 journal left beside it
//     --jobs N    N workers (default: the number of processors)
//     --self-check CARELESS.EXE
//                 instead of the table, the one row of a careless rewrite (careless.cpp),
//                 which passes when the matrix finds every kind of violation in it
//
// Sections: the rows; drive trees and their snapshots; running pc98; the checks; the plan
// and the pool; main.
//
// A row is a few lines: the program and its argument, pc98's options (the current directory,
// the slot, more drives), the input script that does the operation as a user would, the files
// it writes over the built installation, the files the operation changes, the backups it may
// leave, and the mailbox result that means success.
#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>
#include "install/installer.h"
#include "machine/disk_image.h"
#include "machine/fat.h"
#include "machine/state.h"
#include "tests/support/e2e.h"

namespace fs = std::filesystem;
using namespace std::string_literals;   // "a\0b"s: text with NUL bytes
extern char **environ;

// --- the rows ---

static const char no_claim[] = "";   // the operation tells nobody whether it worked

struct fixture_file {
    std::string path;   // in the run's folder: a/... on drive A, b/... on drive B
    std::string bytes;
};

struct matrix_row {
    std::string name;
    std::string program, argument;      // the DOS program and its argument ("" for none)
    std::vector<std::string> options;   // pc98's options before the program; RUN stands for the
                                        // run's folder, which holds the folders a and b
    std::string script;                 // the input script that performs the operation
    std::vector<fixture_file> files;    // written over the copies of the drives
    std::vector<std::string> touched;   // files the operation changes (or makes): old or new bytes;
        // "b/X/" stands for every file below b/X that the fault-free
        // run makes or changes (its folders may be added)
    std::vector<std::string> may_add;   // files and folders it may add or change besides (backups)
    std::string success;                // how the --report line of a success starts, or no_claim
    std::string a_tree = PC98_DRIVE_A_DIR;   // drive A's folder a is a copy of this tree
    std::string b_tree = "";                 // and folder b of this one ("": empty)
    // A file that replaces another must remove a name, which only a delete can do: when every
    // delete fails from some call on, the old bytes may stay under this name (the start of a
    // file name, e.g. "NALVOOLD.") beside the file that replaced them. "" for none.
    std::string kept_when_deletes_fail = "";
};


// Where the user points and clicks.
static const std::string click_row0 = "move 140 24\ndown left\nup left\n";     // waste bin row 0
static const std::string right_row1 = "move 140 32\ndown right\nup right\n";   // waste bin row 1
static const std::string click_rubblo = "move 80 390\ndown left\nup left\n";   // its caption label
static const std::string open_groups = "move 60 325\nidle 1001\n";             // rest on "Program"
static const std::string click_property = "click 60 342\n";
static const std::string click_desktop = "click 170 326\n";
static const std::string right_group3 = "move 170 198\ndown right\nup right\n";
static const std::string leave_menus = "click 5 5\nclick 5 5\n";

// A profile with the lines the readers and rewrites treat specially: comments before, between
// and inside the item pairs (one with a NUL byte), lower-case option letters and item markers,
// settings between the items, and a waste-bin item as the last line with no command line and
// no line end after it.
static const std::string odd_profile =
    "; odd profile\r\n-bWALL.GRP\r\n-mTopa\r\nTOPA.EXE\r\n*mCalc\r\nA:\\UTIL\\CALC.EXE\r\n"
    ";; between the items\r\n-MBin\r\nRUBBLO.EXE\r\n-dHHFR\r\n; a NUL \0 in a comment\r\n"
    "*MWP\r\nA:\\WP\\WP.EXE -R\r\n-fNALVO.FTT\r\n-iNALVO.ICN\r\n-mEd\r\n"
    "; a comment as a command\r\n*MLast"s;
// START.INI with another first line, a name longer than ten characters and lines after the
// tenth name.
static const std::string odd_start_ini =
    "; my groups\r\nOne\r\nTwo\r\nThree\r\nFour\r\nFive\r\nSix\r\nSevenEightNine\r\nEight\r\n"
    "Nine\r\nTen\r\nextra line\r\n";

// The profile's backup an earlier rewrite left, which the next one deletes first.
static const std::string old_backup = "-BOLD.GRP\r\n-MOld\r\nOLD.EXE\r\n";

// A full item table of long command lines, larger than a buffer of the DOS layer: 30 desktop
// items, then settings, then 10 waste-bin items of which only the first 6 fit the table.
static std::string full_profile() {
    std::string p = "; a full table\r\n";
    for (int i = 0; i < 40; i++) {
        if (i == 30) p += "-FNALVO.FTT\r\n-DHHFR\r\n";
        char item[256];
        snprintf(item, sizeof item,
                 "%cM%c%03d\r\nA:\\APPS\\PROGRAM%02d\\RUN%02d.EXE /OPTIONS "
                 "A:\\DATA\\FOLDER%02d\\FILE%02d.DAT B:\\OUTPUT\\RESULT%02d.TXT /V /N "
                 "C:\\LOGS\\LOG%02d.TXT\r\n",
                 i < 30 ? '-' : '*', i < 30 ? 'D' : 'W', i, i, i, i, i, i, i);
        p += item;
    }
    return p;
}

static const char profile[] = "a/NALVO/NALVO.INI";
static const char profile_backup[] = "a/NALVO/NALVO.PBK";
static const char start_ini[] = "a/NALVO/START.INI";
static const char start_backup[] = "a/NALVO/START.BAK";
static const char icon_file[] = "a/NALVO/NALVO.ICN";
static const char drive_map[] = "a/NALVO/NALVO.DSK";

static std::vector<fixture_file> concat(std::vector<fixture_file> a,
                                        const std::vector<fixture_file> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An old installation on B:\NALVO: every file of the distribution but the installer's own
// under its name there (the template as NALVO.INI) holding other bytes, and a program of the
// user's, which must stay.
static std::vector<fixture_file> old_installation() {
    std::vector<fixture_file> files = {{"b/NALVO/SYSTEM/MINE.EXE", "the user's own"}};
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(PC98_DIST_DIR_PATH, ec);
         !ec && it != fs::end(it); it.increment(ec)) {
        std::string rel = fs::relative(it->path(), PC98_DIST_DIR_PATH).generic_string();
        if (it->is_directory() || rel.rfind("SETUP.", 0) == 0) continue;
        if (rel == "NALVOP.INI") rel = "NALVO.INI";
        files.push_back({"b/NALVO/" + rel, "old " + rel + "\r\n"});
    }
    return files;
}

// The icon manager's points: its delete button.
static const std::string click_delete = "move 611 7\ndown left\nup left\n";

// The accessories run as the shell runs them: in the installation folder with a slot.
static std::vector<std::string> shell_start(int slot) {
    return {"--cd", "A:\\NALVO", "--slot", std::to_string(slot)};
}

static std::vector<matrix_row> matrix_rows() {
    const std::string rubblo_marks = click_row0 + right_row1 + right_row1 + click_rubblo;
    const std::string property_z = click_property + "type Z\nkey RETURN\n";
    const std::string new_item =
        open_groups + click_desktop + "type Editor\nkey DOWN\ntype EDIT.EXE /X\nkey RETURN\n";
    const std::string rename3 = open_groups + right_group3 + "type XYZ\nkey RETURN\n" + leave_menus;
    const std::vector<std::string> bin = shell_start(0), start = shell_start(6),
                                   item3 = shell_start(3);
    // The title program at a start of the system: from the root of A, with a B to probe and a
    // C without a disk.
    const std::vector<std::string> boot = {"--cd",    "A:\\",    "--drive",
                                           "B=RUN/b", "--drive", "C=nodisk"};
    const std::vector<std::string> profile_backups = {profile_backup};
    const std::vector<std::string> start_backups = {start_backup};
    const std::string answer2 = "exit=0 result=2 ";   // "the profile was changed"
    // The computer window: item 2 opened with two clicks, its title typed on and confirmed, or
    // moved to the end with two right clicks; ESC ends the window (its answer is the same
    // whether or not a save worked).
    const std::string left2 = "move 40 123\ndown left\nup left\n",
                      right2 = "move 40 123\ndown right\nup right\n";
    const std::string item2_edit = left2 + left2 + "type Z\nkey RETURN\nkey ESC\n";
    const std::string item2_move = right2 + right2 + "key ESC\n";
    // The installer from the root of its distribution on A onto B:\NALVO (the default A:\NALVO
    // deleted), with the listed files the build does not make as small stand-ins.
    const std::vector<std::string> setup = {"--cd",    "A:\\",    "--drive",
                                            "B=RUN/b", "--drive", "C=nodisk"};
    // The upgrade's Backdrop Painter from drive B, started as the shell starts it: a stroke
    // in red across the sky, Save, Close.
    const std::vector<std::string> painter = {"--cd", "A:\\NALVO", "--slot",
                                              "0",    "--drive",   "B=RUN/b"};
    const std::string paint_and_save = "idle 5\nmove 224 385\ndown left\nup left\n"
                                       "move 100 100\ndown left\nmove 300 100\nup left\n"
                                       "move 540 385\ndown left\nup left\n"
                                       "move 600 385\ndown left\nup left\n";
    std::string install_b;
    for (int i = 0; i < 8; i++) install_b += "key DEL\n";
    install_b += "type B:\\NALVO\nkey RETURN\n";
    std::vector<fixture_file> dist_stand_ins;
    for (const char *f : {"TOPA.EXE", "NALVO.EXE", "PROGRAM/NALVOIE.EXE"})
        if (!fs::exists(std::string(PC98_DIST_DIR_PATH) + "/" + f))
            dist_stand_ins.push_back({std::string("a/") + f, std::string("stand-in ") + f});
    return {
        {"waste bin recover and terminate, installed profile",
         "RUBBLO.EXE",
         "NALVO.INI",
         bin,
         rubblo_marks,
         {},
         {profile},
         profile_backups,
         answer2},
        {"waste bin recover and terminate, sample profile",
         "RUBBLO.EXE",
         "NALVO.INI",
         bin,
         rubblo_marks,
         {{profile, read_file(TEST_SOURCE_DIR "/support/sample_profile.ini")}},
         {profile},
         profile_backups,
         answer2},
        {"waste bin recover and terminate, old backup",
         "RUBBLO.EXE",
         "NALVO.INI",
         bin,
         rubblo_marks,
         {{profile_backup, old_backup}},
         {profile},
         profile_backups,
         answer2},
        {"waste bin recover and terminate, full table",
         "RUBBLO.EXE",
         "NALVO.INI",
         bin,
         rubblo_marks,
         {{profile, full_profile()}},
         {profile},
         profile_backups,
         answer2},
        {"waste bin recover and terminate, odd profile",
         "RUBBLO.EXE",
         "NALVO.INI",
         bin,
         rubblo_marks,
         {{profile, odd_profile}},
         {profile},
         profile_backups,
         answer2},
        {"start menu Property, installed profile",
         "SYSTEM\\START.EXE",
         "NALVO.INI",
         start,
         property_z,
         {},
         {profile},
         profile_backups,
         answer2},
        {"start menu Property, old backup",
         "SYSTEM\\START.EXE",
         "NALVO.INI",
         start,
         property_z,
         {{profile_backup, old_backup}},
         {profile},
         profile_backups,
         answer2},
        {"start menu Property, odd profile",
         "SYSTEM\\START.EXE",
         "NALVO.INI",
         start,
         property_z,
         {{profile, odd_profile}},
         {profile},
         profile_backups,
         answer2},
        {"start menu Desk Top, installed profile",
         "SYSTEM\\START.EXE",
         "NALVO.INI",
         start,
         new_item,
         {},
         {profile},
         profile_backups,
         answer2},
        {"start menu Desk Top, odd profile",
         "SYSTEM\\START.EXE",
         "NALVO.INI",
         start,
         new_item,
         {{profile, odd_profile}},
         {profile},
         profile_backups,
         answer2},
        {"start menu group rename, installed profile",
         "SYSTEM\\START.EXE",
         "NALVO.INI",
         start,
         rename3,
         {},
         {start_ini},
         start_backups,
         no_claim},
        {"start menu group rename, old backup",
         "SYSTEM\\START.EXE",
         "NALVO.INI",
         start,
         rename3,
         {{start_backup, "[Define Groups]\r\nOld\r\n"}},
         {start_ini},
         start_backups,
         no_claim},
        {"start menu group rename, odd START.INI",
         "SYSTEM\\START.EXE",
         "NALVO.INI",
         start,
         rename3,
         {{start_ini, odd_start_ini}},
         {start_ini},
         start_backups,
         no_claim},
        {"icon manager new icon",
         "SYSTEM\\NALVOIM.EXE",
         "NALVO.INI",
         item3,
         "key RIGHT\nkey RETURN\n",
         {},
         {icon_file},
         {"a/NALVO/NALVO.BAK"},
         "exit=1 result=1 "},
        {"icon manager delete",
         "SYSTEM\\NALVOIM.EXE",
         "NALVO.INI",
         item3,
         click_delete + click_delete,
         {},
         {profile, icon_file},
         {"a/NALVO/PROFILE.BAK", "a/NALVO/NALVO.BAK"},
         "exit=2 result=2 "},
        {"computer window item edit",
         "TOPA.EXE",
         "NALVO.INI",
         bin,
         item2_edit,
         {},
         {profile},
         {profile_backup},
         no_claim},
        {"computer window move to the end",
         "TOPA.EXE",
         "NALVO.INI",
         bin,
         item2_move,
         {},
         {profile, icon_file},
         {profile_backup, "a/NALVO/NALVO.IBK"},
         no_claim},
        {"computer window drive prompt",
         "TOPA.EXE",
         "NALVO.INI",
         bin,
         "move 40 43\ndown left\nup left\nmove 40 43\ndown left\nup left\n",
         {},
         {"a/NALVO/TOPADRV.BAT"},
         {"a/NALVO/TOPADRV.BAK"},
         "exit=0 result=4 payload=TOPADRV.BAT"},
        {"installer, clean install",
         "SETUP.EXE",
         "",
         setup,
         install_b + "key y\nkey RETURN\n",
         dist_stand_ins,
         {"b/NALVO/"},
         {"b/NALVO"},
         "exit=0 ",
         PC98_DIST_DIR_PATH},
        {"installer, over an old installation",
         "SETUP.EXE",
         "",
         setup,
         install_b + "key RETURN\n",
         concat(dist_stand_ins, old_installation()),
         {"b/NALVO/"},
         {},
         "exit=0 ",
         PC98_DIST_DIR_PATH,
         "",
         "NALVOOLD."},
        {"title program drive map, over the built one",
         "A:\\NALVO\\NALVO_P1.EXE",
         "",
         boot,
         "",
         {},
         {drive_map},
         {"a/NALVO/NALVODSK.BAK"},
         no_claim},
        {"backdrop painter save",
         "B:\\BDPAINT.EXE",
         "NALVO.INI",
         painter,
         paint_and_save,
         {},
         {"a/NALVO/NALVO.GRP"},
         {"a/NALVO/NALVO.GBK"},
         answer2,
         PC98_DRIVE_A_DIR,
         PC98_UPGRADE_DIR_PATH},
        {"backdrop painter save, old backup",
         "B:\\BDPAINT.EXE",
         "NALVO.INI",
         painter,
         paint_and_save,
         {{"a/NALVO/NALVO.GBK", "an old backup"}},
         {"a/NALVO/NALVO.GRP"},
         {"a/NALVO/NALVO.GBK"},
         answer2,
         PC98_DRIVE_A_DIR,
         PC98_UPGRADE_DIR_PATH},
        {"title program drive map, over an old one",
         "A:\\NALVO\\NALVO_P1.EXE",
         "",
         boot,
         "",
         {{drive_map, "oxoxoxoxoxoxoxoxoxoxoxoxox\r\n"}},
         {drive_map},
         {"a/NALVO/NALVODSK.BAK"},
         no_claim},
    };
}

// --- drive trees and their snapshots ---
// A run's drive A is the installation the build makes: its programs (.EXE, .COM) are hard links to one
// master copy, which a run may replace or remove in its own folder but not change without the
// snapshot seeing it (inode, size, modification time); every other file is copied.

struct file_state {
    int is_dir;
    int linked;   // a link to the master: compared by identity, not by bytes
    std::string bytes;
    ino_t ino;
    off_t size;
    int64_t mtime_ns;
};
typedef std::map<std::string, file_state> tree_state;

static int64_t mtime_of(const struct stat &st) {
    return (int64_t)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec;
}

// The path of an entry met while walking the tree at root, relative to root (the walk gives
// root/rel; fs::relative would resolve every component on the host).
static std::string below(const fs::path &entry, const std::string &root) {
    return entry.generic_string().substr(root.size() + 1);
}

static tree_state tree_snapshot(const std::string &root) {
    tree_state t;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        std::string rel = below(it->path(), root);
        struct stat st;
        if (lstat(it->path().c_str(), &st) != 0) continue;
        file_state f = {};
        f.is_dir = S_ISDIR(st.st_mode);
        f.ino = st.st_ino;
        f.size = st.st_size;
        f.mtime_ns = mtime_of(st);
        f.linked = !f.is_dir && st.st_nlink > 1;
        if (!f.is_dir && !f.linked) f.bytes = read_file(it->path().string());
        t[rel] = std::move(f);
    }
    return t;
}

static int same_state(const file_state &a, const file_state &b) {
    if (a.is_dir != b.is_dir || a.linked != b.linked) return 0;
    if (a.is_dir) return 1;
    if (a.linked) return a.ino == b.ino && a.size == b.size && a.mtime_ns == b.mtime_ns;
    return a.bytes == b.bytes;
}

static int is_program(const fs::path &p) {
    std::string ext = p.extension().string();
    return ext == ".EXE" || ext == ".COM";
}

// Lays the master tree into dst: folders made, programs linked, other files copied with their
// mode. Returns 1, or 0 when the host refuses.
static int tree_lay(const std::string &master, const std::string &dst) {
    std::error_code ec;
    fs::create_directories(dst, ec);
    for (auto it = fs::recursive_directory_iterator(master, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        std::string to = dst + "/" + below(it->path(), master);
        struct stat st;
        if (lstat(it->path().c_str(), &st) != 0) return 0;
        if (S_ISDIR(st.st_mode)) {
            if (mkdir(to.c_str(), st.st_mode & 07777) != 0) return 0;
        } else if (is_program(it->path())) {
            if (link(it->path().c_str(), to.c_str()) != 0) return 0;
        } else {
            if (!fs::copy_file(it->path(), to, ec)) return 0;
            if (chmod(to.c_str(), st.st_mode & 07777) != 0) return 0;
        }
    }
    return !ec;
}

// --- running pc98 ---

struct run_result_full {
    int status;           // pc98's exit status, 128 + signal, or -1 when it was killed
    std::string report;   // the --report line
    std::string err;      // standard error
    int timed_out;
    uint32_t calls[FAULT_KINDS];   // DOS calls of each kind, from the machine file
    uint32_t calls_all;            // and of all of them
    int64_t space_left;
    int counters_read;
    tree_state after;     // drive A when the run has ended
    std::string damage;   // what is wrong with its images ("": nothing; folders: always "")
};

static const char *const kind_names[FAULT_KINDS] = {
    "open", "create", "read", "write", "close", "rename", "delete", "mkdir", "chdir",
};
static_assert((int)FAULT_KILL == (int)FAULT_KINDS, "kill:N counts the calls of every kind");

enum { RUN_LIMIT_MS = 60000 };

// The environment of a pc98 child: this one's without PC98_MACHINE, so that it makes its own.
static std::vector<char *> child_environment() {
    std::vector<char *> env;
    for (char **e = environ; *e; e++)
        if (strncmp(*e, "PC98_MACHINE=", 13) != 0) env.push_back(*e);
    env.push_back(nullptr);
    return env;
}

// Reads the fault counters and the space left from a kept machine file, after checking its
// header; 1 when they were read.
static int machine_counters(const std::string &path, run_result_full *r) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    struct machine_state head;
    const size_t head_bytes = offsetof(struct machine_state, size) + sizeof head.size;
    int ok = pread(fd, &head, head_bytes, 0) == (ssize_t)head_bytes &&
        head.magic == MACHINE_MAGIC && head.layout == MACHINE_LAYOUT &&
        head.size == sizeof(struct machine_state);
    struct dos_fault faults[FAULT_KINDS];
    ok = ok &&
        pread(fd, faults, sizeof faults, offsetof(struct machine_state, faults)) ==
            (ssize_t)sizeof faults;
    ok = ok &&
        pread(fd, &r->space_left, sizeof r->space_left,
              offsetof(struct machine_state, space_left)) == (ssize_t)sizeof r->space_left;
    ok = ok &&
        pread(fd, &r->calls_all, sizeof r->calls_all, offsetof(struct machine_state, calls_all)) ==
            (ssize_t)sizeof r->calls_all;
    close(fd);
    for (int k = 0; ok && k < FAULT_KINDS; k++) r->calls[k] = faults[k].calls;
    return ok;
}

// Waits for pid at most RUN_LIMIT_MS; kills its process group when it takes longer.
static int child_wait(pid_t pid, int *timed_out) {
    int pidfd = (int)syscall(SYS_pidfd_open, pid, 0);
    *timed_out = 0;
    if (pidfd >= 0) {
        struct pollfd p = {pidfd, POLLIN, 0};
        int n;
        do n = poll(&p, 1, RUN_LIMIT_MS);
        while (n < 0 && errno == EINTR);
        close(pidfd);
        if (n == 0) {
            *timed_out = 1;
            kill(-pid, SIGKILL);
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (*timed_out) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A drive of a row's runs as a disk image: the master image every run gets a copy of.
struct image_drive {
    std::string drive;    // "a" or "b": the run's image is RUN/a.hdi, RUN/b.fdi ...
    std::string file;     // the image's name in a run's folder
    std::string master;   // the master image
    uint64_t volume;      // the FAT volume's first byte in the image file
    uint64_t volume_bytes;
};

struct row_plan {
    const matrix_row *row;
    std::string master_a, master_b;     // the master copies of its drives' trees ("": empty)
    std::vector<image_drive> images;    // its drives as images (--image); empty: folders
    tree_state before;                  // the drives as laid for every run of the row
    tree_state done;                    // the drives after the fault-free run
    std::vector<std::string> touched;   // the row's, folders named by the files in them, in the
                                        // order the fault-free run wrote them
    std::set<std::string> may_add;      // the row's, and the folders the fault-free run made there
};

// Lays the row's drives into the folders a and b of dir, with its fixture files. Returns 1,
// or 0 when the host refuses.
static int drives_lay(const row_plan &plan, const std::string &dir) {
    std::error_code ec;
    int ok = tree_lay(plan.master_a, dir + "/a");
    ok = ok &&
        (plan.master_b.empty() ? fs::create_directories(dir + "/b", ec)
                               : tree_lay(plan.master_b, dir + "/b"));
    for (auto &f : plan.row->files) {
        fs::create_directories(fs::path(dir + "/" + f.path).parent_path(), ec);
        write_file(dir + "/" + f.path, f.bytes);
    }
    return ok;
}

// The folders a and b of dir, as one tree of names a/... and b/...
static tree_state drives_snapshot(const std::string &dir) {
    tree_state t;
    for (const char *drive : {"a", "b"})
        for (auto &e : tree_snapshot(dir + "/" + drive))
            t[std::string(drive) + "/" + e.first] = std::move(e.second);
    return t;
}

// Whether a row copies a whole tree (the installers) rather than changing named files.
static bool tree_row(const matrix_row &row) {
    for (auto &t : row.touched)
        if (t.back() == '/') return true;
    return false;
}

// Runs the host program args[0] with its output and errors into the files out and err, waiting
// for it at most RUN_LIMIT_MS in its own process group. Its status, 128 + signal, or -1 (killed
// at the limit, *timed_out set; or not started, with why in *why).
static int program_run(const std::vector<std::string> &args, const std::string &out,
                       const std::string &err, int *timed_out, std::string *why) {
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    std::vector<char *> env = child_environment();
    pid_t pid;
    int spawned = posix_spawn(&pid, args[0].c_str(), &actions, &attr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    *timed_out = 0;
    if (spawned != 0) {
        *why = "cannot start " + args[0] + ": " + strerror(spawned);
        return -1;
    }
    return child_wait(pid, timed_out);
}

// --- image drives ---
// With --image a row's drives are disk images: a master image a row, made once from the
// drives as laid for its runs, and a copy of it in each run's folder (holes kept, so a copy
// costs what the files hold). What a run left is read back through the image layer, and on a
// sample of runs with mcopy too, which shares no code with it and must read the same; each
// image is checked by fsck.fat -n after every run.

static const char mcopy_bin[] = "/usr/bin/mcopy", fsck_bin[] = "/usr/sbin/fsck.fat";
enum { IMAGE_FLOPPY_BYTES = 1 << 20 };   // a drive holding less goes on an fdi-2hd
// Files larger than this are held in a snapshot as a digest of their bytes.
enum { SNAPSHOT_BYTES_HELD = 256 * 1024 };

// Copies the bytes [from, from + n) of the file src into a new file dst, where src has holes
// leaving holes. Returns 1, or 0.
static int sparse_copy(const std::string &src, uint64_t from, uint64_t n, const std::string &dst) {
    int in = open(src.c_str(), O_RDONLY | O_CLOEXEC);
    int out = open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int ok = in >= 0 && out >= 0 && ftruncate(out, (off_t)n) == 0;
    std::vector<char> buf(1 << 20);
    for (off_t at = (off_t)from; ok && at < (off_t)(from + n);) {
        off_t data = lseek(in, at, SEEK_DATA);
        if (data < 0 || data >= (off_t)(from + n)) break;   // holes to the end
        off_t hole = lseek(in, data, SEEK_HOLE);
        if (hole < 0 || hole > (off_t)(from + n)) hole = (off_t)(from + n);
        for (at = data; ok && at < hole;) {
            // in the kernel where it can (no copy through this process), else through buf
            size_t piece = std::min((size_t)(hole - at), buf.size());
            off_t in_at = at, out_at = at - (off_t)from;
            ssize_t got = copy_file_range(in, &in_at, out, &out_at, piece, 0);
            if (got <= 0) {
                got = pread(in, buf.data(), piece, at);
                ok = got > 0 && pwrite(out, buf.data(), (size_t)got, at - (off_t)from) == got;
            }
            at += got > 0 ? got : 0;
        }
    }
    if (in >= 0) close(in);
    if (out >= 0 && close(out) != 0) ok = 0;
    return ok;
}

// A digest of bytes (the standard library's string hash), as a snapshot holds a large file.
static std::string digest_of(const std::string &bytes) {
    char text[64];
    snprintf(text, sizeof text, "[%zu bytes, digest %016zx]", bytes.size(),
             std::hash<std::string>()(bytes));
    return text;
}

static int image_tree(const std::string &path, const std::string &prefix, const tree_state *known,
                      tree_state *t, std::string *why, uint64_t *at = nullptr,
                      uint64_t *bytes = nullptr);

// Makes the row's master images in dir from the drives laid in the folders a and b of lay.
// Returns 1, or 0 with a message in *why.
static int images_make(row_plan *plan, const std::string &lay, const std::string &dir,
                       std::string *why) {
    for (const char *drive : {"a", "b"}) {
        std::string folder = lay + "/" + drive;
        uint64_t held = 0;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it);
             it.increment(ec))
            if (it->is_regular_file()) held += it->file_size();
        int floppy = held < IMAGE_FLOPPY_BYTES && !tree_row(*plan->row);
        image_drive d = {drive, std::string(drive) + (floppy ? ".fdi" : ".hdi"), "", 0, 0};
        d.master = dir + "/" + d.file;
        int timed_out;
        std::string out = dir + "/image.out", err = dir + "/image.err";
        int made = program_run({PC98_BIN, "image", "new", floppy ? "fdi-2hd" : "hdi-40m", d.master},
                               out, err, &timed_out, why) == 0 &&
            (fs::is_empty(folder, ec) ||
             program_run({PC98_BIN, "image", "put", d.master, folder}, out, err, &timed_out, why) ==
                 0);
        if (!made) return *why = "cannot make " + d.master + ": " + read_file(err), 0;
        if (!image_tree(d.master, "", nullptr, nullptr, why, &d.volume, &d.volume_bytes)) return 0;
        plan->images.push_back(d);
    }
    return 1;
}

// The run folder dir's copies of the plan's master images. Returns 1, or 0.
static int images_lay(const row_plan &plan, const std::string &dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    for (auto &d : plan.images)
        if (!sparse_copy(d.master, 0, (uint64_t)fs::file_size(d.master, ec), dir + "/" + d.file))
            return 0;
    return 1;
}

static std::string excerpt(const std::string &s, size_t at);

// The image layer keeps buffers of its own: the workers read images through it one at a time.
static std::mutex image_layer;

// A file's bytes as a snapshot holds them: a digest in place of a large file's.
static std::string held(std::string bytes) {
    return bytes.size() > SNAPSHOT_BYTES_HELD ? digest_of(bytes) : bytes;
}

// Adds the entries of the volume's directory dir (first cluster; 0 the root) to *t under
// prefix, read through the image layer into the memory file fd (each file from its byte 0 on,
// over what the last one left). A large file whose entry (first cluster, size, date and time)
// is the one known holds (the row's master image: the programs) is taken to hold its bytes
// unread; mcopy's reading of the oracle runs reads it. Returns 1, or 0 with a message.
static int volume_walk(struct fat_volume *v, uint32_t dir, const std::string &prefix, int fd,
                       const tree_state *known, tree_state *t, std::string *why) {
    uint32_t index = 0;
    struct fat_entry e;
    int r;
    while ((r = fat_next_entry(v, dir, &index, &e)) == 1) {
        if ((e.attrib & FAT_ATTR_VOLUME) || !strcmp(e.name, ".") || !strcmp(e.name, ".."))
            continue;   // labels, long-name parts and the links to itself and its parent
        std::string name = prefix + e.name;
        file_state f = {};
        f.mtime_ns = (int64_t)e.date << 16 | e.time;
        if (e.attrib & FAT_ATTR_DIRECTORY) {
            f.is_dir = 1;
            t->emplace(name, f);
            if (!volume_walk(v, e.first, name + "/", fd, known, t, why)) return 0;
            continue;
        }
        f.ino = e.first;
        f.size = e.size;
        auto k = known ? known->find(name) : t->end();
        if (e.size > SNAPSHOT_BYTES_HELD && known && k != known->end() && !k->second.is_dir &&
            k->second.ino == f.ino && k->second.size == f.size &&
            k->second.mtime_ns == f.mtime_ns) {
            f.bytes = k->second.bytes;
            t->emplace(name, std::move(f));
            continue;
        }
        std::string bytes(e.size, 0);
        if (!fat_read_file(v, &e, fd) ||
            pread(fd, &bytes[0], bytes.size(), 0) != (ssize_t)bytes.size())
            return *why = name + ": cannot be read: " + strerror(errno), 0;
        f.bytes = held(std::move(bytes));
        t->emplace(name, std::move(f));
    }
    if (r < 0) return *why = prefix + ": the directory cannot be read: " + strerror(errno), 0;
    return 1;
}

// What the image at path holds, read through the image layer as it is (a journal left beside
// it is not applied), under prefix ("a/") into *t (nullptr: nothing read); and where its FAT
// volume lies in the file, from *at on for *bytes bytes (when not nullptr). Returns 1, or 0
// with a message in *why.
static int image_tree(const std::string &path, const std::string &prefix, const tree_state *known,
                      tree_state *t, std::string *why, uint64_t *at, uint64_t *bytes) {
    std::lock_guard<std::mutex> hold(image_layer);
    struct disk_image img;
    struct fat_volume v;
    char err[300];
    uint64_t base = 0;
    if (!image_open(path.c_str(), 0, &img, err, sizeof err)) return *why = err, 0;
    int mounted = fat_find_volume(&img, 0, &base, err, sizeof err) &&
        fat_mount(&v, &img, base, nullptr, err, sizeof err);
    if (!mounted) *why = err;
    if (mounted && bytes) *bytes = (uint64_t)v.total_sectors * v.bps;
    // the volume's disk offset in the file: the extents map the disk onto the file
    for (size_t i = 0; at && i < img.extent_count; i++)
        if (img.extents[i].disk <= base && base < img.extents[i].disk + img.extents[i].len)
            *at = img.extents[i].file + (base - img.extents[i].disk);
    // one memory file for every read, its pages kept from one to the next
    static int fd = -1;
    if (t && fd < 0) fd = memfd_create("snapshot", MFD_CLOEXEC);
    if (t && mounted && fd < 0) *why = strerror(errno);
    int ok = mounted && (!t || (fd >= 0 && volume_walk(&v, 0, prefix, fd, known, t, why)));
    if (mounted) fat_unmount(&v);
    image_close(&img);
    return ok;
}

// What the image d in dir holds as mcopy (mtools) reads it, which shares no code with the
// machine's image layer, under prefix. Returns 1, or 0 with a message in *why.
static int mcopy_tree(const image_drive &d, const std::string &dir, const std::string &prefix,
                      tree_state *t, std::string *why) {
    std::string files = dir + "/files", out = dir + "/tool.out", err = dir + "/tool.err";
    std::error_code ec;
    fs::remove_all(files, ec);
    fs::create_directories(files, ec);
    int timed_out;
    int copied =
        program_run({mcopy_bin, "-s", "-n", "-m", "-i",
                     dir + "/" + d.file + "@@" + std::to_string(d.volume), "::*", files + "/"},
                    out, err, &timed_out, why);
    // an empty volume has nothing for mcopy to copy, which it says (a volume that lost its
    // files is found by the checks of the files)
    std::string said = read_file(err);
    int ok = copied == 0 || said.find("File \"::*\" not found") != std::string::npos;
    if (!ok) *why += "mcopy ended with " + std::to_string(copied) + ": " + excerpt(said, 0);
    for (auto &e : tree_snapshot(files)) {
        e.second.bytes = held(std::move(e.second.bytes));
        t->emplace(prefix + e.first, std::move(e.second));
    }
    fs::remove_all(files, ec);
    return ok;
}

// What the images in dir hold, as one tree of names a/... and b/..., read through the image
// layer; and what is wrong with them into *damage: a journal left beside one, fsck.fat -n's
// complaints, a volume that cannot be read, and, when oracle is set, any file or folder that
// mcopy reads otherwise. known: what the master images hold (volume_walk), or nullptr.
static tree_state images_snapshot(const row_plan &plan, const std::string &dir, std::string *damage,
                                  int oracle, const tree_state *known) {
    tree_state t;
    for (auto &d : plan.images) {
        std::string image = dir + "/" + d.file, volume = dir + "/volume", out = dir + "/tool.out",
                    err = dir + "/tool.err", why;
        if (fs::exists(image + ".journal")) *damage += d.file + ": a journal is left beside it; ";
        int timed_out;
        if (!sparse_copy(image, d.volume, d.volume_bytes, volume)) {
            *damage += d.file + ": cannot copy its volume out; ";
        } else {
            int fsck = program_run({fsck_bin, "-n", volume}, out, err, &timed_out, &why);
            if (fsck != 0)
                *damage += d.file + ": fsck.fat -n ended with " + std::to_string(fsck) + ": " +
                    excerpt(read_file(out) + read_file(err) + why, 0) + "...; ";
        }
        std::error_code ec;
        fs::remove(volume, ec);
        tree_state mine, theirs;
        if (!image_tree(image, d.drive + "/", known, &mine, &why))
            *damage += d.file + ": the image layer cannot read it: " + why + "; ";
        if (oracle && !mcopy_tree(d, dir, d.drive + "/", &theirs, &why))
            *damage += d.file + ": " + why + "; ";
        for (auto &e : mine) {
            auto o = theirs.find(e.first);
            if (oracle && (o == theirs.end() || !same_state(o->second, e.second)))
                *damage += d.file + ": " + e.first + " reads otherwise with mcopy; ";
        }
        for (auto &o : theirs)
            if (!mine.count(o.first)) *damage += d.file + ": " + o.first + " only mcopy finds; ";
        t.insert(mine.begin(), mine.end());
    }
    return t;
}

// Runs the plan's row in dir on fresh drives with the extra options, and reads back what it
// left. With restart set the drives are those an earlier run left, and the row's program
// starts again on a new machine with no input: it only starts and ends (as after a power
// cut); an installer is run again as the row runs it, for it has nothing to put right before
// it is told where to install.
static run_result_full row_run(const row_plan &plan, const std::string &dir,
                               const std::vector<std::string> &extra, int restart = 0,
                               int oracle = 1) {
    const matrix_row &row = *plan.row;
    run_result_full r = {};
    std::string machine = dir + (restart ? "/machine2" : "/machine"), script = dir + "/input";
    std::string out = dir + "/out", err = dir + "/err";
    int images = !plan.images.empty();
    if (!restart && !(images ? images_lay(plan, dir) : drives_lay(plan, dir))) {
        r.status = -1;
        r.err = "cannot lay the drives into " + dir;
        return r;
    }
    write_file(script, restart && !tree_row(row) ? "" : row.script);
    // a drive is the folder RUN/a, or the image RUN/a.hdi ... in its place
    auto drive_at = [&](const std::string &folder) {
        for (auto &d : plan.images)
            if (folder == dir + "/" + d.drive) return dir + "/" + d.file;
        return folder;
    };
    std::vector<std::string> args = {
        PC98_BIN, "run",     "--headless", "--report", "--machine",
        machine,  "--input", script,       "--drive",  "A=" + drive_at(dir + "/a")};
    for (std::string o : row.options) {
        size_t at = o.find("RUN");
        if (at != std::string::npos) o = o.substr(0, at) + drive_at(dir + o.substr(at + 3));
        args.push_back(o);
    }
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(row.program);
    if (!row.argument.empty()) args.push_back(row.argument);
    std::string why;
    r.status = program_run(args, out, err, &r.timed_out, &why);
    r.report = report_line(read_file(out));
    r.err = read_file(err) + why;
    r.counters_read = machine_counters(machine, &r);
    r.after =
        images ? images_snapshot(plan, dir, &r.damage, oracle, &plan.before) : drives_snapshot(dir);
    return r;
}

// --- the checks ---

// What a run can break, each counted apart.
enum finding_kind {
    FOUND_RUN,             // the run did not end as a program run ends (signal, hang, sanitizer)
    FOUND_TOUCHED,         // a touched file is missing or holds neither its old nor its new bytes
    FOUND_OTHER,           // another file came, went or changed
    FOUND_FALSE_SUCCESS,   // success reported without the new bytes in place
    FOUND_FALSE_FAILURE,   // failure reported with the new bytes in place
    FOUND_DAMAGE,          // an image drive left damaged (fsck.fat, a journal left behind)
    FOUND_KINDS
};
static const char *const finding_names[FOUND_KINDS] = {
    "abnormal ends",   "touched files neither old nor new",    "other files changed",
    "false successes", "failures with the new bytes in place", "damaged images",
};

struct finding {
    std::string text;
    int kind;   // enum finding_kind
};

// Up to 60 bytes of s from at, C-escaped.
static std::string excerpt(const std::string &s, size_t at) {
    std::string e;
    for (size_t i = at; i < s.size() && i < at + 60; i++) {
        unsigned char c = (unsigned char)s[i];
        char b[8];
        if (c == '\r') e += "\\r";
        else if (c == '\n') e += "\\n";
        else if (c == '\\') e += "\\\\";
        else if (c < 32 || c >= 127) snprintf(b, sizeof b, "\\x%02X", c), e += b;
        else e += (char)c;
    }
    return e;
}

static size_t first_difference(const std::string &a, const std::string &b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) i++;
    return i;
}

// What a tree holds under a name: 0 nothing, 1 a file (its bytes in *bytes), 2 a folder.
static int tree_holds(const tree_state &t, const std::string &name, std::string *bytes) {
    auto it = t.find(name);
    if (it == t.end()) return 0;
    *bytes = it->second.bytes;
    return it->second.is_dir ? 2 : 1;
}

static std::string holding(int what, const std::string &bytes) {
    return what == 0 ? "no file" : what == 2 ? "a folder" : std::to_string(bytes.size()) + " bytes";
}

// What a touched file holds, against its old and new content.
static std::string neither_old_nor_new(int old_what, const std::string &old_bytes, int new_what,
                                       const std::string &new_bytes, int what,
                                       const std::string &actual) {
    std::string text = "expected the old " + holding(old_what, old_bytes) + " or the new " +
        holding(new_what, new_bytes) + ", actual " + holding(what, actual);
    if (what != 1) return text;
    size_t d_old = first_difference(old_bytes, actual), d_new = first_difference(new_bytes, actual);
    size_t at = std::max(old_what == 1 ? d_old : 0, new_what == 1 ? d_new : 0);
    if (old_what == 1) text += ", off the old at byte " + std::to_string(d_old);
    if (new_what == 1) text += ", off the new at byte " + std::to_string(d_new);
    return text + ": \"" + excerpt(actual, at > 20 ? at - 20 : 0) + "\"";
}

// Whether a run's faults (one, or two apart by a blank) make every delete fail from some call
// on.
static bool deletes_fail_from_then_on(const std::string &fault) {
    for (size_t at = 0;;) {
        size_t end = fault.find(' ', at);
        std::string one = fault.substr(at, end == std::string::npos ? end : end - at);
        if (one.rfind("delete:", 0) == 0 && one.back() == '+') return true;
        if (end == std::string::npos) return false;
        at = end + 1;
    }
}

// The old bytes of a file that a run replaced, kept beside it under the row's step-aside name
// because no delete worked any more: allowed only in runs where deletes fail from then on.
static bool kept_old_file(const matrix_row &row, const std::string &fault, const std::string &name,
                          const tree_state &before) {
    if (row.kept_when_deletes_fail.empty() || !deletes_fail_from_then_on(fault)) return false;
    size_t slash = name.rfind('/');
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    return base.rfind(row.kept_when_deletes_fail, 0) == 0 && before.find(name) == before.end();
}

// Checks one run of the plan's row against the snapshot before and after the fault-free run.
// Adds what is wrong to out.
static void run_check(const row_plan &plan, const std::string &fault, const run_result_full &r,
                      std::vector<finding> *out, int killed = 0) {
    const matrix_row &row = *plan.row;
    const std::string where = row.name + " | " + fault + " | ";
    auto add = [&](const std::string &text, int kind) { out->push_back({where + text, kind}); };
    if (r.timed_out) add("the run did not end within 60 s", FOUND_RUN);
    else if (r.status < 0 || r.status >= 128)
        add("pc98 ended with status " + std::to_string(r.status) + ": " + excerpt(r.err, 0),
            FOUND_RUN);
    if (!r.damage.empty()) add(r.damage, FOUND_DAMAGE);
    for (const char *report : {"runtime error:", "Sanitizer"}) {
        size_t at = r.err.find(report);
        if (at != std::string::npos) {
            add(std::string("sanitizer report: ") + excerpt(r.err, at), FOUND_RUN);
            break;
        }
    }

    int all_new = 1, all_old = 1, broken = 0;
    for (auto &t : plan.touched) {
        std::string old_bytes, new_bytes, bytes;
        int old_what = tree_holds(plan.before, t, &old_bytes),
            new_what = tree_holds(plan.done, t, &new_bytes);
        int what = tree_holds(r.after, t, &bytes);
        int is_old = what == old_what && what != 2 && (what == 0 || bytes == old_bytes);
        int is_new = what == new_what && what != 2 && (what == 0 || bytes == new_bytes);
        if (!is_old && !is_new)
            add(t + ": " +
                    neither_old_nor_new(old_what, old_bytes, new_what, new_bytes, what, bytes),
                FOUND_TOUCHED);
        broken += !is_old && !is_new;
        if (!is_new) all_new = 0;
        if (!is_old) all_old = 0;
    }
    // The files of a change of two named files (a profile and its icon table) change together
    // (a power cut between the two changes is not held to this).
    if (!killed && plan.touched.size() == 2 && row.touched.size() == 2 && !broken && !all_old &&
        !all_new)
        add("out of step: " + plan.touched[0] + " and " + plan.touched[1] +
                " are not both old or both new",
            FOUND_TOUCHED);
    // Every other file is as it was; only those it may add may come or change.
    std::set<std::string> names, free(plan.touched.begin(), plan.touched.end());
    free.insert(plan.may_add.begin(), plan.may_add.end());
    for (auto &e : plan.before) names.insert(e.first);
    for (auto &e : r.after) names.insert(e.first);
    for (auto &n : names) {
        if (free.count(n) || kept_old_file(row, fault, n, plan.before)) continue;
        auto b = plan.before.find(n), a = r.after.find(n);
        if (b == plan.before.end())
            add(n + ": left behind (" + std::to_string(a->second.size) + " bytes: \"" +
                    excerpt(a->second.bytes, 0) + "\")",
                FOUND_OTHER);
        else if (a == r.after.end()) add(n + ": removed", FOUND_OTHER);
        else if (b->second.linked && !same_state(b->second, a->second))
            add(n + ": replaced or written to", FOUND_OTHER);
        else if (!same_state(b->second, a->second))
            add(n + ": changed, expected its " + std::to_string(b->second.size) +
                    " bytes, actual " + std::to_string(a->second.size) + " bytes, off at byte " +
                    std::to_string(first_difference(b->second.bytes, a->second.bytes)) + ": \"" +
                    excerpt(a->second.bytes, 0) + "\"",
                FOUND_OTHER);
    }
    if (row.success == no_claim || killed) return;
    int success = r.report.rfind(row.success, 0) == 0;
    if (success && !all_new)
        add("false success: \"" + r.report + "\" without the new bytes in place",
            FOUND_FALSE_SUCCESS);
    else if (!success && all_new)
        add("the new bytes are in place but the answer is \"" + r.report + "\"",
            FOUND_FALSE_FAILURE);
}

// --- the plan and the pool ---

// Which matrix runs: the single faults (thinned or not), the pairs of faults, or the kills.
struct matrix_mode {
    int thin;
    int pairs;
    int kill;
    int image;
    unsigned seed;
};

struct job {
    const row_plan *plan;
    std::string fault;                  // as printed
    std::vector<std::string> options;   // pc98 options of the fault
    int kill;                           // 1: the program is killed; the check follows a restart
};

// The --space sizes for an operation that wrote total bytes: every size up to one past it, or,
// when that is too many or the matrix is thinned, each boundary of its writes and one byte
// either side: 0, the total, the end of each touched file's new bytes (in the order they are
// written) and, unless thinned, of each full buffer within them; a file larger than the
// installers' copy piece is one they copy, each piece one write to the host, and the
// boundaries within it are the pieces' ends.
enum { EVERY_SIZE_UP_TO = 1024, BUFFER_BYTES = 4096 };

static std::vector<int64_t> space_sizes(const row_plan &plan, int64_t total, int thin) {
    std::set<int64_t> sizes;
    if (total <= EVERY_SIZE_UP_TO && !thin) {
        for (int64_t s = 0; s <= total + 1; s++) sizes.insert(s);
        return std::vector<int64_t>(sizes.begin(), sizes.end());
    }
    std::vector<int64_t> bounds = {0, total};
    int64_t at = 0;
    for (auto &t : plan.touched) {
        std::string bytes;
        tree_holds(plan.done, t, &bytes);
        int64_t size = (int64_t)bytes.size();
        int64_t step =
            size > (int64_t)COPY_PIECE_BYTES ? (int64_t)COPY_PIECE_BYTES : (int64_t)BUFFER_BYTES;
        for (int64_t in = step; !thin && in < size; in += step) bounds.push_back(at + in);
        at += size;
        bounds.push_back(at);
    }
    for (int64_t b : bounds)
        for (int64_t s = b - 1; s <= b + 1; s++)
            if (s >= 0 && s <= total + 1) sizes.insert(s);
    return std::vector<int64_t>(sizes.begin(), sizes.end());
}

// The call indexes at which a kind that the fault-free run called count times is made to fail:
// each one; or, for a kind called more than `every` times (a copy a byte a call), each of the
// first `first` and the last `last` and `spread` calls spread evenly between, where the calls
// are those of one loop. The thinned matrix of the sanitizer build, whose programs run several
// times slower, samples every kind called more than 64 times so.
struct call_sampling {
    uint32_t every, first, last, spread;
};
static const call_sampling full_sampling = {1024, 512, 128, 256};
static const call_sampling thin_sampling = {64, 32, 16, 32};
// The kill mode (a killed run and a restart each) kills at every DOS call of a short run, and
// in a long one (a copy a byte a call) at its first calls, which hold the profile's rewrite
// before the copy, its last ones, which hold the end of every rewrite, and calls spread
// between; an installer's run, which a restart repeats whole, at fewer calls.
static const call_sampling kill_sampling = {192, 160, 64, 32};
static const call_sampling tree_kills = {48, 8, 8, 32};
static const call_sampling thin_kills = {48, 24, 16, 8};

static std::vector<uint32_t> call_indexes(uint32_t count, const call_sampling &c) {
    std::set<uint32_t> at;
    for (uint32_t n = 1; n <= count; n++)
        if (count <= c.every || n <= c.first || n + c.last > count) at.insert(n);
    if (count > c.every) {
        uint32_t span = count - c.last - c.first;
        for (uint32_t i = 1; i <= c.spread; i++)
            at.insert(c.first + (uint32_t)((uint64_t)span * i / (c.spread + 1)));
    }
    return std::vector<uint32_t>(at.begin(), at.end());
}

// The two-fault mode: for each ordered pair of kinds, the first fails once and the second
// from some call on. A kind the row calls, and every kind a failed change's undoing calls (a
// rename, a delete, the opens, reads, writes and closes of a copy back), is paired with every
// other. The first fails at PAIR_ONCE calls drawn from its calls (one when thinned); the second from its first
// call on and from the first call past the fault-free run's (where only an undoing reaches).
// The draws come from the row's name, the pair and --seed, so a run is repeated exactly.
enum { PAIR_ONCE = 2 };
static const int undo_kinds[] = {FAULT_OPEN,  FAULT_CREATE, FAULT_READ,  FAULT_WRITE,
                                 FAULT_CLOSE, FAULT_RENAME, FAULT_DELETE};

static void pair_jobs(const row_plan *plan, const uint32_t *calls, const matrix_mode &mode,
                      std::vector<job> *jobs) {
    std::set<int> kinds(std::begin(undo_kinds), std::end(undo_kinds));
    for (int k = 0; k < FAULT_KINDS; k++)
        if (calls[k]) kinds.insert(k);
    for (int a : kinds)
        for (int b : kinds) {
            if (a == b) continue;
            std::seed_seq seq = {(unsigned)std::hash<std::string>()(plan->row->name), (unsigned)a,
                                 (unsigned)b, mode.seed};
            std::mt19937 draw(seq);
            std::set<uint32_t> once, from = {1, calls[b] + 1};
            for (int i = 0; i < (mode.thin ? 1 : PAIR_ONCE); i++)
                once.insert(1 + draw() % (calls[a] + 1));
            for (uint32_t n : once)
                for (uint32_t m : from) {
                    std::string f1 = std::string(kind_names[a]) + ":" + std::to_string(n),
                                f2 = std::string(kind_names[b]) + ":" + std::to_string(m) + "+";
                    jobs->push_back({plan, f1 + " " + f2, {"--fault", f1, "--fault", f2}, 0});
                }
        }
}

// The image mode: each kind the row calls fails at IMAGE_DRAWS calls drawn from its calls (one
// when thinned) and at its last, once and from then on; the disk runs out at none and at
// IMAGE_DRAWS sizes drawn from the thinned matrix's; and the program is killed at IMAGE_DRAWS
// calls drawn from all its calls and at its last, then started again. The draws come from the
// row's name and --seed.
enum { IMAGE_DRAWS = 2, ORACLE_EVERY = 4 };

static void image_jobs(const row_plan *plan, const run_result_full &first, int64_t total,
                       const matrix_mode &mode, std::vector<job> *jobs) {
    std::seed_seq seq = {(unsigned)std::hash<std::string>()(plan->row->name), mode.seed};
    std::mt19937 draw(seq);
    int draws = mode.thin ? 1 : IMAGE_DRAWS;
    auto calls_of = [&](uint32_t count) {
        std::set<uint32_t> at = {count};
        for (int i = 0; i < draws; i++) at.insert(1 + draw() % count);
        return at;
    };
    for (int k = 0; k < FAULT_KINDS; k++)
        if (first.calls[k])
            for (uint32_t n : calls_of(first.calls[k]))
                for (const char *once : {"", "+"}) {
                    std::string f = std::string(kind_names[k]) + ":" + std::to_string(n) + once;
                    jobs->push_back({plan, f, {"--fault", f}, 0});
                }
    std::vector<int64_t> sizes = space_sizes(*plan, total, 1);
    std::set<int64_t> space = {0};
    for (int i = 0; i < draws && !sizes.empty(); i++) space.insert(sizes[draw() % sizes.size()]);
    for (int64_t s : space)
        jobs->push_back({plan, "space " + std::to_string(s), {"--space", std::to_string(s)}, 0});
    for (uint32_t n : calls_of(first.calls_all)) {
        std::string f = "kill:" + std::to_string(n);
        jobs->push_back({plan, f, {"--fault", f}, 1});
    }
}

static std::atomic<int> run_counter;

static std::string run_folder(const std::string &root) {
    return root + "/run" + std::to_string(++run_counter);
}

// The end of a run in dir: its folder is removed, but kept and named in its first finding
// when PC98_KEEP_TEMP is set and the run found something.
static void run_done(const std::string &dir, std::vector<finding> *found) {
    if (getenv("PC98_KEEP_TEMP") && !found->empty()) {
        (*found)[0].text += " [kept in " + dir + "]";
        return;
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// Runs every job on workers threads; findings[i] gets job i's.
static void pool_run(const std::vector<job> &jobs, const std::string &root, int workers,
                     std::vector<finding> *findings) {
    std::atomic<size_t> next(0);
    auto work = [&]() {
        for (size_t i; (i = next++) < jobs.size();) {
            const job &j = jobs[i];
            std::string dir = run_folder(root);
            // on image drives, mcopy reads back every ORACLE_EVERY-th run and every restart
            int oracle = !j.kill && i % ORACLE_EVERY == 0;
            run_result_full r = row_run(*j.plan, dir, j.options, 0, oracle);
            if (j.kill && !r.timed_out) r = row_run(*j.plan, dir, {}, 1, 1);
            run_check(*j.plan, j.fault, r, &findings[i], j.kill);
            run_done(dir, &findings[i]);
        }
    };
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; w++) threads.emplace_back(work);
    for (auto &t : threads) t.join();
}

// The plan's touched files and what it may add, from the row's and the fault-free run: a
// folder of the row's touched list stands for the files below it that the run made or
// changed, in the order of their modification times, and the folders it made there.
static void touched_expand(row_plan *plan) {
    const matrix_row &row = *plan->row;
    plan->may_add = std::set<std::string>(row.may_add.begin(), row.may_add.end());
    plan->touched.clear();
    for (auto &t : row.touched) {
        if (t.back() != '/') {
            plan->touched.push_back(t);
            continue;
        }
        std::vector<std::pair<int64_t, std::string>> written;
        for (auto &e : plan->done) {
            if (e.first.rfind(t, 0) != 0) continue;
            auto b = plan->before.find(e.first);
            if (b != plan->before.end() && same_state(b->second, e.second)) continue;
            if (e.second.is_dir) plan->may_add.insert(e.first);
            else written.push_back({e.second.mtime_ns, e.first});
        }
        std::sort(written.begin(), written.end());
        for (auto &w : written) plan->touched.push_back(w.second);
    }
}

// The fault-free run of a row: its new bytes, its counts, and the jobs it leads to; or a
// finding, and no jobs, when the operation does not do its change even without a fault.
static void row_count(row_plan *plan, const std::string &root, const matrix_mode &mode,
                      std::vector<job> *jobs, std::vector<std::vector<finding>> *first) {
    int thin = mode.thin;
    const matrix_row &row = *plan->row;
    std::string dir = run_folder(root);
    fs::create_directories(dir);
    const int64_t unlimited = (int64_t)1 << 40;
    std::string lay = dir + "/before", why;
    drives_lay(*plan, lay);
    plan->before = drives_snapshot(lay);
    first->emplace_back();
    if (mode.image) {
        // the master images, kept for the row's runs
        std::string masters = dir + ".images", damage;
        fs::create_directories(masters);
        if (!images_make(plan, lay, masters, &why)) {
            first->back().push_back({row.name + " | no fault | " + why, FOUND_RUN});
            return;
        }
        plan->before = images_snapshot(*plan, masters, &damage, 1, nullptr);
        if (!damage.empty())
            first->back().push_back({row.name + " | new images | " + damage, FOUND_DAMAGE});
    }
    run_result_full r = row_run(*plan, dir, {"--space", std::to_string(unlimited)});
    plan->done = r.after;
    touched_expand(plan);

    int ok = r.counters_read && !r.timed_out && r.status >= 0 && r.status < 128 &&
        !plan->touched.empty();
    for (auto &t : plan->touched) {
        std::string old_bytes, new_bytes;
        int old_what = tree_holds(plan->before, t, &old_bytes),
            new_what = tree_holds(plan->done, t, &new_bytes);
        ok = ok && new_what == 1 && (old_what != 1 || old_bytes != new_bytes);
    }
    if (ok && row.success != no_claim) ok = r.report.rfind(row.success, 0) == 0;
    if (!ok) {
        first->back().push_back({row.name +
                                     " | no fault | the operation did not do its change "
                                     "(status " +
                                     std::to_string(r.status) + ", \"" + r.report +
                                     "\"): " + excerpt(r.err, 0),
                                 FOUND_RUN});
        run_done(dir, &first->back());
        return;
    }
    run_check(*plan, "no fault", r, &first->back());
    run_done(dir, &first->back());

    int64_t total = unlimited - r.space_left;
    size_t from = jobs->size();
    if (mode.pairs) pair_jobs(plan, r.calls, mode, jobs);
    if (mode.image) image_jobs(plan, r, total, mode, jobs);
    const call_sampling &kills = thin ? thin_kills : tree_row(row) ? tree_kills : kill_sampling;
    for (uint32_t n : mode.kill ? call_indexes(r.calls_all, kills) : std::vector<uint32_t>()) {
        std::string f = "kill:" + std::to_string(n);
        jobs->push_back({plan, f, {"--fault", f}, 1});
    }
    int single = !mode.pairs && !mode.kill && !mode.image;
    for (int k = 0; single && k < FAULT_KINDS; k++)
        for (uint32_t n : call_indexes(r.calls[k], thin ? thin_sampling : full_sampling))
            for (const char *once : {"", "+"}) {
                std::string f = std::string(kind_names[k]) + ":" + std::to_string(n) + once;
                jobs->push_back({plan, f, {"--fault", f}, 0});
            }
    for (int64_t s : single ? space_sizes(*plan, total, thin) : std::vector<int64_t>())
        jobs->push_back({plan, "space " + std::to_string(s), {"--space", std::to_string(s)}, 0});
    printf("%s:", row.name.c_str());
    for (int k = 0; k < FAULT_KINDS; k++)
        if (r.calls[k]) printf(" %s %u", kind_names[k], r.calls[k]);
    printf("; %lld bytes written; %zu runs\n", (long long)total, jobs->size() - from + 1);
}

// The folder for the runs: the memory file system when there is one, else $TMPDIR or /tmp.
static std::string make_root() {
    const char *tmp = getenv("TMPDIR");
    std::vector<std::string> places = {"/dev/shm", tmp && *tmp ? tmp : "/tmp", "/tmp"};
    for (auto &p : places) {
        std::string tmpl = p + "/fault_matrix.XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back(0);
        if (mkdtemp(buf.data())) return buf.data();
    }
    return "";
}

// --- main ---

// The matrix's check of itself: a careless rewrite (careless.cpp) that must show every kind of
// finding but an abnormal end.
static matrix_row careless_row() {
    return {"careless rewrite", "CARELESS.EXE", "NALVO.INI", shell_start(0), "", {}, {profile}, {},
            "exit=0 result=2 "};
}

int main(int argc, char **argv) {
    int workers = (int)std::thread::hardware_concurrency();
    std::string only, careless;
    int count_only = 0;
    matrix_mode mode = {};
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--row") && i + 1 < argc) only = argv[++i];
        else if (!strcmp(argv[i], "--two-faults")) mode.pairs = 1;
        else if (!strcmp(argv[i], "--kill")) mode.kill = 1;
        else if (!strcmp(argv[i], "--image")) mode.image = 1;
        else if (!strcmp(argv[i], "--seed") && i + 1 < argc)
            mode.seed = (unsigned)strtoul(argv[++i], nullptr, 10);
        else if (!strcmp(argv[i], "--jobs") && i + 1 < argc) workers = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--self-check") && i + 1 < argc) careless = argv[++i];
        else if (!strcmp(argv[i], "--count")) count_only = 1;
        else if (!strcmp(argv[i], "--thin")) mode.thin = 1;
        else {
            fprintf(stderr,
                    "usage: fault_matrix [--row TEXT] [--jobs N] [--count] [--thin] "
                    "[--two-faults [--seed N]] [--kill] [--image [--seed N]] "
                    "[--self-check CARELESS.EXE]\n");
            return 2;
        }
    }
    if (workers < 1) workers = 1;
    if (mode.image && (access(mcopy_bin, X_OK) != 0 || access(fsck_bin, X_OK) != 0)) {
        fprintf(stderr, "fault_matrix: --image needs %s (mtools) and %s (dosfstools)\n", mcopy_bin,
                fsck_bin);
        return 2;
    }
    // Each run reads every file of its drives (an installation is megabytes): their memory is
    // kept for the next run's, not given back to the host and faulted in again each time.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    signal(SIGPIPE, SIG_IGN);
    setvbuf(stdout, nullptr, _IOLBF, 0);

    std::string root = make_root();
    if (root.empty()) {
        fprintf(stderr, "fault_matrix: cannot make a temp folder\n");
        return 2;
    }
    // One master copy of each tree the rows' drives are made of, without a backup a run by
    // hand left in the built installation.
    std::error_code ec;
    if (!fs::is_directory(PC98_DRIVE_A_DIR "/NALVO", ec)) {
        fprintf(stderr, "fault_matrix: no installation in %s: build first\n", PC98_DRIVE_A_DIR);
        fs::remove_all(root, ec);
        return 2;
    }
    std::vector<matrix_row> rows =
        careless.empty() ? matrix_rows() : std::vector<matrix_row>{careless_row()};
    std::map<std::string, std::string> masters;   // tree -> its master copy
    auto master_of = [&](const std::string &tree) {
        if (tree.empty()) return std::string();
        std::string &m = masters[tree];
        if (m.empty()) {
            m = root + "/master" + std::to_string(masters.size());
            copy_tree(tree, m);
            for (auto &e : fs::directory_iterator(m + "/NALVO", ec))
                if (e.path().extension() == ".PBK") fs::remove(e.path(), ec);
        }
        return m;
    };
    std::vector<row_plan> plans;
    // The pairs run the changes through a backup: the installer's copies of a whole tree are
    // left to the single faults.
    for (auto &row : rows)
        if (row.name.find(only) != std::string::npos && (!mode.pairs || !tree_row(row)))
            plans.push_back(
                {&row, master_of(row.a_tree), master_of(row.b_tree), {}, {}, {}, {}, {}});
    if (!careless.empty() &&
        !fs::copy_file(careless, master_of(PC98_DRIVE_A_DIR) + "/NALVO/CARELESS.EXE", ec)) {
        fprintf(stderr, "fault_matrix: cannot copy %s\n", careless.c_str());
        fs::remove_all(root, ec);
        return 2;
    }
    std::vector<job> jobs;
    std::vector<std::vector<finding>> findings;
    for (auto &p : plans) row_count(&p, root, mode, &jobs, &findings);
    if (count_only) jobs.clear();
    size_t first_runs = findings.size();
    findings.resize(first_runs + jobs.size());
    pool_run(jobs, root, workers, findings.data() + first_runs);

    size_t counts[FOUND_KINDS] = {}, failing_runs = 0;
    for (auto &f : findings) {
        failing_runs += !f.empty();
        for (auto &v : f) {
            counts[v.kind]++;
            if (careless.empty())
                printf("%s %s\n", v.kind == FOUND_FALSE_SUCCESS ? "FALSE SUCCESS" : "VIOLATION",
                       v.text.c_str());
        }
    }
    printf("fault matrix%s: %zu rows, %zu runs, %zu runs with violations:",
           mode.pairs       ? " (two faults)"
               : mode.image ? " (image drives)"
               : mode.kill  ? " (kills, each run killed and restarted)"
               : mode.thin  ? " (thinned)"
                            : "",
           plans.size(), findings.size(), failing_runs);
    for (int k = 0; k < FOUND_KINDS; k++)
        printf("%s %zu %s", k ? "," : "", counts[k], finding_names[k]);
    printf("\n");
    if (!getenv("PC98_KEEP_TEMP")) fs::remove_all(root, ec);
    if (plans.empty()) {
        fprintf(stderr, "fault_matrix: no row matches \"%s\"\n", only.c_str());
        return 1;
    }
    if (careless.empty()) return failing_runs ? 1 : 0;
    int missed = counts[FOUND_RUN] != 0;
    for (int k = FOUND_RUN + 1; k < FOUND_DAMAGE; k++)   // folders have no image to damage
        if (!counts[k]) {
            printf("the careless rewrite showed no %s\n", finding_names[k]);
            missed = 1;
        }
    return missed;
}
