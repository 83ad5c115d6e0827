// KITFRAME.EXE: a program on the kit's entry point, for end-to-end tests of the frame.
//
//   KITFRAME.EXE /PAINT                   stands in for the shell: graphics on, paints the
//                                         "shell picture" into page 0 and ends (no frame)
//   KITFRAME.EXE PROFILE [CODE [FLAGS [PATH]]]
//                                         the frame with the body below; CODE is the result
//                                         (else the profile's "#RESULT n" line, else 0)
//
// The body paints its own picture into page 0, then by FLAGS: P polls the keyboard three
// times (so a script's stop or shot is seen), B opens B:X (a critical error on a drive
// without a medium), L ends through launch_program(PATH, CODE). It fills the payload with
// what the frame gave it: "KITFRAME slot=S test=T stop=P crit=C err=E font=HHHH wall=W
// kinds=D icon=I".
#include "kit/kit.h"
#include "machine/platform.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int result_code;
static int code_given;
static const char *flags = "";
static const char *launch_path = "";

// Fills a rectangle of byte columns col0..col1-1, rows y0..y1-1 with a plane colour.
static void paint_block(int col0, int col1, int y0, int y1, int colour) {
    for (int p = 0; p < PLANES; p++)
        for (int y = y0; y < y1; y++)
            for (int c = col0; c < col1; c++)
                mem_writeb(plane_segments[p], (uint16_t)(y * SCREEN_COLS + c),
                           (colour >> p) & 1 ? 0xFF : 0x00);
}

// The shell's picture: a wide colour-3 band at the top right and a colour-12 block at the
// bottom left over a colour-1 background.
static void paint_shell_picture(void) {
    paint_block(0, SCREEN_COLS, 0, SCREEN_H, 1);
    paint_block(50, 80, 10, 60, 3);
    paint_block(2, 20, 300, 390, 12);
}

// The body's picture: a colour-5 block at the top left and a colour-10 bar low in the
// middle, so a flip or a swapped plane shows.
static void paint_body_picture(void) {
    paint_block(0, 16, 0, 100, 5);
    paint_block(30, 70, 250, 270, 10);
}

static int profile_result(void) {
    dos_file *f = dos_fopen(profile_name, "r");
    if (!f) return 0;
    char line[256];
    int code = 0;
    while (dos_fgets(line, sizeof line, f))
        if (strncmp(line, "#RESULT ", 8) == 0) code = atoi(line + 8);
    dos_fclose(f);
    return code;
}

int16_t program_main(void) {
    if (!code_given) result_code = profile_result();
    paint_body_picture();
    int err = 0;
    if (strchr(flags, 'P'))
        for (int i = 0; i < 3; i++) {
            struct cpu_regs r = {};
            r.ax = 0x0100;
            int86(0x18, &r);
        }
    if (strchr(flags, 'B')) {
        dos_file *f = dos_fopen("B:X", "r");
        if (f) dos_fclose(f);
        else err = dos_errno;
    }
    snprintf((char *)mailbox_payload, MAILBOX_PAYLOAD,
             "KITFRAME slot=%d test=%d stop=%d crit=%d err=%d font=%02X%02X wall=%.40s kinds=%.26s "
             "icon=%.40s",
             mailbox_slot, test_mode, stop_pressed, critical_error, err, font_table[0x41 * 8],
             font_table[FONT_BYTES - 1], wallpaper_file, drive_kinds, icon_file);
    if (strchr(flags, 'L')) launch_program(launch_path, (int16_t)result_code);
    return (int16_t)result_code;
}

int dos_main(int argc, char **argv) {
    if (argc >= 2 && strcmp(argv[1], "/PAINT") == 0) {
        graphics_on();
        page_select(0);
        paint_shell_picture();
        return 0;
    }
    if (argc >= 5) launch_path = argv[4];
    if (argc >= 4) flags = argv[3];
    code_given = argc >= 3;
    if (code_given) result_code = atoi(argv[2]);
    return kit_main(argc, argv);
}
