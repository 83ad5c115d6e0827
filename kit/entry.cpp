// The kit's entry point for the start menu, the computer window and the waste bin: the
// start-up steps, the program's body program_main, and the exit steps, in their fixed order.
// It is a file of its own so that programs with their own start-up (the icon programs) link
// the kit without a program_main.
#include "kit/frame.h"
#include "kit/profile.h"
#include "kit/display.h"
#include "machine/platform.h"

int kit_main(int argc, char **argv) {
    kit_reset();
    test_mode = 0;
    command_line_take(argc, argv);
    if (!profile_read()) fatal_no_system();
    settings_files_recover();
    if (!font_load()) fatal_no_system();
    display_take();
    int16_t result = program_main();
    screen_restore();
    stop_hook_remove();
    mailbox_write(result);
    return 0;
}
