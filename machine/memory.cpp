// Memory by segment and offset: the linear address is resolved to a region of the machine
// state (text characters, text attributes, the four graphics planes of the accessed page);
// every other address reads FFh and ignores writes, so no access leaves the simulated memory.
//
// Parts: the region map; single bytes; spans (read, write, fill), moved with memcpy/memset
// per region, the offset wrapping within its 64 KiB segment as on the 8086.
#include <string.h>
#include "machine/hw.h"
#include "machine/machine.h"
#include "machine/hw_private.h"

enum { MEMORY_TOP = 0x100000 };

// The region holding linear address lin (below 1 MiB). Returns a pointer to its byte and sets
// *avail to the bytes from there to the region's end, or returns NULL for unmapped memory with
// *avail the bytes up to the next region. *shown is 1 when the byte is on the displayed page.
static uint8_t *region_at(struct machine_state *m, uint32_t lin, uint32_t *avail, int *shown) {
    static const struct { uint32_t base; int plane; } planes[] = {
        {0xA8000, 0}, {0xB0000, 1}, {0xB8000, 2}, {0xE0000, 3},
    };
    *shown = 1;
    if (lin >= 0xA0000 && lin < 0xA4000) {
        uint32_t rel = (lin - 0xA0000) % TVRAM_BYTES;
        *avail = TVRAM_BYTES - rel;
        return (lin < 0xA2000 ? m->tvram_chars : m->tvram_attrs) + rel;
    }
    for (unsigned i = 0; i < sizeof planes / sizeof planes[0]; i++) {
        if (lin >= planes[i].base && lin < planes[i].base + GVRAM_PLANE_BYTES) {
            uint32_t rel = lin - planes[i].base;
            uint8_t page = m->access_page & 1;
            *avail = GVRAM_PLANE_BYTES - rel;
            *shown = page == (m->display_page & 1);
            return &m->gvram[page][planes[i].plane][rel];
        }
    }
    // Unmapped: distance to the next region start above lin (or to the top of memory).
    static const uint32_t starts[] = {0xA0000, 0xA8000, 0xE0000, MEMORY_TOP};
    for (unsigned i = 0; i < sizeof starts / sizeof starts[0]; i++) {
        if (lin < starts[i]) {
            *avail = starts[i] - lin;
            break;
        }
    }
    *shown = 0;
    return NULL;
}

static uint32_t linear(uint16_t seg, uint16_t off) {
    return (((uint32_t)seg << 4) + off) & (MEMORY_TOP - 1);
}

uint8_t mem_readb(uint16_t seg, uint16_t off) {
    uint32_t avail;
    int shown;
    uint8_t *p = region_at(machine, linear(seg, off), &avail, &shown);
    return p ? *p : 0xFF;
}

void mem_writeb(uint16_t seg, uint16_t off, uint8_t value) {
    uint32_t avail;
    int shown;
    uint8_t *p = region_at(machine, linear(seg, off), &avail, &shown);
    if (!p) return;
    *p = value;
    if (shown) screen_changed(machine);
}

enum span_op { SPAN_READ, SPAN_WRITE, SPAN_FILL };

// Moves n bytes at seg:off in pieces that each lie in one region and do not cross the end of
// the segment; dst (read) or src (write) advances with the offset.
static void span(uint16_t seg, uint16_t off, uint16_t n, enum span_op op, uint8_t *dst,
                 const uint8_t *src, uint8_t fill) {
    struct machine_state *m = machine;
    uint32_t done = 0;
    int touched = 0;
    while (done < n) {
        uint16_t o = (uint16_t)(off + done);
        uint32_t chunk = n - done;
        if (chunk > 0x10000u - o) chunk = 0x10000u - o;
        uint32_t avail;
        int shown;
        uint8_t *p = region_at(m, linear(seg, o), &avail, &shown);
        if (chunk > avail) chunk = avail;
        if (op == SPAN_READ) {
            if (p) memcpy(dst + done, p, chunk);
            else memset(dst + done, 0xFF, chunk);
        } else if (p) {
            if (op == SPAN_WRITE) memcpy(p, src + done, chunk);
            else memset(p, fill, chunk);
            touched |= shown;
        }
        done += chunk;
    }
    if (touched) screen_changed(m);
}

void mem_read(uint16_t seg, uint16_t off, void *dst, uint16_t n) {
    span(seg, off, n, SPAN_READ, (uint8_t *)dst, NULL, 0);
}

void mem_write(uint16_t seg, uint16_t off, const void *src, uint16_t n) {
    span(seg, off, n, SPAN_WRITE, NULL, (const uint8_t *)src, 0);
}

void mem_fill(uint16_t seg, uint16_t off, uint8_t value, uint16_t n) {
    span(seg, off, n, SPAN_FILL, NULL, NULL, value);
}
