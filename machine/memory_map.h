// The page map of the machine's first MiB and the accesses through it, inline in the caller:
// a byte of a plane, or a short span within one page of a plane, costs a look-up in the map,
// the load or the store, and on the displayed page the mark of its pixel row. Everything the
// map does not make plain (a stale map, text VRAM, unmapped memory on a write, a longer span)
// goes to the out-of-line path of memory.cpp, which makes the map again or does the rest.
//
// Parts: the row marks the composer takes (shared with the rest of the machine); the map;
// single bytes; spans (read, write, fill, masked paint).
//
// Every region starts and ends on a 4 KiB boundary, so a map of the 256 pages of the first
// MiB resolves an address with one look-up. The map is made again when what it depends on
// changes: the machine this process works on, the accessed page (port A6h) and the displayed
// page (port A4h, which decides whether a plane write shows). The two ports' bytes lie side
// by side in the state, so one 16-bit load and compare tells whether the map still holds.
//
// The header stands on its own (the kit's programs include it through hw.h, without the
// machine's state layout): the map holds pointers to what the inline path touches in the
// state, and memory.cpp checks that its constants are the state's.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

struct machine_state;
extern struct machine_state *machine;

// ---------------------------------------------------------------- row marks

// Sets a mark for the composer (a row's, or the whole screen's): a store with release order
// (no read-modify-write), made whether or not the mark was set, after the write it marks; the
// composer takes it with an exchange before it reads the state, so a write is never lost
// between the two. Returns 1 when the mark was not set before.
static inline int mark_set(uint8_t *mark) {
    int fresh = !__atomic_load_n(mark, __ATOMIC_RELAXED);
    __atomic_store_n(mark, 1, __ATOMIC_RELEASE);
    return fresh;
}

// Counts a change in the screen's change counter `seq`: one that set a mark not set before (a
// write to a row already marked is not counted again, so that a byte at a time the count stays
// off the path of each write; a watcher looks at the marks, not only at the count).
static inline void mark_count(uint32_t *seq) {
    __atomic_store_n(seq, *seq + 1, __ATOMIC_RELEASE);
}

// ---------------------------------------------------------------- the map

enum {
    MEM_TOP = 0x100000,
    MEM_PAGE_SHIFT = 12,
    MEM_PAGE_BYTES = 1 << MEM_PAGE_SHIFT,
    MEM_PAGES = MEM_TOP >> MEM_PAGE_SHIFT,
    MEM_ROW_BYTES = 80,          // bytes of a plane's pixel row
    MEM_PICTURE_BYTES = 32000,   // bytes of a plane that the picture shows
};

// What a page of the address space is.
enum mem_page_kind {
    MEM_UNMAPPED = 0,   // reads FFh, ignores writes
    MEM_TEXT,           // text characters or attributes
    MEM_PLANE_SHOWN,    // a plane of the displayed page
    MEM_PLANE_HIDDEN,   // a plane of the other page
};

struct mem_page {
    uint8_t *base;   // the page's first byte in the machine state; nullptr when unmapped
    uint16_t rel;    // offset of the page's first byte within its region
    uint8_t kind;    // enum mem_page_kind
};

// The page map of this process and what it was made for.
struct mem_map {
    const struct machine_state *for_machine;   // nullptr: not made yet
    const uint8_t *key_at;   // for_machine's display_page byte, access_page the next one
    uint16_t pages_key;      // the two bytes when the map was made
    uint8_t *rows;           // for_machine's row marks (dirty_rows)
    uint32_t *seq;           // for_machine's change counter (screen_seq)
    struct mem_page pages[MEM_PAGES];
};

extern struct mem_map mem_map;

// 1 when the map was made for m as it is now.
static inline int mem_map_holds(const struct machine_state *m) {
    if (mem_map.for_machine != m) return 0;
    uint16_t key;
    memcpy(&key, mem_map.key_at, sizeof key);
    return key == mem_map.pages_key;
}

static inline uint32_t mem_linear(uint16_t seg, uint16_t off) {
    return (((uint32_t)seg << 4) + off) & (MEM_TOP - 1);
}

// ---------------------------------------------------------------- single bytes

// The out-of-line paths (memory.cpp): the map made again if it must be, then the access.
uint8_t mem_readb_slow(uint16_t seg, uint16_t off);
void mem_writeb_slow(uint16_t seg, uint16_t off, uint8_t value);

static inline uint8_t mem_readb(uint16_t seg, uint16_t off) {
    struct machine_state *m = machine;
    if (__builtin_expect(!mem_map_holds(m), 0)) return mem_readb_slow(seg, off);
    uint32_t lin = mem_linear(seg, off);
    const struct mem_page *p = &mem_map.pages[lin >> MEM_PAGE_SHIFT];
    return p->base ? p->base[lin & (MEM_PAGE_BYTES - 1)] : 0xFF;
}

// A plane byte is stored and, on the displayed page within the picture, its row marked; a
// text cell's byte and an unmapped address take the out-of-line path.
static inline void mem_writeb(uint16_t seg, uint16_t off, uint8_t value) {
    struct machine_state *m = machine;
    uint32_t lin = mem_linear(seg, off);
    const struct mem_page *p = &mem_map.pages[lin >> MEM_PAGE_SHIFT];
    if (__builtin_expect(!mem_map_holds(m) || p->kind < MEM_PLANE_SHOWN, 0)) {
        mem_writeb_slow(seg, off, value);
        return;
    }
    uint32_t in_page = lin & (MEM_PAGE_BYTES - 1);
    p->base[in_page] = value;
    if (p->kind == MEM_PLANE_SHOWN) {
        uint32_t rel = p->rel + in_page;
        if (rel < MEM_PICTURE_BYTES && mark_set(&mem_map.rows[rel / MEM_ROW_BYTES]))
            mark_count(mem_map.seq);
    }
}

// ---------------------------------------------------------------- spans
//
// A span of at most MEM_SPAN_PLAIN_MAX bytes that lies in one page of a plane of the accessed
// page, within its segment (a run of a plane row, an icon's row), is moved inline and marks
// its row inline when it lies in one row of the picture; every other span (longer ones look
// for holes of the machine file first, memory.cpp) takes the out-of-line path, which moves
// the same bytes and marks the same rows.

enum { MEM_SPAN_PLAIN_MAX = 256 };

// n, hidden from the compiler: knowing a span short it would move it with a string
// instruction, whose start costs more than a short row; not knowing, it calls the library's
// memcpy and memset, quick at every length.
static inline size_t mem_length(size_t n) {
    __asm__("" : "+r"(n));
    return n;
}

// The masked change of mem_paint on n bytes at `at`, in words of 8 bytes and then one each of
// 4, 2 and 1 as the rest needs (words side by side: one that overlapped the word just
// written would wait for that store).
#define MEM_WORD_PAINT(type, at, masks, set)                                                       \
    do {                                                                                           \
        type b_, k_;                                                                               \
        memcpy(&b_, (at), sizeof b_);                                                              \
        memcpy(&k_, (masks), sizeof k_);                                                           \
        b_ = (type)((set) ? b_ | k_ : b_ & ~k_);                                                   \
        memcpy((at), &b_, sizeof b_);                                                              \
    } while (0)

static inline void mem_bytes_paint(uint8_t *at, const uint8_t *masks, uint32_t n, int set) {
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) MEM_WORD_PAINT(uint64_t, at + i, masks + i, set);
    if (i + 4 <= n) {
        MEM_WORD_PAINT(uint32_t, at + i, masks + i, set);
        i += 4;
    }
    if (i + 2 <= n) {
        MEM_WORD_PAINT(uint16_t, at + i, masks + i, set);
        i += 2;
    }
    if (i < n) MEM_WORD_PAINT(uint8_t, at + i, masks + i, set);
}

void mem_read_slow(uint16_t seg, uint16_t off, void *dst, uint16_t n);
void mem_write_slow(uint16_t seg, uint16_t off, const void *src, uint16_t n);
void mem_fill_slow(uint16_t seg, uint16_t off, uint8_t value, uint16_t n);
void mem_paint_slow(uint16_t seg, uint16_t off, const uint8_t *masks, uint16_t n, int set);
// Marks the rows that n bytes from offset rel of a plane of the displayed page show.
void mem_plane_rows_written(uint32_t rel, uint32_t n);

// The page of a plain span of n bytes at seg:off, its first byte's offset in the page in
// *in_page; nullptr when the span is not plain.
static inline const struct mem_page *mem_plain_span(uint16_t seg, uint16_t off, uint16_t n,
                                                    uint32_t *in_page) {
    uint32_t lin = mem_linear(seg, off);
    const struct mem_page *p = &mem_map.pages[lin >> MEM_PAGE_SHIFT];
    *in_page = lin & (MEM_PAGE_BYTES - 1);
    if (!mem_map_holds(machine) || p->kind < MEM_PLANE_SHOWN || n == 0 || n > MEM_SPAN_PLAIN_MAX ||
        *in_page + n > MEM_PAGE_BYTES || (uint32_t)off + n > 0x10000u)
        return nullptr;
    return p;
}

// After a plain span's write: the row it shows marked, or the rows by the out-of-line path.
static inline void mem_plain_written(const struct mem_page *p, uint32_t in_page, uint16_t n) {
    if (p->kind != MEM_PLANE_SHOWN) return;
    uint32_t rel = p->rel + in_page, row = rel / MEM_ROW_BYTES;
    if (rel + n <= MEM_PICTURE_BYTES && (rel + n - 1) / MEM_ROW_BYTES == row) {
        if (mark_set(&mem_map.rows[row])) mark_count(mem_map.seq);
    } else {
        mem_plane_rows_written(rel, n);
    }
}

static inline void mem_read(uint16_t seg, uint16_t off, void *dst, uint16_t n) {
    uint32_t in_page;
    const struct mem_page *p = mem_plain_span(seg, off, n, &in_page);
    if (__builtin_expect(!p, 0)) mem_read_slow(seg, off, dst, n);
    else memcpy(dst, p->base + in_page, mem_length(n));
}

static inline void mem_write(uint16_t seg, uint16_t off, const void *src, uint16_t n) {
    uint32_t in_page;
    const struct mem_page *p = mem_plain_span(seg, off, n, &in_page);
    if (__builtin_expect(!p, 0)) {
        mem_write_slow(seg, off, src, n);
        return;
    }
    memcpy(p->base + in_page, src, mem_length(n));
    mem_plain_written(p, in_page, n);
}

static inline void mem_fill(uint16_t seg, uint16_t off, uint8_t value, uint16_t n) {
    uint32_t in_page;
    const struct mem_page *p = mem_plain_span(seg, off, n, &in_page);
    if (__builtin_expect(!p, 0)) {
        mem_fill_slow(seg, off, value, n);
        return;
    }
    memset(p->base + in_page, value, mem_length(n));
    mem_plain_written(p, in_page, n);
}

// Sets (set 1) or clears (set 0) the bits of masks[i] in byte i of the n bytes at seg:off:
// the read, the change and the write back of a masked run as one access, every byte of the
// run written (a byte with a zero mask gets its own value again).
static inline void mem_paint(uint16_t seg, uint16_t off, const uint8_t *masks, uint16_t n,
                             int set) {
    uint32_t in_page;
    const struct mem_page *p = mem_plain_span(seg, off, n, &in_page);
    if (__builtin_expect(!p, 0)) {
        mem_paint_slow(seg, off, masks, n, set);
        return;
    }
    mem_bytes_paint(p->base + in_page, masks, n, set);
    mem_plain_written(p, in_page, n);
}

// mem_paint of the same n bytes (masks[0 .. n - 1]) in each of `rows` rows 80 bytes apart
// from seg:off (a rectangle's rows, a vertical line's bytes in one plane; the offset wraps
// within the segment), a row at a time: one call for the rows.
static inline void mem_paint_rows(uint16_t seg, uint16_t off, const uint8_t *masks, uint16_t n,
                                  uint16_t rows, int set) {
    for (uint16_t r = 0; r < rows; r++) {
        uint16_t o = (uint16_t)(off + r * MEM_ROW_BYTES);
        uint32_t in_page;
        const struct mem_page *p = mem_plain_span(seg, o, n, &in_page);
        if (__builtin_expect(!p, 0)) {
            mem_paint_slow(seg, o, masks, n, set);
            continue;
        }
        mem_bytes_paint(p->base + in_page, masks, n, set);
        mem_plain_written(p, in_page, n);
    }
}
