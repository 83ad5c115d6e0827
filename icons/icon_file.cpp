// The icon file and its icons: record codec, masked drawing, the backup name, the file
// operations and the work-grid file.
//
// Sections: codec; drawing; names; reading and the blank file; the rewrite engine (one
// procedure that copies the file through one of its changes under the backup name and puts
// the copy in its place, kit/backup.h); the rewrites; work grid.
//
// The rewrites stream the file: records and table entries in blocks through one static
// buffer, the dropped entry byte by byte. Nothing holds the whole file in memory.
#include "icons/icon_file.h"
#include "kit/backup.h"
#include "kit/draw.h"
#include "kit/shell.h"
#include "machine/platform.h"
#include <string.h>

enum {
    RECORD_BLOCK = 16 * ICON_RECORD_BYTES,   // icon_write: 16 records a block ...
    RECORD_BLOCKS = 7,                       // ... six whole ones, then 4 records
    ENTRY_BLOCK = 6400,                      // the table changes: ten blocks
    RECORD_BYTES_ALL = ICON_COUNT * ICON_RECORD_BYTES,
};

static uint8_t block_buffer[RECORD_BLOCK];

// --- codec ---

void icon_encode(const struct icon_pixels *px, struct icon_record *rec) {
    memset(rec->b, 0, sizeof rec->b);
    for (int y = 0; y < ICON_SIDE; y++)
        for (int x = 0; x < ICON_SIDE; x++) {
            uint8_t v = px->p[y][x];
            int i = 4 * y + x / 8;
            uint8_t bit = (uint8_t)(0x80 >> (x % 8));
            if (v & ICON_THROUGH) {
                rec->b[i] |= bit;
                continue;
            }
            for (int b = 0; b < 4; b++)
                if (v & (1 << b)) rec->b[ICON_PLANE_BYTES * (b + 1) + i] |= bit;
        }
}

int icon_colour_digit(int ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    return -1;
}

void icon_decode(const struct icon_record *rec, struct icon_pixels *px) {
    for (int y = 0; y < ICON_SIDE; y++)
        for (int x = 0; x < ICON_SIDE; x++) {
            int i = 4 * y + x / 8;
            uint8_t bit = (uint8_t)(0x80 >> (x % 8));
            if (rec->b[i] & bit) {
                px->p[y][x] = ICON_THROUGH;
                continue;
            }
            uint8_t v = 0;
            for (int b = 0; b < 4; b++)
                if (rec->b[ICON_PLANE_BYTES * (b + 1) + i] & bit) v |= (uint8_t)(1 << b);
            px->p[y][x] = v;
        }
}

// --- drawing ---

// Each row's four bytes of a plane are read and written back as one run.
void icon_draw(int16_t col, int16_t y, const struct icon_record *rec) {
    int base = y * 80 + col;
    for (int r = 0; r < ICON_SIDE; r++) {
        uint16_t o = (uint16_t)(base + 80 * r);
        for (int p = 0; p < 4; p++) {
            uint16_t seg = plane_segments[p];
            uint8_t row[4];
            mem_read(seg, o, row, 4);
            for (int b = 0; b < 4; b++) {
                int i = 4 * r + b;
                row[b] = (uint8_t)((row[b] & rec->b[i]) | rec->b[ICON_PLANE_BYTES * (p + 1) + i]);
            }
            mem_write(seg, o, row, 4);
        }
    }
}

// --- names ---

int icon_backup_name(const char *name, char *backup) {
    int len = 0;
    while (len < ICON_NAME_BYTES && name[len] != 0) len++;
    if (len == ICON_NAME_BYTES) return 0;
    int dot = len - 1;
    while (dot >= 0 && name[dot] != '.') dot--;
    // "BAK" after the dot must fit the name's buffer with its terminating zero.
    if (dot <= 0 || dot + 5 > ICON_NAME_BYTES) return 0;
    memcpy(backup, name, (size_t)dot + 1);
    strcpy(backup + dot + 1, "BAK");
    return 1;
}

// --- reading and the blank file ---

int icon_entry(uint8_t entry) {
    int c = entry & 0x7F;
    return c > ICON_COUNT - 1 ? ICON_DEFAULT : c;
}

// Writes n bytes; 1 when all were taken.
static int put(dos_file *f, const void *bytes, size_t n) {
    return dos_fwrite(bytes, 1, n, f) == n;
}

// Reads n bytes; 1 when all came (a short file is refused).
static int get(dos_file *f, void *bytes, size_t n) {
    return dos_fread(bytes, 1, n, f) == n;
}

int icon_file_create(const char *name) {
    dos_file *f = dos_fopen(name, "wb");
    if (!f) return 0;
    uint8_t table[ICON_TABLE_BYTES];
    memset(table, ICON_DEFAULT, sizeof table);
    table[0] = 0;
    table[1] = 1;
    struct icon_record blank;
    memset(blank.b, 0, sizeof blank.b);
    memset(blank.b, 0xFF, ICON_PLANE_BYTES);
    int ok = put(f, table, sizeof table);
    for (int n = 0; ok && n < ICON_COUNT; n++) ok = put(f, blank.b, sizeof blank.b);
    if (dos_fclose(f) != 0) ok = 0;
    if (!ok) dos_remove(name);
    return ok;
}

int icon_read(const char *name, int n, struct icon_record *rec) {
    if (n < 0 || n >= ICON_COUNT) return 0;
    dos_file *f = dos_fopen(name, "rb");
    if (!f) return 0;
    struct icon_record got;
    int ok = dos_fseek(f, ICON_TABLE_BYTES + (long)ICON_RECORD_BYTES * n, 0) == 0 &&
        get(f, got.b, sizeof got.b);
    dos_fclose(f);
    if (ok) *rec = got;
    return ok;
}

// 1 when the file can be opened for reading (the stream is closed again).
static int file_opens(const char *name) {
    dos_file *f = dos_fopen(name, "rb");
    if (!f) return 0;
    dos_fclose(f);
    return 1;
}

// Only a file that is not there is made blank: one that is there but would not open this
// time is never overwritten.
int icon_file_create_missing(const char *name) {
    int attrib;
    if (dos_getattr(name, &attrib) == 0) return 0;
    return icon_file_create(name);
}

// --- the rewrite engine ---

enum change_kind { CHANGE_RECORD, CHANGE_ENTRY, CHANGE_DROP, CHANGE_TABLE };
struct icon_change {
    int kind;
    int n;                           // CHANGE_RECORD: the record ...
    const struct icon_record *rec;   // ... and its new content
    int item;                        // CHANGE_ENTRY, CHANGE_DROP: the table entry ...
    int icon;                        // ... and, CHANGE_ENTRY, its new icon
    void (*edit)(uint8_t *table, const void *arg);   // CHANGE_TABLE: the table's change ...
    const void *arg;                                 // ... and what it is passed
};

// The table and the records in blocks of block bytes, record n's bytes replaced by rec
// (n < 0: none) and the table entry `item` by icon (item outside the table: none).
static int copy_blocks(dos_file *in, dos_file *out, const struct icon_change *c, int block) {
    uint8_t table[ICON_TABLE_BYTES];
    if (!get(in, table, sizeof table)) return 0;
    if (c->kind == CHANGE_ENTRY && c->item >= 0 && c->item < ICON_TABLE_BYTES)
        table[c->item] = (uint8_t)c->icon;
    if (c->kind == CHANGE_TABLE) c->edit(table, c->arg);
    if (!put(out, table, sizeof table)) return 0;
    for (int at = 0; at < RECORD_BYTES_ALL; at += block) {
        int size = RECORD_BYTES_ALL - at < block ? RECORD_BYTES_ALL - at : block;
        if (!get(in, block_buffer, (size_t)size)) return 0;
        if (c->kind == CHANGE_RECORD) {
            int from = ICON_RECORD_BYTES * c->n - at;
            if (from >= 0 && from < size) memcpy(block_buffer + from, c->rec->b, ICON_RECORD_BYTES);
        }
        if (!put(out, block_buffer, (size_t)size)) return 0;
    }
    return 1;
}

// The table byte by byte without entry `item`, then ICON_DEFAULT, then the records byte by
// byte.
static int copy_dropping(dos_file *in, dos_file *out, int item) {
    for (int i = 0; i < ICON_FILE_BYTES; i++) {
        int ch = dos_fgetc(in);
        if (ch < 0) return 0;
        if (i != item && dos_fputc(ch, out) < 0) return 0;
        if (i == ICON_TABLE_BYTES - 1 && dos_fputc(ICON_DEFAULT, out) < 0) return 0;
    }
    return 1;
}

// The rewrite: the file's new content written under the backup name from the file through
// the change, then put in its place (kit/backup.h). 1 when the file holds its new content, 0
// when it holds its old one.
static int icon_rewrite(const char *name, const char *backup, const struct icon_change *c) {
    if (backup_names_file(backup, name)) return 0;
    dos_file *out = backup_begin(name, backup, c->kind == CHANGE_DROP ? "wb" : "w+b");
    dos_file *in = out ? dos_fopen(name, "rb") : nullptr;
    int ok = in != nullptr;
    if (ok) {
        if (c->kind == CHANGE_DROP) ok = copy_dropping(in, out, c->item);
        else ok = copy_blocks(in, out, c, c->kind == CHANGE_RECORD ? RECORD_BLOCK : ENTRY_BLOCK);
    }
    if (in && dos_fclose(in) != 0) ok = 0;
    return backup_end(name, backup, out, ok);
}

// --- the rewrites ---

int icon_write(const char *name, const char *backup, int n, const struct icon_record *rec) {
    if (n < 0 || n >= ICON_COUNT) return 0;
    int made = 0;
    if (!file_opens(name)) {
        if (!icon_file_create_missing(name)) return 0;
        made = 1;
    }
    struct icon_change c = {CHANGE_RECORD, n, rec, -1, 0, nullptr, nullptr};
    int ok = icon_rewrite(name, backup, &c);
    if (!ok && made) dos_remove(name);
    return ok;
}

int item_icon_set(const char *name, const char *backup, int item, int icon) {
    if (icon < 0 || icon >= ICON_COUNT) return 0;
    if (!file_opens(name)) return 0;
    struct icon_change c = {CHANGE_ENTRY, -1, nullptr, item, icon, nullptr, nullptr};
    return icon_rewrite(name, backup, &c);
}

int item_icon_remove(const char *name, const char *backup, int item) {
    if (item > ICON_TABLE_BYTES - 1) item = ICON_TABLE_BYTES - 1;
    if (item < 0) item = 0;
    struct icon_change c = {CHANGE_DROP, -1, nullptr, item, 0, nullptr, nullptr};
    return icon_rewrite(name, backup, &c);
}

int item_table_rewrite(const char *name, const char *backup,
                       void (*edit)(uint8_t *table, const void *arg), const void *arg) {
    struct icon_change c = {CHANGE_TABLE, -1, nullptr, -1, 0, edit, arg};
    return icon_rewrite(name, backup, &c);
}

// --- work grid ---

// The work grid written through _EDITING.BAK (kit/backup.h): an _EDITING.ICN that is there
// keeps its content until the new one is whole. A folder of that name is left where it is.
int work_grid_save(const struct icon_pixels *px) {
    int attrib;
    if (dos_getattr(FILE_EDITING, &attrib) == 0 && (attrib & DOS_ATTR_DIRECTORY)) return 0;
    dos_file *f = backup_begin(FILE_EDITING, FILE_EDITING_BACKUP, "wb");
    return backup_end(FILE_EDITING, FILE_EDITING_BACKUP, f, f && put(f, px->p, ICON_PIXELS));
}

int work_grid_load(struct icon_pixels *px) {
    dos_file *f = dos_fopen(FILE_EDITING, "rb");
    if (!f) return 0;
    struct icon_pixels got;
    int ok = get(f, got.p, ICON_PIXELS);
    dos_fclose(f);
    if (ok) *px = got;
    return ok;
}
