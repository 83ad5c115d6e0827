// End-to-end tests of the icon editor PROGRAM\NALVOIE.EXE: each test lays a copy of the built
// installation into a temp folder, runs the editor through pc98 as the shell would (slot 0,
// the profile's name, the installation as current directory) with a script of keys and
// clicks, and checks the icon file and its backup byte for byte, _EDITING.ICN, the mailbox
// result and exit status, the bells, and the screen read back cell by cell.
//
//   painting   a table of scripts and the grid, cursor and swatches they leave
//   buttons    the press-then-act rule
//   files      saves, the reserved icons, cancelled saves, loads, the work grid, failures
//   ends       ESC, the close box, the caption label, the start-up failures
//   X          the command interpreter and the screen afterwards
//   pictures   the golden screens
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <string>
#include <thread>
#include <vector>
#include "machine/machine.h"
#include "tests/editor/editor_support.h"
#include "tests/wastebin/golden.h"

using namespace editor_test;

namespace {

const std::string ctrl_s = "key s ctrl\n", ctrl_l = "key l ctrl\n";

// Paints pixel (x, y) in colour c: the palette swatch, then the grid.
std::string paint(int c, int x, int y) {
    return tap(palette_point(c)) + tap(pixel_point(x, y));
}

// --- painting ---

struct paint_case {
    const char *name;
    std::string script;
    void (*expect)(grid &g);   // the grid after the script, from a blank one
    int cursor_x, cursor_y;
    int current, paint;   // what the left and the paint swatch show afterwards
};

void PrintTo(const paint_case &c, std::ostream *os) {
    *os << c.name;
}

class Painting : public IconEditor, public ::testing::WithParamInterface<paint_case> {};

// Each script ends with CTRL+S, so _EDITING.ICN holds the grid byte for byte; the screen
// shows the same grid in its cells and the preview, the cursor and both swatches.
TEST_P(Painting, LeavesTheGridOnScreenAndInTheWorkFile) {
    const paint_case &c = GetParam();
    grid want = blank_grid();
    c.expect(want);
    std::string shot = png("paint");
    editor_run e = run(c.script + ctrl_s + shot_after(shot) + keys({"ESC"}));
    EXPECT_EQ(e.report, report_of(0)) << e.r.out << e.r.err;
    EXPECT_EQ(grid_bytes(want), file("_EDITING.ICN")) << "_EDITING.ICN";
    EXPECT_EQ(icons(), icons_before);
    expect_screen(shot, want, c.cursor_x, c.cursor_y, c.name);
    std::vector<uint32_t> px = read_png(shot);
    ASSERT_EQ(px.size(), 640u * 400u);
    EXPECT_EQ(c.current, read_cells(px, 38, 40, 3, 5)) << "the left swatch";
    EXPECT_EQ(THROUGH, read_cells(px, 42, 44, 3, 5)) << "the right swatch";
    EXPECT_EQ(c.paint, read_cells(px, 38, 44, 8, 10)) << "the paint swatch";
    EXPECT_EQ(0, bells_in(e.r.out));
}

INSTANTIATE_TEST_SUITE_P(Cases, Painting,
                         ::testing::Values(
                             paint_case{"nothing_painted", "", [](grid &) {}, 0, 0, 0, THROUGH},
                             paint_case{"left_click_paints_colour_0_at_first",
                                        tap(pixel_point(3, 4)), [](grid &g) { g.p[4][3] = 0; }, 3,
                                        4, 0, THROUGH},
                             paint_case{"palette_swatches_answer_either_button",
                                        tap(palette_point(12), "right") + tap(pixel_point(2, 1)) +
                                            tap(palette_point(9)) + tap(pixel_point(1, 1)) +
                                            tap(palette_point(3), "right") +
                                            tap(pixel_point(31, 31)),
                                        [](grid &g) {
                                            g.p[1][2] = 12;
                                            g.p[1][1] = 9;
                                            g.p[31][31] = 3;
                                        },
                                        31, 31, 3, THROUGH},
                             paint_case{"every_palette_colour_in_a_row",
                                        paint(0, 0, 9) + paint(1, 1, 9) + paint(2, 2, 9) +
                                            paint(3, 3, 9) + paint(4, 4, 9) + paint(5, 5, 9) +
                                            paint(6, 6, 9) + paint(7, 7, 9) + paint(8, 8, 9) +
                                            paint(9, 9, 9) + paint(10, 10, 9) + paint(11, 11, 9) +
                                            paint(12, 12, 9) + paint(13, 13, 9) + paint(14, 14, 9) +
                                            paint(15, 15, 9),
                                        [](grid &g) {
                                            for (int i = 0; i < 16; i++) g.p[9][i] = (uint8_t)i;
                                        },
                                        15, 9, 15, THROUGH},
                             paint_case{"the_right_swatch_makes_the_left_button_erase",
                                        paint(6, 5, 5) + tap(pixel_point(6, 5)) +
                                            tap(right_swatch_point, "right") +
                                            tap(pixel_point(5, 5)) + paint(6, 7, 5) +
                                            tap(right_swatch_point) + tap(pixel_point(7, 5)) +
                                            tap(pixel_point(5, 5)),
                                        [](grid &g) { g.p[5][6] = 6; }, 5, 5, THROUGH, THROUGH},
                             paint_case{"a_right_click_paints_through",
                                        paint(2, 7, 7) + tap(pixel_point(8, 7)) +
                                            tap(pixel_point(7, 7), "right"),
                                        [](grid &g) { g.p[7][8] = 2; }, 7, 7, 2, THROUGH},
                             paint_case{"arrows_paint_and_wrap_at_each_edge",
                                        tap(palette_point(1)) + tap(pixel_point(0, 5)) +
                                            keys({"LEFT"}) + tap(pixel_point(7, 31)) +
                                            keys({"DOWN"}) + tap(pixel_point(31, 9)) +
                                            keys({"RIGHT"}) + tap(pixel_point(20, 0)) +
                                            keys({"UP", "LEFT"}),
                                        [](grid &g) {
                                            g.p[5][0] = g.p[5][31] = g.p[31][7] = g.p[0][7] = 1;
                                            g.p[9][31] = g.p[9][0] = g.p[0][20] = g.p[31][20] =
                                                g.p[31][19] = 1;
                                        },
                                        19, 31, 1, THROUGH},
                             paint_case{"arrows_from_the_start_paint_from_0_0",
                                        keys({"RIGHT", "RIGHT", "DOWN"}),
                                        [](grid &g) { g.p[0][1] = g.p[0][2] = g.p[1][2] = 0; }, 2,
                                        1, 0, THROUGH},
                             paint_case{"p_turns_through_into_the_current_colour",
                                        paint(9, 3, 3) + tap(palette_point(4)) + keys({"p"}),
                                        [](grid &g) {
                                            for (auto &row : g.p)
                                                for (auto &v : row) v = 4;
                                            g.p[3][3] = 9;
                                        },
                                        3, 3, 4, THROUGH},
                             paint_case{"p_with_equal_colours_changes_nothing",
                                        paint(4, 1, 1) + keys({"4", "P"}),
                                        [](grid &g) { g.p[1][1] = 4; }, 1, 1, 4, 4},
                             paint_case{"hex_keys_set_the_paint_colour",
                                        paint(10, 1, 1) + tap(pixel_point(2, 2)) + paint(13, 3, 3) +
                                            keys({"a"}) + tap(palette_point(5)) + keys({"p", "D"}) +
                                            tap(palette_point(14)) + keys({"P", "7"}),
                                        [](grid &g) {
                                            g.p[1][1] = g.p[2][2] = 5;
                                            g.p[3][3] = 14;
                                        },
                                        3, 3, 14, 7},
                             paint_case{"g_makes_the_paint_colour_through",
                                        paint(11, 4, 4) + keys({"3", "G"}) + tap(palette_point(6)) +
                                            keys({"p", "f", "g"}),
                                        [](grid &g) {
                                            for (auto &row : g.p)
                                                for (auto &v : row) v = 6;
                                            g.p[4][4] = 11;
                                        },
                                        4, 4, 6, THROUGH},
                             paint_case{"home_clears_every_pixel",
                                        paint(12, 6, 6) + keys({"LEFT", "HOME"}), [](grid &) {}, 5,
                                        6, 12, THROUGH},
                             paint_case{"clicks_outside_the_grid_and_swatches_do_nothing",
                                        tap({8, 8}) + tap({280, 100}) + tap({8 * 45 + 4, 32}) +
                                            tap({8 * 70 + 4, 32}) + tap({8 * 38 + 4, 8 * 6 + 4}) +
                                            tap({600, 300}, "right") + tap(pixel_point(9, 9)),
                                        [](grid &g) { g.p[9][9] = 0; }, 9, 9, 0, THROUGH},
                             paint_case{"other_keys_do_nothing",
                                        keys({"z", "q", "RETURN", "SPACE", "F1", "DEL", "1"}) +
                                            keys({"p"}),
                                        [](grid &g) {
                                            for (auto &row : g.p)
                                                for (auto &v : row) v = THROUGH;
                                        },
                                        0, 0, 0, 1}),
                         [](const ::testing::TestParamInfo<paint_case> &i) {
                             return std::string(i.param.name);
                         });

// --- buttons ---

// The top-left pixel of a button's bevel: white raised, dark grey sunken.
int bevel_corner(const std::vector<uint32_t> &px, int x0, int y0) {
    return colour_index(px[(y0 + 1) * 640 + x0]);
}

// A first click on Save presses it (sunken) and does nothing else; a click on the grid
// releases it and paints; Load pressed releases Save; a first and a second click on Save
// open the picker, whose Cancel (two clicks) comes back to the editor.
TEST_F(IconEditor, ButtonsActOnTheSecondClick) {
    std::string pressed = png("pressed"), released = png("released"), other = png("other");
    editor_run e =
        run(tap(save_point) + shot_after(pressed) + tap(pixel_point(5, 6)) + shot_after(released) +
            tap(save_point) + tap(load_point) + shot_after(other) + tap(pixel_point(6, 6)) +
            tap(save_point) + tap(save_point) + tap(picker_cancel_point) +
            tap(picker_cancel_point) + ctrl_s + keys({"ESC"}));
    EXPECT_EQ(e.report, report_of(0)) << e.r.out << e.r.err;
    grid want = blank_grid();
    want.p[6][5] = want.p[6][6] = 0;
    EXPECT_EQ(grid_bytes(want), file("_EDITING.ICN"));
    EXPECT_EQ(icons(), icons_before);
    std::vector<uint32_t> a = read_png(pressed), b = read_png(released), c = read_png(other);
    ASSERT_EQ(a.size(), 640u * 400u);
    ASSERT_EQ(b.size(), a.size());
    ASSERT_EQ(c.size(), a.size());
    EXPECT_EQ(8, bevel_corner(a, 342, 165)) << "Save is not pressed";
    EXPECT_EQ(15, bevel_corner(b, 342, 165)) << "Save is not released";
    EXPECT_EQ(15, bevel_corner(c, 342, 165)) << "Save is not released by Load";
    EXPECT_EQ(8, bevel_corner(c, 302, 165)) << "Load is not pressed";
    expect_screen(pressed, blank_grid(), 0, 0, "a first click on Save");
}

// The close box and the caption label end the editor on their second click; a first one on
// either and ESC end it as well. Nothing is written, result and status 0, and the screen is
// the shell's again (black on a fresh machine).
TEST_F(IconEditor, EndsWithoutSaving) {
    struct {
        const char *name;
        std::string script;
    } cases[] = {
        {"ESC at once", keys({"ESC"})},
        {"the close box twice", paint(5, 1, 1) + tap(close_point) + tap(close_point)},
        {"the caption label twice", tap(caption_point) + tap(caption_point)},
        {"the caption label, then ESC", tap(caption_point) + keys({"ESC"})},
        {"the close box after the caption label",
         tap(caption_point) + tap(close_point) + tap(close_point)},
    };
    std::vector<std::string> before = names();
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string end = png("end");
        editor_run e = run(c.script, {"--shot", end});
        EXPECT_EQ(e.report, report_of(0)) << e.r.out << e.r.err;
        EXPECT_EQ(e.r.status, 0);
        EXPECT_EQ(names(), before) << "a file was made";
        EXPECT_EQ(icons(), icons_before);
        std::vector<uint32_t> px = read_png(end);
        ASSERT_EQ(px.size(), 640u * 400u);
        size_t lit = 0;
        for (uint32_t p : px) lit += p != 0;
        EXPECT_EQ(lit, 0u) << "the shell's screen is not back: " << end;
    }
}

// --- files ---

// A painted icon saved into icon 20 by the picker's keys, and into 33 by two clicks on its
// box: each record holds the icon, mask included, the rest of the file is as it was, the
// file before the last save is NALVO.BAK, and the result and exit status are 1.
TEST_F(IconEditor, SaveStoresTheRecord) {
    std::string painting = paint(1, 0, 0) + paint(2, 31, 0) + paint(4, 0, 31) + paint(8, 30, 30) +
        paint(15, 9, 0) + tap(pixel_point(10, 0));
    grid icon = blank_grid();
    icon.p[0][0] = 1;
    icon.p[0][31] = 2;
    icon.p[31][0] = 4;
    icon.p[30][30] = 8;
    icon.p[0][9] = icon.p[0][10] = 15;
    std::string after_save = png("saved");
    editor_run e = run(painting + keys({"S"}) + pick_keys(20) + shot_after(after_save) +
                       keys({"s"}) + tap(box_point(33)) + tap(box_point(33)) + keys({"ESC"}));
    EXPECT_EQ(e.report, report_of(1)) << e.r.out << e.r.err;
    EXPECT_EQ(e.r.status, 1);
    std::string want = icons_before;
    want.replace(100 + 640 * 20, 640, grid_record(icon));
    EXPECT_EQ(file("NALVO.BAK"), want) << "the backup is not the file before the last save";
    want.replace(100 + 640 * 33, 640, grid_record(icon));
    EXPECT_EQ(icons(), want);
    EXPECT_EQ(0, bells_in(e.r.out));
    EXPECT_FALSE(has("_EDITING.ICN"));
    expect_screen(after_save, icon, 10, 0, "after the save: the editor again");
}

// A save into the reserved icons 0-14 shows the message with two bells for 3 seconds of the
// machine's clock and writes nothing; the saved flag keeps its value, 0 here and 1 after an
// earlier save into 15. The editor is drawn again afterwards.
TEST_F(IconEditor, ReservedIconsAreRefused) {
    std::string machine_file = temp_dir() + "/machine", shot = png("after");
    const std::string refuse = keys({"S"}) + pick_keys(3),
                      cancel = keys({"S"}) + repeat(keys({"RIGHT"}), 3) + keys({"ESC", "RETURN"});
    auto clock_after = [&](const std::string &script) {
        std::remove(machine_file.c_str());
        editor_run e = run(script + shot_after(shot) + keys({"ESC"}), {"--machine", machine_file});
        char err[200];
        EXPECT_TRUE(machine_attach_file(machine_file.c_str(), err, sizeof err)) << err;
        return std::make_pair(e, machine ? machine->clock_us : 0);
    };
    auto [refused, refused_us] = clock_after(paint(3, 2, 2) + refuse);
    EXPECT_EQ(refused.report, report_of(0)) << refused.r.out << refused.r.err;
    EXPECT_EQ(2, bells_in(refused.r.out));
    EXPECT_EQ(icons(), icons_before);
    EXPECT_FALSE(has("NALVO.BAK"));
    grid want = blank_grid();
    want.p[2][2] = 3;
    expect_screen(shot, want, 2, 2, "after the message");
    auto [cancelled, cancelled_us] = clock_after(paint(3, 2, 2) + cancel);
    EXPECT_EQ(cancelled.report, report_of(0)) << cancelled.r.out << cancelled.r.err;
    EXPECT_EQ(0, bells_in(cancelled.r.out));
    int64_t waited = (int64_t)refused_us - (int64_t)cancelled_us;
    EXPECT_GE(waited, 2990000) << "the message did not stay 3 seconds";
    EXPECT_LE(waited, 3010000) << "the message stayed more than 3 seconds";

    for (int n : {0, 14}) {
        SCOPED_TRACE(n);
        SetUp();
        editor_run e =
            run(keys({"S"}) + pick_keys(15) + keys({"S"}) + pick_keys(n) + keys({"ESC"}));
        EXPECT_EQ(e.report, report_of(1)) << e.r.out << e.r.err;
        EXPECT_EQ(2, bells_in(e.r.out));
        std::string want_icons = icons_before;
        want_icons.replace(100 + 640 * 15, 640, grid_record(blank_grid()));
        EXPECT_EQ(icons(), want_icons) << "icon " << n << " was written";
    }
}

// The message itself, seen from outside while the editor runs in real time: once the two
// bells are rung the message is on the screen, for the 3 seconds of the delay; the golden
// picture (PC98_UPDATE_GOLDEN=1 writes it anew).
TEST_F(IconEditor, ReservedIconMessageIsShown) {
    std::string machine_file = temp_dir() + "/machine", shot = temp_dir() + "/message.png";
    std::atomic<bool> ended{false};
    editor_run e;
    std::thread runner([&] {
        e = run(paint(10, 6, 2) + keys({"S"}) + pick_keys(7) + "idle 100\n" + keys({"ESC"}),
                {"--realtime", "--machine", machine_file});
        ended = true;
    });
    bool seen = false, attached = false;
    char err[200];
    while (!ended && !seen) {
        if (!attached) attached = machine_attach_file(machine_file.c_str(), err, sizeof err);
        if (attached && __atomic_load_n(&machine->bell_count, __ATOMIC_ACQUIRE) >= 2)
            seen = frame_write_png(machine, shot.c_str());
        usleep(1000);
    }
    runner.join();
    ASSERT_TRUE(seen) << "the run ended before the message was seen: " << e.r.out << e.r.err;
    EXPECT_EQ(e.report, report_of(0)) << e.r.out << e.r.err;
    EXPECT_EQ(icons(), icons_before);
    EXPECT_EQ(
        "",
        golden_mismatch(std::string(TEST_SOURCE_DIR) + "/editor/golden/editor_reserved.png", shot));
}

// Cancel, ESC then Enter, a right click then Enter, two clicks outside the boxes: nothing is
// written, no bell, the result stays 0.
TEST_F(IconEditor, CancelledSavesWriteNothing) {
    struct {
        const char *name;
        std::string script;
    } cases[] = {
        {"Cancel twice", tap(picker_cancel_point) + tap(picker_cancel_point)},
        {"ESC then Enter", keys({"RIGHT", "ESC", "RETURN"})},
        {"a right click then Enter",
         tap(box_point(40)) + tap(box_point(40), "right") + keys({"RETURN"})},
        {"two clicks below the window", tap({300, 350}) + tap({300, 350})},
    };
    std::vector<std::string> before = names();
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        editor_run e = run(paint(7, 4, 4) + keys({"S"}) + c.script + keys({"ESC"}));
        EXPECT_EQ(e.report, report_of(0)) << e.r.out << e.r.err;
        EXPECT_EQ(0, bells_in(e.r.out));
        EXPECT_EQ(icons(), icons_before);
        EXPECT_EQ(names(), before);
    }
}

// An icon loaded (the sample's icon 15, with through pixels, and the reserved icon 2) is
// shown on the grid, and saved into another number it is copied byte for byte, mask
// included; loading does not set the saved flag.
TEST_F(IconEditor, LoadThenSaveCopiesTheIcon) {
    for (int from : {15, 2}) {
        SCOPED_TRACE(from);
        SetUp();
        std::string source = record(icons_before, from);
        ASSERT_NE(std::string::npos, source.substr(0, 128).find_first_not_of('\0'))
            << "the icon has no through pixel";
        std::string shot = png("loaded");
        editor_run e = run(keys({"L"}) + pick_keys(from) + shot_after(shot) + keys({"S"}) +
                           pick_keys(40) + keys({"ESC"}));
        EXPECT_EQ(e.report, report_of(1)) << e.r.out << e.r.err;
        std::string want = icons_before;
        want.replace(100 + 640 * 40, 640, source);
        EXPECT_EQ(icons(), want);
        grid g = blank_grid();
        for (int y = 0; y < SIDE; y++)
            for (int x = 0; x < SIDE; x++) {
                int i = 4 * y + x / 8, bit = 0x80 >> (x % 8), v = 0;
                if (source[i] & bit) continue;
                for (int b = 0; b < 4; b++)
                    if (source[128 * (b + 1) + i] & bit) v |= 1 << b;
                g.p[y][x] = (uint8_t)v;
            }
        expect_screen(shot, g, 0, 0, "the loaded icon");
    }
    SetUp();
    editor_run e = run(keys({"L"}) + pick_keys(50) + keys({"ESC"}));
    EXPECT_EQ(e.report, report_of(0)) << e.r.out << e.r.err;
    EXPECT_FALSE(has("NALVO.BAK"));
}

// CTRL+S keeps the grid in _EDITING.ICN, HOME CLR clears it, CTRL+L brings it back; CTRL+L
// without the file does nothing, and a file of other values is read as the codec reads them
// (bit 4 through, else the low four bits).
TEST_F(IconEditor, WorkGridFile) {
    std::string cleared = png("cleared"), back = png("back");
    editor_run e = run(paint(13, 3, 1) + paint(2, 28, 30) + ctrl_s + keys({"HOME"}) +
                       shot_after(cleared) + ctrl_l + shot_after(back) + keys({"ESC"}));
    EXPECT_EQ(e.report, report_of(0)) << e.r.out << e.r.err;
    grid want = blank_grid();
    want.p[1][3] = 13;
    want.p[30][28] = 2;
    EXPECT_EQ(grid_bytes(want), file("_EDITING.ICN"));
    expect_screen(cleared, blank_grid(), 28, 30, "after HOME CLR");
    expect_screen(back, want, 28, 30, "after CTRL+L");

    SetUp();
    std::string none = png("none");
    e = run(paint(6, 1, 1) + ctrl_l + shot_after(none) + keys({"ESC"}));
    grid one = blank_grid();
    one.p[1][1] = 6;
    expect_screen(none, one, 1, 1, "CTRL+L without _EDITING.ICN");
    EXPECT_FALSE(has("_EDITING.ICN"));

    SetUp();
    std::string odd(1024, '\x10');
    odd[0] = '\x25';   // colour 5 with a stray bit above bit 4
    odd[1] = '\x3F';   // bit 4: through
    odd[2] = '\x07';
    write_file(install + "/_EDITING.ICN", std::string(odd.begin(), odd.begin() + 1000));
    std::string shortfile = png("short");
    e = run(ctrl_l + shot_after(shortfile) + keys({"ESC"}));
    expect_screen(shortfile, blank_grid(), 0, 0, "a short _EDITING.ICN is not read");
    write_file(install + "/_EDITING.ICN", odd);
    std::string read = png("read");
    e = run(ctrl_l + tap(palette_point(9)) + keys({"5", "p"}) + shot_after(read) + keys({"ESC"}));
    grid mapped = blank_grid();
    mapped.p[0][0] = 9;
    mapped.p[0][2] = 7;
    expect_screen(read, mapped, 0, 0, "values read as the codec reads them");
}

// A save that fails rings four bells, leaves the icon file whole and no backup, and the
// result 0: a rename, create, write or close failing once or from then on, the disk full,
// a read-only drive. A failed load rings four bells too.
TEST_F(IconEditor, FailedSavesAreNotCountedAsSaves) {
    const std::string save = paint(5, 3, 3) + keys({"S"}) + pick_keys(20);
    const std::string old_backup = "an old backup";
    struct {
        const char *name;
        std::vector<std::string> opts;
        bool backup;
    } cases[] = {
        {"rename fails", {"--fault=rename:1"}, false},
        {"rename fails from then on", {"--fault=rename:1+"}, false},
        {"create fails", {"--fault=create:1"}, false},
        {"create fails from then on", {"--fault=create:1+"}, false},
        {"the first write fails", {"--fault=write:1"}, false},
        {"a later write fails", {"--fault=write:4"}, false},
        {"every write fails", {"--fault=write:1+"}, false},
        {"the disk fills at once", {"--space=0"}, false},
        {"the disk fills in the records", {"--space=40000"}, false},
        {"the old backup cannot be deleted", {"--fault=delete:1+"}, true},
        {"every close after the start fails", {"--fault=close:5+"}, false},
        {"the test open of the icon file fails", {"--fault=open:4"}, false},
        {"the backup's open fails", {"--fault=open:5"}, false},
        {"every open after the picker's fails", {"--fault=open:4+"}, false},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.backup) write_file(install + "/NALVO.BAK", old_backup);
        std::vector<std::string> before = names();
        editor_run e = run(save + keys({"ESC"}), c.opts);
        std::string got = icons();
        bool stored = got != icons_before;
        if (stored) {   // a fault that missed the save: then it is a whole save
            std::string want = icons_before;
            grid g = blank_grid();
            g.p[3][3] = 5;
            want.replace(100 + 640 * 20, 640, grid_record(g));
            EXPECT_EQ(got, want) << "the icon file is neither old nor new";
            EXPECT_EQ(e.report, report_of(1)) << e.r.out << e.r.err;
            ADD_FAILURE() << "the fault did not reach the save";
            continue;
        }
        EXPECT_EQ(e.report, report_of(0)) << e.r.out << e.r.err;
        EXPECT_EQ(4, bells_in(e.r.out));
        EXPECT_EQ(names(), before) << "a file was left";
        if (c.backup) {
            EXPECT_EQ(file("NALVO.BAK"), old_backup)
                << "the old backup holds no longer what it held";
        }
    }

    SetUp();
    editor_run e = run(save + keys({"ESC"}), {}, {"NALVO.INI"});
    ASSERT_EQ(e.report, report_of(1)) << "the save without a fault";

    SetUp();
    editor_run ro = run(save + keys({"ESC"}), {"--drive", "A=" + drive + ":ro"});
    EXPECT_EQ(ro.report, report_of(0)) << ro.r.out << ro.r.err;
    EXPECT_EQ(4, bells_in(ro.r.out));
    EXPECT_EQ(icons(), icons_before);

    SetUp();
    std::string cut = icons_before.substr(0, 100 + 640 * 30);
    write_file(install + "/NALVO.ICN", cut);
    editor_run load =
        run(keys({"L"}) + pick_keys(45) + keys({"S"}) + pick_keys(20) + keys({"ESC"}));
    EXPECT_EQ(load.report, report_of(0)) << load.r.out << load.r.err;
    EXPECT_EQ(8, bells_in(load.r.out)) << "a failed load and a refused save";
    EXPECT_EQ(icons(), cut);
}

// The work grid file keeps its old bytes when CTRL+S fails in any of its calls (four bells),
// and no name but _EDITING.BAK, the previous file, is ever added; a folder called
// _EDITING.ICN is never moved.
TEST_F(IconEditor, FailedWorkGridSavesKeepTheOldFile) {
    grid old_grid = blank_grid();
    old_grid.p[7][7] = 9;
    const std::string old_bytes = grid_bytes(old_grid);
    struct {
        const char *name;
        std::vector<std::string> opts;
        bool missing, backup;
    } cases[] = {
        {"rename fails", {"--fault=rename:1"}, false, false},
        {"rename fails from then on", {"--fault=rename:1+"}, false, false},
        {"the old backup cannot be deleted", {"--fault=delete:1+"}, false, true},
        {"create fails", {"--fault=create:1"}, false, false},
        {"create fails from then on", {"--fault=create:1+"}, false, false},
        {"the write fails", {"--fault=write:1"}, false, false},
        {"the close fails", {"--fault=close:3"}, false, false},
        {"every close fails after the start", {"--fault=close:3+"}, false, false},
        {"the disk is full", {"--space=100"}, false, false},
        {"no old file, create fails", {"--fault=create:1"}, true, false},
        {"no old file, the write fails", {"--fault=write:1+"}, true, false},
        {"no old file, the close fails", {"--fault=close:3"}, true, false},
        {"no old file, the disk is full", {"--space=1000"}, true, false},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (!c.missing) write_file(install + "/_EDITING.ICN", old_bytes);
        if (c.backup) write_file(install + "/_EDITING.BAK", "older");
        std::vector<std::string> before = names();
        editor_run e = run(paint(1, 0, 0) + ctrl_s + keys({"ESC"}), c.opts);
        EXPECT_EQ(e.report, report_of(0)) << e.r.out << e.r.err;
        EXPECT_EQ(4, bells_in(e.r.out));
        EXPECT_EQ(names(), before) << "a file was left or lost";
        if (!c.missing) { EXPECT_EQ(file("_EDITING.ICN"), old_bytes); }
        if (c.backup) { EXPECT_EQ(file("_EDITING.BAK"), "older"); }
    }
    // A folder of that name stays where it is.
    SetUp();
    ASSERT_EQ(0, mkdir((install + "/_EDITING.ICN").c_str(), 0755));
    write_file(install + "/_EDITING.ICN/KEEP.TXT", "kept");
    editor_run folder = run(paint(1, 0, 0) + ctrl_s + keys({"ESC"}));
    EXPECT_EQ(4, bells_in(folder.r.out));
    EXPECT_EQ(file("_EDITING.ICN/KEEP.TXT"), "kept");
    EXPECT_FALSE(has("_EDITING.BAK"));

    SetUp();
    write_file(install + "/_EDITING.ICN", old_bytes);
    editor_run e = run(paint(1, 0, 0) + ctrl_s + keys({"ESC"}));
    grid g = blank_grid();
    g.p[0][0] = 1;
    EXPECT_EQ(file("_EDITING.ICN"), grid_bytes(g));
    EXPECT_EQ(file("_EDITING.BAK"), old_bytes);
    EXPECT_EQ(0, bells_in(e.r.out));
}

// No icon file when the picker opens: a blank one is made and shown, and the save stores
// into it. When none can be made, the picker gives nothing and the editor is drawn again.
TEST_F(IconEditor, MissingIconFile) {
    std::remove((install + "/NALVO.ICN").c_str());
    editor_run e = run(paint(10, 5, 5) + keys({"S"}) + pick_keys(20) + keys({"ESC"}));
    EXPECT_EQ(e.report, report_of(1)) << e.r.out << e.r.err;
    std::string blank(100, '\x0B');
    blank[0] = 0;
    blank[1] = 1;
    std::string empty_record = std::string(128, '\xFF') + std::string(512, '\0');
    for (int n = 0; n < 100; n++) blank += empty_record;
    EXPECT_EQ(file("NALVO.BAK"), blank);
    grid g = blank_grid();
    g.p[5][5] = 10;
    std::string want = blank;
    want.replace(100 + 640 * 20, 640, grid_record(g));
    EXPECT_EQ(icons(), want);

    SetUp();
    std::remove((install + "/NALVO.ICN").c_str());
    std::string shot = png("no file");
    e = run(paint(10, 5, 5) + keys({"S"}) + shot_after(shot) + keys({"ESC"}),
            {"--fault=create:1+"});
    EXPECT_EQ(e.report, report_of(0)) << e.r.out << e.r.err;
    EXPECT_FALSE(has("NALVO.ICN"));
    expect_screen(shot, g, 5, 5, "no icon file can be made");
}

// --- ends ---

// Start-up failures end the run before the screen is touched: the fatal message and status 1
// without an argument or with an empty one, without a mailbox, without a readable profile or
// font (a profile without a font line takes NALVO.FTT); status 1 alone for an icon file name
// that allows no backup name. "-t" is no test switch here: it is a profile name.
TEST_F(IconEditor, StartUpFailures) {
    struct {
        const char *name;
        int slot;
        std::vector<std::string> args;
        const char *profile;
        const char *remove;
        bool message;
    } cases[] = {
        {"no argument", 0, {}, nullptr, nullptr, true},
        {"an empty argument", 0, {""}, nullptr, nullptr, true},
        {"no mailbox", -1, {"NALVO.INI"}, nullptr, nullptr, true},
        {"profile missing", 0, {"NONE.INI"}, nullptr, nullptr, true},
        {"-t", 0, {"-t"}, nullptr, nullptr, true},
        {"font missing", 0, {"NALVO.INI"}, nullptr, "NALVO.FTT", true},
        {"no font line, NALVO.FTT missing", 0, {"NALVO.INI"}, "-INALVO.ICN\r\n", "NALVO.FTT", true},
        {"font named but missing", 0, {"NALVO.INI"}, "-FNONE.FTT\r\n", nullptr, true},
        {"icon file without a dot", 0, {"NALVO.INI"}, "-FNALVO.FTT\r\n-IICONS\r\n", nullptr, false},
        {"icon file with a dot first", 0, {"NALVO.INI"}, "-I.ICN\r\n", nullptr, false},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.profile) write_file(install + "/NALVO.INI", c.profile);
        if (c.remove) std::remove((install + "/" + c.remove).c_str());
        std::vector<std::string> before = names();
        editor_run e = run("", {}, c.args, c.slot);
        EXPECT_EQ(e.r.status, 1) << e.r.out << e.r.err;
        EXPECT_EQ(e.r.out.find("This Program needs Ek Nalvo System") != std::string::npos,
                  c.message)
            << e.r.out;
        EXPECT_EQ(e.r.out.find("\x1b*"), std::string::npos) << "the screen was set up";
        EXPECT_EQ(names(), before);
    }
    // A profile without a font line and without an icon line takes the defaults and runs.
    SetUp();
    write_file(install + "/NALVO.INI", "-MTopa\r\nTOPA.EXE\r\n");
    editor_run e = run(keys({"S"}) + pick_keys(16) + keys({"ESC"}));
    EXPECT_EQ(e.report, report_of(1)) << e.r.out << e.r.err;
    EXPECT_NE(icons(), icons_before);
}

// --- X ---

// X runs a:\command.com with the text cursor and the key row shown; EXIT comes back to the
// same picture with the text screen cleared. The shell's picture is still the backup
// afterwards, so a picker afterwards leaves nothing of its window, and the end gives the
// shell its screen back.
TEST_F(IconEditor, CommandInterpreterComesBackToTheSamePicture) {
    std::string before = png("before"), prompt = png("prompt"), after = png("after"),
                picked = png("picked"), end = png("end");
    editor_run e =
        run(paint(9, 4, 4) + keys({"HELP"}) + shot_after(before) + keys({"x"}) + "idle 5\nshot " +
                prompt + "\n" + "type echo hello\n" + keys({"RETURN"}) + "type exit\n" +
                keys({"RETURN"}) + shot_after(after) + keys({"S", "ESC", "RETURN"}) +
                shot_after(picked) + ctrl_s + keys({"ESC"}),
            {"--shot", end});
    EXPECT_EQ(e.report, report_of(0)) << e.r.out << e.r.err;
    EXPECT_NE(std::string::npos, e.r.out.find("hello")) << "the command interpreter did not run";
    EXPECT_EQ("", picture_mismatch(before, after)) << "the picture after X";
    std::vector<uint32_t> p = read_png(prompt);
    ASSERT_EQ(p.size(), 640u * 400u);
    size_t lit = 0;
    for (uint32_t v : p) lit += v != 0;
    EXPECT_GT(lit, 0u) << "the prompt is not shown";
    EXPECT_LT(lit, 640u * 400u / 20) << "the graphics are not off at the prompt";
    grid g = blank_grid();
    g.p[4][4] = 9;
    expect_screen(picked, g, 4, 4, "after a picker");
    std::vector<uint32_t> q = read_png(picked);
    ASSERT_EQ(q.size(), 640u * 400u);
    EXPECT_EQ(0u, q[290 * 640 + 600]) << "the picker's window stays below the editor";
    EXPECT_EQ(0u, q[50 * 640 + 620]) << "the picker's window stays beside the editor";
    EXPECT_EQ(grid_bytes(g), file("_EDITING.ICN"));
    std::vector<uint32_t> last = read_png(end);
    ASSERT_EQ(last.size(), 640u * 400u);
    lit = 0;
    for (uint32_t v : last) lit += v != 0;
    EXPECT_EQ(lit, 0u) << "the shell's screen is not back at the end: " << end;

    // Without a command interpreter (drive A's COMMAND.COM no program, which the machine's own
    // does not replace) X shows the same picture again at once.
    SetUp();
    write_file(drive + "/COMMAND.COM", "no program");
    e = run(paint(9, 4, 4) + shot_after(before) + keys({"x"}) + shot_after(after) + keys({"ESC"}));
    EXPECT_EQ(e.report, report_of(0)) << e.r.out << e.r.err;
    EXPECT_EQ("", picture_mismatch(before, after)) << "the picture after X without COMMAND.COM";
}

// --- pictures ---

// The editor with a painted icon (a different bit in each plane, through pixels, no
// symmetry), and the help panel over it: the golden pictures (PC98_UPDATE_GOLDEN=1 writes
// them anew).
TEST_F(IconEditor, GoldenScreens) {
    std::string painting;
    for (int i = 0; i < 8; i++)
        painting += paint(1 << (i % 4), 2 + i, 3 + 2 * i) + keys({"RIGHT", "RIGHT", "DOWN"});
    painting += paint(14, 20, 25) + keys({"UP", "UP", "UP", "LEFT"}) +
        tap(pixel_point(20, 24), "right") + tap(palette_point(12)) + keys({"9"});
    std::string icon = png("icon"), help = png("help");
    editor_run e =
        run(painting + shot_after(icon) + keys({"HELP"}) + shot_after(help) + keys({"ESC"}));
    ASSERT_EQ(e.report, report_of(0)) << e.r.out << e.r.err;
    const std::string dir = std::string(TEST_SOURCE_DIR) + "/editor/golden/";
    EXPECT_EQ("", golden_mismatch(dir + "editor_icon.png", icon));
    EXPECT_EQ("", golden_mismatch(dir + "editor_help.png", help));
}

}   // namespace
