// Pictures for the kit's drawing and text tests: a background with a different bit pattern in
// each plane and no symmetry, an expected picture built from it, a pixel-for-pixel comparison
// of the screen with it, and golden screenshots.
//
// Sections: the background; expected pictures; comparison; golden screenshots.
#pragma once
#include <stdint.h>
#include <string>
#include <vector>

// --- the background ---
// The plane byte that the background puts at offset off of plane p (0-3); the pattern also
// fills the bytes past the picture (offsets 32000-32767, the mailbox), so that a stray write
// there shows.
uint8_t background_byte(int plane, int off);
// Writes the background into all 32768 bytes of each plane of page 0.
void background_fill(void);
// The plane colour 0-15 of pixel (x, y) of the background.
int background_colour(int x, int y);
// The plane colour of pixel (x, y) of page 0, read from the machine's memory.
int screen_colour(int x, int y);
// "" when the bytes 32000-32767 of every plane still hold the background, else a message.
std::string beyond_picture_check(void);

// --- expected pictures ---
struct picture {
    std::vector<uint8_t> c;   // 640 x 400 plane colours
};
picture picture_background(void);
// Paints the pixels x0 ... x1, y0 ... y1 (inclusive, any order) in colour.
void picture_rect(picture *p, int x0, int y0, int x1, int y1, int colour);
// Paints a small drawing whose top-left pixel is at (x, y): one string a row, a hex digit
// 0-9 a-f for a colour, '.' for a pixel left as it is.
void picture_art(picture *p, int x, int y, const std::vector<std::string> &rows);

// --- comparison ---
// "" when page 0 shows exactly p, else the count of wrong pixels and the first few of them
// with the expected and the actual colour.
std::string picture_check(const picture &p);

// --- golden screenshots ---
// A fresh machine with the graphics on through the kit's display set-up and the text cursor
// hidden, as a program's screen is after start-up.
void golden_screen_begin(void);
// Composes the frame and compares the w x h pixels from (x, y) with tests/kit/golden/NAME.png
// pixel for pixel. Returns "" when they match, else a message (the actual crop is written
// next to the build's temp folder and named in it). With KIT_GOLDEN_REGEN set in the
// environment, writes the golden file instead and returns "".
std::string golden_check(const char *name, int x, int y, int w, int h);
// The same for a frame already composed (640 x 400 pixels 0x00RRGGBB, e.g. read from a shot).
std::string golden_frame_check(const char *name, const std::vector<uint32_t> &frame, int x, int y,
                               int w, int h);
