// Tests of the text-screen tools' shared routines, in process on a fresh machine: the
// program directory, text at a cell, the palette cycling and the colour bar, the picture
// loader and the picture screen, the page copies, the drive readiness test, and golden
// pictures of the panels over the installer's picture.
#include <gtest/gtest.h>
#include <string.h>
#include <filesystem>
#include <string>
#include <vector>
#include "install/install.h"
#include "kit/kit.h"
#include "machine/machine.h"
#include "machine/platform.h"
#include "tests/kit/draw_picture.h"
#include "tests/support/e2e.h"
#include "tests/wastebin/golden.h"

namespace {

// A fresh machine with drive A on a new folder, A:\ current, the tools' and the kit's state
// as at a program's start. Returns the folder.
std::string fresh() {
    std::string dir = temp_dir();
    machine_test_reset(dir.c_str());
    dos_chdir("A:\\");
    install_reset();
    kit_reset();
    colour16_on = 0;
    screen_saved = 0;
    return dir;
}

// A plane byte of test picture v: a different pattern in each plane, no symmetry.
uint8_t pattern(int plane, int off, int v = 0) {
    return (uint8_t)((off * (plane * 2 + 3) + (off >> 6) * (plane + 5) + 29 * v + 7 * plane) ^
                     (0x35 << plane));
}

void paint_page(int page, int v) {
    for (int p = 0; p < 4; p++)
        for (int off = 0; off < GVRAM_PLANE_BYTES; off++)
            machine->gvram[page][p][off] = pattern(p, off, v);
}

// A picture file: header, then `planes` bytes of the three planes of test picture v, cut to
// `length` bytes when that is given.
std::string picture_file(int v, size_t length = PICTURE_FILE_BYTES) {
    std::string s = "HEADER!!";
    for (int p = 0; p < 3; p++)
        for (int off = 0; off < PICTURE_PLANE_BYTES; off++) s += (char)pattern(p, off, v);
    return s.substr(0, length);
}

// "" when plane p of page 0 holds, at offsets from..to-1, what want(off) gives, else the first
// difference.
template <class F> std::string plane_check(int page, int p, int from, int to, F want) {
    for (int off = from; off < to; off++)
        if (machine->gvram[page][p][off] != want(off))
            return "page " + std::to_string(page) + " plane " + std::to_string(p) + " offset " +
                std::to_string(off) + ": expected " + std::to_string(want(off)) + ", actual " +
                std::to_string(machine->gvram[page][p][off]);
    return "";
}

// "" when the four planes of `page` hold test picture v in their first 32,000 bytes and
// picture `behind` in the bytes after them (the mailbox area), else the first difference.
std::string page_check(int page, int v, int behind) {
    for (int p = 0; p < 4; p++) {
        std::string e = plane_check(page, p, 0, PICTURE_PLANE_BYTES,
                                    [=](int off) { return pattern(p, off, v); });
        if (e.empty())
            e = plane_check(page, p, PICTURE_PLANE_BYTES, GVRAM_PLANE_BYTES,
                            [=](int off) { return pattern(p, off, behind); });
        if (!e.empty()) return e;
    }
    return "";
}

std::string text_row(int row) {
    std::string s;
    for (int c = 0; c < 80; c++) s += (char)machine->tvram_chars[row * 160 + c * 2];
    return s;
}

}   // namespace

// --- the program directory ---

TEST(ProgramDir, IsArgumentZeroCutAtItsLastBackslash) {
    std::string deep = "A:\\" + std::string(260, 'X') + "\\NALVO_P1.EXE";
    struct {
        std::string arg0, dir;
    } cases[] = {
        {"A:\\NALVO\\NALVO_P1.EXE", "A:\\NALVO"},
        {"A:\\NALVO_P1.EXE", "A:"},
        {"NALVO_P1.EXE", ""},
        {"C:\\TOOLS\\NALVO\\SETUP.EXE", "C:\\TOOLS\\NALVO"},
        {"\\SETUP.EXE", ""},
        {deep, "A:"},   // only the first 255 characters are looked at
    };
    for (auto &c : cases) {
        fresh();
        strcpy(program_dir, "LEFT OVER");
        find_program_dir(c.arg0.c_str());
        EXPECT_EQ(c.dir, program_dir) << c.arg0.substr(0, 40);
    }
}

TEST(ProgramDir, GotoSelectsTheDriveAndItsDirectory) {
    struct {
        const char *dir, *cwd;
    } cases[] = {
        {"A:\\NALVO\\SYSTEM", "A:\\NALVO\\SYSTEM"},
        {"A:", "A:\\"},   // a program in a root: the root, not A's current directory
        {"", "B:\\"},     // no "\" at all: the current drive's root
    };
    for (auto &c : cases) {
        std::string a = fresh(), b = temp_dir();
        std::filesystem::create_directories(a + "/NALVO/SYSTEM");
        std::filesystem::create_directories(b + "/WORK");
        ASSERT_TRUE(machine_map_folder(1, b.c_str(), 0));
        ASSERT_EQ(0, dos_chdir("A:\\NALVO"));
        dos_setdrive(1);
        ASSERT_EQ(0, dos_chdir("B:\\WORK"));
        strcpy(program_dir, c.dir);
        goto_program_dir();
        char cwd[200];
        ASSERT_NE(nullptr, dos_getcwd(cwd, sizeof cwd));
        EXPECT_STREQ(c.cwd, cwd) << "program_dir \"" << c.dir << "\"";
    }
}

// --- text at a cell ---

TEST(PutText, RunsOnIntoTheNextRowAndStopsAtTheScreenEnd) {
    fresh();
    memset(machine->tvram_chars, 0xEE, TVRAM_BYTES);
    memset(machine->tvram_attrs, 0x45, TVRAM_BYTES);
    put_text(70, 3, "ABCDEFGHIJKLMNO");
    put_text(78, 24, "XYZ");
    EXPECT_EQ("ABCDEFGHIJ", text_row(3).substr(70));
    EXPECT_EQ("KLMNO", text_row(4).substr(0, 5));
    EXPECT_EQ((char)0xEE, text_row(4)[5]);
    EXPECT_EQ("XY", text_row(24).substr(78));
    for (int cell : {3 * 80 + 70, 4 * 80 + 4, 24 * 80 + 79})
        EXPECT_EQ(0, machine->tvram_chars[cell * 2 + 1])
            << "the byte after the code of cell " << cell;
    for (int off = 4000; off < TVRAM_BYTES; off++)
        ASSERT_EQ(0xEE, machine->tvram_chars[off]) << "text memory past the screen, offset " << off;
    for (int off = 0; off < TVRAM_BYTES; off++)
        ASSERT_EQ(0x45, machine->tvram_attrs[off]) << "attribute byte " << off;
}

// --- palette cycling and the colour bar ---

TEST(ColourBar, CyclePaletteMovesTheGradientOneBlockAStep) {
    // red, green, blue of entries 8-15 after step 0 and after step 1
    static const int step0[8][3] = {{0, 0, 10},   {0, 0, 15},  {0, 10, 15}, {0, 15, 15},
                                    {10, 15, 15}, {0, 15, 15}, {0, 10, 15}, {0, 0, 15}};
    static const int step1[8][3] = {{0, 0, 15},  {0, 0, 10},   {0, 0, 15},  {0, 10, 15},
                                    {0, 15, 15}, {10, 15, 15}, {0, 15, 15}, {0, 10, 15}};
    struct {
        int16_t step;
        const int (*want)[3];
    } cases[] = {
        {0, step0}, {8, step0}, {1, step1}, {25, step1}, {-7, step1},
    };
    for (auto &c : cases) {
        fresh();
        palette_default();
        cycle_palette(c.step);
        for (int e = 0; e < 8; e++) {
            EXPECT_EQ(c.want[e][0], machine->palette[8 + e][1])
                << "red of " << 8 + e << ", step " << c.step;
            EXPECT_EQ(c.want[e][1], machine->palette[8 + e][0])
                << "green of " << 8 + e << ", step " << c.step;
            EXPECT_EQ(c.want[e][2], machine->palette[8 + e][2])
                << "blue of " << 8 + e << ", step " << c.step;
        }
        EXPECT_EQ(10, machine->palette[7][1]) << "entries 0-7 keep the default";
        EXPECT_EQ(10, machine->palette[1][2]);
    }
}

TEST(ColourBar, SixteenBlocksAlongTheBottom) {
    fresh();
    background_fill();
    draw_colour_bar();
    picture want = picture_background();
    for (int i = 0; i < 16; i++) picture_rect(&want, 40 * i, 350, 40 * i + 39, 370, 8 + i % 8);
    EXPECT_EQ("", picture_check(want));
    EXPECT_EQ("", beyond_picture_check());
}

// --- the picture loader and the picture screen ---

TEST(Picture, AFullFileFillsThreePlanesAndLeavesTheFourth) {
    std::string dir = fresh();
    write_file(dir + "/FULL.GRP", picture_file(1));
    paint_page(0, 9);
    EXPECT_EQ(1, load_picture("FULL.GRP"));
    for (int p = 0; p < 3; p++) {
        EXPECT_EQ("", plane_check(0, p, 0, PICTURE_PLANE_BYTES, [p](int off) {
                      return pattern(p, off, 1);
                  }));
        EXPECT_EQ("",
                  plane_check(0, p, PICTURE_PLANE_BYTES, GVRAM_PLANE_BYTES,
                              [p](int off) { return pattern(p, off, 9); }))
            << "behind the picture";
    }
    EXPECT_EQ("",
              plane_check(0, 3, 0, GVRAM_PLANE_BYTES, [](int off) { return pattern(3, off, 9); }))
        << "plane E000h";
}

TEST(Picture, PictureScreenIsComposedUnseenInColours0To7) {
    std::string dir = fresh();
    write_file(dir + "/FULL.GRP", picture_file(2));
    paint_page(0, 5);
    machine->graphics_shown = 1;
    open_picture_screen("FULL.GRP");
    for (int p = 0; p < 3; p++)
        EXPECT_EQ("", plane_check(0, p, 0, PICTURE_PLANE_BYTES, [p](int off) {
                      return pattern(p, off, 2);
                  }));
    EXPECT_EQ("", plane_check(0, 3, 0, PICTURE_PLANE_BYTES, [](int) { return 0; }))
        << "plane E000h cleared: no pixel of colour 8-15";
    for (int p = 0; p < 4; p++)
        EXPECT_EQ("",
                  plane_check(0, p, PICTURE_PLANE_BYTES, GVRAM_PLANE_BYTES,
                              [p](int off) { return pattern(p, off, 5); }))
            << "the mailbox area";
    EXPECT_EQ(0, machine->graphics_shown) << "composed with the display off";
    EXPECT_EQ(0xC0, machine->display_area);
    EXPECT_EQ(1, machine->colour_mode);
    EXPECT_EQ(0, colour16_on) << "the mode is not recorded";
    EXPECT_EQ(7, machine->palette[8][1]) << "default palette";
    EXPECT_EQ(15, machine->palette[15][2]);
}

// What a file shorter than a picture holds is shown, black behind it, even when the transfer
// buffer holds what an earlier copy left there.
TEST(Picture, ShortOrMissingFilesShowBlackBehindWhatTheyHold) {
    const size_t lengths[] = {0, 5, 8 + 100, 8 + 32000 + 8192 + 7, 8 + 3 * 32000 - 1};
    for (size_t len : lengths) {
        std::string dir = fresh();
        write_file(dir + "/SHORT.GRP", picture_file(3, len));
        memset(transfer_buffer, 0xA5, sizeof transfer_buffer);
        open_picture_screen("SHORT.GRP");
        for (int p = 0; p < 3; p++)
            EXPECT_EQ("",
                      plane_check(0, p, 0, PICTURE_PLANE_BYTES,
                                  [&](int off) {
                                      size_t at = 8 + (size_t)p * PICTURE_PLANE_BYTES + off;
                                      return at < len ? pattern(p, off, 3) : 0;
                                  }))
                << len << " bytes";
    }
    fresh();
    paint_page(0, 4);
    memset(transfer_buffer, 0x5A, sizeof transfer_buffer);
    uint8_t chars[TVRAM_BYTES];
    memcpy(chars, machine->tvram_chars, sizeof chars);
    open_picture_screen("NOSUCH.GRP");
    for (int p = 0; p < 4; p++)
        EXPECT_EQ("", plane_check(0, p, 0, PICTURE_PLANE_BYTES, [](int) { return 0; }))
            << "missing file";
    EXPECT_EQ(0, memcmp(chars, machine->tvram_chars, sizeof chars)) << "no message";
    EXPECT_EQ(0u, machine->bell_count);
}

// --- the page copies ---

TEST(Picture, PageCopiesHaveNoGuards) {
    fresh();
    paint_page(0, 6);
    paint_page(1, 7);
    machine->access_page = machine->display_page = 1;
    restore_picture();   // no backup was taken, and the 16-colour mode was never recorded
    EXPECT_EQ("", page_check(0, 7, 6));
    EXPECT_EQ(0, machine->access_page);
    EXPECT_EQ(0, machine->display_page);
    EXPECT_EQ(0, colour16_on);
    EXPECT_EQ(0, screen_saved);

    paint_page(0, 8);
    colour16_on = 0;
    backup_picture();
    EXPECT_EQ("", page_check(1, 8, 7));
    EXPECT_EQ(0, machine->access_page);
    EXPECT_EQ(0, machine->display_page);
    EXPECT_EQ(0, screen_saved) << "the kit's backup state is not touched";
}

// --- the drive readiness test ---

TEST(DriveReady, AnswersForEachKindOfDriveWithoutAQuestion) {
    struct {
        int drive;
        int ready;
        int current_after;
    } cases[] = {
        {0, 1, 0},    // A: a folder
        {1, 1, 1},    // B: a read-only folder
        {2, 0, 2},    // C: a removable drive without a medium, which exists
        {25, 0, 3},   // Z: no drive; the current drive stays D
    };
    for (auto &c : cases) {
        fresh();
        std::string b = temp_dir(), d = temp_dir();
        ASSERT_TRUE(machine_map_folder(1, b.c_str(), 1));
        machine_map_nomedium(2);
        ASSERT_TRUE(machine_map_folder(3, d.c_str(), 0));
        dos_setdrive(3);
        critical_error = 1;
        EXPECT_EQ(c.ready, drive_ready((int16_t)c.drive)) << "drive " << (char)('A' + c.drive);
        EXPECT_EQ(c.current_after, dos_getdrive()) << "drive " << (char)('A' + c.drive);
        EXPECT_EQ(0, critical_error);
        for (int r = 0; r < 25; r++)
            EXPECT_EQ(std::string::npos, text_row(r).find("Retry")) << "a question on row " << r;
    }
}

// --- the panels, over the installer's picture ---

namespace {

// The installer's picture shown with the text screen cleared and its cursor hidden.
void setup_screen(void) {
    std::string dir = fresh();
    write_file(dir + "/SETUP.GRP", read_file(std::string(PC98_DIST_DIR_PATH) + "/SETUP.GRP"));
    open_picture_screen("SETUP.GRP");
    con_puts(TOOL_SCREEN_PICTURE);
    picture_display_on();
}

std::string panel_golden(const char *name) {
    std::string shot = temp_dir() + "/" + name + ".png";
    if (!frame_write_png(machine, shot.c_str())) return "cannot write " + shot;
    return golden_mismatch(std::string(TEST_SOURCE_DIR) + "/install/golden/" + name + ".png", shot);
}

}   // namespace

TEST(Panels, InputPanelEditsOnRowTen) {
    setup_screen();
    char dir[256] = "A:\\NALVO";
    uint16_t key;
    uint8_t shift;
    for (const char *k : {"DEL", "DEL", "DEL", "DEL", "DEL", "DEL", "DEL", "DEL", "B", ":", "\\",
                          "W", "O", "R", "K", "RETURN"}) {
        ASSERT_TRUE(key_lookup(k, 0, 0, &key, &shift));
        input_push_key(key, shift);
    }
    EXPECT_EQ(EDIT_RETURN,
              input_panel("Nalvo System Installer.", "Please input Install Directory.", dir, 100));
    EXPECT_STREQ("B:\\WORK", dir);
    EXPECT_EQ("", panel_golden("input"));
}

TEST(Panels, MessageResultAndProgressPanels) {
    setup_screen();
    message_panel("No exist this Directory.", "Make ? <Yes/No>");
    EXPECT_EQ("", panel_golden("message"));

    setup_screen();
    result_panel("Installation terminated.", "Please modify the AutoExec.BAT.",
                 "Please press any key.");
    EXPECT_EQ("", panel_golden("result"));

    setup_screen();
    progress_panel();
    const char *labels[] = {"Nalvo start program   ... ", "Nalvo title program   ... ",
                            "Nalvo main loop       ... "};
    const char *states[] = {"copied.", "no exists.", "cannot copy."};
    for (int i = 0; i < 3; i++) {
        progress_label((int16_t)i, labels[i]);
        progress_state((int16_t)i, states[i]);
    }
    EXPECT_EQ("Nalvo title program   ... no exists.", text_row(2).substr(2, 36));
    EXPECT_EQ("", panel_golden("progress"));
}

TEST(Panels, ErrorNoticeRingsWaitsAndClearsItsText) {
    setup_screen();
    uint64_t start = machine->clock_us;
    error_notice("This drive not Ready.", "Please input correctly.");
    EXPECT_EQ(1u, machine->bell_count);
    EXPECT_EQ(2000000u, machine->clock_us - start);
    for (int r = 0; r < 25; r++) EXPECT_EQ(std::string(80, ' '), text_row(r)) << "row " << r;
    EXPECT_EQ("", panel_golden("notice")) << "the panel's graphics stay";
}
