// The start menu's three dialogs: "Additional Program" (a new desktop item), "Property" (the
// profile's icon file, font file, wallpaper and drive kind string) and "Command Line" (a DOS
// command line for the shell, left in the mailbox payload). Each is a raised box on the
// graphics screen with sunken fields, typed on the text screen with line_edit.
#pragma once
#include <stdint.h>

// A field of a dialog: the cells col0-col1 of text row `row`, edited in `buffer` of `size`
// bytes, drawn as a sunken box over those cells with its label (if any) above it.
struct dialog_field {
    const char *label;
    int16_t col0, row, col1, size;
    char *buffer;
};

// Draws a dialog: the raised box of byte columns 17-78 from pixel row top to 348, its title
// in black at its top, and each field's label in blue and its sunken box.
void dialog_draw(int16_t top, const char *title, const struct dialog_field *fields, int count);

// Runs line_edit on the fields, starting on the first: cursor up and down move to the previous
// and next field (staying on the first and last), RETURN and ESC end it. Clears the text
// screen afterwards. Returns EDIT_RETURN (confirmed) or EDIT_ESC (cancelled).
int16_t dialog_navigate(const struct dialog_field *fields, int count);

// Makes the drive kind string 26 kind letters: cut at 26, and every position that does not
// hold H, F, R, ? or C (lower case and the positions past a shorter text too) becomes X.
// buffer holds at least 27 bytes.
void drive_kinds_normalise(char *buffer);

// 2 when a desktop item was appended to the profile, else 0 (cancelled, mailbox_slot above
// 35 so that no item fits, or the profile could not be rewritten).
int16_t additional_program_dialog(void);
// 2 when the four settings were written to the profile, else 0 (cancelled, or the profile
// could not be rewritten; it is then left as it was).
int16_t property_dialog(void);
// 1 when a non-empty command line was confirmed into mailbox_payload, else 0.
int16_t command_line_dialog(void);
