// What the text-screen tools share: the installer, the upgrade installer and the title
// program. They run on the text screen with a full-screen picture on the graphics planes and
// carry the kit's display, drawing, text-screen and keyboard routines, but not its frame.
//
//   start-up   the program's own directory and the banner
//   pictures   the picture screen, the .GRP loader, the copy of the picture in page 1
//   text       text at a cell and the text-screen control sequences
//   panels     the installers' panels and the error notice (panels.cpp)
//   drives     the drive readiness test
//   colours    the title program's colour bar and its palette cycling
//
// A picture file (.GRP) is 96,008 bytes: an 8-byte header that nothing reads, then the
// planes of colour bits 0, 1 and 2 (A800h, B000h, B800h), 32,000 bytes each, 80 bytes a row,
// top row first, bit 7 the leftmost pixel. A picture has colours 0-7 only; plane E000h stays
// as the caller left it, so colours 8-15 are free for the colour bar.
#pragma once
#include <stdint.h>

enum {
    PROGRAM_DIR_MAX = 255,
    PICTURE_HEADER_BYTES = 8,
    PICTURE_PLANE_BYTES = 32000,
    PICTURE_PLANES = 3,
    PICTURE_FILE_BYTES = PICTURE_HEADER_BYTES + PICTURE_PLANES * PICTURE_PLANE_BYTES,
    COLOUR_BAR_BLOCKS = 16,
    COLOUR_BAR_Y0 = 350,
    COLOUR_BAR_Y1 = 370,
    GRADIENT_ENTRIES = 8,
};

// The text-screen control sequences, in the combinations the tools send.
#define TOOL_SCREEN_START "\x1b*\x1b[24;1H"           // cleared, cursor on the last row
#define TOOL_SCREEN_PICTURE "\x1b*\x1b[>5h\x1b[>1h"   // cleared, cursor and key row hidden
#define TOOL_SCREEN_LEAVE "\x1b*\x1b[>5l\x1b[>1l"     // cleared, cursor and key row shown
#define TOOL_SCREEN_CLEAR "\x1b*"

// --- start-up ---
// The tools' state as a program starts with it: program_dir empty and the kit's transfer
// buffer zeroed. Tests call it first.
void install_reset(void);
// The directory of the program's own path (argument 0): the path cut at its last "\".
// "A:\NALVO\NALVO_P1.EXE" gives "A:\NALVO", "A:\NALVO_P1.EXE" gives "A:", a path without
// "\" gives "".
extern char program_dir[PROGRAM_DIR_MAX + 1];
// Fills program_dir from argument 0; at most its first 255 characters are looked at.
void find_program_dir(const char *arg0);
// Makes program_dir the current drive and directory: the drive of its first character, that
// drive's root, then program_dir itself (so "A:" ends in A's root). Results are not tested:
// with an empty program_dir the current drive's root is the current directory.
void goto_program_dir(void);
// dir + "\" + name, without doubling a "\" that dir ends with; cut to fit out (size n).
void path_join(char *out, int n, const char *dir, const char *name);
// Clears the text screen, puts the cursor on the last row and prints the five banner lines
// and an empty line, so the banner scrolls up from the bottom.
void print_banner(void);

// --- pictures ---
// Graphics display on and the 640 x 400 colour display area (INT 18h 40h, then 42h with
// CH = C0h): graphics_on without its display_init.
void picture_display_on(void);
// Zeroes the first 32,000 bytes of each of the four planes of the open page (the bytes and the
// marked rows of each offset in all four planes before the next, a plane a fill); the bytes
// behind them (the mailbox) are left alone.
void clear_picture_planes(void);
// Composes the picture screen unseen: display on and area, display off, 16-colour mode
// (port 6Ah, colour16_on not recorded), the default palette, the planes cleared, then the
// picture. The caller switches the display on when its own drawing is done.
void open_picture_screen(const char *name);
// Copies the picture file into planes A800h, B000h and B800h of the open page through the
// transfer buffer. A missing or unreadable file is not reported: what the file does not hold
// comes out black, never bytes left in the buffer by an earlier copy. Returns 1.
int load_picture(const char *name);
// load_picture for a program that may write the picture back: 1 when every byte of the
// picture came from the file, 0 when it is missing, short, or a read failed.
int load_picture_whole(const char *name);
// Page 0 into page 1 and back, all four planes, both pages switched together for every
// chunk; both end with page 0 selected. Unlike screen_backup and screen_restore they have no
// guards: they always copy, whatever colour16_on and screen_saved hold, and leave both as
// they were.
void backup_picture(void);
void restore_picture(void);

// --- text ---
// Writes text into the character codes of the cells from (col, row) on, 0 into the byte after
// each, attributes untouched. Text past column 79 goes on in the next row; nothing is written
// outside the 80 x 25 cells.
void put_text(int16_t col, int16_t row, const char *text);

// --- panels (panels.cpp) ---
enum { PROGRESS_STATE_COL = 28, PROGRESS_LABEL_COL = 2 };
// The input panel with its title and prompt, then line_edit on text row 10, columns 2-37,
// with size; returns line_edit's answer (EDIT_RETURN for Enter).
int16_t input_panel(const char *title, const char *prompt, char *buffer, int16_t size);
void message_panel(const char *line1, const char *line2);
void result_panel(const char *line1, const char *line2, const char *line3);
// The progress panel; entry i (from 0) sits on text row i + 1.
void progress_panel(void);
void progress_label(int16_t entry, const char *label);
void progress_state(int16_t entry, const char *state);
// The message panel, a bell, 2,000 ms, then the panel's text cleared (its graphics stay).
void error_notice(const char *line1, const char *line2);

// --- drives ---
// 1 when drive (0 = A ... 25 = Z) exists and its medium answers, else 0; never a DOS
// critical-error question. Leaves the current drive at drive when it exists.
int drive_ready(int16_t drive);

// --- colours ---
// The eight palette values (red, green, blue) that cycle through colours 8-15.
extern const uint8_t gradient_table[GRADIENT_ENTRIES][3];
// Sixteen blocks along the bottom: block i is byte columns 5i to 5i + 4, rows 350-370, in
// colour 8 + (i mod 8).
void draw_colour_bar(void);
// Palette entry 8 + ((k + step) mod 8) := gradient entry k, for k = 0 ... 7: each step moves
// the gradient one block to the right.
void cycle_palette(int16_t step);
