// FAT12 and FAT16 volumes on a disk image (disk_image.h): the PC-9801 hard disk partition
// table, mounting with every field checked against the disk, directories, files, and changes
// made as transactions that a journal beside the image makes whole.
//
// Changes are held in memory (the FAT and the changed directory sectors) until fat_commit:
// it writes them to the journal (FILE.journal), syncs it, writes them in place, syncs the
// image and removes the journal. fat_recover, run when an image is attached, completes a
// whole journal and drops a torn one, so a run killed at any moment leaves either all of a
// change or none of it. A file's new content is written to clusters that were free before
// the change (so the old content stays whole until the commit); only when the disk has no
// room for both copies does the content go through the journal in its old place.
//
// Sections: the volume; mounting; directory entries; looking up and listing; files;
// changes; making a volume.
#pragma once
#include "machine/disk_image.h"
#include <stddef.h>
#include <stdint.h>

// --- the volume ---
struct fat_pending {   // one changed sector of this transaction
    uint64_t off;      // disk offset
    uint8_t *data;     // bps bytes
};

struct fat_volume {
    struct disk_image *img;
    uint64_t base;   // disk offset of the volume's first sector
    uint32_t bps, spc, cluster_bytes, reserved, fats, fat_sectors, root_entries;
    uint32_t root_sector, root_sectors, data_sector, total_sectors;
    uint32_t clusters;    // data clusters, numbered 2 .. clusters + 1
    int bits;             // 12 or 16
    uint8_t *fat;         // the first FAT copy as on the disk (fat_sectors * bps bytes)
    uint8_t *fat_dirty;   // per FAT sector: changed in this transaction
    struct fat_pending *pending;
    size_t pending_count, pending_cap;
    int writable;
    char journal[1100];   // the journal's host path; "" for a volume that cannot change
};

// --- mounting ---
// Finds the volume on img: partition 0 means the volume at the disk's start when it has a
// boot sector, else the first FAT partition of the PC-9801 partition table; N >= 1 the Nth
// entry of that table. Sets *base (disk offset). Returns 1, or 0 with a message in err.
int fat_find_volume(const struct disk_image *img, int partition, uint64_t *base, char *err,
                    size_t errlen);
// Mounts the volume at base: the boot sector's fields are checked against each other and the
// disk (a volume larger than its image, a FAT too short for the clusters, FAT32: refused),
// and the FAT is read. journal_path names the journal (nullptr: the volume is read-only).
// Returns 1, or 0 with a message in err.
int fat_mount(struct fat_volume *v, struct disk_image *img, uint64_t base, const char *journal_path,
              char *err, size_t errlen);
void fat_unmount(struct fat_volume *v);
// Completes (a whole journal) or drops (a torn one) the journal at journal_path for img.
// Returns 1 (also when there is none), or 0 with a message in err.
int fat_recover(struct disk_image *img, const char *journal_path, char *err, size_t errlen);

// --- directory entries ---
enum {
    FAT_ATTR_READONLY = 0x01,
    FAT_ATTR_HIDDEN = 0x02,
    FAT_ATTR_SYSTEM = 0x04,
    FAT_ATTR_VOLUME = 0x08,
    FAT_ATTR_DIRECTORY = 0x10,
    FAT_ATTR_ARCHIVE = 0x20,
    FAT_ATTR_LONG_NAME = 0x0F,
};

// A directory entry and where it lies. The root directory is cluster 0.
struct fat_entry {
    uint32_t dir;     // first cluster of the directory holding it (0: the root)
    uint32_t index;   // entry number in that directory
    char name[13];    // "NAME.EXT" (for a label, its 11 characters trimmed)
    uint8_t attrib;
    uint32_t first;   // first cluster, 0 for none
    uint32_t size;
    uint16_t time, date;
};

// --- looking up and listing ---
// Walks comps[0..count) (normalised 8.3 names) from the root. Returns 1 with the entry in *e
// when found (count 0: the root itself, attrib FAT_ATTR_DIRECTORY, first 0), 0 when the last
// one is missing (its directory's first cluster in e->dir), -1 when a directory on the way is
// missing (errno ENOTDIR) or the volume is damaged (errno EIO).
int fat_lookup(struct fat_volume *v, const char (*comps)[13], int count, struct fat_entry *e);
// The index-th live entry (volume labels and long-name parts included, deleted ones not) of the
// directory whose first cluster is dir, from *index on: 1 with *e and *index past it, 0 at the
// directory's end, -1 when damaged (errno EIO).
int fat_next_entry(struct fat_volume *v, uint32_t dir, uint32_t *index, struct fat_entry *e);
// The volume label from the root directory (or the boot sector's), trimmed; "" when none.
void fat_label(struct fat_volume *v, char out[12]);
// Free clusters.
uint32_t fat_free_clusters(const struct fat_volume *v);

// --- files ---
// Copies the file e's content to the host descriptor fd (from its offset 0). Returns 1, or 0
// (errno: EIO for a damaged chain).
int fat_read_file(struct fat_volume *v, const struct fat_entry *e, int fd);

// --- changes (each ends with fat_commit, or fat_abort) ---
// Creates an entry name in directory dir: an empty file with attrib, or (attrib with
// FAT_ATTR_DIRECTORY) a directory with its "." and "..". Fills *e. Returns 1, or 0 (errno:
// ENOSPC when the directory or the disk is full).
int fat_create(struct fat_volume *v, uint32_t dir, const char *name, uint8_t attrib,
               struct fat_entry *e);
// Gives e (which must still be there as it was) the content of the host descriptor fd
// (size bytes from offset 0) and the archive bit and time of a change. Returns 1, or 0 (errno:
// ENOSPC, EIO, ESTALE when the entry changed).
int fat_write_file(struct fat_volume *v, struct fat_entry *e, int fd, uint64_t size);
// Removes e (a file, or an empty directory) and frees its clusters. Returns 1, or 0.
int fat_remove(struct fat_volume *v, const struct fat_entry *e);
// Moves e to name in directory dir (a directory keeps its clusters; its ".." is updated).
// Returns 1, or 0.
int fat_rename(struct fat_volume *v, const struct fat_entry *e, uint32_t dir, const char *name);
// Sets e's attribute byte. Returns 1, or 0.
int fat_set_attrib(struct fat_volume *v, const struct fat_entry *e, uint8_t attrib);
// Whether the directory e holds nothing but "." and "..": 1, 0, or -1 when damaged.
int fat_dir_empty(struct fat_volume *v, const struct fat_entry *e);
// Makes the changes held so far whole on the image (see the file's header). Returns 1, or 0:
// nothing of them reached the image (errno set) and the volume holds what the image holds.
int fat_commit(struct fat_volume *v);
// Forgets the changes held so far: the volume holds what the image holds again.
void fat_abort(struct fat_volume *v);

// --- making a volume ---
// Writes an empty FAT volume (label "" for none) over the sectors disk[base .. base + bytes)
// of img: a 2HD floppy's layout for 1,024-byte sectors, a hard disk partition's (FAT16,
// 2,048-byte clusters) for 512. hidden is the boot sector's count of sectors before the
// volume. Returns 1, or 0 (errno).
int fat_format(struct disk_image *img, uint64_t base, uint64_t bytes, uint32_t bps, uint32_t spt,
               uint32_t heads, uint32_t hidden, const char *label);
// Writes the PC-9801 partition table and start sector of a hard disk with one DOS partition
// from cylinder 1 to the last; *base and *bytes receive the partition's place. Returns 1, or 0.
int fat_partition_disk(struct disk_image *img, uint64_t *base, uint64_t *bytes);
