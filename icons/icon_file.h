// The icon file and its icons: the record codec, masked drawing, the backup name, the file
// operations of the icon programs and the icon editor's work-grid file.
//
// The icon file (64,100 bytes) is the item icon table (100 bytes: byte k is the icon of
// desktop item k) followed by 100 records of 640 bytes. A record is five planes of 32 rows of
// 4 bytes, bit 7 the leftmost pixel: the mask (1 = through), then colour bits 0 to 3.
//
//   codec      icon_encode, icon_decode between a 32 x 32 grid of pixel values and a record
//   drawing    icon_draw through the mask onto the four planes
//   names      icon_backup_name
//   file       icon_file_create, icon_read, the rewrites through the backup, the table
//              entry rule
//   work grid  _EDITING.ICN, the editor's grid kept between runs
#pragma once
#include <stdint.h>

enum {
    ICON_SIDE = 32,
    ICON_PIXELS = ICON_SIDE * ICON_SIDE,
    ICON_PLANE_BYTES = 128,
    ICON_RECORD_BYTES = 640,
    ICON_COUNT = 100,
    ICON_TABLE_BYTES = 100,
    ICON_FILE_BYTES = ICON_TABLE_BYTES + ICON_COUNT * ICON_RECORD_BYTES,   // 64,100
    ICON_THROUGH = 16,    // pixel value of a transparent pixel
    ICON_DEFAULT = 11,    // an item's icon when its entry says none
    ICON_RESERVED = 15,   // icons 0-14 belong to the system
    ICON_NAME_BYTES = 128,
};

// A grid of pixel values, [y][x]: 0-15 a plane colour, a value with bit 4 set through.
struct icon_pixels {
    uint8_t p[ICON_SIDE][ICON_SIDE];
};
// A record as it lies in the file: mask, then colour bits 0-3, 128 bytes each.
struct icon_record {
    uint8_t b[ICON_RECORD_BYTES];
};

// --- codec ---
void icon_encode(const struct icon_pixels *px, struct icon_record *rec);
// A pixel whose mask bit is set is 16 whatever its colour bits hold.
void icon_decode(const struct icon_record *rec, struct icon_pixels *px);
// The colour a hex digit names (0-9, A-F or a-f: 0 to 15), or -1 for any other character.
int icon_colour_digit(int ch);

// --- drawing ---
// Draws rec with its left edge at byte column col and its top at pixel row y of the page open
// to the processor: each plane byte becomes (screen AND mask) OR colour bits. No clipping:
// the caller keeps col within 0-76 and y within 0-368.
void icon_draw(int16_t col, int16_t y, const struct icon_record *rec);

// --- names ---
// The backup name of name (up to ICON_NAME_BYTES with the terminating zero): everything after
// the last "." replaced by "BAK". 0 when name has no terminating zero within 128 characters
// or no dot after its first character.
int icon_backup_name(const char *name, char *backup /* ICON_NAME_BYTES */);

// --- file ---
// The icon number an entry of the table stands for: its low 7 bits, ICON_DEFAULT above 99.
int icon_entry(uint8_t entry);
// Writes the blank icon file (table 0, 1, then 11s; every record all through), creating or
// truncating it. 1 when all of it was written and closed; on a failure the half-written file
// is removed and 0 returned.
int icon_file_create(const char *name);
// The blank file for a name that cannot be opened for reading: 1 when it was not there and
// icon_file_create made it; 0 when it is there all the same (it is never overwritten) or
// could not be written.
int icon_file_create_missing(const char *name);
// Reads record n (0-99). 1 when all 640 bytes of it were read; 0 for another n, a file that
// cannot be opened or one too short to hold the record.
int icon_read(const char *name, int n, struct icon_record *rec);

// The rewrites move the icon file to its backup name and write it anew from the
// backup. Each answers 1 when the icon file holds its new content (the backup then holds the
// old), or 0 when it holds exactly its old content: every read, write and close is checked,
// and on a failure the half-written file is removed and the backup gets its name back. A
// file shorter than 64,100 bytes is refused (0, unchanged); bytes past 64,100 are not kept.
//
// Replaces record n (0-99). A missing icon file is first made blank (and removed again
// when the rewrite then fails); a file that is there but cannot be opened is refused.
int icon_write(const char *name, const char *backup, int n, const struct icon_record *rec);
// Sets item's table entry to icon (0-99). A missing icon file fails. An item of 100 or more
// has no entry: the file is rewritten unchanged.
int item_icon_set(const char *name, const char *backup, int item, int icon);
// Drops item's entry (item above 99 taken as 99, below 0 as 0): the later entries move down
// one place and the last becomes ICON_DEFAULT.
int item_icon_remove(const char *name, const char *backup, int item);
// Rewrites the item icon table through edit, which changes the table as read from the
// backup (arg is passed on); the records are copied unchanged.
int item_table_rewrite(const char *name, const char *backup,
                       void (*edit)(uint8_t *table /* ICON_TABLE_BYTES */, const void *arg),
                       const void *arg);

// --- work grid ---
// _EDITING.ICN in the current directory: the 1024 pixel values row by row. save answers 1
// when all was written and closed, the previous file kept as _EDITING.BAK; on 0 the file
// holds exactly what it held (or is not there, if it was not). load answers 1 when all 1024
// bytes were read (the grid is unchanged otherwise).
int work_grid_save(const struct icon_pixels *px);
int work_grid_load(struct icon_pixels *px);
