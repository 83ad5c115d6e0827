// Memory by segment and offset: the linear address is resolved to a region of the machine
// state (text characters, text attributes, the four graphics planes of the accessed page);
// every other address reads FFh and ignores writes, so no access leaves the simulated memory.
//
// Parts: the page map (memory_map.h says what it holds and when it is made again); the
// single bytes' out-of-line paths (their plain case is inline in memory_map.h); holes; spans
// (read, write, fill), moved with memcpy/memset per region, the offset wrapping within its
// 64 KiB segment as on the 8086.
//
// A write that lands on what the display shows marks the pixel rows it changes (a plane byte:
// its row; a text cell: the 16 rows of its text row); bytes past the picture (plane offsets
// from 32000, text cells past row 25) mark nothing.
#include <errno.h>
#include <stddef.h>
#include <string.h>
#include <unistd.h>
#include "machine/host_calls.h"
#include "machine/hw.h"
#include "machine/machine.h"
#include "machine/hw_private.h"

enum {
    PAGE_SHIFT = MEM_PAGE_SHIFT,
    PAGE_BYTES = MEM_PAGE_BYTES,
    TEXT_SHOWN_BYTES = TEXT_COLS * TEXT_ROWS * 2,
};

struct mem_map mem_map;

static_assert((int)MEM_ROW_BYTES == (int)TEXT_COLS &&
                  (int)MEM_PICTURE_BYTES == (int)GVRAM_PICTURE_BYTES,
              "the inline path's constants are the state's");
static_assert(offsetof(struct machine_state, access_page) ==
                  offsetof(struct machine_state, display_page) + 1,
              "the map's key is the two page bytes side by side");

static void map_region(uint32_t base, uint32_t bytes, uint8_t *to, enum mem_page_kind kind) {
    for (uint32_t rel = 0; rel < bytes; rel += PAGE_BYTES) {
        struct mem_page *p = &mem_map.pages[(base + rel) >> PAGE_SHIFT];
        p->base = to + rel;
        p->rel = (uint16_t)rel;
        p->kind = (uint8_t)kind;
    }
}

// Makes the map for m as it is now.
static __attribute__((noinline)) void map_make(struct machine_state *m) {
    static const uint32_t plane_base[4] = {0xA8000, 0xB0000, 0xB8000, 0xE0000};
    uint8_t access = m->access_page & 1, display = m->display_page & 1;
    memset(mem_map.pages, 0, sizeof mem_map.pages);
    map_region(0xA0000, TVRAM_BYTES, m->tvram_chars, MEM_TEXT);
    map_region(0xA2000, TVRAM_BYTES, m->tvram_attrs, MEM_TEXT);
    for (int plane = 0; plane < 4; plane++)
        map_region(plane_base[plane], GVRAM_PLANE_BYTES, m->gvram[access][plane],
                   access == display ? MEM_PLANE_SHOWN : MEM_PLANE_HIDDEN);
    mem_map.for_machine = m;
    mem_map.key_at = &m->display_page;
    memcpy(&mem_map.pages_key, mem_map.key_at, sizeof mem_map.pages_key);
    mem_map.rows = m->dirty_rows;
    mem_map.seq = &m->screen_seq;
}

// The map for m as it is now, made again when it was made for another machine or pages.
static inline const struct mem_page *page_map(struct machine_state *m) {
    if (__builtin_expect(!mem_map_holds(m), 0)) map_make(m);
    return mem_map.pages;
}

static uint32_t linear(uint16_t seg, uint16_t off) {
    return mem_linear(seg, off);
}

// Bytes rel .. rel + n - 1 of a region of page kind `kind` have been written: marks the pixel
// rows they show.
static void region_written(struct machine_state *m, uint8_t kind, uint32_t rel, uint32_t n) {
    if (kind == MEM_PLANE_SHOWN) {
        if (rel >= GVRAM_PICTURE_BYTES) return;
        uint32_t end =
            rel + n < (uint32_t)GVRAM_PICTURE_BYTES ? rel + n : (uint32_t)GVRAM_PICTURE_BYTES;
        screen_rows_changed(m, (int)(rel / TEXT_COLS), (int)((end - 1) / TEXT_COLS) + 1);
    } else if (kind == MEM_TEXT) {
        if (rel >= TEXT_SHOWN_BYTES) return;
        uint32_t end = rel + n < (uint32_t)TEXT_SHOWN_BYTES ? rel + n : (uint32_t)TEXT_SHOWN_BYTES;
        text_rows_changed(m, (int)(rel / (TEXT_COLS * 2)), (int)((end - 1) / (TEXT_COLS * 2)));
    }
}

// --- single bytes ---
//
// The paths the inline accesses of memory_map.h leave to this file: the same access after the
// map is made again where it must be, and the text pages' and the unmapped pages' writes.

uint8_t mem_readb_slow(uint16_t seg, uint16_t off) {
    uint32_t lin = linear(seg, off);
    const struct mem_page *p = &page_map(machine)[lin >> PAGE_SHIFT];
    return p->base ? p->base[lin & (PAGE_BYTES - 1)] : 0xFF;
}

void mem_writeb_slow(uint16_t seg, uint16_t off, uint8_t value) {
    struct machine_state *m = machine;
    uint32_t lin = linear(seg, off);
    const struct mem_page *p = &page_map(m)[lin >> PAGE_SHIFT];
    if (!p->base) return;
    uint32_t in_page = lin & (PAGE_BYTES - 1);
    p->base[in_page] = value;
    uint32_t rel = p->rel + in_page;
    if (p->kind == MEM_PLANE_SHOWN) {
        if (rel < GVRAM_PICTURE_BYTES) screen_row_changed(m, (int)(rel / TEXT_COLS));
    } else if (p->kind == MEM_TEXT) {
        region_written(m, p->kind, rel, 1);
    }
}

// --- holes ---
//
// A host page of the machine file that no process has written is a hole: it reads as zero
// and holds no memory, and the first touch through the mapping, a read as much as a write,
// costs the host a page fault that gives it memory (some microseconds each). A span that
// reads a hole, or writes zeros over one, leaves it be and has the same effect: every
// program's start copies the displayed page to the hidden one, which on a new machine is
// 128 KiB of zeros over zeros. Pages never become holes again, so those found to hold data
// are remembered and not asked about again.

enum { HOST_PAGE = 4096, FILE_PAGES = (sizeof(struct machine_state) + HOST_PAGE - 1) / HOST_PAGE };

struct hole_cache {
    struct machine_state *for_machine;    // nullptr: nothing known
    uint8_t data[(FILE_PAGES + 7) / 8];   // bit set: the host page holds data
};

static struct hole_cache holes;

// 1 when bytes at .. at + n - 1 of the machine state lie in holes of its file; 0 when they
// hold data, or when that is not known (no file, a failed look).
static int in_hole(struct machine_state *m, const uint8_t *at, uint32_t n) {
    int fd = machine_file_fd();
    if (fd < 0 || n == 0) return 0;
    if (holes.for_machine != m) {
        memset(holes.data, 0, sizeof holes.data);
        holes.for_machine = m;
    }
    size_t off = (size_t)(at - (const uint8_t *)m);
    size_t first = off / HOST_PAGE, last = (off + n - 1) / HOST_PAGE;
    for (size_t pg = first; pg <= last; pg++)
        if (holes.data[pg / 8] & (1u << (pg % 8))) return 0;
    off_t data = host.lseek(fd, (off_t)off, SEEK_DATA);
    if (data < 0) return errno == ENXIO;   // no data from off to the end of the file
    if ((size_t)data >= off + n) return 1;
    size_t pg = (size_t)data / HOST_PAGE;
    holes.data[pg / 8] |= (uint8_t)(1u << (pg % 8));
    return 0;
}

static int all_zero(const uint8_t *p, uint32_t n) {
    return n == 0 || (p[0] == 0 && memcmp(p, p + 1, n - 1) == 0);
}

// --- spans ---

enum span_op { SPAN_READ, SPAN_WRITE, SPAN_FILL, SPAN_PAINT };

// A piece of at most this many bytes (a plane row's run, an icon's row) is moved without a
// look for holes: the look costs more than the piece, and a hole it touches costs one page
// fault once. The pieces of a page copy or a plane's clear are whole pages and look.
enum { HOLE_LOOK_MIN = 256 };

// Moves the chunk bytes at in_page of page p (within one page and one segment); dst (read)
// or src (write) point at the chunk's first byte.
static inline void span_piece(struct machine_state *m, const struct mem_page *p, uint32_t in_page,
                              uint32_t chunk, enum span_op op, uint8_t *dst, const uint8_t *src,
                              uint8_t fill) {
    int look = chunk > HOLE_LOOK_MIN;
    size_t bytes = mem_length(chunk);   // a piece is at most a page
    if (op == SPAN_READ) {
        if (!p->base) memset(dst, 0xFF, bytes);
        else if (look && in_hole(m, p->base + in_page, chunk)) memset(dst, 0, bytes);
        else memcpy(dst, p->base + in_page, bytes);
    } else if (p->base && op == SPAN_PAINT) {   // src: the masks, fill: 1 to set them
        mem_bytes_paint(p->base + in_page, src, chunk, fill);
        region_written(m, p->kind, p->rel + in_page, chunk);
    } else if (p->base) {
        int zeros = look && (op == SPAN_WRITE ? all_zero(src, chunk) : fill == 0);
        if (!zeros || !in_hole(m, p->base + in_page, chunk)) {
            if (op == SPAN_WRITE) memcpy(p->base + in_page, src, bytes);
            else memset(p->base + in_page, fill, bytes);
        }
        uint32_t rel = p->rel + in_page;
        if (p->kind == MEM_PLANE_SHOWN && rel + chunk <= (uint32_t)GVRAM_PICTURE_BYTES &&
            rel / TEXT_COLS == (rel + chunk - 1) / TEXT_COLS)
            screen_row_changed(m, (int)(rel / TEXT_COLS));   // within one row: the common case
        else region_written(m, p->kind, rel, chunk);
    }
}

// Moves n bytes at seg:off in pieces that each lie in one page and do not cross the end of
// the segment; dst (read) or src (write) advances with the offset. A span within one page
// (a row of a plane, the common case) is one piece.
static inline void span(uint16_t seg, uint16_t off, uint16_t n, enum span_op op, uint8_t *dst,
                        const uint8_t *src, uint8_t fill) {
    struct machine_state *m = machine;
    const struct mem_page *pages = page_map(m);
    uint32_t first = linear(seg, off), first_in_page = first & (PAGE_BYTES - 1);
    if (n > 0 && first_in_page + n <= PAGE_BYTES && (uint32_t)off + n <= 0x10000u) {
        span_piece(m, &pages[first >> PAGE_SHIFT], first_in_page, n, op, dst, src, fill);
        return;
    }
    uint32_t done = 0;
    while (done < n) {
        uint16_t o = (uint16_t)(off + done);
        uint32_t chunk = n - done;
        if (chunk > 0x10000u - o) chunk = 0x10000u - o;
        uint32_t lin = linear(seg, o), in_page = lin & (PAGE_BYTES - 1);
        if (chunk > PAGE_BYTES - in_page) chunk = PAGE_BYTES - in_page;
        span_piece(m, &pages[lin >> PAGE_SHIFT], in_page, chunk, op, dst ? dst + done : nullptr,
                   src ? src + done : nullptr, fill);
        done += chunk;
    }
}

void mem_read_slow(uint16_t seg, uint16_t off, void *dst, uint16_t n) {
    span(seg, off, n, SPAN_READ, (uint8_t *)dst, nullptr, 0);
}

void mem_write_slow(uint16_t seg, uint16_t off, const void *src, uint16_t n) {
    span(seg, off, n, SPAN_WRITE, nullptr, (const uint8_t *)src, 0);
}

void mem_fill_slow(uint16_t seg, uint16_t off, uint8_t value, uint16_t n) {
    span(seg, off, n, SPAN_FILL, nullptr, nullptr, value);
}

void mem_paint_slow(uint16_t seg, uint16_t off, const uint8_t *masks, uint16_t n, int set) {
    span(seg, off, n, SPAN_PAINT, nullptr, masks, set ? 1 : 0);
}

void mem_plane_rows_written(uint32_t rel, uint32_t n) {
    region_written(machine, MEM_PLANE_SHOWN, rel, n);
}
