// Disk image containers: telling the kind, reading the FDI/HDI header and the D88 track
// table into extents of one linear disk, reading and writing through them, and new images.
//
// FDI and HDI: eight little-endian 32-bit words (0, a type, the header's size, the data's
// size, the sector size, sectors per track, heads, cylinders), the sectors after the header.
// D88: a 2B0h-byte header (name, write protection at 1Ah, media type at 1Bh, the file's size
// at 1Ch, then 164 track offsets, 0 for none); each track is its sectors, each a 16-byte
// header (cylinder, head, record, size code, the track's sector count, density, deleted
// mark, status, then the data's length at 0Eh) before its data. A track's sectors join the
// disk in the order of their record numbers, tracks in the order of the table.
//
// Sections: little-endian fields; telling the kind; FDI and HDI; D88; opening; reading and
// writing; making images.
#include "machine/disk_image.h"
#include "machine/host_calls.h"
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

// --- little-endian fields ---
static uint32_t le16(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8;
}
static uint32_t le32(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
static void put32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}

// Moves exactly n bytes between buf and file offset off (a write when write is set).
// Returns 1, or 0 (errno set; EIO when the file ends first).
static int file_at(int fd, uint8_t *buf, size_t n, uint64_t off, int write) {
    while (n) {
        ssize_t r =
            write ? host.pwrite(fd, buf, n, (off_t)off) : host.pread(fd, buf, n, (off_t)off);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            if (r == 0) errno = EIO;
            return 0;
        }
        buf += r;
        off += (uint64_t)r;
        n -= (size_t)r;
    }
    return 1;
}

static int read_file_at(int fd, void *buf, size_t n, uint64_t off) {
    return file_at(fd, (uint8_t *)buf, n, off, 0);
}

static int write_file_at(int fd, const void *buf, size_t n, uint64_t off) {
    return file_at(fd, (uint8_t *)const_cast<void *>(buf), n, off, 1);
}

// --- telling the kind ---
int image_kind_of_name(const char *path) {
    const char *dot = strrchr(path, '.');
    const char *slash = strrchr(path, '/');
    if (!dot || (slash && dot < slash)) return IMAGE_RAW;
    if (strcasecmp(dot, ".fdi") == 0) return IMAGE_FDI;
    if (strcasecmp(dot, ".hdi") == 0) return IMAGE_HDI;
    if (strcasecmp(dot, ".d88") == 0 || strcasecmp(dot, ".d98") == 0 ||
        strcasecmp(dot, ".88d") == 0)
        return IMAGE_D88;
    return IMAGE_RAW;
}

static const char *const kind_names[IMAGE_KINDS] = {"raw", "FDI", "HDI", "D88"};

static int refuse(char *err, size_t errlen, const char *what) {
    snprintf(err, errlen, "%s", what);
    return 0;
}

static int one_extent(struct disk_image *img, uint64_t file, uint64_t len) {
    img->extents = (struct image_extent *)calloc(1, sizeof *img->extents);
    if (!img->extents) return 0;
    img->extents[0] = {0, file, (uint32_t)len};
    img->extent_count = 1;
    img->disk_size = len;
    return 1;
}

// --- FDI and HDI ---
enum { FDI_FIELDS = 32 };

// Whether the 32 header bytes h describe a header and data that fit a file of size bytes
// exactly (the data may end before the file's end: some tools pad it).
static int fdi_fits(const uint8_t *h, uint64_t size) {
    uint32_t header = le32(h + 8), data = le32(h + 12), ss = le32(h + 16);
    uint64_t geometry = (uint64_t)ss * le32(h + 20) * le32(h + 24) * le32(h + 28);
    if (le32(h) != 0 || header < FDI_FIELDS || data == 0) return 0;
    if (ss != 256 && ss != 512 && ss != 1024 && ss != 2048) return 0;
    if (geometry != data || (uint64_t)header + data > size) return 0;
    return 1;
}

static int fdi_read(struct disk_image *img, const uint8_t *h) {
    img->sector_size = le32(h + 16);
    img->sectors = le32(h + 20);
    img->heads = le32(h + 24);
    img->cylinders = le32(h + 28);
    return one_extent(img, le32(h + 8), le32(h + 12));
}

// --- D88 ---
enum {
    D88_HEADER = 0x2B0,
    D88_TRACKS = 164,
    D88_SECTOR_HEAD = 16,
    D88_MAX_SECTORS = 255,   // a track's sector count is a byte in practice
    D88_PROTECTED = 0x10,
};

struct d88_sector {
    uint8_t record;
    uint64_t file;
    uint32_t len;
};

static int by_record(const void *a, const void *b) {
    const struct d88_sector *x = (const struct d88_sector *)a, *y = (const struct d88_sector *)b;
    return (int)x->record - (int)y->record;
}

// Whether h (the first D88_HEADER bytes) is a D88 header for a file of size bytes: the size
// it records is the file's or less, and every track offset lies inside it.
static int d88_fits(const uint8_t *h, uint64_t size) {
    uint32_t recorded = le32(h + 0x1C);
    if (recorded < D88_HEADER || recorded > size) return 0;
    for (int t = 0; t < D88_TRACKS; t++) {
        uint32_t off = le32(h + 0x20 + 4 * t);
        if (off && (off < 0x20 + 4 * D88_TRACKS || off >= recorded)) return 0;
    }
    return 1;
}

// Reads the track table's sectors into extents. Returns 1, or 0 with a message in err.
static int d88_read(struct disk_image *img, const uint8_t *h, char *err, size_t errlen) {
    uint64_t end = le32(h + 0x1C);
    size_t cap = 0, count = 0;
    struct image_extent *ext = nullptr;
    uint64_t disk = 0;
    static struct d88_sector track[D88_MAX_SECTORS];
    int ok = 1;
    for (int t = 0; t < D88_TRACKS && ok; t++) {
        uint64_t off = le32(h + 0x20 + 4 * t);
        if (!off) continue;
        unsigned n = 0, want = 1;
        while (ok && n < want) {
            uint8_t sh[D88_SECTOR_HEAD];
            if (off + D88_SECTOR_HEAD > end) {
                ok = refuse(err, errlen, "a D88 sector header lies past the image's end");
                break;
            }
            if (!read_file_at(img->fd, sh, sizeof sh, off)) {
                ok = refuse(err, errlen, strerror(errno));
                break;
            }
            if (n == 0) want = le16(sh + 4);
            uint32_t len = le16(sh + 14);
            if (want == 0 || want > D88_MAX_SECTORS) {
                ok = refuse(err, errlen, "a D88 track records an impossible sector count");
                break;
            }
            if (off + D88_SECTOR_HEAD + len > end) {
                ok = refuse(err, errlen, "a D88 sector lies past the image's end");
                break;
            }
            track[n++] = {sh[2], off + D88_SECTOR_HEAD, len};
            off += D88_SECTOR_HEAD + len;
        }
        if (!ok) break;
        qsort(track, n, sizeof track[0], by_record);
        for (unsigned i = 0; i < n; i++) {
            if (!track[i].len) continue;
            if (count == cap) {
                cap = cap ? cap * 2 : 256;
                void *p = realloc(ext, cap * sizeof *ext);
                if (!p) {
                    ok = refuse(err, errlen, "out of memory");
                    break;
                }
                ext = (struct image_extent *)p;
            }
            ext[count++] = {disk, track[i].file, track[i].len};
            disk += track[i].len;
        }
        if (img->sector_size == 0 && n) img->sector_size = track[0].len;
    }
    if (ok && count == 0) ok = refuse(err, errlen, "the D88 image holds no sector");
    if (!ok) {
        free(ext);
        return 0;
    }
    img->extents = ext;
    img->extent_count = count;
    img->disk_size = disk;
    if (h[0x1A] & D88_PROTECTED) img->writable = 0;
    return 1;
}

// --- opening ---
int image_open_fd(int fd, int writable, int name_kind, struct disk_image *img, char *err,
                  size_t errlen) {
    *img = disk_image{};
    img->fd = fd;
    img->writable = writable;
    struct stat st;
    if (host.fstat(fd, &st) < 0) {
        snprintf(err, errlen, "%s", strerror(errno));
        image_close(img);
        return 0;
    }
    if (!S_ISREG(st.st_mode)) {
        image_close(img);
        return refuse(err, errlen, "not a regular file");
    }
    img->file_size = (uint64_t)st.st_size;
    uint8_t h[D88_HEADER] = {};
    size_t got = img->file_size < sizeof h ? (size_t)img->file_size : sizeof h;
    if (got && !read_file_at(fd, h, got, 0)) {
        snprintf(err, errlen, "%s", strerror(errno));
        image_close(img);
        return 0;
    }
    int fdi = got >= FDI_FIELDS && fdi_fits(h, img->file_size);
    int d88 = got == sizeof h && d88_fits(h, img->file_size);
    int kind = name_kind;
    if ((kind == IMAGE_FDI || kind == IMAGE_HDI) && !fdi) {
        snprintf(err, errlen, "its %s header does not fit its size of %llu bytes", kind_names[kind],
                 (unsigned long long)img->file_size);
        image_close(img);
        return 0;
    }
    if (kind == IMAGE_D88 && !d88) {
        snprintf(err, errlen, "its D88 header does not fit its size of %llu bytes",
                 (unsigned long long)img->file_size);
        image_close(img);
        return 0;
    }
    // a raw name: a header that fits tells the kind (a FAT boot sector never starts with
    // the zero word of an FDI header, nor records the file's size where D88 keeps it)
    if (kind == IMAGE_RAW && fdi) kind = img->file_size > 4u << 20 ? IMAGE_HDI : IMAGE_FDI;
    else if (kind == IMAGE_RAW && d88 && h[0] != 0xEB && h[0] != 0xE9) kind = IMAGE_D88;
    img->kind = kind;
    int ok;
    if (kind == IMAGE_FDI || kind == IMAGE_HDI)
        ok = fdi_read(img, h) || refuse(err, errlen, "out of memory");
    else if (kind == IMAGE_D88) ok = d88_read(img, h, err, errlen);
    else if (img->file_size == 0) ok = refuse(err, errlen, "the image is empty");
    else ok = one_extent(img, 0, img->file_size) || refuse(err, errlen, "out of memory");
    if (!ok) image_close(img);
    return ok;
}

int image_open(const char *path, int writable, struct disk_image *img, char *err, size_t errlen) {
    int fd = host.open(path, (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY, 0);
    if (fd < 0) {
        *img = disk_image{};
        img->fd = -1;
        snprintf(err, errlen, "%s", strerror(errno));
        return 0;
    }
    return image_open_fd(fd, writable, image_kind_of_name(path), img, err, errlen);
}

void image_close(struct disk_image *img) {
    if (img->fd >= 0) host.close(img->fd);
    free(img->extents);
    *img = disk_image{};
    img->fd = -1;
}

// --- reading and writing ---
// The extent holding disk offset off (off < disk_size).
static const struct image_extent *extent_at(const struct disk_image *img, uint64_t off) {
    size_t lo = 0, hi = img->extent_count;
    while (hi - lo > 1) {
        size_t mid = (lo + hi) / 2;
        if (img->extents[mid].disk <= off) lo = mid;
        else hi = mid;
    }
    return &img->extents[lo];
}

// Moves n bytes between buf and the disk at off, piece by piece through the extents.
static int transfer(const struct disk_image *img, uint64_t off, uint8_t *buf, size_t n, int write) {
    if (img->fd < 0 || off > img->disk_size || n > img->disk_size - off) {
        errno = EIO;
        return 0;
    }
    if (write && !img->writable) {
        errno = EROFS;
        return 0;
    }
    while (n) {
        const struct image_extent *e = extent_at(img, off);
        uint64_t in = off - e->disk;
        size_t piece = (size_t)(e->len - in) < n ? (size_t)(e->len - in) : n;
        int ok = write ? write_file_at(img->fd, buf, piece, e->file + in)
                       : read_file_at(img->fd, buf, piece, e->file + in);
        if (!ok) return 0;
        buf += piece;
        off += piece;
        n -= piece;
    }
    return 1;
}

int image_read(const struct disk_image *img, uint64_t off, void *buf, size_t n) {
    return transfer(img, off, (uint8_t *)buf, n, 0);
}

int image_write(const struct disk_image *img, uint64_t off, const void *buf, size_t n) {
    return transfer(img, off, (uint8_t *)buf, n, 1);
}

int image_sync(const struct disk_image *img) {
    return host.fdatasync(img->fd) == 0;
}

// --- making images ---
const struct image_geometry image_geometry_2hd = {1024, 8, 2, 77};
const struct image_geometry image_geometry_40m = {512, 17, 8, 615};

enum { FDI_HEADER = 4096, FDI_TYPE_2HD = 0x90 };

int image_create_fd(int fd, int kind, const struct image_geometry *g) {
    uint64_t data = (uint64_t)g->sector_size * g->sectors * g->heads * g->cylinders;
    if (kind == IMAGE_RAW) return host.ftruncate(fd, (off_t)data) == 0;
    if (kind == IMAGE_FDI || kind == IMAGE_HDI) {
        uint8_t h[FDI_HEADER] = {};
        put32(h + 4, kind == IMAGE_FDI ? FDI_TYPE_2HD : 0);
        put32(h + 8, FDI_HEADER);
        put32(h + 12, (uint32_t)data);
        put32(h + 16, g->sector_size);
        put32(h + 20, g->sectors);
        put32(h + 24, g->heads);
        put32(h + 28, g->cylinders);
        return write_file_at(fd, h, sizeof h, 0) &&
            host.ftruncate(fd, (off_t)(FDI_HEADER + data)) == 0;
    }
    if (kind != IMAGE_D88 || g->cylinders * g->heads > D88_TRACKS || g->sectors > D88_MAX_SECTORS) {
        errno = EINVAL;
        return 0;
    }
    uint32_t code = 0;
    while ((128u << code) < g->sector_size) code++;
    uint64_t track_bytes = (uint64_t)g->sectors * (D88_SECTOR_HEAD + g->sector_size);
    uint64_t total = D88_HEADER + track_bytes * g->cylinders * g->heads;
    uint8_t h[D88_HEADER] = {};
    h[0x1B] = 0x20;   // 2HD
    put32(h + 0x1C, (uint32_t)total);
    for (uint32_t t = 0; t < g->cylinders * g->heads; t++)
        put32(h + 0x20 + 4 * t, (uint32_t)(D88_HEADER + t * track_bytes));
    if (!write_file_at(fd, h, sizeof h, 0) || host.ftruncate(fd, (off_t)total) != 0) return 0;
    for (uint32_t t = 0; t < g->cylinders * g->heads; t++) {
        for (uint32_t s = 0; s < g->sectors; s++) {
            uint8_t sh[D88_SECTOR_HEAD] = {};
            sh[0] = (uint8_t)(t / g->heads);
            sh[1] = (uint8_t)(t % g->heads);
            sh[2] = (uint8_t)(s + 1);
            sh[3] = (uint8_t)code;
            sh[4] = (uint8_t)g->sectors;
            sh[14] = (uint8_t)g->sector_size;
            sh[15] = (uint8_t)(g->sector_size >> 8);
            uint64_t at = D88_HEADER + t * track_bytes + s * (D88_SECTOR_HEAD + g->sector_size);
            if (!write_file_at(fd, sh, sizeof sh, at)) return 0;
        }
    }
    return 1;
}
