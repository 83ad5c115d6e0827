// grp: the picture converter. A picture file (.GRP) is 96,008 bytes: an 8-byte header (written
// as zeros, never read), then the planes of colour bits 0, 1 and 2, 32,000 bytes each: 400
// rows of 80 bytes, top row first, bit 7 of a byte the leftmost of its eight pixels. A pixel's
// colour 0-7 is shown through the default palette: blue from bit 0, red from bit 1, green
// from bit 2, each at level 10 of 15 (RGB 170) when set.
//
//   grp encode IN.PNG OUT.GRP [--dither]   a 640 x 400 PNG -> picture file, each pixel the
//                                          nearest of the eight colours, or with --dither an
//                                          ordered (8 x 8 Bayer) dither between them
//   grp decode IN.GRP OUT.PNG              picture file -> 640 x 400 PNG in its eight colours
//
// Sections: colours; picture files; PNG files; the command line.
#include <png.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include "tools/tool_files.h"

enum {
    WIDTH = 640,
    HEIGHT = 400,
    ROW_BYTES = WIDTH / 8,
    PLANES = 3,
    PLANE_BYTES = ROW_BYTES * HEIGHT,
    HEADER_BYTES = 8,
    FILE_BYTES = HEADER_BYTES + PLANES * PLANE_BYTES,
    LEVEL = 170,   // palette level 10 of 15, as an 8-bit value
};

// ---------------------------------------------------------------- colours

// The colour bit each of red, green and blue sets.
static const int channel_bit[3] = {2, 4, 1};

static const uint8_t bayer8[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21},
};

// The colour 0-7 for the pixel (x, y) of RGB value rgb. The eight colours are the corners of
// a cube with sides 0 and 170, so the nearest one is each channel on or off by itself: on from
// 85 up. The dither moves that threshold through (0, 170) by the Bayer matrix, so a level v
// between 0 and 170 comes out on in about v / 170 of the pixels, and 0 and 170 themselves
// (the eight colours) stay as they are.
static int quantise(const uint8_t *rgb, int x, int y, int dither) {
    int colour = 0;
    for (int c = 0; c < 3; c++) {
        // on when v > threshold; both sides times 128 to stay in integers
        int v = rgb[c] * 128;
        int threshold = dither ? (2 * bayer8[y & 7][x & 7] + 1) * LEVEL : LEVEL * 64;
        if (v > threshold || (!dither && v == threshold)) colour |= channel_bit[c];
    }
    return colour;
}

static void colour_rgb(int colour, uint8_t *rgb) {
    for (int c = 0; c < 3; c++) rgb[c] = (colour & channel_bit[c]) ? LEVEL : 0;
}

// ---------------------------------------------------------------- picture files

static void picture_from_rgb(const uint8_t *rgb, int dither, uint8_t *file) {
    memset(file, 0, FILE_BYTES);
    for (int y = 0; y < HEIGHT; y++)
        for (int x = 0; x < WIDTH; x++) {
            int colour = quantise(rgb + (y * WIDTH + x) * 3, x, y, dither);
            for (int p = 0; p < PLANES; p++)
                if (colour & (1 << p))
                    file[HEADER_BYTES + p * PLANE_BYTES + y * ROW_BYTES + x / 8] |=
                        (uint8_t)(0x80 >> (x & 7));
        }
}

static void rgb_from_picture(const uint8_t *file, uint8_t *rgb) {
    for (int y = 0; y < HEIGHT; y++)
        for (int x = 0; x < WIDTH; x++) {
            int colour = 0;
            for (int p = 0; p < PLANES; p++)
                if (file[HEADER_BYTES + p * PLANE_BYTES + y * ROW_BYTES + x / 8] &
                    (0x80 >> (x & 7)))
                    colour |= 1 << p;
            colour_rgb(colour, rgb + (y * WIDTH + x) * 3);
        }
}

// ---------------------------------------------------------------- PNG files

// Reads a 640 x 400 PNG as RGB (transparent parts over black). Returns 1, or 0 after a message.
static int picture_png_read(const char *path, uint8_t *rgb) {
    png_color black = {0, 0, 0};
    return png_read(path, WIDTH, HEIGHT, PNG_FORMAT_RGB, &black, rgb, "a picture");
}

// ---------------------------------------------------------------- the command line

static int usage(void) {
    fprintf(stderr,
            "usage: grp encode IN.PNG OUT.GRP [--dither]\n"
            "       grp decode IN.GRP OUT.PNG\n");
    return 2;
}

int main(int argc, char **argv) {
    static uint8_t rgb[WIDTH * HEIGHT * 3];
    static uint8_t file[FILE_BYTES];
    if (argc < 4) return usage();
    const char *cmd = argv[1], *in = argv[2], *out = argv[3];
    if (strcmp(cmd, "encode") == 0 && argc <= 5) {
        int dither = 0;
        if (argc == 5) {
            if (strcmp(argv[4], "--dither") != 0) return usage();
            dither = 1;
        }
        if (!picture_png_read(in, rgb)) return 1;
        picture_from_rgb(rgb, dither, file);
        return exact_file_write(out, file, FILE_BYTES) ? 0 : 1;
    }
    if (strcmp(cmd, "decode") == 0 && argc == 4) {
        if (!exact_file_read(in, file, FILE_BYTES, "a picture file")) return 1;
        rgb_from_picture(file, rgb);
        return rgb_png_write(out, rgb, WIDTH, HEIGHT) ? 0 : 1;
    }
    return usage();
}
