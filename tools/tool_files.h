// The converters' files: whole-file reads and writes of fixed-size binary files (fonts,
// pictures) and pictures read and written as PNG, each failure reported on standard error with
// the file's name.
#pragma once
#include <png.h>
#include <stdint.h>
#include <stdio.h>
#include <stddef.h>

// Reads a file that must be exactly n bytes into bytes; `what` names the kind of file in the
// message ("a font file"). Returns 1, or 0 after a message.
static inline int exact_file_read(const char *path, uint8_t *bytes, size_t n, const char *what) {
    FILE *f = fopen(path, "rb");
    if (!f) {
        perror(path);
        return 0;
    }
    size_t got = fread(bytes, 1, n, f);
    int extra = fgetc(f) != EOF;
    fclose(f);
    if (got != n || extra) {
        fprintf(stderr, "%s: %s is exactly %zu bytes\n", path, what, n);
        return 0;
    }
    return 1;
}

// Writes the n bytes as the whole file. Returns 1, or 0 after a message.
static inline int exact_file_write(const char *path, const uint8_t *bytes, size_t n) {
    FILE *f = fopen(path, "wb");
    if (!f) {
        perror(path);
        return 0;
    }
    size_t put = fwrite(bytes, 1, n, f);
    if ((fclose(f) != 0) | (put != n)) {
        fprintf(stderr, "%s: cannot write the file\n", path);
        return 0;
    }
    return 1;
}

// Writes w x h pixels in libpng's simplified format (PNG_FORMAT_RGB, PNG_FORMAT_RGBA, ...),
// rows top first, as a PNG. Returns 1, or 0 after a message.
static inline int png_write(const char *path, int w, int h, uint32_t format,
                            const uint8_t *pixels) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = (png_uint_32)w;
    image.height = (png_uint_32)h;
    image.format = format;
    if (!png_image_write_to_file(&image, path, 0, pixels, 0, nullptr)) {
        fprintf(stderr, "%s: %s\n", path, image.message);
        return 0;
    }
    return 1;
}

// Reads a PNG that must be w x h pixels into pixels, in libpng's simplified format `format`
// (PNG_FORMAT_RGB, PNG_FORMAT_RGBA, ...), rows top first; with a background, transparent
// parts are composed over it. `what` names the picture in the message ("an icon picture").
// Returns 1, or 0 after a message.
static inline int png_read(const char *path, int w, int h, uint32_t format,
                           const png_color *background, uint8_t *pixels, const char *what) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) {
        fprintf(stderr, "%s: %s\n", path, image.message);
        return 0;
    }
    if (image.width != (png_uint_32)w || image.height != (png_uint_32)h) {
        fprintf(stderr, "%s: %s is %d x %d pixels, not %u x %u\n", path, what, w, h, image.width,
                image.height);
        png_image_free(&image);
        return 0;
    }
    image.format = format;
    if (!png_image_finish_read(&image, background, pixels, 0, nullptr)) {
        fprintf(stderr, "%s: %s\n", path, image.message);
        return 0;
    }
    return 1;
}

// Writes w x h pixels of 3 bytes (red, green, blue), rows top first, as a PNG.
static inline int rgb_png_write(const char *path, const uint8_t *rgb, int w, int h) {
    return png_write(path, w, h, PNG_FORMAT_RGB, rgb);
}
