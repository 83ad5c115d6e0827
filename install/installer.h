// What the installer SETUP.EXE and the upgrade installer MENDER.EXE share: the file list and
// its existence check, the missing-files report, the directory dialog with its directory
// operations, the safe copy of a file into the installation, the template profile writer,
// the result panels and the main line that both programs run with their own settings.
//
//   list        the file list entry and the installers' state
//   check       the existence check and the missing-files report (installer.cpp)
//   dialog      the directory dialog and the directory operations (installer.cpp)
//   copies      copying a file whole under a temporary name and putting it in place (copy.cpp)
//   template    the first profile and the boot file written from their templates (copy.cpp)
//   main line   the two programs' settings (lists.cpp) and the main line (installer.cpp)
//
// A copy never leaves a destination that is neither its old nor its new content: the new
// bytes are written whole under a temporary name in the destination's folder and take the
// destination's name only when every read, write and close succeeded.
#pragma once
#include <stdint.h>

// --- list ---
enum {
    LABEL_TEXT = 22,   // the label text is padded with blanks to this width, then "... "
    LABEL_BYTES = 30,
    FILE_NAME_BYTES = 40,
    SUBDIR_BYTES = 20,
    LIST_MAX = 18,
    DIR_BYTES = 256,         // the installation directory and its components
    DIR_EDIT_SIZE = 100,     // what the line editor lets the user type
    COMPONENT_LIMIT = 127,   // components starting at this position or later are not walked
};

struct file_entry {
    char label[LABEL_BYTES];      // "Nalvo Topa program    ... "
    char file[FILE_NAME_BYTES];   // the source, relative to the distribution directory
    char subdir[SUBDIR_BYTES];    // destination folder inside the installation, or ""
    int32_t size;                 // taken by the check; 0 before
    int16_t found;                // 1 when the check found an ordinary file
};

// A file of a list as the programs give it: label text, file name, subdirectory (or "").
struct list_source {
    const char *label, *file, *subdir;
};

// The installers' state; all zero is a valid start (installer_reset).
struct installer_state {
    struct file_entry list[LIST_MAX];
    int16_t count;
    int16_t force;                 // an argument was given: go on with missing files
    char install_dir[DIR_BYTES];   // typed, then normalised
    char components[DIR_BYTES];    // install_dir with every "\" made a string end
    int16_t install_drive;         // 0 = A
};
extern struct installer_state inst;

// Clears inst and the shared routines' state (install_reset). Tests call it first.
void installer_reset(void);
// Fills inst.list from the n sources: labels padded, size 0, found 0.
void list_build(const struct list_source *sources, int16_t n);

// --- check ---
// Looks for every entry as an ordinary file of the current directory (search attribute 0),
// storing size and found; waits 1,000 ms. Returns 1 when every entry was found.
int existence_check(void);
// Clears the planes and prints every entry's label with "exists." or "no exists.", then
// the closing line and a line end.
void missing_report(const char *closing);

// --- dialog ---
// The drive test: "X:\..." with a letter X, and that drive ready. Sets install_drive; returns
// to the program directory whatever the answer. Returns 1 when the drive can be used.
int drive_test(void);
// Blanks become "_", a final "\" goes when the text is longer than four characters, and
// the components are filled.
void normalise_dir(void);
// 1 when every component of the installation directory can be changed into from the root of
// the install drive; a walk that reaches position 127 counts as missing.
int dir_exists(void);
// The same walk, making each component that cannot be changed into. Returns 1 when done.
int dir_create(void);
// DOCUMENT, PRODUCT, PROGRAM and SYSTEM in the installation directory, made where missing;
// ends in the installation directory. Returns 1 when all four are there.
int subdirs_create(void);
// The whole dialog, repeated until a directory is usable. Returns 1 then, or 0 when the user
// left the input panel without RETURN.
int directory_dialog(void);

// --- copies (copy.cpp) ---
enum {
    COPY_TEXT_MAX = 255,
    COPY_PIECE_BYTES = 65536,   // a copy moves a file in pieces of this size (the last shorter)
};
// Copies exactly size bytes of the file src into dst (created anew), a piece at a time (one
// read and one write each), checking every read, every write and both closes. Returns 1 when dst holds the size bytes and is closed.
// On 0 dst may hold part of them; the caller removes it.
int copy_bytes(const char *src, const char *dst, int32_t size);
// The temporary names for dst: the same folder and extension (so that a program stays a
// program), the names NALVOTMP (the new bytes) and NALVOOLD (the old file stepping aside).
void temp_names(const char *dst, char *tmp, char *old, int n);
// Puts the complete file tmp under the name dst, which may hold an old file: the old file
// steps aside under old, tmp takes dst, the old file goes. Any failure puts the old file
// back and removes tmp, so dst holds its old or its new bytes and neither temporary name is
// left. A folder or a read-only file under dst is not replaced. Returns 1 when dst holds the
// new bytes.
int commit_copy(const char *tmp, const char *old, const char *dst);
// Copies size bytes of src to dst through the temporary name: 1 when dst holds them.
int install_file(const char *src, const char *dst, int32_t size);

// --- template ---
// Writes one template format line to f: every "%s" is value, "%%" is "%", any other "%" is
// written as it stands. Returns 1 when written.
struct dos_file;
int write_format(struct dos_file *out, const char *line, const char *value);
// Writes the profile dst from the template src by the positions T1 to T6: T1 one line as it
// is; T2 up to five lines as formats with the installation directory; T3 one line as a format
// with the drive kind string; T4 one line as it is; T5 up to three pairs, the first line of a
// pair as it is, the second as a format with the directory; T6 two lines as they are. The end
// of the template ends the writing wherever it comes: nothing is invented for missing lines,
// nothing past T6 is written. Through a temporary name as install_file. Returns 1 when dst
// holds the whole new profile.
int write_profile(const char *src, const char *dst, const char *dir);
extern const char default_drive_kinds[];
// Writes the boot file dst (NALVOA.BAT) from its template src: every line as a format in which
// "%s" is the installation directory dir ("B:\NALVO"), "%d" its drive ("B:") and "%%" a "%".
// Through a temporary name as install_file. Returns 1 when dst holds the whole new file.
int write_boot_file(const char *src, const char *dst, const char *dir);

// --- main line ---
struct installer_program {
    const char *started;   // "Install Program started."
    const struct list_source *sources;
    int16_t count;
    int16_t template_last;         // 1: the last entry is the template profile
    int16_t boot_first;            // 1: the first entry is the boot file's template
    const char *picture;           // "SETUP.GRP"
    const char *missing_closing;   // "SetUp missing some files."
    const char *success[3];        // the result panel after a successful pass
};
extern const struct installer_program setup_program, mender_program;   // lists.cpp
// The progress panel and its rows: each entry of inst.list copied into inst.install_dir
// (the template written as NALVO.INI, the boot file's template filled in), its state at
// column 28. Returns 1 when nothing failed.
int copy_entries(const struct installer_program *p);
// copy_entries, then 2,000 ms, the text cleared and the picture restored.
int copy_pass(const struct installer_program *p);
// The whole program: banner, list, picture, check, dialog, copy pass, result panel, key.
// Returns the exit status: 0 after a successful pass, 1 otherwise.
int installer_main(const struct installer_program *p, int argc, char **argv);
