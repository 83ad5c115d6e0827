// Pictures for the kit's drawing and text tests: the background, expected pictures, the
// pixel-for-pixel comparison and golden screenshots (see draw_picture.h).
#include "tests/kit/draw_picture.h"
#include "kit/display.h"
#include "kit/text.h"
#include "machine/machine.h"
#include "tests/support/e2e.h"
#include <png.h>
#include <algorithm>
#include <stdio.h>
#include <stdlib.h>

// Two forms of a picture meet here: the four bit planes of page 0 in the machine's memory, and one
// colour byte per pixel in a picture. A test calls background_fill, draws on the screen, repeats
// the drawing on the result of picture_background, and picture_check then decodes the planes and
// compares. The fill must come before the drawing, since the expected picture assumes it. The
// golden functions work on a composed RGB frame instead and compare a crop of it with a stored
// PNG. The checks return an empty string on success.
enum { W = 640, H = 400, ROW_BYTES = 80, PICTURE_BYTES = 32000, PLANE_BYTES = 32768 };

// ---------------------------------------------------------------- the background

uint8_t background_byte(int plane, int off) {
    // The arithmetic is unsigned and wraps, so the pattern is the same on every run. The + 1 keeps
    // offset 0 of plane 0 from hashing to zero.
    uint32_t v = (uint32_t)(off + 1) * 2654435761u + (uint32_t)plane * 40503u;
    v ^= v >> 13;
    v *= 0x5bd1e995u;
    return (uint8_t)(v >> 20);
}

void background_fill(void) {
    for (int p = 0; p < 4; p++)
        for (int off = 0; off < PLANE_BYTES; off++)
            machine->gvram[0][p][off] = background_byte(p, off);
}

// Plane p supplies bit p of the colour, and bit 7 of a byte is its leftmost pixel. Pixel (10, 20)
// is byte 1601 with mask 20h; set in planes 1 and 3 only, it gives 2 + 8 = 10. Nothing is clipped,
// so (x, y) must lie inside the picture.
static int colour_of(int x, int y, uint8_t (*byte)(int plane, int off)) {
    int off = y * ROW_BYTES + x / 8, colour = 0;
    for (int p = 0; p < 4; p++)
        if (byte(p, off) & (0x80 >> (x % 8))) colour |= 1 << p;
    return colour;
}

int background_colour(int x, int y) {
    return colour_of(x, y, background_byte);
}

static uint8_t screen_byte(int plane, int off) {
    return machine->gvram[0][plane][off];
}

int screen_colour(int x, int y) {
    return colour_of(x, y, screen_byte);
}

std::string beyond_picture_check(void) {
    for (int p = 0; p < 4; p++)
        for (int off = PICTURE_BYTES; off < PLANE_BYTES; off++)
            if (machine->gvram[0][p][off] != background_byte(p, off)) {
                char msg[120];
                snprintf(msg, sizeof msg,
                         "plane %d byte %d past the picture: expected %02X, actual %02X", p, off,
                         background_byte(p, off), machine->gvram[0][p][off]);
                return msg;
            }
    return "";
}

// ---------------------------------------------------------------- expected pictures

picture picture_background(void) {
    picture p;
    p.c.resize((size_t)W * H);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) p.c[(size_t)y * W + x] = (uint8_t)background_colour(x, y);
    return p;
}

// Clips pixel by pixel, so a rectangle may lie partly or wholly outside. The colour is stored
// unmasked and must be 0-15, or picture_check can never match it.
void picture_rect(picture *p, int x0, int y0, int x1, int y1, int colour) {
    if (x1 < x0) std::swap(x0, x1);
    if (y1 < y0) std::swap(y0, y1);
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++)
            if (x >= 0 && x < W && y >= 0 && y < H) p->c[(size_t)y * W + x] = (uint8_t)colour;
}

void picture_art(picture *p, int x, int y, const std::vector<std::string> &rows) {
    for (size_t r = 0; r < rows.size(); r++)
        for (size_t i = 0; i < rows[r].size(); i++) {
            char ch = rows[r][i];
            if (ch == '.') continue;
            // Letters must be lower case: 'c' gives 99 - 97 + 10 = 12.
            int colour = ch <= '9' ? ch - '0' : ch - 'a' + 10;
            picture_rect(p, x + (int)i, y + (int)r, x + (int)i, y + (int)r, colour);
        }
}

// ---------------------------------------------------------------- comparison

std::string picture_check(const picture &p) {
    // p needs all W * H entries, as picture_background makes them; a default-constructed picture
    // has none.
    std::string msg;
    int wrong = 0;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            int want = p.c[(size_t)y * W + x], got = screen_colour(x, y);
            if (want == got) continue;
            // Counting goes on after the eighth wrong pixel, but only the first eight are
            // described.
            if (++wrong <= 8) {
                char one[80];
                snprintf(one, sizeof one, " (%d,%d): expected %d, actual %d;", x, y, want, got);
                msg += one;
            }
        }
    if (!wrong) return "";
    return std::to_string(wrong) + " wrong pixels:" + msg;
}

// ---------------------------------------------------------------- golden screenshots

static int png_write_rgb(const std::string &path, const std::vector<uint32_t> &px, int w, int h) {
    std::vector<uint8_t> rgb((size_t)w * h * 3);
    for (size_t i = 0; i < px.size(); i++) {
        rgb[i * 3] = (uint8_t)(px[i] >> 16);
        rgb[i * 3 + 1] = (uint8_t)(px[i] >> 8);
        rgb[i * 3 + 2] = (uint8_t)px[i];
    }
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = (png_uint_32)w;
    image.height = (png_uint_32)h;
    image.format = PNG_FORMAT_RGB;
    // A row stride of 0 means tightly packed rows; the result is nonzero on success.
    return png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr);
}

void golden_screen_begin(void) {
    machine_test_reset(nullptr);
    graphics_on();
    console_cursor_hide();
}

std::string golden_check(const char *name, int x, int y, int w, int h) {
    std::vector<uint32_t> frame((size_t)FRAME_W * FRAME_H);
    frame_compose(machine, frame.data());
    return golden_frame_check(name, frame, x, y, w, h);
}

std::string golden_frame_check(const char *name, const std::vector<uint32_t> &frame, int x, int y,
                               int w, int h) {
    // The rectangle must lie inside the frame: a column past FRAME_W would be taken from the next
    // row.
    std::vector<uint32_t> crop((size_t)w * h);
    for (int r = 0; r < h; r++)
        for (int c = 0; c < w; c++)
            crop[(size_t)r * w + c] = frame[(size_t)(y + r) * FRAME_W + x + c];
    std::string golden = std::string(TEST_SOURCE_DIR) + "/kit/golden/" + name + ".png";
    // Only the variable's presence counts, not its value, and nothing is compared in this mode.
    if (getenv("KIT_GOLDEN_REGEN")) {
        if (!png_write_rgb(golden, crop, w, h)) return "cannot write " + golden;
        return "";
    }
    int gw = 0, gh = 0;
    std::vector<uint32_t> want = read_png(golden, &gw, &gh);
    std::string actual = temp_dir() + "/" + name + ".png";
    // Written before the checks, so that their messages can name it.
    png_write_rgb(actual, crop, w, h);
    if (want.empty()) return "cannot read " + golden + " (actual picture in " + actual + ")";
    // The loop below indexes both pictures with one i, so the sizes must agree first.
    if (gw != w || gh != h)
        return golden + " is " + std::to_string(gw) + "x" + std::to_string(gh) + ", expected " +
            std::to_string(w) + "x" + std::to_string(h);
    int wrong = 0;
    std::string first;
    for (int i = 0; i < w * h; i++) {
        if (want[(size_t)i] == crop[(size_t)i]) continue;
        if (++wrong == 1) {
            char one[120];
            // Reported in frame coordinates: with x = 152, y = 280 and w = 136, i = 137 is (153,
            // 281).
            snprintf(one, sizeof one, "first at (%d,%d): expected %06X, actual %06X", x + i % w,
                     y + i / w, want[(size_t)i], crop[(size_t)i]);
            first = one;
        }
    }
    if (!wrong) return "";
    return std::to_string(wrong) + " pixels differ from " + golden + ", " + first +
        " (actual picture in " + actual + "; set PC98_KEEP_TEMP to keep it)";
}
