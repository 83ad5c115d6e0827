// The machine as the front end and the tests see it: attaching a process to a machine,
// powering it on, mapping drives, feeding input, composing frames. The suite never includes
// this header (it sees only platform.h).
//
// Sections: the attached machine; drives; input; frames and screenshots; key names; tests.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "machine/state.h"

// --- the attached machine ---
// The machine this process works on; nullptr before an attach.
extern struct machine_state *machine;

// Makes a new machine file at path, powered on (defaults, no drives), and attaches to it.
// Returns 1, or 0 with a message in err.
int machine_create_file(const char *path, char *err, size_t errlen);
// Attaches to an existing machine file. Returns 1, or 0 with a message in err when the file
// cannot be mapped, is not a machine of this layout (magic, layout version, size) or is
// damaged (machine_check).
int machine_attach_file(const char *path, char *err, size_t errlen);
// Whether every index and count that the machine uses is within its bounds: pages, palette
// index and levels, cursor row and column, escape-sequence length, key buffer head and count,
// the pointer on the screen, the queued events and their shot names, drive kinds with
// NUL-terminated absolute host paths and current directories, the current drive, the program
// name. Returns 1, or 0 with what is wrong in err. A machine that passes is safe to run on.
int machine_check(const struct machine_state *m, char *err, size_t errlen);
// A private machine in anonymous memory, powered on, drive A on the host's current folder,
// scripted mode with no input: what a program started outside pc98 runs on.
void machine_attach_private(void);
// Defaults of a powered-on machine: palette black, page 0, text screen blank with attribute
// E1h, cursor shown at the top left, function-key row shown, mouse driver present at (0, 0),
// no drives, current drive A, clock 0, poll period 100 us, space unlimited.
void machine_power_on(struct machine_state *m);

// --- drives ---
// drive 0 = A. Returns 1, or 0 when host_dir is not a folder.
int machine_map_folder(int drive, const char *host_dir, int read_only);
// Makes drive a removable drive with no disk (its disk taken out); its media_seq counts on.
void machine_map_nomedium(int drive);
void machine_unmap(int drive);
// Gives the machine its own command interpreter, the program at host_file, which runs for
// A:\COMMAND.COM (and a bare COMMAND or COMMAND.COM) when the drives hold none; no drive shows
// it. nullptr or "" takes it away. Returns 1, or 0 (nothing changed) when host_file is not a
// program of this machine.
int machine_set_interpreter(const char *host_file);

// --- input ---
// Starts a run's input anew on m. The input of a kept machine may hold what the last run left
// unread: queued events, keys in the BIOS buffer, a button its script never released; the run
// starts with none of them (no program runs on the machine then, so nothing consumes them) and
// the pointer stays where it was. Input is scripted (preloaded, then closed for a headless
// run); realtime paces it to real time from the program's first poll; script_given says
// whether the events come from an input script, for the message when they run out.
void input_reset(struct machine_state *m, int realtime, int script_given);
// Appends an event for the polling program; wakes a program sleeping in a poll. Returns 1,
// or 0 when the queue is full.
int input_push(const struct input_event *ev);
int input_push_key(uint16_t key_word, uint8_t shift);
int input_push_move(int x, int y);
int input_push_button(int button, int down);   // 0 left, 1 right
int input_push_idle(uint32_t polls);
int input_push_stop(void);
int input_push_shot(const char *host_path);
// Queues a change of drive's medium: the image at host_image (an absolute path; its partition,
// read-only as asked) goes in, or with host_image nullptr the medium comes out (the drive then
// has no medium). Returns 1, or 0 when the queue is full.
int input_push_media(int drive, const char *host_image, int partition, int read_only);
// No more events will come: a poll with nothing left ends the program (status 125) in
// scripted mode.
void input_close(void);
// Asks the programs running on m to end at their next safe point (dos_stop_point, dos.h's
// stops) with status 128 + sig, waking one that sleeps in a poll. The first ask holds; later
// ones change nothing. Safe in a signal handler.
void machine_stop_ask(struct machine_state *m, int sig);
// A live program's settled screen. Each time a program paced to real time comes back to wait
// (a poll of its input, a delay) with the screen changed since it last did, what it drew up
// to then is a finished step: it publishes screen_seq in m->screen_settled and wakes a watcher
// sleeping on it. Waits until m->screen_settled is no longer seen, a wake or a signal, and
// returns the settled count then (seen itself when nothing has settled since).
uint32_t screen_settled_wait(struct machine_state *m, uint32_t seen);
// Ends a screen_settled_wait that sleeps now (a watcher that is being stopped).
void screen_settled_wake(struct machine_state *m);

// --- frames and screenshots ---
enum { FRAME_W = 640, FRAME_H = 400 };
// Composes what the display shows into 640 x 400 pixels 0x00RRGGBB: the displayed page
// through the palette (black while the graphics display is off), the text layer, the text
// cursor and the mouse cursor.
void frame_compose(const struct machine_state *m, uint32_t *pixels);
// Brings pixels, a frame this process composed before with frame_update on the same machine,
// up to date: composes again only the pixel rows that writes to the machine have marked
// changed since the last call (every row when full is 1: the first call, or pixels drawn
// over), and takes the marks. Returns 1 with the band of rows that changed in *y0 .. *y1 - 1,
// or 0 (*y0 == *y1 == 0) when nothing did. One process takes a machine's marks: the window.
int frame_update(struct machine_state *m, uint32_t *pixels, int full, int *y0, int *y1);
// Writes the composed frame as a 640 x 400 PNG, with a palette (the frame has far fewer than
// 256 colours), fast filters and compression. Returns 1, or 0 when the file cannot be
// written.
int frame_write_png(const struct machine_state *m, const char *host_path);

// --- the console's copy on the host ---
// A terminal is shown the text and line ends of the console's bytes only: escape sequences
// (ESC and the byte after it; ESC [ up to its final byte 40h-7Eh, as the console reads them),
// CR, BEL and the other control bytes, DEL and bytes from 80h on are left out; LF and TAB
// pass. A pipe or a file gets every byte unchanged. All-zero is the start.
struct host_text_filter {
    uint8_t esc;   // 0: text; 1: after ESC; 2: inside ESC [ ...; 3: after ESC )
};
// Copies what a terminal shows of in[0..n) to out (room for n bytes), carrying an escape
// sequence cut between calls in *f. Returns the bytes written to out.
size_t host_text_filter_run(struct host_text_filter *f, const char *in, size_t n, char *out);
// Whether standard output is a terminal (asked once per process).
int host_stdout_is_terminal(void);
// Whether standard error shows what standard output shows: a terminal, or the same file
// (2>&1, or one pipe).
int host_stderr_with_stdout(void);
// Notes the last byte a terminal was shown of the console (machine->host_line_open).
void host_line_note(int last_byte);
// Before a message of pc98's on standard error: when standard error is a terminal or the file
// of standard output and the console's text ends mid-line, writes a line end first, so the message starts
// on a line of its own.
void host_message_line(void);

// --- key names (scripts and the window) ---
// The key word and shift state of a script key name (RETURN, F1, "a", "0x1C0D" ...), with
// shift/ctrl applied. Returns 1, or 0 for an unknown name.
int key_lookup(const char *name, int shift, int ctrl, uint16_t *key_word, uint8_t *shift_state);
// The same in KANA mode or with GRPH (mode: the KEY_MODE_ bits): a character key gives its
// katakana of the JIS kana layout (bit 2 of the shift state) or its graphic character (bit 3).
// A name that is one half-width katakana code (A1h-DFh) is the key that types it in KANA mode.
enum { KEY_MODE_KANA = 1, KEY_MODE_GRPH = 2 };
int key_lookup_mode(const char *name, int shift, int ctrl, int mode, uint16_t *key_word,
                    uint8_t *shift_state);
// The katakana (half-width U+FF61-FF9F, full-width U+30A1-30FC and its punctuation) that the
// UTF-8 text starts with, as half-width codes A1h-DFh into codes (a voiced full-width one is
// two: the kana and DEh or DFh). Returns how many (1 or 2) with the bytes read in *used, or 0
// when the text does not start with such a katakana.
int kana_from_utf8(const char *text, uint8_t codes[2], int *used);

// --- tests ---
// Every in-process test calls this first: a fresh private machine in scripted mode, drive A
// on host_dir (nullptr: no drives), no input, the process's vectors and handlers cleared, the
// DOS layer's host calls and fault counters reset.
void machine_test_reset(const char *host_dir);
// Chooses how frames are composed: on 1, with the processor's vector instructions where it has
// them (the default), on 0 the portable way; both give the same pixels. Returns 1 when the
// vector way is in use.
int frame_vector_path(int on);
