// Disk image containers: a raw image, the FDI and HDI forms (a header with the geometry in
// front of the sectors) and the D88 form (a track table and a header before every sector).
//
// Whatever the container, an open image offers one linear disk: its sectors in the order of
// cylinder, head and sector number, read and written by byte offset. Nothing is ever read or
// written outside what the container's header describes, and a header that does not fit the
// file's size is refused when the image is opened. All I/O goes through the host-call table.
//
// Sections: the image; opening; reading and writing; making images.
#pragma once
#include <stddef.h>
#include <stdint.h>

// --- the image ---
enum image_kind { IMAGE_RAW = 0, IMAGE_FDI, IMAGE_HDI, IMAGE_D88, IMAGE_KINDS };

// One piece of the linear disk: len bytes at disk offset `disk` lie at file offset `file`.
struct image_extent {
    uint64_t disk, file;
    uint32_t len;
};

struct disk_image {
    int fd;                               // the image file, or -1
    int writable;                         // opened for writing (and not write-protected)
    int kind;                             // enum image_kind
    uint64_t file_size;                   // the file's size when opened
    uint64_t disk_size;                   // bytes of the linear disk
    uint32_t sector_size;                 // as the header gives it (raw: 0, unknown)
    uint32_t sectors, heads, cylinders;   // geometry; 0 when the container gives none
    struct image_extent *extents;         // sorted by disk offset, covering 0..disk_size
    size_t extent_count;
};

// The container kind a file name's extension names (".fdi", ".hdi", ".d88", ".d98", ".88d";
// any case), or IMAGE_RAW.
int image_kind_of_name(const char *path);

// --- opening ---
// Opens the image at path (for writing when writable) and reads its container: the kind the
// extension names when the content bears it out, else what the content shows (an FDI/HDI or
// D88 header that fits the file), else raw. Returns 1, or 0 with a message in err (the file
// cannot be opened, or its header does not fit its size).
int image_open(const char *path, int writable, struct disk_image *img, char *err, size_t errlen);
// The same on an open descriptor (the image keeps it, image_close closes it); name_kind is
// what the file's name says (image_kind_of_name).
int image_open_fd(int fd, int writable, int name_kind, struct disk_image *img, char *err,
                  size_t errlen);
void image_close(struct disk_image *img);

// --- reading and writing ---
// n bytes at disk offset off. Returns 1, or 0 (errno set: EIO beyond the disk, or the host's)
// when any byte lies outside the disk or the host call fails.
int image_read(const struct disk_image *img, uint64_t off, void *buf, size_t n);
int image_write(const struct disk_image *img, uint64_t off, const void *buf, size_t n);
// Puts what was written on the medium (fdatasync). Returns 1, or 0.
int image_sync(const struct disk_image *img);

// --- making images ---
// Geometry of a new image: a 2HD floppy (77 x 2 x 8 of 1,024 bytes) or a 40 MB hard disk
// (615 x 8 x 17 of 512 bytes).
struct image_geometry {
    uint32_t sector_size, sectors, heads, cylinders;
};
extern const struct image_geometry image_geometry_2hd, image_geometry_40m;
// Writes a new image of kind with geometry g to the open, empty file fd, its sectors zero.
// Returns 1, or 0 (errno set).
int image_create_fd(int fd, int kind, const struct image_geometry *g);
