// The live window of pc98 run (without --headless): it shows the machine's screen and is the
// machine's keyboard and mouse while the program runs, and sounds the console bell.
//
// Sections: the window; changing disks (window_media.cpp); the bell (bell.cpp).
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

// --- the window ---
// WINDOW_SCALE_FIT: the largest integer scale whose window fits the display's usable area.
enum { WINDOW_SCALE_FIT = 0, WINDOW_SCALE_MAX = 8 };
// The picture's proportions: the machine's square pixels (640 x 400), or the 4:3 of the
// PC-9801's monitor (640 x 480, each row a little taller).
enum window_aspect { ASPECT_SQUARE = 0, ASPECT_4_3 = 1 };
// The picture's height at scale 1 in aspect.
int picture_height(int aspect);
// The largest integer scale (1 to WINDOW_SCALE_MAX) whose picture fits an area of w x h
// pixels; 1 when not even that fits.
int scale_to_fit(int w, int h, int aspect);

// The window lives in a second build of the front end, pc98-window beside pc98, which links
// SDL2; pc98 itself does not, so that a headless run does not load SDL and its many libraries
// at every start. pc98 hands a run with a window over to pc98-window by exec (handoff.cpp),
// with the same command line.

// Opens the window for a run, 640 x 400 times scale, titled "pc98" until window_name names
// the program. Returns 1, or 0 with a message on standard
// error when there is no display to open it on (no DISPLAY, WAYLAND_DISPLAY or
// SDL_VIDEODRIVER in the environment, or the display refuses). In pc98 it replaces the
// process with pc98-window running command_line, and returns 0 only when that fails.
// scale is 1 to WINDOW_SCALE_MAX or WINDOW_SCALE_FIT; aspect an enum window_aspect.
int window_open(int scale, int aspect, char **command_line);
// Titles the window "PROGRAM - pc98" with the program's full DOS path as exec has resolved it
// ("A:\NALVO\RUBBLO.EXE"). Called before the program starts, so that the title names it
// from the program's first instant on; from then on the title follows the machine's program
// field (an exec). Does nothing without a window.
void window_name(const char *program);
// While the program's process pid runs on the attached machine: shows each changed frame,
// turns host keys and the pointer into machine input (input_push_*), rings the bell, and
// stops the program when the window is closed or pc98 gets SIGINT, SIGTERM or SIGHUP
// (stop_ask: closing the window asks as SIGTERM). Closes the window when the
// program has ended. Returns the program's exit status (128 + signal when a signal ended
// it); *lost is 1 when the run ended because the display went away (the X connection broke,
// or another client destroyed the window), which has been said on standard error.
int window_wait(pid_t pid, int *lost);
// Closes the window if it is still open (a run that stopped before its program started).
void window_close(void);

// The picture's place in a window of w x h pixels: 640 x picture_height(aspect) times the
// largest integer scale that fits (or scaled down to fit a smaller window), centred, with
// dark grey bars around it. Used both to draw and to map the pointer.
struct picture_rect {
    int x, y, w, h;
};
struct picture_rect picture_place(int w, int h, int aspect);
// The machine position under window position (wx, wy): scaled to 640 x 400 and clamped to
// 0-639, 0-399.
void picture_point(const struct picture_rect *r, int wx, int wy, int *x, int *y);

// Draws the frame's rows y0 .. y1 - 1 (frame: FRAME_W x FRAME_H pixels of machine.h) where
// they show in the picture r of an image of w x h pixels, pitch pixels a row: each pixel of
// the picture shows the frame pixel under its centre (nearest neighbour), so the rows drawn
// for a band are exactly those a whole draw gives them. Nothing outside the picture, the
// image or those rows is written. Returns 1 with the image rows drawn in *top .. *end - 1, or
// 0 (both 0) when none shows.
int picture_draw(uint32_t *image, int w, int h, int pitch, const struct picture_rect *r,
                 const uint32_t *frame, int y0, int y1, int *top, int *end);

// The host key (SDL key code sym, scan code scancode) as a key name of key_lookup
// (machine.h), for the keys that do not type a character: RETURN, ESC, BS, TAB, DEL, INS,
// the arrows, HOME, HELP, ROLLUP, ROLLDOWN, F1-F10. Returns the name, "STOP" for the STOP
// key, or nullptr for a key that types a character (or none).
const char *host_key_name(int scancode);
// The PC-9801 character that a host text input (UTF-8) of one character stands for: a
// printable ASCII byte, or '\\' for the yen sign. Returns the character, or 0 when it has
// none.
int host_text_char(const char *utf8, size_t *used);

// --- changing disks (window_media.cpp) ---
// The window's own keys and drops that change a drive's disk while the program runs, each the
// way of an input script's eject or insert (image_insert_lock's checks and lock, an EV_MEDIA
// event, a recorded script line). Each call leaves what it did in media_status, and says it
// on standard error.
enum { MEDIA_STATUS_MAX = 512 };
// Forgets the disks ejected and the changes queued (a new window).
void media_reset(void);
// The drive key of drive d (0 = A): a drive with a disk gives it out (kept as the drive's
// disk to put back); a drive with none takes back the disk the window last took out of it.
// A folder drive or a missing letter is refused with a message.
void media_key(int d);
// A drop of files onto the window: begin, each file's path (a host path), end. A dropped file
// goes into the first drive with no disk, else the first that holds a floppy disk (an image of
// at most 4 MB, whole), leaving out drives the same drop has filled; the disk that drive
// held comes out first. A text dropped (no file) is refused with a message.
void media_drop_begin(void);
void media_drop_file(const char *path);
void media_drop_text(void);
void media_drop_end(void);
// What the last key or drop did ("B: ONE.FDI ejected", "C: TWO.FDI inserted", or why not),
// the files named without their folders; "" before any.
const char *media_status(void);

// --- the bell ---
// Notes BEL characters written since the last call (the machine's bell_count) and queues a
// beep of about 2 kHz and 100 ms for each, with a short pause between them. The audio device
// is opened on the first beep and closed again some time after the last; without an audio
// device the bell is silent. now_ms is the host's millisecond clock. Returns 1 when there
// were BELs to ring, else 0.
int bell_update(uint32_t bell_count, uint64_t now_ms);
// Sets up SDL's audio (after SDL_Init): a failure only makes the bell silent.
void bell_init(void);
// Starts counting from bell_count (the BELs written before the window opened do not ring).
void bell_reset(uint32_t bell_count);
// Closes the audio device.
void bell_close(void);
