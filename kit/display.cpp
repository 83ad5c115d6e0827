// Display set-up, the screen backup and the start-up services.
//
//   display    16-colour mode, palette, pages, graphics on and off, clearing the planes
//   backup     the page copy between page 0 and page 1 through the transfer buffer
//   font       loading the 2048-byte font file into the font table
//   mouse      the driver's reset and cursor block
//   start-up   display_take, the display steps of every program's start
//   hooks      the STOP-key handler on vector 06h and the critical-error handler
#include "kit/display.h"
#include "kit/frame.h"
#include "kit/draw.h"
#include "machine/platform.h"
#include <string.h>

int16_t colour16_on;
int16_t screen_saved;
uint8_t transfer_buffer[TRANSFER_BYTES];
volatile int16_t stop_pressed;
volatile int16_t critical_error;

const uint8_t default_cursor[32] = {
    0xC0, 0x00, 0xF0, 0x00, 0x7C, 0x00, 0x7F, 0x00, 0x3F, 0xC0, 0x3F, 0x80, 0x1F, 0x00, 0x1F, 0x80,
    0x0D, 0xC0, 0x08, 0xE0, 0x00, 0x70, 0x00, 0x38, 0x00, 0x1C, 0x00, 0x0E, 0x00, 0x04, 0x00, 0x00,
};

// --- display ---

int16_t colour_mode_16(int16_t on) {
    colour16_on = on ? 1 : 0;
    port_out(PORT_COLOUR_MODE, (uint8_t)colour16_on);
    return colour16_on;
}

void palette_set(int16_t index, int16_t red, int16_t green, int16_t blue) {
    port_out(PORT_PALETTE_INDEX, (uint8_t)(index & 0x0F));
    port_out(PORT_PALETTE_GREEN, (uint8_t)(green & 0x0F));
    port_out(PORT_PALETTE_RED, (uint8_t)(red & 0x0F));
    port_out(PORT_PALETTE_BLUE, (uint8_t)(blue & 0x0F));
}

void page_select(int16_t page) {
    uint8_t p = page ? 1 : 0;
    port_out(PORT_ACCESS_PAGE, p);
    port_out(PORT_DISPLAY_PAGE, p);
}

// Entry i: blue from bit 0, red from bit 1, green from bit 2, each at level 15 when bit 3 is
// set and 10 when it is clear; entry 8 is the dark grey 7, 7, 7.
void palette_default(void) {
    for (int i = 0; i < 16; i++) {
        int level = (i & 8) ? 15 : 10;
        if (i == 8) palette_set(8, 7, 7, 7);
        else
            palette_set((int16_t)i, (int16_t)((i & 2) ? level : 0), (int16_t)((i & 4) ? level : 0),
                        (int16_t)((i & 1) ? level : 0));
    }
}

// The transfer buffer is a static array of this program, so recording its address, as a far
// pointer would need, has nothing to do here.
void display_init(void) {
    colour_mode_16(1);
    palette_default();
    memset(transfer_buffer, 0, sizeof transfer_buffer);
    screen_saved = 0;
}

void bios_display(uint8_t function, uint8_t ch) {
    struct cpu_regs r = {};
    r.ax = reg_make(function, 0);
    r.cx = reg_make(ch, 0);
    int86(0x18, &r);
}

void graphics_on(void) {
    bios_display(0x40, 0);
    bios_display(0x42, 0xC0);
    display_init();
}

void graphics_off(void) {
    bios_display(0x41, 0);
}

// The bytes and the marked rows of each offset in all four planes before the next, a plane
// a fill of its 32 KiB (two, as a span's length is 16 bits).
void clear_planes(void) {
    for (int p = 0; p < 4; p++) {
        mem_fill(plane_segments[p], 0, 0, 0x4000);
        mem_fill(plane_segments[p], 0x4000, 0, 0x4000);
    }
}

// --- backup ---

const uint16_t picture_chunk_offsets[PICTURE_CHUNKS] = {0, 8192, 16384, 24576};
const uint16_t picture_chunk_sizes[PICTURE_CHUNKS] = {8192, 8192, 8192, 7424};

// Each chunk of each plane: from page `from` into the buffer, then into page `to`. Ends with
// page 0 selected, which either direction leaves last or puts back.
void page_copy(int16_t from, int16_t to) {
    for (int p = 0; p < 4; p++)
        for (int c = 0; c < PICTURE_CHUNKS; c++) {
            page_select(from);
            mem_read(plane_segments[p], picture_chunk_offsets[c], transfer_buffer,
                     picture_chunk_sizes[c]);
            page_select(to);
            mem_write(plane_segments[p], picture_chunk_offsets[c], transfer_buffer,
                      picture_chunk_sizes[c]);
        }
    page_select(0);
}

void screen_backup(void) {
    if (!colour16_on) return;
    page_copy(0, 1);
    screen_saved = 1;
}

void screen_restore(void) {
    if (!colour16_on || !screen_saved) return;
    page_copy(1, 0);
}

void screen_restore_if_saved(void) {
    if (screen_saved) screen_restore();
}

// --- font ---

int font_load(void) {
    if (!font_file[0]) return 0;
    dos_file *f = dos_fopen(font_file, "rb");
    if (!f) return 0;
    memset(transfer_buffer, 0, FONT_BYTES);
    dos_fread(transfer_buffer, 1, FONT_BYTES, f);
    // A read error is no short font: the table keeps what it had and the load fails.
    int failed = dos_ferror(f);
    dos_fclose(f);
    if (failed) return 0;
    memcpy(font_table, transfer_buffer, FONT_BYTES);
    return 1;
}

// --- mouse ---

int mouse_reset(void) {
    struct cpu_regs r = {};
    r.ax = 0;
    int86(0x33, &r);
    return r.ax != 0;
}

void mouse_cursor_shape(const uint8_t *pattern, int16_t long_form) {
    static uint8_t block[CURSOR_BLOCK_BYTES];
    memset(block, 0, sizeof block);
    memcpy(block, pattern, long_form ? CURSOR_BLOCK_BYTES : CURSOR_BLOCK_BYTES / 2);
    struct cpu_regs r = {};
    r.ax = 9;
    r.bx = 0;
    r.cx = 0;
    r.es_dx = block;
    int86(0x33, &r);
}

void mouse_cursor_default(void) {
    mouse_cursor_shape(default_cursor, 0);
}

// --- the start-up's display steps ---

// ESC "*" clears the text screen, ESC "[>5h" hides the cursor, ESC "[>1h" the function keys.
static const char console_setup[] = "\x1b*\x1b[>5h\x1b[>1h";

void display_take(void) {
    mouse_reset();
    graphics_on();
    con_puts(console_setup);
    screen_backup();
    stop_hook_install();
    mouse_cursor_default();
}

// --- hooks ---

static interrupt_handler saved_stop_vector;

static void stop_handler(void) {
    stop_pressed = 1;
}

// DOS met a critical error inside a call: note it and let the call fail (error code 2)
// instead of asking the user.
static int critical_handler_fail(int drive, int error) {
    (void)drive;
    (void)error;
    critical_error = 1;
    return CRIT_FAIL;
}

void critical_hook_install(void) {
    dos_set_critical_handler(critical_handler_fail);
}

// A second install keeps the vector saved by the first, so that the remove puts back what
// was there before the program took the key.
void stop_hook_install(void) {
    interrupt_handler current = vector_get(VECTOR_STOP);
    if (current != stop_handler) saved_stop_vector = current;
    vector_set(VECTOR_STOP, stop_handler);
    critical_hook_install();
    stop_pressed = 0;
    critical_error = 0;
}

// Only our own handler is taken down: a remove without an install leaves the vector alone.
void stop_hook_remove(void) {
    if (vector_get(VECTOR_STOP) == stop_handler) vector_set(VECTOR_STOP, saved_stop_vector);
}
