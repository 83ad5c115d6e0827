// The PC-9801 hardware as a program sees it: memory by segment:offset, I/O ports, software
// interrupts and interrupt vectors.
//
// Memory: a segment:offset pair is turned into a linear address (seg * 16 + off, within the
// first MiB) and served from the region it falls into: text characters A0000h-A1FFFh, text
// attributes A2000h-A3FFFh, graphics planes A8000h, B0000h, B8000h, E0000h (32 KiB each) of
// the page selected by port A6h. Any other address reads FFh and ignores writes: no access
// ever leaves the simulated memory.
//
// Polls: INT 18h functions 00h, 01h, 02h, INT 33h function 3 and a read of port 7FD9h each
// apply the next due input event first (machine.h).
#pragma once
#include <stdint.h>
#include "machine/memory_map.h"

// --- memory ---
// Inline in memory_map.h, their plain cases in the caller:
//   mem_readb(seg, off), mem_writeb(seg, off, value): a single byte;
//   mem_read(seg, off, dst, n), mem_write(seg, off, src, n): n bytes between VRAM at seg:off
//   and the program's own memory (the run-time's movedata with a near buffer);
//   mem_fill(seg, off, value, n): n bytes of one value;
//   mem_paint(seg, off, masks, n, set): the bits of masks[i] set (set 1) or cleared in byte i.
// The offset of a span advances within the segment.

// --- I/O ports ---
// 6Ah colour mode (1 = 16 colours), A4h displayed page, A6h accessed page, A8h palette index,
// AAh green, ACh red, AEh blue of that entry (low 4 bits kept), 7FD9h mouse buttons
// (read: bit 7 clear while the left button is down, bit 5 clear while the right is down).
void port_out(uint16_t port, uint8_t value);
uint8_t port_in(uint16_t port);

// --- software interrupts ---
// Registers in and out of int86(). es_dx stands for a far pointer ES:DX into the program's
// own memory (INT 33h function 9: the 64-byte cursor block).
struct cpu_regs {
    uint16_t ax, bx, cx, dx, si, di;
    uint16_t carry;   // 1 when the call set the carry flag
    const void *es_dx;
};
static inline uint8_t reg_hi(uint16_t r) {
    return (uint8_t)(r >> 8);
}
static inline uint8_t reg_lo(uint16_t r) {
    return (uint8_t)r;
}
static inline uint16_t reg_make(uint8_t hi, uint8_t lo) {
    return (uint16_t)((hi << 8) | lo);
}

// INT 18h (keyboard and display BIOS): AH 00h wait for a key, AX := key word; 01h BH := 1 and
// AX := key word if a key is waiting (left in the buffer), else BH := 0; 02h AL := shift state
// (bit 0 SHIFT, bit 2 KANA, bit 3 GRPH, bit 4 CTRL); 40h graphics display on; 41h off; 42h display area (CH).
// INT 33h (mouse driver): AX 0 reset (AX := FFFFh when present, BX := 2 buttons), 1 show,
// 2 hide, 3 status (AX left, BX right, CX x, DX y), 4 move to CX, DX, 9 cursor block ES:DX with
// hot spot BX, CX.
void int86(uint8_t vector, struct cpu_regs *regs);

// --- interrupt vectors ---
// The machine calls the handler on vector 06h when the STOP key is pressed, at the next poll.
// With no handler the STOP key ends the program, as a break would.
typedef void (*interrupt_handler)(void);
interrupt_handler vector_get(uint8_t vector);
void vector_set(uint8_t vector, interrupt_handler handler);
