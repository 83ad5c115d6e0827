/* APNALVO.C - the sample accessory of the Nalvo desktop system: a window with a greeting
 * and the name of the wallpaper from the profile; a click or a key closes it.
 *
 * Build notes: MAKEFILE.REF.
 */
#include "APNALVO.H"

int16_t program_main(void)
{
    int16_t right, left, x, y;

    window_titled(AP_X0, AP_Y0, AP_X1, AP_Y1);
    draw_string((AP_X0 + 16) / 8, AP_Y0 + 24, "Hello from the sample accessory.", 0);
    draw_string((AP_X0 + 16) / 8, AP_Y0 + 40, "Wallpaper:", 0);
    draw_string((AP_X0 + 16) / 8, AP_Y0 + 56, wallpaper_file, 1);
    draw_string((AP_X0 + 16) / 8, AP_Y1 - 24, "Click or press a key.", 0);

    wait_event(&right, &left, &x, &y);
    wait_release();
    return AP_NOTHING;
}

int dos_main(int argc, char **argv)
{
    return kit_main(argc, argv);
}
