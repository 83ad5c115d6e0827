// Tests of the display set-up and start-up services: ports and palette, the page copy
// between page 0 and page 1, clearing the planes, the font, the mouse driver calls, and the
// STOP-key and critical-error hooks through the machine.
#include <gtest/gtest.h>
#include <errno.h>
#include <string.h>
#include "kit/kit.h"
#include "machine/dos_host.h"
#include "machine/host_calls.h"
#include "tests/kit/frame_support.h"

// --- ports and palette ---

TEST(Display, PaletteSetKeepsTheLowFourBits) {
    fresh_machine();
    // The arguments run red, green, blue and each is above 15, so only the low four bits may stay:
    // 17 becomes 1, 20 becomes 4 and 31 becomes 15. The machine keeps green at [0], red at [1] and
    // blue at [2], which is why the first two change places between the call and the checks.
    palette_set(3, 17, 20, 31);
    EXPECT_EQ(4, machine->palette[3][0]) << "green";
    EXPECT_EQ(1, machine->palette[3][1]) << "red";
    EXPECT_EQ(15, machine->palette[3][2]) << "blue";
    palette_set(0x13, 1, 2, 3);
    EXPECT_EQ(2, machine->palette[3][0]) << "index 13h is entry 3";
    EXPECT_EQ(1, machine->palette[3][1]);
    EXPECT_EQ(3, machine->palette[3][2]);
}

TEST(Display, DefaultPalette) {
    // red, green, blue of entries 0-15
    static const int expected[16][3] = {
        {0, 0, 0},   {0, 0, 10},   {10, 0, 0},  {10, 0, 10},  {0, 10, 0}, {0, 10, 10},
        {10, 10, 0}, {10, 10, 10}, {7, 7, 7},   {0, 0, 15},   {15, 0, 0}, {15, 0, 15},
        {0, 15, 0},  {0, 15, 15},  {15, 15, 0}, {15, 15, 15},
    };
    fresh_machine();
    palette_default();
    // The columns are crossed here because the table lists red first and the machine stores green
    // first. Entry 2 is {10, 0, 0}, so its 10 has to turn up at palette[2][1].
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(expected[i][0], machine->palette[i][1]) << "red of " << i;
        EXPECT_EQ(expected[i][1], machine->palette[i][0]) << "green of " << i;
        EXPECT_EQ(expected[i][2], machine->palette[i][2]) << "blue of " << i;
    }
}

TEST(Display, ColourModeAndPages) {
    fresh_machine();
    // A nonzero argument such as 5 counts as on and is brought to 1 in the return value, in the
    // machine's mode and in colour16_on, and the three have to agree after each call.
    EXPECT_EQ(1, colour_mode_16(5));
    EXPECT_EQ(1, machine->colour_mode);
    EXPECT_EQ(1, colour16_on);
    EXPECT_EQ(0, colour_mode_16(0));
    EXPECT_EQ(0, machine->colour_mode);
    EXPECT_EQ(0, colour16_on);
    // 7 ends up as page 1, and one call moves both registers, so the page drawn on and the page
    // shown stay the same.
    page_select(7);
    EXPECT_EQ(1, machine->access_page);
    EXPECT_EQ(1, machine->display_page);
    page_select(0);
    EXPECT_EQ(0, machine->access_page);
    EXPECT_EQ(0, machine->display_page);
}

TEST(Display, GraphicsOnSetsDisplayModePaletteAndClearsTheState) {
    fresh_machine();
    // The page registers, screen_saved and the buffer are given values that the checks can tell
    // from a cleared state. This way a zero below was put there by graphics_on, and a page still
    // at 1 was left alone by it.
    machine->display_page = 1;
    machine->access_page = 1;
    screen_saved = 1;
    memset(transfer_buffer, 0xAA, sizeof transfer_buffer);
    graphics_on();
    EXPECT_EQ(1, machine->graphics_shown);
    EXPECT_EQ(0xC0, machine->display_area);
    EXPECT_EQ(1, machine->colour_mode);
    EXPECT_EQ(15, machine->palette[15][1]);
    EXPECT_EQ(7, machine->palette[8][2]);
    EXPECT_EQ(0, screen_saved);
    for (uint8_t b : transfer_buffer) ASSERT_EQ(0, b);
    EXPECT_EQ(1, machine->access_page) << "the page registers are not touched";
    EXPECT_EQ(1, machine->display_page);
    graphics_off();
    EXPECT_EQ(0, machine->graphics_shown);
}

TEST(Display, ClearPlanesErasesTheOpenPageAndTheMailbox) {
    fresh_machine();
    picture_paint(0, 0);
    picture_paint(1, 1);
    mailbox_leave("NALVO", 4);
    page_select(0);
    clear_planes();
    // The loop runs to the end of each plane and not just over the 32000 bytes of a 640 by 400
    // picture, so the mailbox left behind the picture has to be gone as well.
    for (int p = 0; p < 4; p++)
        for (int off = 0; off < GVRAM_PLANE_BYTES; off++)
            ASSERT_EQ(0, machine->gvram[0][p][off]) << p << ":" << off;
    EXPECT_EQ("", picture_diff(1, 1)) << "page 1 untouched";
}

// --- page copy ---

// Page 0 with the picture and a mailbox, page 1 with another picture and its own bytes past
// the picture.
static void pages_fixture() {
    fresh_machine();
    graphics_on();
    picture_paint(0, 0);
    picture_paint(1, 1);
    mailbox_leave("NALVO", 77);
    // Byte 32100 lies 100 bytes past the picture's 32000. Each plane gets its own value, C0h to
    // C3h, so a copy that runs too long shows up and so does the plane it happened in.
    for (int p = 0; p < 4; p++) machine->gvram[1][p][32100] = (uint8_t)(0xC0 + p);
}

// Goes with pages_fixture and covers both directions of the copy: a backup that ran too long would
// overwrite the marks on page 1, a restore that did so would overwrite the mailbox on page 0. Byte
// 5 is the value that follows the five letters of the name.
static void expect_past_picture_untouched() {
    EXPECT_EQ(0, memcmp(mailbox_bytes(), "NALVO", 5));
    EXPECT_EQ(77, mailbox_bytes()[5]);
    for (int p = 0; p < 4; p++) EXPECT_EQ(0xC0 + p, machine->gvram[1][p][32100]) << p;
}

TEST(ScreenCopy, RestoreBeforeBackupDoesNothing) {
    pages_fixture();
    // graphics_on left screen_saved at 0, so page 1 holds no backup and must not be copied over
    // page 0. picture_diff takes the page, then the number of the picture expected there, and
    // gives an empty string when they match.
    screen_restore();
    EXPECT_EQ("", picture_diff(0, 0));
    EXPECT_EQ("", picture_diff(1, 1));
    screen_restore_if_saved();
    EXPECT_EQ("", picture_diff(0, 0));
}

TEST(ScreenCopy, BackupThenRestoreTwice) {
    pages_fixture();
    // Page 1 is selected first to show that the backup still copies from page 0 to page 1, and
    // that it ends with page 0 both open and shown.
    page_select(1);
    screen_backup();
    EXPECT_EQ(1, screen_saved);
    EXPECT_EQ("", picture_diff(1, 0)) << "page 1 holds page 0's picture";
    EXPECT_EQ(0, machine->access_page);
    EXPECT_EQ(0, machine->display_page);
    picture_paint(0, 2);   // the program draws
    page_select(1);
    screen_restore();
    EXPECT_EQ("", picture_diff(0, 0));
    EXPECT_EQ(0, machine->access_page);
    EXPECT_EQ(0, machine->display_page);
    // Page 0 is painted over once more so that the second restore has something to undo. Without
    // this the check below would pass on the result of the first restore.
    picture_paint(0, 3);
    screen_restore_if_saved();
    EXPECT_EQ("", picture_diff(0, 0)) << "the backup is not consumed";
    EXPECT_EQ(1, screen_saved);
    expect_past_picture_untouched();
}

TEST(ScreenCopy, NothingWhileTheColourModeIsOff) {
    pages_fixture();
    colour_mode_16(0);
    screen_backup();
    EXPECT_EQ(0, screen_saved);
    EXPECT_EQ("", picture_diff(1, 1));
    // A real backup is made now, so it is the mode alone that holds the restore back and not a
    // screen_saved of 0. The flag has to stay 1 through the refused restore.
    colour_mode_16(1);
    screen_backup();
    colour_mode_16(0);
    picture_paint(0, 2);
    screen_restore();
    EXPECT_EQ("", picture_diff(0, 2)) << "restore does nothing with the mode off";
    EXPECT_EQ(1, screen_saved);
}

// --- font ---

TEST(Font, LoadsTheFileIntoTheTable) {
    std::string dir = fresh_machine();
    write_file(dir + "/NALVO.FTT", font_bytes());
    // The name is in lower case while the file on disk is in upper case: DOS file names do not
    // depend on case, and the load has to find it.
    strcpy(font_file, "nalvo.ftt");
    memset(font_table, 0, sizeof font_table);
    EXPECT_EQ(1, font_load());
    EXPECT_EQ(font_bytes(), std::string((const char *)font_table, FONT_BYTES));
}

TEST(Font, ShortFileLeavesZerosPastItsEnd) {
    std::string dir = fresh_machine();
    write_file(dir + "/SHORT.FTT", font_bytes(100));
    strcpy(font_file, "SHORT.FTT");
    // If the load passed on whatever lay in the transfer buffer behind a short read, EEh would
    // appear from byte 100 on. The rest of the table has to be zero instead, and the load still
    // counts as a success.
    memset(transfer_buffer, 0xEE, sizeof transfer_buffer);
    EXPECT_EQ(1, font_load());
    EXPECT_EQ(font_bytes(100), std::string((const char *)font_table, 100));
    for (int i = 100; i < FONT_BYTES; i++) ASSERT_EQ(0, font_table[i]) << i;
}

TEST(Font, MissingFileLeavesTheTable) {
    fresh_machine();
    memset(font_table, 0x3C, sizeof font_table);
    for (const char *name : {"NONE.FTT", ""}) {
        strcpy(font_file, name);
        EXPECT_EQ(0, font_load()) << name;
        for (uint8_t b : font_table) ASSERT_EQ(0x3C, b);
    }
}

// A read error is not a short font: the load fails and the table keeps what it had, whether
// the DOS read call or the host's read fails.
TEST(Font, ReadErrorFailsAndLeavesTheTable) {
    for (int host_fails = 0; host_fails < 2; host_fails++) {
        std::string dir = fresh_machine();
        write_file(dir + "/NALVO.FTT", font_bytes());
        strcpy(font_file, "NALVO.FTT");
        memset(font_table, 0x3C, sizeof font_table);
        if (host_fails) host_fail_call(HOST_READ, 1, EIO, 1);
        else dos_fault_add(FAULT_READ, 1, 0);
        EXPECT_EQ(0, font_load()) << "host read fails: " << host_fails;
        // ASSERT_EQ leaves the test at the first mismatch, so the host calls are reset before the
        // table is checked and not after.
        host_calls_reset();
        for (uint8_t b : font_table) ASSERT_EQ(0x3C, b) << "host read fails: " << host_fails;
    }
}

// --- mouse ---

TEST(Mouse, ResetAnswersWhetherADriverIsThere) {
    fresh_machine();
    EXPECT_EQ(1, mouse_reset());
    machine->mouse_present = 0;
    EXPECT_EQ(0, mouse_reset());
}

TEST(Mouse, CursorBlocks) {
    fresh_machine();
    machine->hot_x = 5;
    machine->hot_y = 6;
    mouse_cursor_default();
    EXPECT_EQ(0, memcmp(machine->cursor_block, default_cursor, 32));
    for (int i = 32; i < 64; i++) EXPECT_EQ(0, machine->cursor_block[i]) << i;
    EXPECT_EQ(0, machine->hot_x);
    EXPECT_EQ(0, machine->hot_y);
    EXPECT_EQ(0xC0, machine->cursor_block[0]);
    EXPECT_EQ(0x04, machine->cursor_block[29]);
    uint8_t pattern[64];
    for (int i = 0; i < 64; i++) pattern[i] = (uint8_t)(i * 5 + 1);
    mouse_cursor_shape(pattern, 1);
    EXPECT_EQ(0, memcmp(machine->cursor_block, pattern, 64));
    // With 0 the second half of the pattern is ignored and the block's second half has to be
    // cleared. The call before left nonzero bytes there, except at 51, where 51 * 5 + 1 = 256
    // wraps to 0, so stale bytes would be noticed.
    mouse_cursor_shape(pattern, 0);
    EXPECT_EQ(0, memcmp(machine->cursor_block, pattern, 32));
    for (int i = 32; i < 64; i++) EXPECT_EQ(0, machine->cursor_block[i]) << i;
}

// --- hooks ---

static int other_stop_calls;
// Stands for a handler that owned the vector before the hook. The count tells whether the hook
// passes the key on, so a test sets it to 0 first.
static void other_stop_handler(void) {
    other_stop_calls++;
}

// INT 18h with AH=01h is the keyboard BIOS's check for a waiting key. It does not wait for one,
// and it gives the machine the chance to deliver the queued STOP.
static void poll_keyboard() {
    struct cpu_regs r = {};
    r.ax = 0x0100;
    int86(0x18, &r);
}

TEST(Hooks, StopKeyOnlySetsTheFlag) {
    fresh_machine();
    vector_set(0x06, other_stop_handler);
    other_stop_calls = 0;
    stop_pressed = 1;
    critical_error = 1;
    stop_hook_install();
    EXPECT_EQ(0, stop_pressed);
    EXPECT_EQ(0, critical_error);
    input_push_stop();
    input_push_idle(2);
    poll_keyboard();
    poll_keyboard();
    EXPECT_EQ(1, stop_pressed);
    EXPECT_EQ(0, other_stop_calls);
    // If the vector were saved again here, the hook would be saved as its own predecessor, and the
    // remove would put the hook back in place of other_stop_handler.
    stop_hook_install();   // a second install keeps the first saving
    stop_hook_remove();
    EXPECT_TRUE(vector_get(0x06) == other_stop_handler) << "the saved vector is put back";
    stop_hook_remove();
    EXPECT_TRUE(vector_get(0x06) == other_stop_handler) << "a second remove changes nothing";
}

TEST(Hooks, CriticalErrorFailsTheCallWithoutAPrompt) {
    fresh_machine();
    machine_map_nomedium(1);
    uint8_t text_before[TVRAM_BYTES];
    memcpy(text_before, machine->tvram_chars, sizeof text_before);
    stop_hook_install();
    EXPECT_TRUE(dos_fopen("B:X", "r") == nullptr);
    EXPECT_EQ(2, dos_errno);
    EXPECT_EQ(1, critical_error);
    EXPECT_EQ(0, memcmp(text_before, machine->tvram_chars, sizeof text_before)) << "no prompt";
    stop_hook_remove();
    // The flag is still 1 from the first open. It is cleared so that the 1 checked at the end can
    // only come from the second.
    critical_error = 0;
    EXPECT_TRUE(dos_fopen("B:Y", "w") == nullptr) << "the critical hook stays after the remove";
    EXPECT_EQ(1, critical_error);
}
