// Display set-up and start-up services: 16-colour mode, palette, pages, clearing the planes,
// the screen backup in page 1 through the 8 KiB transfer buffer, the font, the mouse driver's
// reset and cursor, and the STOP-key and critical-error hooks.
#pragma once
#include <stdint.h>

enum {
    TRANSFER_BYTES = 8192,
    PICTURE_CHUNKS = 4,   // a plane's picture in pieces the transfer buffer carries
    CURSOR_BLOCK_BYTES = 64,
    // ports
    PORT_COLOUR_MODE = 0x6A,
    PORT_DISPLAY_PAGE = 0xA4,
    PORT_ACCESS_PAGE = 0xA6,
    PORT_PALETTE_INDEX = 0xA8,
    PORT_PALETTE_GREEN = 0xAA,
    PORT_PALETTE_RED = 0xAC,
    PORT_PALETTE_BLUE = 0xAE,
    // vectors
    VECTOR_STOP = 0x06,
};

extern int16_t colour16_on;
extern int16_t screen_saved;
extern uint8_t transfer_buffer[TRANSFER_BYTES];
extern volatile int16_t stop_pressed;
extern volatile int16_t critical_error;
extern const uint8_t default_cursor[32];
// The chunks of a plane's 32,000-byte picture: offsets and sizes (8192, 8192, 8192, 7424).
extern const uint16_t picture_chunk_offsets[PICTURE_CHUNKS];
extern const uint16_t picture_chunk_sizes[PICTURE_CHUNKS];

int16_t colour_mode_16(int16_t on);   // returns the 0/1 stored in colour16_on
// Each level and the index are cut to their low 4 bits.
void palette_set(int16_t index, int16_t red, int16_t green, int16_t blue);
void page_select(int16_t page);   // drawing page, then displayed page
void palette_default(void);
void display_init(void);
// The display BIOS (INT 18h) function `function` with CH = ch: 40h graphics on, 41h off, 42h
// the display area (CH = C0h: 640 x 400 colour).
void bios_display(uint8_t function, uint8_t ch);
void graphics_on(void);
void graphics_off(void);
void clear_planes(void);   // the page open to the processor, mailbox included
// Page 0's picture (32,000 bytes a plane) into page 1 and back; both do nothing while
// colour16_on is 0, restore also before any backup. Both end with page 0 selected. The
// bytes past the picture (the mailbox) are never touched.
void screen_backup(void);
// The copy itself, without those guards: page `from`'s picture into page `to`, all four planes,
// both pages switched together for every chunk; colour16_on and screen_saved are neither read
// nor changed. Ends with page 0 selected.
void page_copy(int16_t from, int16_t to);
void screen_restore(void);
void screen_restore_if_saved(void);

// 1, or 0 when font_file is empty, cannot be opened or a read fails (the table is then
// unchanged). The table's bytes past a short file's end come out zero.
int font_load(void);
int mouse_reset(void);   // 1 when a driver answered
void mouse_cursor_shape(const uint8_t *pattern, int16_t long_form);
void mouse_cursor_default(void);
void critical_hook_install(void);
// The start-up's steps on the screen, in their order: mouse_reset, graphics_on, the console
// sequence ESC "*" ESC "[>5h" ESC "[>1h" (text screen cleared, cursor and function-key row
// hidden), screen_backup, stop_hook_install, mouse_cursor_default.
void display_take(void);
void stop_hook_install(void);
void stop_hook_remove(void);
