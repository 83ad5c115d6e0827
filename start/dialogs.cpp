// The start menu's dialogs.
//
//   field navigation over line_edit, shared by the dialogs with several fields
//   the drive kind string's normalisation
//   "Additional Program", "Property", "Command Line"
//
// The fields are typed on the text screen, whose cells lie over the sunken boxes drawn on the
// graphics planes: text column c covers pixels 8c to 8c + 7, text row t pixel rows 16t to
// 16t + 15.
#include "start/dialogs.h"
#include "kit/kit.h"
#include "machine/platform.h"
#include <string.h>

enum {
    TITLE_BYTES = 6,
    FIELD_BYTES = 128,
    DRIVE_BYTES = 27,
    DRIVE_LETTERS = 26,
    COMMAND_LINE_BYTES = 200,
    ITEMS_MAX_SLOT = 35,            // mailbox_slot above this: no desktop item fits
};

int16_t dialog_navigate(const struct dialog_field *fields, int count) {
    int current = 0;
    int16_t code;
    for (;;) {
        const struct dialog_field *f = &fields[current];
        code = line_edit(f->col0, f->row, f->buffer, f->col1, f->size);
        if (code == EDIT_RETURN || code == EDIT_ESC) break;
        if (code == EDIT_UP && current > 0) current--;
        if (code == EDIT_DOWN && current < count - 1) current++;
    }
    console_clear();
    return code;
}

void drive_kinds_normalise(char *buffer) {
    buffer[DRIVE_LETTERS] = 0;
    int end = 0;
    for (int i = 0; i < DRIVE_LETTERS; i++) {
        if (buffer[i] == 0) end = 1;
        if (end || !strchr("HFR?C", buffer[i])) buffer[i] = 'X';
    }
}

// Copies src into a field buffer of size bytes, cut to fit.
static void field_fill(char *buffer, const char *src, int size) {
    int i = 0;
    for (; i < size - 1 && src[i] != 0; i++) buffer[i] = src[i];
    buffer[i] = 0;
}

int16_t additional_program_dialog(void) {
    if (mailbox_slot > ITEMS_MAX_SLOT) return 0;
    char title[TITLE_BYTES] = {0};
    char command[FIELD_BYTES] = {0};

    cell_box_raised(17, 264, 78, 348);
    draw_string(18, 266, "Additional Program", 0);
    draw_string(19, 277, "Title", 1);
    cell_box_sunken(20, 286, 24, 306);
    draw_string(19, 309, "Command", 1);
    cell_box_sunken(20, 318, 77, 338);

    const struct dialog_field fields[] = {
        {20, 18, 24, TITLE_BYTES, title},
        {20, 20, 77, FIELD_BYTES, command},
    };
    if (dialog_navigate(fields, 2) != EDIT_RETURN) return 0;
    title[ITEM_TITLE_MAX] = 0;
    return profile_append_item(BACKUP_P1, title, command) ? 2 : 0;
}

int16_t property_dialog(void) {
    char icon[FIELD_BYTES] = {0};
    char font[FIELD_BYTES] = {0};
    char wall[FIELD_BYTES] = {0};
    char drive[DRIVE_BYTES] = {0};

    cell_box_raised(17, 200, 78, 348);
    draw_string(18, 202, "Property", 0);
    draw_string(19, 213, "Icon File Name", 1);
    cell_box_sunken(20, 222, 77, 242);
    draw_string(19, 245, "Font File Name", 1);
    cell_box_sunken(20, 254, 77, 274);
    draw_string(19, 277, "Wall Paper", 1);
    cell_box_sunken(20, 286, 77, 306);
    draw_string(19, 309, "Drive", 1);
    cell_box_sunken(20, 318, 46, 338);

    field_fill(icon, icon_file, FIELD_BYTES);
    field_fill(font, font_file, FIELD_BYTES);
    field_fill(wall, wallpaper_file, FIELD_BYTES);
    field_fill(drive, drive_kinds, DRIVE_BYTES);
    text_put_field(20, 14, icon, 77);
    text_put_field(20, 16, font, 77);
    text_put_field(20, 18, wall, 77);
    text_put_field(20, 20, drive, 45);

    const struct dialog_field fields[] = {
        {20, 14, 77, FIELD_BYTES, icon},
        {20, 16, 77, FIELD_BYTES, font},
        {20, 18, 77, FIELD_BYTES, wall},
        {20, 20, 46, DRIVE_BYTES, drive},
    };
    if (dialog_navigate(fields, 4) != EDIT_RETURN) return 0;

    drive_kinds_normalise(drive);
    strcpy(icon_file, icon);
    strcpy(font_file, font);
    strcpy(wallpaper_file, wall);
    strcpy(drive_kinds, drive);
    return profile_write_settings(BACKUP_P1) ? 2 : 0;
}

int16_t command_line_dialog(void) {
    cell_box_raised(17, 300, 78, 348);
    cell_box_sunken(18, 318, 77, 338);
    draw_string(18, 302, "Command Line", 0);

    memset(mailbox_payload, 0, MAILBOX_PAYLOAD);
    char *text = (char *)mailbox_payload;
    int16_t code = line_edit(18, 20, text, 77, COMMAND_LINE_BYTES);
    console_clear();
    if (test_mode) con_printf("%s\n", text);
    return code != EDIT_ESC && text[0] != 0 ? 1 : 0;
}
