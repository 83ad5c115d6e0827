// FAT12 and FAT16 on a disk image: the boot sector and the PC-9801 partition table, the FAT,
// directories and cluster chains, changes held in memory and made whole through a journal,
// and new volumes.
//
// Every cluster number read from the disk is checked before it is used (2 .. clusters + 1),
// and every chain is walked at most `clusters` steps, so a damaged volume (a looping chain, a
// chain into a free cluster, an entry past the directory's end) answers EIO and is never read
// outside the volume.
//
// The journal: "PC98JNL1", a 32-bit count, then per sector its 64-bit disk offset, its 32-bit
// length and its bytes, then the CRC-32 of all that and "JEND". It is complete only with both.
//
// Sections: fields; the boot sector; finding the volume; mounting; sectors and the FAT;
// chains; directory entries; looking up and listing; files; changes; the journal; making a
// volume.
#include "machine/fat.h"
#include "machine/host_calls.h"
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

// --- fields ---
static uint32_t le16(const uint8_t *p) {
    // Put together byte by byte, so p needs no alignment and the host's byte order does not
    // matter: the bytes 34h 12h give 1234h.
    return (uint32_t)p[0] | (uint32_t)p[1] << 8;
}
static uint32_t le32(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
static void put16(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
static void put32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}
static void put64(uint8_t *p, uint64_t v) {
    for (int i = 0; i < 8; i++) p[i] = (uint8_t)(v >> (8 * i));
}
static uint64_t le64(const uint8_t *p) {
    return (uint64_t)le32(p) | (uint64_t)le32(p + 4) << 32;
}

// Gives back 0, so that a caller can set its message and fail in one return statement. The text
// goes through "%s", so a percent sign in it is printed as it stands, and it is cut to errlen.
static int fail_msg(char *err, size_t errlen, const char *what) {
    snprintf(err, errlen, "%s", what);
    return 0;
}

// The errno counterpart of fail_msg: it returns 0 to serve as the failure value of the functions
// here that answer 1 or 0.
static int fail_errno(int e) {
    errno = e;
    return 0;
}

// --- the boot sector ---
enum { MAX_SECTOR = 4096, ENTRY = 32 };

// Counts are in the volume's own sectors of bps bytes, which need not be the image's sector_size.
// fat_sectors is the length of one FAT copy, not of all of them.
struct bpb {
    uint32_t bps, spc, reserved, fats, root_entries, total, fat_sectors;
};

// x & (x - 1) clears the lowest set bit, so nothing is left of a power of two: 8 & 7 is 0, while 6
// & 5 is 4. Zero is refused first, since it would pass that test.
static int power_of_two(uint32_t x) {
    return x && (x & (x - 1)) == 0;
}

// Reads the boot sector's fields from s (at least 64 bytes). Returns 1 when they are a
// FAT12/16 volume's, else 0.
static int bpb_parse(const uint8_t *s, struct bpb *b) {
    b->bps = le16(s + 11);
    b->spc = s[13];
    b->reserved = le16(s + 14);
    b->fats = s[16];
    b->root_entries = le16(s + 17);
    // The 16-bit count at 19 is 0 when the volume has too many sectors for it, and the 32-bit
    // count at 32 holds then. fat_format fills the two fields by the same rule.
    b->total = le16(s + 19) ? le16(s + 19) : le32(s + 32);
    b->fat_sectors = le16(s + 22);
    // The largest sector size let through equals MAX_SECTOR, the size of the static sector buffers
    // below, so a larger one must not be added here alone. A FAT32 boot sector has 0 in the field
    // at 22 and fails on fat_sectors.
    return (b->bps == 256 || b->bps == 512 || b->bps == 1024 || b->bps == 2048 || b->bps == 4096) &&
        power_of_two(b->spc) && b->spc <= 128 && b->reserved >= 1 && b->fats >= 1 && b->fats <= 4 &&
        b->root_entries > 0 && b->total > 0 && b->fat_sectors > 0;
}

// A 2HD floppy of the PC-9801 formatted without boot sector fields: 1,232 sectors of 1,024
// bytes, media byte FEh at the start of the FAT.
static const struct bpb bpb_2hd = {1024, 1, 1, 2, 192, 1232, 2};

// The fields of the volume at base. Returns 1, or 0 when there is none.
static int bpb_at(const struct disk_image *img, uint64_t base, struct bpb *b) {
    uint8_t s[64];
    if (!image_read(img, base, s, sizeof s)) return 0;
    if (bpb_parse(s, b)) return 1;
    uint8_t media;
    // With one reserved sector of 1,024 bytes, base + 1024 is the first byte of the FAT. What is
    // left of the image from base on must be exactly 1,261,568 bytes. The first comparison also
    // keeps disk_size - base from wrapping.
    if (base + 1232u * 1024 <= img->disk_size && image_read(img, base + 1024, &media, 1) &&
        media == 0xFE && img->disk_size - base == 1232u * 1024) {
        *b = bpb_2hd;
        return 1;
    }
    return 0;
}

// --- finding the volume ---
enum { PART_ENTRY = 32, PART_MAX = 16 };

// Partition 0 means any volume: the one at the image's start, else the first table entry that
// holds a FAT volume. A number n means the n-th used entry, and entries of other systems count
// too. On success *base is the volume's byte offset in the image; otherwise err says why.
int fat_find_volume(const struct disk_image *img, int partition, uint64_t *base, char *err,
                    size_t errlen) {
    struct bpb b;
    if (partition == 0 && bpb_at(img, 0, &b)) {
        *base = 0;
        return 1;
    }
    // Table entries give places as cylinder, head and sector, so without the geometry they cannot
    // be turned into offsets.
    uint32_t ss = img->sector_size, spt = img->sectors, heads = img->heads;
    if (!ss || !spt || !heads) {
        if (partition)
            return fail_msg(err, errlen,
                            "the image gives no geometry, so it has no partition table");
        return fail_msg(err, errlen, "no FAT file system at its start");
    }
    uint8_t table[PART_ENTRY * PART_MAX];
    // The table is read from one sector, the second: 256-byte sectors hold 8 entries, and from 512
    // bytes on the count stops at 16, which is what the table array holds.
    uint32_t max = PART_MAX, entries = ss / PART_ENTRY < max ? ss / PART_ENTRY : max;
    if (!image_read(img, ss, table, entries * PART_ENTRY))
        return fail_msg(err, errlen, "the image is too short for a partition table");
    int used = 0;
    for (uint32_t i = 0; i < entries; i++) {
        const uint8_t *e = table + i * PART_ENTRY;
        // An unused entry gets no number, so a used entry after a gap takes the next one: entries
        // 0 and 2 in use are partitions 1 and 2.
        if (!e[0] && !e[1]) continue;
        used++;
        // Sectors count from 0 here. With 8 heads and 33 sectors a track, cylinder 1, head 0,
        // sector 0 is (1 * 8 + 0) * 33 + 0 = 264, which is byte 135,168 with 512-byte sectors. The
        // 64-bit cast keeps the products from overflowing.
        uint64_t start = ((uint64_t)le16(e + 10) * heads + e[9]) * spt + e[8];
        uint64_t at = start * ss;
        int fat = at < img->disk_size && bpb_at(img, at, &b);
        if (partition == 0 && fat) {
            *base = at;
            return 1;
        }
        // A number that was asked for is final: when that entry holds no FAT volume the search
        // fails, and no later entry is tried in its place.
        if (partition == used) {
            if (!fat) {
                snprintf(err, errlen, "partition %d holds no FAT file system", partition);
                return 0;
            }
            *base = at;
            return 1;
        }
    }
    // The loop has run to its end, so used is now the number of used entries in the table.
    if (partition) {
        snprintf(err, errlen, "there is no partition %d (the table has %d)", partition, used);
        return 0;
    }
    return fail_msg(err, errlen, "no FAT file system at its start and no DOS partition");
}

// --- mounting ---
int fat_mount(struct fat_volume *v, struct disk_image *img, uint64_t base, const char *journal_path,
              char *err, size_t errlen) {
    *v = fat_volume{};
    // Fills v from the boot sector and loads the FAT into memory, where fat_get and fat_set work
    // on it until fat_commit or fat_abort. The img pointer is kept, so the image must outlive the
    // mount.
    struct bpb b;
    if (!bpb_at(img, base, &b)) return fail_msg(err, errlen, "no FAT file system there");
    v->img = img;
    v->base = base;
    v->bps = b.bps;
    v->spc = b.spc;
    v->cluster_bytes = b.bps * b.spc;
    v->reserved = b.reserved;
    v->fats = b.fats;
    v->fat_sectors = b.fat_sectors;
    v->root_entries = b.root_entries;
    v->total_sectors = b.total;
    // The areas follow each other: reserved sectors, FAT copies, root directory, data. For bpb_2hd
    // the root starts at 1 + 2 * 2 = 5 and takes 192 * 32 / 1024 = 6 sectors, so data starts at
    // sector 11 and there are 1232 - 11 = 1221 clusters.
    v->root_sector = b.reserved + b.fats * b.fat_sectors;
    v->root_sectors = (b.root_entries * ENTRY + b.bps - 1) / b.bps;
    v->data_sector = v->root_sector + v->root_sectors;
    uint64_t bytes = (uint64_t)b.total * b.bps;
    // base is compared first, as disk_size - base would wrap if base lay past the end.
    if (base > img->disk_size || bytes > img->disk_size - base) {
        snprintf(err, errlen, "its file system (%llu bytes) does not fit the image (%llu bytes)",
                 (unsigned long long)bytes, (unsigned long long)(img->disk_size - base));
        return 0;
    }
    // fat_read_file and fat_write_file move at least one whole cluster at a time through buffers
    // of 65,536 bytes, so a cluster must fit there.
    if (v->cluster_bytes > 65536) return fail_msg(err, errlen, "its clusters are too large");
    // Must come before the cluster count, whose unsigned subtraction would wrap.
    if (v->data_sector >= b.total)
        return fail_msg(err, errlen, "its FAT and root directory fill the whole volume");
    v->clusters = (b.total - v->data_sector) / b.spc;
    if (v->clusters == 0) return fail_msg(err, errlen, "its file system has no data cluster");
    if (v->clusters >= 65525) return fail_msg(err, errlen, "FAT32 is not supported");
    // The cluster count alone decides the entry width, as the FAT format has it; the type text in
    // the boot sector is not looked at. With at most 4084 clusters the highest number is 4085
    // (FF5h), below the values that mean a bad cluster or an end.
    v->bits = v->clusters < 4085 ? 12 : 16;
    // The number of entries one FAT copy can hold. It must cover numbers 0 and 1 as well, which
    // have entries but no cluster. This check is what lets fat_get and fat_set index the FAT with
    // a cluster number that passed cluster_ok, without a bounds test of their own.
    uint64_t capacity = (uint64_t)b.fat_sectors * b.bps * 8 / (uint64_t)v->bits;
    if (capacity < (uint64_t)v->clusters + 2)
        return fail_msg(err, errlen, "its FAT is shorter than its data area");
    size_t fat_bytes = (size_t)b.fat_sectors * b.bps;
    v->fat = (uint8_t *)malloc(fat_bytes);
    // One flag per sector of a single copy; fat_commit writes a flagged sector to each copy.
    v->fat_dirty = (uint8_t *)calloc(b.fat_sectors, 1);
    if (!v->fat || !v->fat_dirty) {
        fat_unmount(v);
        return fail_msg(err, errlen, "out of memory");
    }
    // Only the first FAT copy is read. The others are not compared with it, and a changed sector
    // overwrites them.
    if (!image_read(img, base + (uint64_t)b.reserved * b.bps, v->fat, fat_bytes)) {
        snprintf(err, errlen, "its FAT cannot be read: %s", strerror(errno));
        fat_unmount(v);
        return 0;
    }
    // Without a journal path a change could not be made whole, so the volume is then read-only
    // even on a writable image.
    v->writable = img->writable && journal_path;
    if (journal_path) snprintf(v->journal, sizeof v->journal, "%s", journal_path);
    return 1;
}

// Drops the held sectors but keeps the array and its capacity for the next transaction;
// fat_unmount frees the array itself.
static void pending_free(struct fat_volume *v) {
    for (size_t i = 0; i < v->pending_count; i++) free(v->pending[i].data);
    v->pending_count = 0;
}

// Changes not yet committed are lost here, not written. Clearing the volume leaves null pointers,
// so a second unmount has nothing to free. The image is not closed.
void fat_unmount(struct fat_volume *v) {
    pending_free(v);
    free(v->pending);
    free(v->fat);
    free(v->fat_dirty);
    *v = fat_volume{};
}

// --- sectors and the FAT ---
static uint64_t sector_off(const struct fat_volume *v, uint64_t sector) {
    return v->base + sector * v->bps;
}

// Data clusters are numbered from 2, so cluster 2 lies at data_sector. c must have passed
// cluster_ok: for 0 or 1 the subtraction would wrap.
static uint64_t cluster_off(const struct fat_volume *v, uint32_t c) {
    return sector_off(v, v->data_sector + (uint64_t)(c - 2) * v->spc);
}

// off must be the exact start of a sector, as it is the key that sector_write stored. The pointer
// holds only until the next sector_write, which may move the array.
static struct fat_pending *pending_find(struct fat_volume *v, uint64_t off) {
    for (size_t i = 0; i < v->pending_count; i++)
        if (v->pending[i].off == off) return &v->pending[i];
    return nullptr;
}

// The sector at disk offset off as this transaction has it.
static int sector_read(struct fat_volume *v, uint64_t off, uint8_t *buf) {
    // A held sector wins over the image, so later steps of a transaction see the entries that
    // earlier steps wrote. FAT sectors do not pass through here; they live in v->fat.
    struct fat_pending *p = pending_find(v, off);
    if (p) {
        memcpy(buf, p->data, v->bps);
        return 1;
    }
    return image_read(v->img, off, buf, v->bps);
}

// Holds the sector in memory until fat_commit. A sector has at most one record, and a second write
// replaces its bytes, so the journal names each place once and the order of writes within a
// transaction does not matter.
static int sector_write(struct fat_volume *v, uint64_t off, const uint8_t *buf) {
    struct fat_pending *p = pending_find(v, off);
    if (!p) {
        if (v->pending_count == v->pending_cap) {
            size_t cap = v->pending_cap ? v->pending_cap * 2 : 16;
            void *n = realloc(v->pending, cap * sizeof *v->pending);
            if (!n) return fail_errno(ENOMEM);
            v->pending = (struct fat_pending *)n;
            v->pending_cap = cap;
        }
        uint8_t *data = (uint8_t *)malloc(v->bps);
        if (!data) return fail_errno(ENOMEM);
        // The record is counted only once its data is allocated, so a failure above leaves the
        // list whole for pending_free.
        p = &v->pending[v->pending_count++];
        p->off = off;
        p->data = data;
    }
    memcpy(p->data, buf, v->bps);
    return 1;
}

// A FAT12 pair of entries shares three bytes. Cluster 4 is the low 12 bits of the word at byte 6,
// cluster 5 the high 12 bits of the word at byte 7. The caller checks c first.
static uint32_t fat_get(const struct fat_volume *v, uint32_t c) {
    if (v->bits == 16) return le16(v->fat + 2 * (size_t)c);
    uint32_t w = le16(v->fat + c + c / 2);
    return c & 1 ? w >> 4 : w & 0xFFF;
}

static void fat_set(struct fat_volume *v, uint32_t c, uint32_t value) {
    size_t at;
    if (v->bits == 16) {
        at = 2 * (size_t)c;
        put16(v->fat + at, value);
    } else {
        at = c + c / 2;
        uint32_t w = le16(v->fat + at);
        // The word also holds four bits of a neighbour, which must stay: the low four belong to
        // the even entry before an odd one, the top four to the odd entry after an even one.
        w = c & 1 ? (w & 0x000F) | (value & 0xFFF) << 4 : (w & 0xF000) | (value & 0xFFF);
        put16(v->fat + at, w);
    }
    // A FAT12 entry can cross a sector border, so the sectors of both its bytes are marked. With
    // 1,024-byte sectors, cluster 682 lies at bytes 1023 and 1024, in sectors 0 and 1.
    v->fat_dirty[at / v->bps] = 1;
    v->fat_dirty[(at + 1) / v->bps] = 1;
}

static uint32_t eoc(const struct fat_volume *v) {
    return v->bits == 12 ? 0xFFF : 0xFFFF;
}

// Each value from FF8h (FFF8h in FAT16) up ends a chain, though eoc writes just the highest. The
// bad-cluster mark one below is no end, and cluster_ok refuses it as a link.
static int is_end(const struct fat_volume *v, uint32_t value) {
    return value >= (v->bits == 12 ? 0xFF8u : 0xFFF8u);
}

static int cluster_ok(const struct fat_volume *v, uint32_t c) {
    return c >= 2 && c <= v->clusters + 1;
}

uint32_t fat_free_clusters(const struct fat_volume *v) {
    uint32_t n = 0;
    for (uint32_t c = 2; c <= v->clusters + 1; c++)
        if (fat_get(v, c) == 0) n++;
    return n;
}

// --- chains ---
// The chain from first into a new array *out of *n clusters (first 0: none). Returns 1, or 0
// with errno EIO for a damaged chain (a cluster out of range, free or bad, or a loop).
static int chain_list(const struct fat_volume *v, uint32_t first, uint32_t **out, uint32_t *n) {
    *out = nullptr;
    *n = 0;
    // An empty file has no cluster. The null array left here may be passed to free like any other
    // result.
    if (first == 0) return 1;
    size_t cap = 0;
    uint32_t c = first;
    for (;;) {
        // A sound chain visits a cluster once, so one that asks for more than `clusters` steps
        // must loop. A link to a free cluster reads as 0 or 1 at the next step at the latest and
        // fails cluster_ok.
        if (!cluster_ok(v, c) || *n >= v->clusters) {
            free(*out);
            *out = nullptr;
            return fail_errno(EIO);
        }
        if (*n == cap) {
            cap = cap ? cap * 2 : 16;
            void *p = realloc(*out, cap * sizeof **out);
            if (!p) {
                free(*out);
                *out = nullptr;
                return fail_errno(ENOMEM);
            }
            *out = (uint32_t *)p;
        }
        (*out)[(*n)++] = c;
        uint32_t next = fat_get(v, c);
        if (is_end(v, next)) return 1;
        c = next;
    }
}

// The k-th cluster of the chain from first: 1 with *c, 0 when the chain is shorter, -1 when
// damaged (errno EIO).
static int chain_nth(const struct fat_volume *v, uint32_t first, uint32_t k, uint32_t *c) {
    uint32_t at = first;
    for (uint32_t i = 0;; i++) {
        // The comma sets errno and makes -1 the result. The step limit also ends the walk when k
        // is larger than a looping chain could satisfy.
        if (!cluster_ok(v, at) || i >= v->clusters) return errno = EIO, -1;
        if (i == k) {
            *c = at;
            return 1;
        }
        uint32_t next = fat_get(v, at);
        if (is_end(v, next)) return 0;
        at = next;
    }
}

// A free cluster from *hint on (wrapping once), or 0 when the disk is full.
static uint32_t find_free(const struct fat_volume *v, uint32_t *hint) {
    // A hint out of range starts at 2, which covers both a fresh search and the value clusters + 2
    // left after the last cluster was taken.
    uint32_t span = v->clusters, c = *hint < 2 || *hint > v->clusters + 1 ? 2 : *hint;
    for (uint32_t i = 0; i < span; i++) {
        // The cluster is found but not marked: the caller must fat_set it before it searches again
        // from a low hint, or it gets the same one twice.
        if (fat_get(v, c) == 0) {
            *hint = c + 1;
            return c;
        }
        c = c == v->clusters + 1 ? 2 : c + 1;
    }
    return 0;
}

// --- directory entries ---
// Disk offset of entry index of directory dir: 1, 0 past the directory's end, -1 damaged.
static int entry_off(const struct fat_volume *v, uint32_t dir, uint32_t index, uint64_t *off) {
    // Directory 0 is the root, which has a fixed area and no chain, so its length is root_entries
    // and it cannot grow.
    if (dir == 0) {
        if (index >= v->root_entries) return 0;
        *off = sector_off(v, v->root_sector) + (uint64_t)index * ENTRY;
        return 1;
    }
    // With 1,024-byte clusters there are 32 entries in each, so entry 70 is entry 6 of the chain's
    // third cluster (k = 2).
    uint32_t per = v->cluster_bytes / ENTRY, c;
    int r = chain_nth(v, dir, index / per, &c);
    if (r <= 0) return r;
    *off = cluster_off(v, c) + (uint64_t)(index % per) * ENTRY;
    return 1;
}

static int entry_read(struct fat_volume *v, uint64_t off, uint8_t raw[ENTRY]) {
    static uint8_t sector[MAX_SECTOR];
    // Rounds down to the sector start relative to the volume's base, because base need not be a
    // multiple of the volume's sector size.
    uint64_t start = off - (off - v->base) % v->bps;
    if (!sector_read(v, start, sector)) return 0;
    memcpy(raw, sector + (off - start), ENTRY);
    return 1;
}

// sector_write takes whole sectors, so the sector is read as the transaction has it, one entry is
// replaced, and the neighbours go back unchanged.
static int entry_write(struct fat_volume *v, uint64_t off, const uint8_t raw[ENTRY]) {
    static uint8_t sector[MAX_SECTOR];
    uint64_t start = off - (off - v->base) % v->bps;
    if (!sector_read(v, start, sector)) return 0;
    memcpy(sector + (off - start), raw, ENTRY);
    return sector_write(v, start, sector);
}

// out needs n + 1 bytes. Only trailing spaces go; a space within the name stays.
static void trim_copy(char *out, const uint8_t *in, size_t n) {
    size_t len = n;
    while (len && in[len - 1] == ' ') len--;
    memcpy(out, in, len);
    out[len] = 0;
}

static void entry_decode(const uint8_t raw[ENTRY], struct fat_entry *e) {
    uint8_t name[11];
    memcpy(name, raw, 11);
    // E5h as first byte marks a deleted entry, so a name that really begins with that byte is
    // stored with 05h. name_encode does the reverse.
    if (name[0] == 0x05) name[0] = 0xE5;
    e->attrib = raw[11];
    // A label uses all 11 bytes as one text, without a dot. Long-name parts carry the volume bit
    // too, so they are told apart by the whole attribute value.
    if ((e->attrib & FAT_ATTR_VOLUME) && e->attrib != FAT_ATTR_LONG_NAME) {
        trim_copy(e->name, name, 11);
    } else {
        char base[9], ext[4];
        trim_copy(base, name, 8);
        trim_copy(ext, name + 8, 3);
        snprintf(e->name, sizeof e->name, "%s%s%s", base, ext[0] ? "." : "", ext);
    }
    e->first = le16(raw + 26);
    e->size = le32(raw + 28);
    e->time = (uint16_t)le16(raw + 22);
    e->date = (uint16_t)le16(raw + 24);
}

// The 11 bytes of a name "NAME.EXT" as an entry holds it.
static void name_encode(const char *name, uint8_t out[11]) {
    memset(out, ' ', 11);
    // Without this case the dot would be taken as the start of an extension and the name would
    // come out blank.
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) {
        memcpy(out, name, strlen(name));
        return;
    }
    // The first dot splits the name: "README.TXT" becomes "README", two spaces, "TXT". Parts
    // longer than 8 and 3 bytes are cut, and letters are stored in the case given.
    const char *dot = strchr(name, '.');
    size_t base = dot ? (size_t)(dot - name) : strlen(name);
    memcpy(out, name, base < 8 ? base : 8);
    if (dot) {
        size_t ext = strlen(dot + 1);
        memcpy(out + 8, dot + 1, ext < 3 ? ext : 3);
    }
    if (out[0] == 0xE5) out[0] = 0x05;
}

static void dos_now(uint16_t *time_out, uint16_t *date_out) {
    time_t t = time(nullptr);
    struct tm tm;
    localtime_r(&t, &tm);
    // The date has seven bits for the year from 1980, so years are held to 1980..2107. 1 March
    // 1990 packs as 10 << 9 | 3 << 5 | 1 = 1461h. Seconds are stored halved.
    int year = tm.tm_year + 1900 < 1980 ? 1980
        : tm.tm_year + 1900 > 2107      ? 2107
                                        : tm.tm_year + 1900;
    *date_out = (uint16_t)((year - 1980) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
    *time_out = (uint16_t)(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
}

// --- looking up and listing ---
int fat_next_entry(struct fat_volume *v, uint32_t dir, uint32_t *index, struct fat_entry *e) {
    // This whole-chain check runs once, at index 0, so a damaged directory fails before its first
    // entry is given out. A caller starts with *index 0 and hands the same variable back each
    // time.
    if (*index == 0 && dir != 0) {   // a listing starts: the directory's chain must be sound
        uint32_t *chain, n;
        if (!chain_list(v, dir, &chain, &n)) return -1;
        free(chain);
    }
    for (;; (*index)++) {
        uint64_t off;
        int r = entry_off(v, dir, *index, &off);
        if (r <= 0) return r;
        uint8_t raw[ENTRY];
        if (!entry_read(v, off, raw)) return errno = EIO, -1;
        // A first byte of 0 means that no entry from here on was ever used, so the listing ends
        // even if the directory has more room.
        if (raw[0] == 0) return 0;
        if (raw[0] == 0xE5) continue;
        entry_decode(raw, e);
        e->dir = dir;
        // e keeps this entry's own index, which entry_again later uses to find it, while *index
        // moves on to the next. Labels and long-name parts are returned too; callers filter by
        // attrib.
        e->index = (*index)++;
        return 1;
    }
}

// Only the letters a to z are folded; bytes of 80h and above must match exactly.
static int same_name(const char *a, const char *b) {
    for (;; a++, b++) {
        unsigned char x = (unsigned char)*a, y = (unsigned char)*b;
        if (x >= 'a' && x <= 'z') x -= 0x20;
        if (y >= 'a' && y <= 'z') y -= 0x20;
        if (x != y) return 0;
        if (!x) return 1;
    }
}

// Finds name (a file or directory, not a label or a long-name part) in dir: 1, 0, -1.
static int dir_find(struct fat_volume *v, uint32_t dir, const char *name, struct fat_entry *e) {
    uint32_t index = 0;
    for (;;) {
        int r = fat_next_entry(v, dir, &index, e);
        if (r <= 0) return r;
        if (e->attrib == FAT_ATTR_LONG_NAME || (e->attrib & FAT_ATTR_VOLUME)) continue;
        if (same_name(e->name, name)) return 1;
    }
}

// Walks the components from the root. Returns 1 with the entry; 0 when just the last component is
// missing, with e->dir the directory it would belong in; -1 with errno otherwise. A count of 0
// gives the root itself, as a directory whose first cluster is 0.
int fat_lookup(struct fat_volume *v, const char (*comps)[13], int count, struct fat_entry *e) {
    *e = fat_entry{};
    e->attrib = FAT_ATTR_DIRECTORY;
    uint32_t dir = 0;
    for (int i = 0; i < count; i++) {
        int r = dir_find(v, dir, comps[i], e);
        if (r < 0) return -1;
        if (r == 0) {
            if (i < count - 1) return errno = ENOTDIR, -1;
            *e = fat_entry{};
            e->dir = dir;
            return 0;
        }
        if (i < count - 1) {
            if (!(e->attrib & FAT_ATTR_DIRECTORY)) return errno = ENOTDIR, -1;
            // A ".." entry that leads to the root holds cluster 0, which is also the number of the
            // root directory here, so it needs no special case.
            dir = e->first;
        }
    }
    return 1;
}

void fat_label(struct fat_volume *v, char out[12]) {
    out[0] = 0;
    uint32_t index = 0;
    struct fat_entry e;
    while (fat_next_entry(v, 0, &index, &e) > 0) {
        if (e.attrib != FAT_ATTR_LONG_NAME && (e.attrib & FAT_ATTR_VOLUME)) {
            size_t n = strnlen(e.name, 11);
            memcpy(out, e.name, n);
            out[n] = 0;
            return;
        }
    }
}

// --- files ---
int fat_read_file(struct fat_volume *v, const struct fat_entry *e, int fd) {
    uint32_t *chain, n;
    if (!chain_list(v, e->first, &chain, &n)) return 0;
    // Checked before anything is written to fd: a chain too short for the recorded size is damage.
    // A longer one is accepted and its surplus is not read.
    if ((uint64_t)n * v->cluster_bytes < e->size) {
        free(chain);
        return fail_errno(EIO);
    }
    static uint8_t buf[65536];
    uint64_t left = e->size, at = 0;
    int ok = 1;
    for (uint32_t i = 0; ok && left;) {
        // a run of consecutive clusters in one read, up to the buffer's size
        uint32_t run = 1;
        // With 1,024-byte clusters, the chain 5, 6, 7, 9 takes two reads, of three clusters and of
        // one; a run stops at 64 clusters.
        while (i + run < n && chain[i + run] == chain[i] + run &&
               (size_t)(run + 1) * v->cluster_bytes <= sizeof buf)
            run++;
        size_t span = (size_t)run * v->cluster_bytes;
        size_t piece = left < span ? (size_t)left : span;
        if (!image_read(v->img, cluster_off(v, chain[i]), buf, piece)) ok = 0;
        i += run;
        for (size_t done = 0; ok && done < piece;) {
            ssize_t w = host.pwrite(fd, buf + done, piece - done, (off_t)(at + done));
            // A write that takes nothing counts as an error, as the loop would otherwise never
            // end.
            if (w <= 0) ok = w < 0 ? 0 : fail_errno(EIO);
            else done += (size_t)w;
        }
        left -= piece;
        at += piece;
    }
    free(chain);
    return ok;
}

// --- changes ---
// Marks the long-name parts just before entry index of dir deleted.
static int drop_long_name(struct fat_volume *v, uint32_t dir, uint32_t index) {
    // Long-name parts lie directly before their short entry, so the walk goes backwards and stops
    // at the first entry that is not a live part. Parts left behind would stand before whatever
    // entry takes the slot next.
    while (index > 0) {
        index--;
        uint64_t off;
        uint8_t raw[ENTRY];
        if (entry_off(v, dir, index, &off) <= 0 || !entry_read(v, off, raw)) return 0;
        if (raw[0] == 0xE5 || raw[0] == 0 || raw[11] != FAT_ATTR_LONG_NAME) return 1;
        raw[0] = 0xE5;
        if (!entry_write(v, off, raw)) return 0;
    }
    return 1;
}

// Zeroes cluster c through the transaction (it becomes a directory's).
static int cluster_clear(struct fat_volume *v, uint32_t c) {
    static const uint8_t zero[MAX_SECTOR] = {};
    // Old content would be read as entries; a zero first byte makes the whole cluster an empty
    // directory.
    for (uint32_t s = 0; s < v->spc; s++)
        if (!sector_write(v, cluster_off(v, c) + (uint64_t)s * v->bps, zero)) return 0;
    return 1;
}

// A free entry of dir (growing a subdirectory by a cluster when it is full): 1 with *off and
// *index, 0 with errno ENOSPC or EIO.
static int free_slot(struct fat_volume *v, uint32_t dir, uint64_t *off, uint32_t *index) {
    uint32_t last = dir;
    for (uint32_t i = 0;; i++) {
        int r = entry_off(v, dir, i, off);
        if (r < 0) return 0;
        if (r == 0) {
            // The root directory's area is fixed, so a full one is reported as a full disk.
            if (dir == 0) return fail_errno(ENOSPC);
            // the chain ended: find its last cluster, add one
            for (uint32_t k = 0; k <= v->clusters; k++) {
                // entry_off has just walked this chain to its end, so the links are good; the step
                // limit bounds the loop all the same.
                uint32_t next = fat_get(v, last);
                if (is_end(v, next)) break;
                last = next;
            }
            uint32_t hint = 2, c = find_free(v, &hint);
            if (!c) return fail_errno(ENOSPC);
            if (!cluster_clear(v, c)) return 0;
            fat_set(v, c, eoc(v));
            // The old end now leads to the new cluster. i equals the number of entries the chain
            // held before, so it is the index of the new cluster's first entry.
            fat_set(v, last, c);
            *off = cluster_off(v, c);
            *index = i;
            return 1;
        }
        uint8_t raw[ENTRY];
        if (!entry_read(v, *off, raw)) return 0;
        if (raw[0] == 0 || raw[0] == 0xE5) {
            *index = i;
            return 1;
        }
    }
}

// For new entries only, since it zeroes the bytes it does not set. Changes to an existing entry
// patch its raw bytes instead and so keep the rest.
static void entry_encode(const struct fat_entry *e, uint8_t raw[ENTRY]) {
    memset(raw, 0, ENTRY);
    name_encode(e->name, raw);
    raw[11] = e->attrib;
    put16(raw + 22, e->time);
    put16(raw + 24, e->date);
    put16(raw + 26, e->first);
    put32(raw + 28, e->size);
}

// Adds an empty file or a new directory to dir, in memory until fat_commit. The name is not looked
// up here, so the caller must know it is free. A failure can leave part of the change held, which
// fat_abort drops.
int fat_create(struct fat_volume *v, uint32_t dir, const char *name, uint8_t attrib,
               struct fat_entry *e) {
    if (!v->writable) return fail_errno(EROFS);
    uint64_t off;
    uint32_t index;
    if (!free_slot(v, dir, &off, &index)) return 0;
    *e = fat_entry{};
    snprintf(e->name, sizeof e->name, "%s", name);
    e->attrib = attrib;
    e->dir = dir;
    e->index = index;
    dos_now(&e->time, &e->date);
    if (attrib & FAT_ATTR_DIRECTORY) {
        // A cluster that free_slot added to dir is already marked in the FAT, so this search
        // cannot return it again.
        uint32_t hint = 2, c = find_free(v, &hint);
        if (!c) return fail_errno(ENOSPC);
        if (!cluster_clear(v, c)) return 0;
        fat_set(v, c, eoc(v));
        e->first = c;
        // Both start as copies of the new entry and share its time. "." keeps the new cluster,
        // while ".." gets dir, which is 0 below the root. They take entries 0 and 1, and
        // fat_rename counts on ".." being at 1.
        struct fat_entry dot = *e, dotdot = *e;
        snprintf(dot.name, sizeof dot.name, ".");
        snprintf(dotdot.name, sizeof dotdot.name, "..");
        dot.attrib = dotdot.attrib = FAT_ATTR_DIRECTORY;
        dotdot.first = dir;
        uint8_t raw[ENTRY];
        entry_encode(&dot, raw);
        if (!entry_write(v, cluster_off(v, c), raw)) return 0;
        entry_encode(&dotdot, raw);
        if (!entry_write(v, cluster_off(v, c) + ENTRY, raw)) return 0;
    }
    uint8_t raw[ENTRY];
    entry_encode(e, raw);
    return entry_write(v, off, raw);
}

// Re-reads the entry e names: 1 with its raw bytes and offset when it is still the same
// entry (name and first cluster), else 0 with errno ESTALE.
static int entry_again(struct fat_volume *v, const struct fat_entry *e, uint8_t raw[ENTRY],
                       uint64_t *off) {
    if (entry_off(v, e->dir, e->index, off) <= 0 || !entry_read(v, *off, raw)) return 0;
    struct fat_entry now;
    entry_decode(raw, &now);
    // e may have been read before other changes, and its slot may since have been deleted or given
    // to another file; writing by index alone would then hit the wrong entry.
    if (raw[0] == 0 || raw[0] == 0xE5 || !same_name(now.name, e->name) || now.first != e->first)
        return fail_errno(ESTALE);
    return 1;
}

// Replaces the whole content of e with size bytes of fd. Free clusters are written to the image at
// once, which harms nothing while the FAT there still calls them free; reused clusters, the FAT
// and the entry wait for fat_commit. On success e has the new cluster, size and time.
int fat_write_file(struct fat_volume *v, struct fat_entry *e, int fd, uint64_t size) {
    if (!v->writable) return fail_errno(EROFS);
    // An entry's size field has 32 bits.
    if (size > 0xFFFFFFFFull) return fail_errno(ENOSPC);
    uint8_t raw[ENTRY];
    uint64_t off;
    if (!entry_again(v, e, raw, &off)) return 0;
    uint32_t *old, old_n;
    if (!chain_list(v, e->first, &old, &old_n)) return 0;
    // Rounded up: 2,500 bytes in 1,024-byte clusters need 3, and an empty file needs 0.
    uint32_t need = (uint32_t)((size + v->cluster_bytes - 1) / v->cluster_bytes);
    // One element more than needed, so that an empty file does not ask for 0 bytes, for which
    // malloc may return null and look like a lack of memory.
    uint32_t *picks = (uint32_t *)malloc(((size_t)need + 1) * sizeof *picks);
    uint8_t *reuse = (uint8_t *)calloc((size_t)need + 1, 1);
    int ok = picks && reuse ? 1 : fail_errno(ENOMEM);
    // clusters free before this change first, so that the old content stays whole; the old
    // chain's own clusters only when the disk has no room for both (those go through the
    // journal)
    uint32_t got = 0, hint = 2, free_n = ok ? fat_free_clusters(v) : 0;
    for (; ok && got < need && got < free_n; got++) {
        picks[got] = find_free(v, &hint);
        fat_set(v, picks[got], eoc(v));   // taken: the next search passes it
    }
    // Old clusters stay in the old list as well; the ones not picked are simply freed below.
    for (uint32_t k = 0; ok && got < need && k < old_n; k++, got++) {
        picks[got] = old[k];
        reuse[got] = 1;
    }
    if (ok && got < need) ok = fail_errno(ENOSPC);
    static uint8_t buf[65536];
    for (uint32_t i = 0; ok && i < need;) {
        // a run of consecutive new clusters in one write, up to the buffer's size
        uint32_t run = 1;
        // A run never includes reused clusters, so each of those is handled alone and goes through
        // sector_write.
        while (i + run < need && !reuse[i] && !reuse[i + run] && picks[i + run] == picks[i] + run &&
               (size_t)(run + 1) * v->cluster_bytes <= sizeof buf)
            run++;
        uint64_t at = (uint64_t)i * v->cluster_bytes;
        size_t span = (size_t)run * v->cluster_bytes;
        size_t piece = size - at < span ? (size_t)(size - at) : span;
        // Clears the whole span first, so the end of the last cluster holds zeros and not bytes of
        // the previous run.
        memset(buf, 0, span);
        for (size_t done = 0; ok && done < piece;) {
            ssize_t r = host.pread(fd, buf + done, piece - done, (off_t)(at + done));
            // The end of fd before size bytes were read is an error, so the entry never records
            // more than was copied.
            if (r <= 0) ok = r < 0 ? 0 : fail_errno(EIO);
            else done += (size_t)r;
        }
        if (!ok) break;
        if (!reuse[i]) {
            ok = image_write(v->img, cluster_off(v, picks[i]), buf, span);
        } else {
            for (uint32_t k = 0; ok && k < v->spc; k++)
                ok = sector_write(v, cluster_off(v, picks[i]) + (uint64_t)k * v->bps,
                                  buf + (size_t)k * v->bps);
        }
        i += run;
    }
    if (ok) {
        // The old chain must be freed before the new one is linked: a reused cluster is in both
        // lists, and the other order would set its new link back to 0.
        for (uint32_t k = 0; k < old_n; k++) fat_set(v, old[k], 0);
        for (uint32_t i = 0; i < need; i++)
            fat_set(v, picks[i], i + 1 < need ? picks[i + 1] : eoc(v));
        // An empty file must have first cluster 0, which chain_list takes as no chain.
        e->first = need ? picks[0] : 0;
        e->size = (uint32_t)size;
        e->attrib |= FAT_ATTR_ARCHIVE;
        raw[11] |= FAT_ATTR_ARCHIVE;
        dos_now(&e->time, &e->date);
        put16(raw + 22, e->time);
        put16(raw + 24, e->date);
        put16(raw + 26, e->first);
        put32(raw + 28, e->size);
        ok = entry_write(v, off, raw);
    }
    free(old);
    free(picks);
    free(reuse);
    return ok;
}

// Returns 1 when nothing but "." and ".." is live in the directory, 0 when something else is, -1
// when it is damaged. Long-name parts and labels count as content.
int fat_dir_empty(struct fat_volume *v, const struct fat_entry *e) {
    uint32_t index = 0;
    struct fat_entry x;
    for (;;) {
        int r = fat_next_entry(v, e->first, &index, &x);
        if (r <= 0) return r == 0 ? 1 : -1;
        if (strcmp(x.name, ".") && strcmp(x.name, "..")) return 0;
    }
}

// Frees the chain and marks the entry deleted, in memory. A directory is not checked for content
// here; fat_dir_empty answers that, and removing a full one would lose the clusters of what is in
// it.
int fat_remove(struct fat_volume *v, const struct fat_entry *e) {
    if (!v->writable) return fail_errno(EROFS);
    uint8_t raw[ENTRY];
    uint64_t off;
    if (!entry_again(v, e, raw, &off)) return 0;
    uint32_t *chain, n;
    if (!chain_list(v, e->first, &chain, &n)) return 0;
    for (uint32_t k = 0; k < n; k++) fat_set(v, chain[k], 0);
    free(chain);
    raw[0] = 0xE5;
    return entry_write(v, off, raw) && drop_long_name(v, e->dir, e->index);
}

int fat_rename(struct fat_volume *v, const struct fat_entry *e, uint32_t dir, const char *name) {
    if (!v->writable) return fail_errno(EROFS);
    uint8_t raw[ENTRY];
    uint64_t off;
    if (!entry_again(v, e, raw, &off)) return 0;
    uint8_t moved[ENTRY];
    // The raw entry is copied whole, so attributes, times, size and first cluster go along and the
    // file's clusters are not touched.
    memcpy(moved, raw, ENTRY);
    name_encode(name, moved);
    if (dir == e->dir) {   // in place: the same entry gets the new name
        return entry_write(v, off, moved) && drop_long_name(v, e->dir, e->index);
    }
    uint64_t to;
    uint32_t index;
    // The new place is secured before the old entry is marked deleted; this may add a cluster to
    // dir.
    if (!free_slot(v, dir, &to, &index)) return 0;
    raw[0] = 0xE5;
    if (!entry_write(v, to, moved) || !entry_write(v, off, raw) ||
        !drop_long_name(v, e->dir, e->index))
        return 0;
    if (e->attrib & FAT_ATTR_DIRECTORY) {   // its ".." names the new parent
        uint64_t dd;
        uint8_t d[ENTRY];
        // Entry 1 is "..", as fat_create lays directories out. Its cluster must become the new
        // parent's, 0 for the root, or paths through it would lead to the old one.
        if (entry_off(v, e->first, 1, &dd) <= 0 || !entry_read(v, dd, d)) return fail_errno(EIO);
        put16(d + 26, dir);
        if (!entry_write(v, dd, d)) return 0;
    }
    return 1;
}

int fat_set_attrib(struct fat_volume *v, const struct fat_entry *e, uint8_t attrib) {
    if (!v->writable) return fail_errno(EROFS);
    uint8_t raw[ENTRY];
    uint64_t off;
    if (!entry_again(v, e, raw, &off)) return 0;
    // The directory bit comes from the disk and the four settable bits from attrib, so a caller
    // can neither turn a file into a directory nor make a label.
    raw[11] =
        (uint8_t)((raw[11] & FAT_ATTR_DIRECTORY) |
                  (attrib &
                   (FAT_ATTR_READONLY | FAT_ATTR_HIDDEN | FAT_ATTR_SYSTEM | FAT_ATTR_ARCHIVE)));
    return entry_write(v, off, raw);
}

// Goes back to the last committed state: held sectors are dropped and the FAT is read anew from
// the image. Clusters already written by fat_write_file need no undoing, as the FAT on the image
// still has them free.
void fat_abort(struct fat_volume *v) {
    pending_free(v);
    memset(v->fat_dirty, 0, v->fat_sectors);
    if (!image_read(v->img, sector_off(v, v->reserved), v->fat, (size_t)v->fat_sectors * v->bps))
        v->writable = 0;   // what the image holds is not known: change nothing more
}

// --- the journal ---
static const char journal_magic[8] = {'P', 'C', '9', '8', 'J', 'N', 'L', '1'};
static const char journal_end[4] = {'J', 'E', 'N', 'D'};
// The largest journal fat_recover will load, 64 MiB.
enum { JOURNAL_MAX = 64 << 20 };

struct journal_buf {
    uint8_t *data;
    size_t len, cap;
};

// Appends n bytes, doubling the capacity from 4,096 until they fit. On failure the old data still
// belongs to j, and the caller frees it.
static int jb_add(struct journal_buf *j, const void *p, size_t n) {
    if (j->len + n > j->cap) {
        size_t cap = j->cap ? j->cap : 4096;
        while (cap < j->len + n) cap *= 2;
        void *d = realloc(j->data, cap);
        if (!d) return fail_errno(ENOMEM);
        j->data = (uint8_t *)d;
        j->cap = cap;
    }
    memcpy(j->data + j->len, p, n);
    j->len += n;
    return 1;
}

static int jb_sector(struct journal_buf *j, uint64_t off, const uint8_t *data, uint32_t len) {
    uint8_t head[12];
    put64(head, off);
    put32(head + 8, len);
    return jb_add(j, head, sizeof head) && jb_add(j, data, len);
}

static int write_all(int fd, const uint8_t *p, size_t n) {
    while (n) {
        ssize_t w = host.write(fd, p, n);
        // An interrupted write is tried again, and a short one goes on from where it stopped.
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return w < 0 ? 0 : fail_errno(EIO);
        p += w;
        n -= (size_t)w;
    }
    return 1;
}

// Applies the sectors of the complete journal j[0..n) to img. Returns 1, or 0.
static int journal_apply(struct disk_image *img, const uint8_t *j, size_t n) {
    // Skips the 8 bytes of the mark and the 4 of the count. Lengths are not checked here, so j
    // must come from fat_commit or have passed journal_complete.
    size_t at = sizeof journal_magic + 4;
    uint32_t count = le32(j + sizeof journal_magic);
    for (uint32_t i = 0; i < count; i++) {
        uint64_t off = le64(j + at);
        uint32_t len = le32(j + at + 8);
        // Whole sectors go to fixed offsets, so applying a journal again gives the same image.
        // That is why one interrupted halfway can be run from its start.
        if (!image_write(img, off, j + at + 12, len)) return 0;
        at += 12 + (size_t)len;
    }
    (void)n;
    // The sync must succeed before a caller deletes the journal, which until then is the one
    // complete record of the change.
    return image_sync(img);
}

// Whether j[0..n) is a complete journal (its sectors all inside it, the CRC right).
static int journal_complete(const uint8_t *j, size_t n) {
    size_t head = sizeof journal_magic + 4, tail = 4 + sizeof journal_end;
    // The length is tested first: at least 12 + 8 bytes are needed for the reads and subtractions
    // below to stay within j.
    if (n < head + tail || memcmp(j, journal_magic, sizeof journal_magic) != 0) return 0;
    if (memcmp(j + n - sizeof journal_end, journal_end, sizeof journal_end) != 0) return 0;
    uint32_t crc = (uint32_t)crc32(0, j, (uInt)(n - tail));
    if (crc != le32(j + n - tail)) return 0;
    uint32_t count = le32(j + sizeof journal_magic);
    size_t at = head;
    for (uint32_t i = 0; i < count; i++) {
        // at never passes n - tail, so the subtraction cannot wrap. The record's length is
        // compared with what remains, not added to at, so a huge value cannot overflow the test.
        if (n - tail - at < 12) return 0;
        uint32_t len = le32(j + at + 8);
        if (n - tail - at - 12 < len) return 0;
        at += 12 + (size_t)len;
    }
    // The records must end exactly at the CRC; bytes left over make the journal incomplete.
    return at == n - tail;
}

// Makes the held changes permanent. If it fails before the journal is whole, the image keeps its
// old state and the changes are dropped; after that the change counts as made, and fat_recover can
// finish it.
int fat_commit(struct fat_volume *v) {
    size_t fat_changed = 0;
    for (uint32_t s = 0; s < v->fat_sectors; s++) fat_changed += v->fat_dirty[s];
    // With nothing for the journal, a sync is enough. The comma runs fat_abort and still makes the
    // result 0.
    if (!v->pending_count && !fat_changed) return image_sync(v->img) || (fat_abort(v), 0);
    struct journal_buf j = {};
    // Each changed FAT sector is recorded once for each copy: 3 held sectors and 2 changed FAT
    // sectors on a volume with 2 FATs make 3 + 2 * 2 = 7.
    uint32_t count = (uint32_t)(v->pending_count + fat_changed * v->fats);
    uint8_t count_le[4];
    put32(count_le, count);
    int ok = jb_add(&j, journal_magic, sizeof journal_magic) && jb_add(&j, count_le, 4);
    for (size_t i = 0; ok && i < v->pending_count; i++)
        ok = jb_sector(&j, v->pending[i].off, v->pending[i].data, v->bps);
    for (uint32_t k = 0; ok && k < v->fats; k++)
        for (uint32_t s = 0; ok && s < v->fat_sectors; s++)
            if (v->fat_dirty[s])
                ok = jb_sector(&j, sector_off(v, v->reserved + (uint64_t)k * v->fat_sectors + s),
                               v->fat + (size_t)s * v->bps, v->bps);
    if (ok) {
        uint8_t crc[4];
        // Taken before the CRC and the end mark are added, over the same bytes that
        // journal_complete sums.
        put32(crc, (uint32_t)crc32(0, j.data, (uInt)j.len));
        ok = jb_add(&j, crc, 4) && jb_add(&j, journal_end, sizeof journal_end);
    }
    // the new content's clusters first, then the journal naming them, then the places
    int fd = -1;
    // If the journal reached the disk before the file content, a crash in between would let
    // recovery link clusters that still hold old bytes.
    if (ok) ok = image_sync(v->img);
    if (ok) {
        fd = host.open(v->journal, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ok = fd >= 0;
    }
    // The journal must be on disk before the first sector is changed in place; otherwise a crash
    // could leave the image half changed with no whole journal to finish it.
    if (ok) ok = write_all(fd, j.data, j.len) && host.fdatasync(fd) == 0;
    if (fd >= 0 && host.close(fd) < 0) ok = 0;
    if (!ok) {
        // Kept aside because the cleanup calls may change errno, and the caller needs the first
        // failure.
        int e = errno;
        if (fd >= 0) host.unlinkat(AT_FDCWD, v->journal, 0);
        free(j.data);
        fat_abort(v);
        errno = e;
        return 0;
    }
    ok = journal_apply(v->img, j.data, j.len);
    free(j.data);
    if (!ok) {
        // the journal is whole: the next attach completes it; change nothing more till then
        int e = errno;
        pending_free(v);
        // Another commit would truncate the journal that is still needed to complete the image.
        v->writable = 0;
        errno = e;
        return 0;
    }
    // journal_apply has synced the image by now. A crash before this line just makes the next
    // recovery write the same bytes again.
    host.unlinkat(AT_FDCWD, v->journal, 0);
    pending_free(v);
    memset(v->fat_dirty, 0, v->fat_sectors);
    return 1;
}

// Completes or discards a change that was cut short. It must run before fat_mount, which loads the
// FAT this may rewrite. Returns 1 when the image is ready, also when there was no journal, else 0
// with the reason in err.
int fat_recover(struct disk_image *img, const char *journal_path, char *err, size_t errlen) {
    int fd = host.open(journal_path, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) {
        if (errno == ENOENT) return 1;
        snprintf(err, errlen, "its journal %s cannot be read: %s", journal_path, strerror(errno));
        return 0;
    }
    struct stat st;
    uint8_t *j = nullptr;
    size_t n = 0;
    int ok = host.fstat(fd, &st) == 0 && st.st_size <= JOURNAL_MAX;
    if (ok) {
        n = (size_t)st.st_size;
        j = (uint8_t *)malloc(n ? n : 1);
        ok = j != nullptr;
    }
    for (size_t got = 0; ok && got < n;) {
        ssize_t r = host.read(fd, j + got, n - got);
        // A read of 0 means the file is shorter than fstat said, and is a failure like an error.
        if (r <= 0) ok = 0;
        else got += (size_t)r;
    }
    host.close(fd);
    if (!ok) {
        free(j);
        snprintf(err, errlen, "its journal %s cannot be read", journal_path);
        return 0;
    }
    if (journal_complete(j, n)) {
        // A complete journal means the image may be half changed, so it is refused for reading
        // until the change can be written.
        if (!img->writable) {
            free(j);
            snprintf(err, errlen,
                     "it has an unfinished change in %s; attach it once for writing to complete it",
                     journal_path);
            return 0;
        }
        ok = journal_apply(img, j, n);
    }
    free(j);
    if (!ok) {
        snprintf(err, errlen, "its journal %s cannot be completed: %s", journal_path,
                 strerror(errno));
        return 0;
    }
    // a torn journal: the change it began never reached the image
    if (host.unlinkat(AT_FDCWD, journal_path, 0) < 0 && errno != ENOENT) {
        snprintf(err, errlen, "its journal %s cannot be removed: %s", journal_path,
                 strerror(errno));
        return 0;
    }
    return 1;
}

// --- making a volume ---
int fat_format(struct disk_image *img, uint64_t base, uint64_t bytes, uint32_t bps, uint32_t spt,
               uint32_t heads, uint32_t hidden, const char *label) {
    // Sectors of 1,024 bytes or more get one sector a cluster and 192 root entries, smaller ones
    // four and 512.
    uint32_t spc = bps >= 1024 ? 1 : 4, root = bps >= 1024 ? 192 : 512, reserved = 1, fats = 2;
    uint32_t total = (uint32_t)(bytes / bps);
    uint32_t root_sectors = (root * ENTRY + bps - 1) / bps;
    uint32_t fs = 1, clusters = 0;
    int bits = 12;
    // Looks for the smallest FAT that covers the data area it leaves. For 1,232 sectors of 1,024
    // bytes, one sector holds 682 entries for 1,223 clusters, too few; two hold 1,365 for 1,221 +
    // 2, so fs is 2, as in bpb_2hd.
    for (;; fs++) {
        // Tested before the subtraction, which would wrap on a volume too small for its own
        // tables.
        if (reserved + fats * fs + root_sectors >= total) return fail_errno(ENOSPC);
        clusters = (total - reserved - fats * fs - root_sectors) / spc;
        bits = clusters < 4085 ? 12 : 16;
        if ((uint64_t)fs * bps * 8 / (uint64_t)bits >= (uint64_t)clusters + 2) break;
    }
    if (clusters >= 65525) return fail_errno(EFBIG);
    uint8_t media = bps >= 1024 ? 0xFE : 0xF8;
    static uint8_t s[MAX_SECTOR];
    memset(s, 0, bps);
    s[0] = 0xEB;
    s[1] = 0x3C;
    s[2] = 0x90;
    memcpy(s + 3, "PC98    ", 8);
    put16(s + 11, bps);
    s[13] = (uint8_t)spc;
    put16(s + 14, reserved);
    s[16] = (uint8_t)fats;
    put16(s + 17, root);
    // One of the two counts is set and the other stays 0, which is how bpb_parse picks between
    // them.
    if (total < 65536) put16(s + 19, total);
    else put32(s + 32, total);
    s[21] = media;
    put16(s + 22, fs);
    put16(s + 24, spt);
    put16(s + 26, heads);
    put32(s + 28, hidden);
    s[36] = media == 0xF8 ? 0x80 : 0x00;
    s[38] = 0x29;
    put32(s + 39, (uint32_t)time(nullptr));
    uint8_t name[11];
    memset(name, ' ', 11);
    if (label && *label) memcpy(name, label, strlen(label) < 11 ? strlen(label) : 11);
    memcpy(s + 43, label && *label ? name : (const uint8_t *)"NO NAME    ", 11);
    memcpy(s + 54, bits == 12 ? "FAT12   " : "FAT16   ", 8);
    s[0x3E] = 0xEB;   // the boot code: a loop
    s[0x3F] = 0xFE;
    s[510] = 0x55;
    s[511] = 0xAA;
    if (!image_write(img, base, s, bps)) return 0;
    memset(s, 0, bps);
    // Clears the FAT copies and the root directory, so clusters read as free and the root as
    // empty. The data area keeps its old bytes, since no chain leads there.
    for (uint32_t k = reserved; k < reserved + fats * fs + root_sectors; k++)
        if (!image_write(img, base + (uint64_t)k * bps, s, bps)) return 0;
    // Entries 0 and 1 stand for no cluster; the first carries the media byte. Two entries take 3
    // bytes in FAT12 and 4 in FAT16.
    uint8_t head[4] = {media, 0xFF, 0xFF, 0xFF};
    for (uint32_t k = 0; k < fats; k++)
        if (!image_write(img, base + (uint64_t)(reserved + k * fs) * bps, head, bits == 12 ? 3 : 4))
            return 0;
    // The label is also the root directory's first entry, which is where fat_label looks; it does
    // not read the boot sector's copy.
    if (label && *label) {
        uint8_t e[ENTRY] = {};
        memcpy(e, name, 11);
        e[11] = FAT_ATTR_VOLUME;
        uint16_t t, d;
        dos_now(&t, &d);
        put16(e + 22, t);
        put16(e + 24, d);
        if (!image_write(img, base + (uint64_t)(reserved + fats * fs) * bps, e, ENTRY)) return 0;
    }
    return image_sync(img);
}

// Writes a start sector and a table with one partition, and returns that partition's place in
// *base and *bytes. It makes no file system there.
int fat_partition_disk(struct disk_image *img, uint64_t *base, uint64_t *bytes) {
    uint32_t ss = img->sector_size, spt = img->sectors, heads = img->heads, cyl = img->cylinders;
    // Cylinder 0 is kept for the start sector and the table, so a disk needs at least one cylinder
    // more.
    if (!ss || !spt || !heads || cyl < 2 || ss > MAX_SECTOR) return fail_errno(EINVAL);
    static uint8_t s[MAX_SECTOR];
    memset(s, 0, ss);
    s[0] = 0xEB;   // the start sector: a loop, the marks of a partitioned disk
    s[1] = 0xFE;
    memcpy(s + 4, "IPL1", 4);
    s[ss - 2] = 0x55;
    s[ss - 1] = 0xAA;
    if (!image_write(img, 0, s, ss)) return 0;
    memset(s, 0, ss);
    s[0] = 0xA0;   // bootable, DOS
    s[1] = 0xA1;   // active, FAT16
    put16(s + 6, 1);
    put16(s + 10, 1);   // from cylinder 1, head 0, sector 0
    // The end is inclusive and counted from 0: with 8 heads and 33 sectors a track it is sector
    // 32, head 7 of the last cylinder.
    s[12] = (uint8_t)(spt - 1);
    s[13] = (uint8_t)(heads - 1);
    put16(s + 14, cyl - 1);
    memcpy(s + 16, "DOS             ", 16);
    // The table goes to the second sector, where fat_find_volume reads it; the start computed
    // there from these fields equals the *base set below.
    if (!image_write(img, ss, s, ss)) return 0;
    *base = (uint64_t)heads * spt * ss;
    *bytes = (uint64_t)(cyl - 1) * heads * spt * ss;
    return 1;
}
