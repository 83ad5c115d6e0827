// The start menu's dialogs.
//
//   drawing a dialog, and field navigation over line_edit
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
};

void dialog_draw(int16_t top, const char *title, const struct dialog_field *fields, int count) {
    cell_box_raised(17, top, 78, 348);
    draw_string(18, top + 2, title, 0);
    for (int i = 0; i < count; i++) {
        const struct dialog_field *f = &fields[i];
        int16_t y = (int16_t)(f->row * 16 - 2);   // the box reaches 2 rows past the cells
        if (f->label) draw_string((int16_t)(f->col0 - 1), (int16_t)(y - 9), f->label, 1);
        cell_box_sunken(f->col0, y, f->col1, (int16_t)(y + 20));
    }
}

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
    if (mailbox_slot > START_ITEMS_MAX_SLOT) return 0;   // no desktop item fits
    char title[TITLE_BYTES] = {0};
    char command[FIELD_BYTES] = {0};

    const struct dialog_field fields[] = {
        {"Title", 20, 18, 24, TITLE_BYTES, title},
        {"Command", 20, 20, 77, FIELD_BYTES, command},
    };
    dialog_draw(264, "Additional Program", fields, 2);
    if (dialog_navigate(fields, 2) != EDIT_RETURN) return 0;
    title[ITEM_TITLE_MAX] = 0;
    return profile_append_item(BACKUP_P1, title, command) ? 2 : 0;
}

int16_t property_dialog(void) {
    char icon[FIELD_BYTES] = {0};
    char font[FIELD_BYTES] = {0};
    char wall[FIELD_BYTES] = {0};
    char drive[DRIVE_BYTES] = {0};

    const struct dialog_field fields[] = {
        {"Icon File Name", 20, 14, 77, FIELD_BYTES, icon},
        {"Font File Name", 20, 16, 77, FIELD_BYTES, font},
        {"Wall Paper", 20, 18, 77, FIELD_BYTES, wall},
        {"Drive", 20, 20, 46, DRIVE_BYTES, drive},
    };
    dialog_draw(200, "Property", fields, 4);

    // Each field shows its setting up to the last cell a text of its size can fill (the
    // drive field to column 45).
    char *settings[] = {icon_file, font_file, wallpaper_file, drive_kinds};
    for (int i = 0; i < 4; i++) {
        const struct dialog_field *f = &fields[i];
        field_fill(f->buffer, settings[i], f->size);
        int16_t last = (int16_t)(f->col0 + f->size - 2);
        text_put_field(f->col0, f->row, f->buffer, last < f->col1 ? last : f->col1);
    }

    if (dialog_navigate(fields, 4) != EDIT_RETURN) return 0;

    drive_kinds_normalise(drive);
    for (int i = 0; i < 4; i++) strcpy(settings[i], fields[i].buffer);
    return profile_write_settings(BACKUP_P1) ? 2 : 0;
}

int16_t command_line_dialog(void) {
    char *text = (char *)mailbox_payload;
    const struct dialog_field field = {nullptr, 18, 20, 77, COMMAND_LINE_BYTES, text};
    dialog_draw(300, "Command Line", &field, 1);

    memset(mailbox_payload, 0, MAILBOX_PAYLOAD);
    int16_t code = line_edit(field.col0, field.row, text, field.col1, field.size);
    console_clear();
    if (test_mode) con_printf("%s\n", text);
    return code != EDIT_ESC && text[0] != 0 ? 1 : 0;
}
