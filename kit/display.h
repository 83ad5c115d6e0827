// Display set-up and start-up services: 16-colour mode, palette, pages, clearing the planes,
// the screen backup in page 1 through the 8 KiB transfer buffer, the font, the mouse driver's
// reset and cursor, and the STOP-key and critical-error hooks.
#pragma once
#include <stdint.h>

enum { TRANSFER_BYTES = 8192 };

extern int16_t colour16_on;
extern int16_t screen_saved;
extern uint8_t transfer_buffer[TRANSFER_BYTES];
extern volatile int16_t stop_pressed;
extern volatile int16_t critical_error;
extern const uint8_t default_cursor[32];

int16_t colour_mode_16(int16_t on);         // returns the 0/1 stored in colour16_on
void palette_set(int16_t index, int16_t red, int16_t green, int16_t blue);
void page_select(int16_t page);
void palette_default(void);
void display_init(void);
void graphics_on(void);
void graphics_off(void);
void clear_planes(void);
void screen_backup(void);
void screen_restore(void);
void screen_restore_if_saved(void);

int font_load(void);                        // 1, or 0 when font_file cannot be opened
int mouse_reset(void);                      // 1 when a driver answered
void mouse_cursor_shape(const uint8_t *pattern, int16_t long_form);
void mouse_cursor_default(void);
void critical_hook_install(void);
void stop_hook_install(void);
void stop_hook_remove(void);
