// End-to-end tests of the computer window TOPA.EXE: each test lays a copy of the built
// installation into a temp folder, writes the profile, the icon file's table and the drive
// map it needs, runs the window through pc98 as the shell would (mailbox slot, profile name,
// the installation as current directory) with a script of keys and clicks, and checks the
// profile, its backup, the icon file, TOPADRV.BAT, the mailbox result, the bells and the
// screen.
//
//   fixture   the installation copy, profiles, the points a user clicks, the run
//   results   how the window ends: keys and clicks, drives with and without a drive
//   drives    the drive icons by kind letter and drive map letter
//   items     the modify dialog: the spare entry, an existing item, cuts, waste-bin items kept
//   moves     moving an item to the end and the cases that move nothing
//   faults    failing writes: the batch file, the move whose icon table cannot follow
//   pictures  the golden screenshots of the window and of the dialog
//   prompt    the whole way: TOPA, then COMMAND.COM /C TOPADRV.BAT on the chosen drive
#include <gtest/gtest.h>
#include <stdint.h>
#include <sys/stat.h>
#include <filesystem>
#include <string>
#include <vector>
#include "icons/icon_file.h"
#include "kit/kit.h"
#include "machine/machine.h"
#include "tests/kit/frame_support.h"
#include "tests/support/e2e.h"
#include "tests/wastebin/golden.h"

namespace {

// --- fixture ---

using lines = std::vector<std::string>;

std::string text_of(const lines &l) {
    std::string s;
    for (auto &x : l) s += x + "\r\n";
    return s;
}

struct item {
    std::string title, command;
};
using items = std::vector<item>;

// n desktop items: 0 Topa, 1 Bin, then "It2", "It3", ... with commands "CMD2.EXE /2" ...
items numbered(int n) {
    items v;
    for (int i = 0; i < n; i++) {
        if (i == 0) v.push_back({"Topa", "TOPA.EXE"});
        else if (i == 1) v.push_back({"Bin", "RUBBLO.EXE"});
        else
            v.push_back({"It" + std::to_string(i),
                         "CMD" + std::to_string(i) + ".EXE /" + std::to_string(i)});
    }
    return v;
}
items wastes(int n) {
    items v;
    for (int i = 0; i < n; i++)
        v.push_back({"W" + std::to_string(i), "OLD" + std::to_string(i) + ".EXE"});
    return v;
}

const char default_kinds[] = "HHFRXXXXXXXXXXXXXXXXXXXXXX";

// A profile: a comment, the settings, the desktop items, the waste-bin items.
std::string profile_of(const items &desk, const items &bin = {},
                       const std::string &kinds = default_kinds) {
    lines l = {"; computer window test", "-BNALVO.GRP", "-D" + kinds, "-FNALVO.FTT", "-INALVO.ICN"};
    for (auto &i : desk) l.insert(l.end(), {"-M" + i.title, i.command});
    for (auto &i : bin) l.insert(l.end(), {"*M" + i.title, i.command});
    return text_of(l);
}

struct point {
    int x, y;
};
point drive_point(int i) {
    return {40 * (i % 15) + 40, 40 * (i / 15) + 43};
}
point item_point(int n) {
    return {40 * ((n - 2) % 15) + 40, 40 * ((n - 2) / 15) + 123};
}
const point close_point = {627, 7}, caption_point = {80, 390}, outside_point = {300, 300},
            rest_point = {630, 300};

std::string move(point p) {
    return "move " + std::to_string(p.x) + " " + std::to_string(p.y) + "\n";
}
std::string click(point p, const char *button = "left") {
    return move(p) + "down " + button + "\nup " + button + "\n";
}
std::string twice(point p, const char *button = "left") {
    return click(p, button) + click(p, button);
}
std::string keys(const lines &names) {
    std::string s;
    for (auto &k : names) s += "key " + k + "\n";
    return s;
}
std::string type(const std::string &text) {
    return "type " + text + "\n";
}

std::string report_of(int code, const std::string &payload = "") {
    return "exit=0 result=" + std::to_string(code) + " payload=" + payload;
}
std::string batch_for(char letter) {
    return std::string("@ECHO OFF\r\nECHO Type 'EXIT' to return to the Nalvo.\r\n") + letter +
        ":\r\nCOMMAND.COM\r\n";
}

// The built icon file with table entry k = 20 + k for k 2-99, so that every item's entry
// differs.
std::string icons_numbered(const std::string &built) {
    std::string s = built;
    for (int k = 2; k < ICON_TABLE_BYTES; k++) s[(size_t)k] = (char)(20 + k % 80);
    return s;
}

// The plane colours of an icon record drawn over a raised panel's grey face, as the machine
// composes them: the 32 x 24 pixels above the label.
std::vector<uint32_t> icon_over_panel(const std::string &icon_bytes, int icon) {
    fresh_machine();
    graphics_on();
    panel_raised(22, 25, 58, 61);
    icon_record rec;
    memcpy(rec.b, icon_bytes.data() + ICON_TABLE_BYTES + ICON_RECORD_BYTES * icon, sizeof rec.b);
    icon_draw(3, 27, &rec);
    std::vector<uint32_t> frame(640 * 400), out;
    frame_compose(machine, frame.data());
    for (int y = 27; y < 51; y++)
        for (int x = 24; x < 56; x++) out.push_back(frame[(size_t)y * 640 + x]);
    return out;
}

struct topa_run {
    run_result r;
    std::string report;
    int bells;
};

class Topa : public ::testing::Test {
  protected:
    std::string drive, install, icons_built;

    void SetUp() override {
        drive = temp_dir() + "/a";
        copy_tree(PC98_DRIVE_A_DIR, drive);
        install = drive + "/NALVO";
        for (auto &e : std::filesystem::directory_iterator(install)) {
            std::string ext = e.path().extension().string();
            if (ext == ".PBK" || ext == ".IBK" || ext == ".BAT" || ext == ".BAK" || ext == ".$$$")
                std::filesystem::remove(e.path());
        }
        ASSERT_TRUE(file_exists(install + "/TOPA.EXE")) << "build the topa target first";
        icons_built = icons();
        ASSERT_EQ(64100u, icons_built.size()) << "build the icon file NALVO.ICN first";
        write_file(install + "/NALVO.ICN", icons_numbered(icons_built));
    }

    std::string at(const std::string &name) {
        return install + "/" + name;
    }
    std::string icons() {
        return read_file(at("NALVO.ICN"));
    }
    std::string profile() {
        return read_file(at("NALVO.INI"));
    }
    std::string batch() {
        return read_file(at("TOPADRV.BAT"));
    }
    std::string png(const std::string &name) {
        return temp_dir() + "/" + name + ".png";
    }

    topa_run run(const std::string &script, const std::vector<std::string> &extra = {}) {
        std::vector<std::string> a = {"run",       "--headless", "--drive", "A=" + drive, "--cd",
                                      "A:\\NALVO", "--slot",     "0",       "--report"};
        a.insert(a.end(), extra.begin(), extra.end());
        a.push_back("TOPA.EXE");
        a.push_back("NALVO.INI");
        topa_run t;
        t.r = run_pc98(a, script);
        t.report = report_line(t.r.out);
        t.bells = 0;
        for (char c : t.r.out) t.bells += c == '\a';
        return t;
    }

    // The files the window may leave besides the installation's own: none of them but the
    // profile's and the icon file's backups, and the batch file and its backup.
    std::string leftovers() {
        std::string odd;
        for (auto &e : std::filesystem::directory_iterator(install)) {
            std::string n = e.path().filename().string();
            if (n.find('$') != std::string::npos) odd += n + " ";
        }
        return odd;
    }
};

// --- results ---

struct end_case {
    const char *name;
    std::string script;
    int result;
    char letter;   // the batch file's drive; 0: no batch file
    int bells;
};
void PrintTo(const end_case &c, std::ostream *os) {
    *os << c.name;
}

class TopaEnds : public Topa, public ::testing::WithParamInterface<end_case> {};

// The sample profile (A and B hard disks, C a floppy, D a RAM disk) over the sample's drive
// map, in which only A answered.
TEST_P(TopaEnds, AsTheUserChooses) {
    const end_case &c = GetParam();
    std::string before = profile();
    topa_run t = run(move(rest_point) + c.script);
    EXPECT_EQ(t.report, report_of(c.result, c.letter ? "TOPADRV.BAT" : "")) << t.r.err;
    EXPECT_EQ(t.bells, c.bells);
    if (c.letter) EXPECT_EQ(batch(), batch_for(c.letter));
    else EXPECT_FALSE(file_exists(at("TOPADRV.BAT")));
    EXPECT_EQ(profile(), before) << "the profile is not written";
    EXPECT_FALSE(file_exists(at("NALVO.PBK")));
    EXPECT_FALSE(file_exists(at("NALVO.IBK")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TopaEnds,
    ::testing::Values(
        end_case{"return_at_once_opens_drive_a", keys({"RETURN"}), 4, 'A', 0},
        end_case{"esc_closes", keys({"ESC"}), 2, 0, 0},
        end_case{"esc_after_moving_the_selection", click(drive_point(20)) + keys({"ESC"}), 2, 0, 0},
        end_case{"click_outside_then_again_closes", twice(outside_point), 2, 0, 0},
        end_case{"click_below_the_window_is_outside", click({300, 380}) + click(outside_point), 2,
                 0, 0},
        end_case{"second_click_on_the_close_box", twice(close_point), 2, 0, 0},
        end_case{"second_click_on_the_caption_label", twice(caption_point), 2, 0, 0},
        end_case{"close_box_then_return", click(close_point) + keys({"RETURN"}), 2, 0, 0},
        end_case{"second_click_on_the_floppy_c", twice(drive_point(2)), 4, 'C', 0},
        end_case{"second_click_on_a", click(drive_point(2)) + twice(drive_point(0)), 4, 'A', 0},
        end_case{"return_on_an_item", click(item_point(4)) + keys({"RETURN"}), 0, 0, 0},
        end_case{"return_on_the_spare_entry", click(item_point(4)) + keys({"RETURN"}), 0, 0, 0},
        end_case{"return_on_a_drive_without_a_drive", click(drive_point(1)) + keys({"RETURN"}), 0,
                 0, 0},
        end_case{"second_click_on_no_drive_beeps", twice(drive_point(25)) + keys({"ESC"}), 2, 0, 1},
        end_case{"right_click_on_the_selected_drive_beeps",
                 click(drive_point(2)) + click(drive_point(2), "right") + keys({"RETURN"}), 4, 'C',
                 1},
        end_case{"right_click_selects", click(drive_point(2), "right") + keys({"RETURN"}), 4, 'C',
                 0},
        end_case{"right_click_on_the_selected_close_box_beeps",
                 click(close_point) + click(close_point, "right") + keys({"RETURN"}), 2, 0, 1},
        end_case{"both_buttons_on_a_selected_item_keep_it_selected_after_its_dialog",
                 click(item_point(3)) + click(item_point(3), "both") + keys({"ESC", "RETURN"}), 0,
                 0, 0},
        end_case{"both_buttons_on_the_spare_entry_select_it_then_redraw_on_drive_a",
                 click(item_point(4), "both") + keys({"RETURN"}), 4, 'A', 0},
        end_case{"other_keys_do_nothing", keys({"a", "SPACE", "DOWN", "F1", "RETURN"}), 4, 'A',
                 0}));

// A profile whose items cannot be read, or an icon file that cannot be opened, ends the
// window at once with 0 and changes nothing; a drive map that cannot be read counts every
// drive present. The frame opens the profile and the font first; then come the item
// reading's two passes, the drive map and the icon file for the drives and for the items.
TEST_F(Topa, FilesThatCannotBeReadEndWithNothing) {
    struct {
        const char *name;
        std::vector<std::string> extra;
        bool no_icons;
        int result;
    } cases[] = {
        {"no icon file", {}, true, 0},
        {"the items' first pass", {"--fault", "open:3"}, false, 0},
        {"the items' second pass", {"--fault", "open:4"}, false, 0},
        {"the drive map", {"--fault", "open:5"}, false, 4},
        {"the icon file for the drives", {"--fault", "open:6"}, false, 0},
        {"the icon file for the items", {"--fault", "open:7"}, false, 0},
        {"past the drawing", {"--fault", "open:8"}, false, 4},
    };
    for (auto &c : cases) {
        write_file(at("NALVO.ICN"), icons_numbered(icons_built));
        if (c.no_icons) std::filesystem::remove(at("NALVO.ICN"));
        std::filesystem::remove(at("TOPADRV.BAT"));
        std::string before = profile();
        topa_run t = run(keys({"RETURN"}), c.extra);
        EXPECT_EQ(t.report, report_of(c.result, c.result ? "TOPADRV.BAT" : ""))
            << c.name << t.r.err;
        EXPECT_EQ(profile(), before) << c.name;
        EXPECT_EQ(file_exists(at("TOPADRV.BAT")), c.result == 4) << c.name;
    }
}

// The window is drawn anew after the dialog (here left with ESC): when that drawing cannot
// read the profile's items (the 8th and 9th opens) or open the icon file (the 11th and 12th),
// the window ends with 0 rather than go on half drawn; the drive map (the 10th) may fail.
TEST_F(Topa, RedrawThatCannotReadEndsWithNothing) {
    for (int n : {8, 9, 10, 11, 12, 13}) {
        std::filesystem::remove(at("TOPADRV.BAT"));
        topa_run t = run(twice(item_point(2)) + keys({"ESC", "RETURN"}),
                         {"--fault", "open:" + std::to_string(n)});
        bool opens = n == 10 || n == 13;
        EXPECT_EQ(t.report, report_of(opens ? 4 : 0, opens ? "TOPADRV.BAT" : ""))
            << "open " << n << t.r.err;
        EXPECT_EQ(file_exists(at("TOPADRV.BAT")), opens) << "open " << n;
    }
}

// An icon file cut short still shows the window: the icons it lacks are empty boxes.
TEST_F(Topa, ShortIconFileShowsEmptyBoxes) {
    write_file(at("NALVO.ICN"), icons_built.substr(0, ICON_TABLE_BYTES + 5 * ICON_RECORD_BYTES));
    std::string shot = png("short");
    topa_run t = run(move(rest_point) + "idle 2\nshot " + shot + "\n" + keys({"ESC"}));
    EXPECT_EQ(t.report, report_of(2)) << t.r.err;
    std::vector<uint32_t> px = read_png(shot);
    ASSERT_EQ(px.size(), 640u * 400u);
    // drive A (icon 2) is drawn; drive B (icon 7, past the file's end) is the panel's face only
    std::vector<uint32_t> a = icon_over_panel(icons_built, 2);
    int wrong_a = 0, not_face_b = 0;
    uint32_t face = px[(size_t)30 * 640 + 40 + 40];
    for (int y = 0; y < 24; y++)
        for (int x = 0; x < 32; x++) {
            wrong_a += px[(size_t)(27 + y) * 640 + 24 + x] != a[(size_t)y * 32 + x];
            not_face_b += px[(size_t)(27 + y) * 640 + 64 + x] != face;
        }
    EXPECT_EQ(wrong_a, 0) << shot;
    EXPECT_EQ(not_face_b, 0) << shot;
}

// --- drives ---

struct drive_case {
    char kind, map;   // kind 0: past the end of the drive kind string
    int icon;
    bool drive;   // a drive: a second click opens it; else it beeps
};

// The rows of the drive icon table, tested in order: each case is a drive of its own.
const drive_case drive_cases[] = {
    {'H', 'o', 2, true},  {'H', 'x', 7, false}, {'H', 'O', 7, false}, {'h', 'o', 7, false},
    {'F', 'o', 3, true},  {'F', 'x', 3, true},  {'R', 'o', 4, true},  {'R', 'x', 7, false},
    {'?', 'o', 5, true},  {'?', 'x', 5, true},  {'C', 'x', 6, true},  {'C', 'o', 6, true},
    {'X', 'o', 7, false}, {'X', 'x', 7, false}, {'f', 'o', 7, false}, {0, 'o', 7, false},
    {0, 'x', 7, false},
};

class TopaDrives : public Topa {
  protected:
    // Drive i takes case i: its kind letter in the profile's drive kind string (which ends
    // after the last case with a letter) and its letter in the drive map.
    void SetUp() override {
        Topa::SetUp();
        std::string kinds, map;
        for (const drive_case &c : drive_cases) {
            if (c.kind) kinds += c.kind;
            map += c.map;
        }
        map.resize(26, 'x');
        write_file(at("NALVO.INI"), profile_of(numbered(4), {}, kinds));
        write_file(at("NALVO.DSK"), map + "\r\n");
    }
};

TEST_F(TopaDrives, IconsByKindAndMap) {
    std::string shot = png("drives");
    topa_run t = run(move(rest_point) + "idle 2\nshot " + shot + "\n" + keys({"ESC"}));
    ASSERT_EQ(t.report, report_of(2)) << t.r.err;
    std::vector<uint32_t> px = read_png(shot);
    ASSERT_EQ(px.size(), 640u * 400u);
    std::string icn = icons();
    for (size_t i = 0; i < std::size(drive_cases); i++) {
        const drive_case &c = drive_cases[i];
        std::vector<uint32_t> want = icon_over_panel(icn, c.icon);
        int x0 = 40 * ((int)i % 15) + 24, y0 = 40 * ((int)i / 15) + 27, wrong = 0;
        for (int y = 0; y < 24; y++)
            for (int x = 0; x < 32; x++)
                wrong += px[(size_t)(y0 + y) * 640 + x0 + x] != want[(size_t)y * 32 + x];
        EXPECT_EQ(wrong, 0) << "drive " << (char)('A' + i) << " kind '" << (c.kind ? c.kind : '-')
                            << "' map '" << c.map << "': expected icon " << c.icon << "; " << shot;
    }
}

TEST_F(TopaDrives, SecondClickOpensOrBeeps) {
    for (size_t i = 0; i < std::size(drive_cases); i++) {
        const drive_case &c = drive_cases[i];
        std::filesystem::remove(at("TOPADRV.BAT"));
        topa_run t = run(twice(drive_point((int)i)) + keys({"ESC"}));
        std::string where = std::string("drive ") + (char)('A' + i) + " kind '" +
            (c.kind ? c.kind : '-') + "' map '" + c.map + "'";
        if (c.drive) {
            EXPECT_EQ(t.report, report_of(4, "TOPADRV.BAT")) << where;
            EXPECT_EQ(batch(), batch_for((char)('A' + i))) << where;
            EXPECT_EQ(t.bells, 0) << where;
        } else {
            EXPECT_EQ(t.report, report_of(2)) << where;
            EXPECT_EQ(t.bells, 1) << where;
            EXPECT_FALSE(file_exists(at("TOPADRV.BAT"))) << where;
        }
    }
}

// A profile without a drive kind string shows no drive at all; without NALVO.DSK every
// drive counts as present; a drive map cut short counts the drives it does not name as
// present.
TEST_F(Topa, DriveMapAndKindsMissingOrShort) {
    struct {
        const char *name;
        std::string kinds;
        const char *map;
        int drive;
        int result;
    } cases[] = {
        {"no drive kind string", "", "oooooooooooooooooooooooooo\r\n", 4, 2},
        {"no drive map", "HHHHHHHHHHHHHHHHHHHHHHHHHH", nullptr, 25, 4},
        {"a map of three letters", "HHHHHHHHHHHHHHHHHHHHHHHHHH", "oxx", 3, 4},
        {"a map of three letters, its own", "HHHHHHHHHHHHHHHHHHHHHHHHHH", "oxx", 1, 2},
        {"a map line that ends early", "HHHHHHHHHHHHHHHHHHHHHHHHHH", "xo\r\nxxxxxxxxxx", 5, 4},
        {"an empty map", "HHHHHHHHHHHHHHHHHHHHHHHHHH", "", 7, 4},
    };
    for (auto &c : cases) {
        std::filesystem::remove(at("NALVO.DSK"));
        if (c.map) write_file(at("NALVO.DSK"), c.map);
        write_file(at("NALVO.INI"), profile_of(numbered(3), {}, c.kinds));
        topa_run t = run(twice(drive_point(c.drive)) + keys({"ESC"}));
        EXPECT_EQ(t.report, report_of(c.result, c.result == 4 ? "TOPADRV.BAT" : "")) << c.name;
        EXPECT_EQ(t.bells, c.result == 4 ? 0 : 1) << c.name;
    }
}

// --- items ---

// A profile with only items 0 and 1 shows one empty place; a second click on it opens the
// dialog with empty fields, and a confirmed title creates item 2, its title cut to 4.
TEST_F(Topa, SpareEntryCreatesItemTwo) {
    write_file(at("NALVO.INI"), profile_of(numbered(2), wastes(2)));
    std::string icons_before = icons();
    topa_run t = run(twice(item_point(2)) + type("Editor") + keys({"DOWN"}) +
                     type("A:\\DOS\\EDLIN.EXE X") + keys({"RETURN", "ESC"}));
    EXPECT_EQ(t.report, report_of(2)) << t.r.err;
    items want = numbered(2);
    want.push_back({"Edit", "A:\\DOS\\EDLIN.EXE X"});
    EXPECT_EQ(profile(), profile_of(want, wastes(2)));
    EXPECT_EQ(read_file(at("NALVO.PBK")), profile_of(numbered(2), wastes(2))) << "the backup";
    EXPECT_EQ(icons(), icons_before);
}

// Whatever ends the dialog without a change writes nothing: ESC, an empty title on the
// spare entry (also with a command typed), an unchanged item confirmed.
TEST_F(Topa, DialogWithoutAChangeWritesNothing) {
    struct {
        const char *name;
        std::string script;
    } cases[] = {
        {"esc on the spare entry", twice(item_point(4)) + type("New") + keys({"ESC"})},
        {"empty title on the spare entry",
         twice(item_point(4)) + keys({"DOWN"}) + type("X.EXE") + keys({"RETURN"})},
        {"an item confirmed as it is", twice(item_point(3)) + keys({"DOWN", "RETURN"})},
        {"esc after an edit", twice(item_point(3)) + type("Z") + keys({"ESC"})},
    };
    for (auto &c : cases) {
        std::filesystem::remove(at("NALVO.PBK"));
        write_file(at("NALVO.INI"), profile_of(numbered(4), wastes(1)));
        topa_run t = run(c.script + keys({"ESC"}));
        EXPECT_EQ(t.report, report_of(2)) << c.name << t.r.err;
        EXPECT_EQ(profile(), profile_of(numbered(4), wastes(1))) << c.name;
        EXPECT_FALSE(file_exists(at("NALVO.PBK"))) << c.name;
    }
}

// An existing item is edited in place: the title emptied keeps the item (with no title); a
// new command replaces the old; cursor up goes back to the title.
TEST_F(Topa, ModifiesAnExistingItem) {
    struct {
        const char *name;
        std::string keys_typed;
        item want;
    } cases[] = {
        {"title replaced", keys({"DEL", "DEL", "DEL"}) + type("Calc"), {"Calc", "CMD3.EXE /3"}},
        {"title emptied", keys({"DEL", "DEL", "DEL"}), {"", "CMD3.EXE /3"}},
        {"command appended, then the title",
         keys({"DOWN", "RIGHT", "RIGHT", "RIGHT", "RIGHT", "RIGHT", "RIGHT", "RIGHT", "RIGHT",
               "RIGHT", "RIGHT", "RIGHT"}) +
             type(" -q") + keys({"UP"}) + type("x"),
         {"xIt3", "CMD3.EXE /3 -q"}},
    };
    for (auto &c : cases) {
        write_file(at("NALVO.INI"), profile_of(numbered(6), wastes(3)));
        topa_run t = run(twice(item_point(3)) + c.keys_typed + keys({"RETURN", "ESC"}));
        EXPECT_EQ(t.report, report_of(2)) << c.name << t.r.err;
        items want = numbered(6);
        want[3] = c.want;
        EXPECT_EQ(profile(), profile_of(want, wastes(3))) << c.name;
    }
}

// Every waste-bin item survives an edit: with 36 desktop items (none loaded), with 35 and
// two (the store holds one of them), and when the new item takes the 36th place.
TEST_F(Topa, WasteBinItemsSurviveEverySave) {
    struct {
        const char *name;
        int desk;
        int bin;
        bool create;
    } cases[] = {
        {"36 items, edit item 2", 36, 3, false},
        {"35 items and 2, edit item 2", 35, 2, false},
        {"35 items and 2, create item 35", 35, 2, true},
        {"34 items and 5, create item 34", 34, 5, true},
    };
    for (auto &c : cases) {
        write_file(at("NALVO.INI"), profile_of(numbered(c.desk), wastes(c.bin)));
        std::string script =
            c.create ? twice(item_point(c.desk)) + type("New") : twice(item_point(2)) + type("Q");
        topa_run t = run(script + keys({"RETURN", "ESC"}));
        EXPECT_EQ(t.report, report_of(2)) << c.name << t.r.err;
        items want = numbered(c.desk);
        if (c.create) want.push_back({"New", ""});
        else want[2].title = "QIt2";
        EXPECT_EQ(profile(), profile_of(want, wastes(c.bin))) << c.name;
    }
}

// 36 desktop items leave no empty place: the last one is item 35 and nothing comes after it.
TEST_F(Topa, ThirtySixItemsHaveNoSpare) {
    write_file(at("NALVO.INI"), profile_of(numbered(36), wastes(1)));
    point after = item_point(36);
    topa_run t = run(click(after) + click(after) + keys({"ESC"}));
    EXPECT_EQ(t.report, report_of(2)) << "a click where item 36 would be is outside" << t.r.err;
    EXPECT_EQ(profile(), profile_of(numbered(36), wastes(1)));
}

// --- moves ---

std::string table_rotated(const std::string &icn, int a, int last) {
    std::string s = icn;
    char v = s[(size_t)a];
    s.erase((size_t)a, 1);
    s.insert((size_t)last, 1, v);
    return s;
}

items moved(items v, int a) {
    item keep = v[(size_t)a];
    v.erase(v.begin() + a);
    v.push_back(keep);
    return v;
}

// A right click selects, a second one moves the item to the end: the profile and the table
// rotate alike, so the item keeps its icon and every later item its own.
TEST_F(Topa, MovesAnItemToTheEnd) {
    struct {
        int desk, bin, a;
    } cases[] = {{10, 2, 3}, {36, 2, 2}, {36, 0, 34}, {4, 0, 2}};
    for (auto &c : cases) {
        std::string where = std::to_string(c.a) + " of " + std::to_string(c.desk);
        std::string icn = icons_numbered(icons_built);
        write_file(at("NALVO.ICN"), icn);
        write_file(at("NALVO.INI"), profile_of(numbered(c.desk), wastes(c.bin)));
        topa_run t = run(twice(item_point(c.a), "right") + keys({"ESC"}));
        EXPECT_EQ(t.report, report_of(2)) << where << t.r.err;
        EXPECT_EQ(profile(), profile_of(moved(numbered(c.desk), c.a), wastes(c.bin))) << where;
        EXPECT_TRUE(icons() == table_rotated(icn, c.a, c.desk - 1)) << where << ": the table";
        EXPECT_TRUE(read_file(at("NALVO.IBK")) == icn) << where << ": the icon file's backup";
        EXPECT_EQ(leftovers(), "") << where;
    }
}

// Two moves in one run: the window reloads after the first, so the second works on the new
// order.
TEST_F(Topa, TwoMovesInARow) {
    std::string icn = icons_numbered(icons_built);
    write_file(at("NALVO.INI"), profile_of(numbered(6)));
    topa_run t = run(twice(item_point(2), "right") + twice(item_point(2), "right") + keys({"ESC"}));
    EXPECT_EQ(t.report, report_of(2)) << t.r.err;
    EXPECT_EQ(profile(), profile_of(moved(moved(numbered(6), 2), 2)));
    EXPECT_TRUE(icons() == table_rotated(table_rotated(icn, 2, 5), 2, 5));
}

// The last item, the spare entry and the last of 36 move nowhere: nothing is written, and
// the window goes on (a drive then still opens).
TEST_F(Topa, MovesThatMoveNothing) {
    struct {
        const char *name;
        int desk;
        int a;
    } cases[] = {
        {"last item with a spare entry", 10, 9},
        {"the spare entry", 10, 10},
        {"last of 36", 36, 35},
        {"the only item shown", 3, 2},
    };
    for (auto &c : cases) {
        std::string icn = icons_numbered(icons_built);
        write_file(at("NALVO.ICN"), icn);
        write_file(at("NALVO.INI"), profile_of(numbered(c.desk), wastes(1)));
        topa_run t = run(twice(item_point(c.a), "right") + keys({"RETURN"}));
        EXPECT_EQ(t.report, report_of(4, "TOPADRV.BAT")) << c.name << t.r.err;
        EXPECT_EQ(t.bells, 0) << c.name;
        EXPECT_EQ(profile(), profile_of(numbered(c.desk), wastes(1))) << c.name;
        EXPECT_TRUE(icons() == icn) << c.name;
        EXPECT_FALSE(file_exists(at("NALVO.PBK"))) << c.name;
        EXPECT_FALSE(file_exists(at("NALVO.IBK"))) << c.name;
    }
}

// --- faults ---

// A batch file that cannot be written ends the window with 0: the shell must not run one
// that is missing or left over from another drive. The old file keeps its bytes.
TEST_F(Topa, BatchFileThatCannotBeWrittenGivesNothing) {
    struct {
        const char *name;
        bool old;
        bool read_only;
        std::vector<std::string> extra;
    } cases[] = {
        {"create fails", false, false, {"--fault", "create:1+"}},
        {"create fails over an old file", true, false, {"--fault", "create:1+"}},
        {"the disk is full", false, false, {"--space", "20"}},
        {"the disk is full over an old file", true, false, {"--space", "20"}},
        {"the old file is read-only", true, true, {}},
        {"the old file cannot step aside", true, false, {"--fault", "rename:1+"}},
    };
    for (auto &c : cases) {
        std::string old_path = at("TOPADRV.BAT");
        if (file_exists(old_path)) chmod(old_path.c_str(), 0644);
        std::filesystem::remove(old_path);
        std::filesystem::remove(at("TOPADRV.BAK"));
        if (c.old) write_file(old_path, batch_for('D'));
        if (c.read_only) chmod(old_path.c_str(), 0444);
        topa_run t = run(keys({"RETURN"}), c.extra);
        EXPECT_EQ(t.report, report_of(0)) << c.name << t.r.err;
        if (c.old) EXPECT_EQ(batch(), batch_for('D')) << c.name;
        else EXPECT_FALSE(file_exists(old_path)) << c.name;
    }
    chmod(at("TOPADRV.BAT").c_str(), 0644);
    // and over an old file from another drive, a written one replaces it
    topa_run t = run(keys({"RETURN"}));
    EXPECT_EQ(t.report, report_of(4, "TOPADRV.BAT"));
    EXPECT_EQ(batch(), batch_for('A'));
}

// When the icon table cannot follow the profile, the profile is put back: the window shows
// the old order, and a second try, once the fault is gone, moves the item.
TEST_F(Topa, MoveWhoseTableCannotFollowIsUndone) {
    std::string icn = icons_numbered(icons_built);
    write_file(at("NALVO.ICN"), icn);
    write_file(at("NALVO.INI"), profile_of(numbered(8), wastes(2)));
    // the profile's rewrite creates one file; the icon file's is the second create
    std::string shot = png("undone");
    topa_run t = run(twice(item_point(3), "right") + move(rest_point) + "idle 2\nshot " + shot +
                         "\n" + keys({"ESC"}),
                     {"--fault", "create:2"});
    EXPECT_EQ(t.report, report_of(2)) << t.r.err;
    EXPECT_EQ(profile(), profile_of(numbered(8), wastes(2)));
    EXPECT_TRUE(icons() == icn);
    EXPECT_EQ(leftovers(), "");
    // the redraw shows the old order, as a fresh start on the old files does
    std::string fresh = png("fresh");
    run(move(rest_point) + "idle 2\nshot " + fresh + "\n" + keys({"ESC"}));
    std::vector<uint32_t> got = read_png(shot), want = read_png(fresh);
    ASSERT_EQ(got.size(), 640u * 400u);
    EXPECT_TRUE(got == want) << shot << " against " << fresh;
    topa_run again = run(twice(item_point(3), "right") + keys({"ESC"}));
    EXPECT_EQ(profile(), profile_of(moved(numbered(8), 3), wastes(2)));
    EXPECT_TRUE(icons() == table_rotated(icn, 3, 7));
}

// --- pictures ---

TEST_F(Topa, GoldenWindowOverTheSample) {
    write_file(at("NALVO.ICN"), icons_built);
    std::string shot = png("window");
    topa_run t = run(move(rest_point) + "idle 2\nshot " + shot + "\n" + keys({"ESC"}));
    EXPECT_EQ(t.report, report_of(2)) << t.r.err;
    EXPECT_EQ(golden_mismatch(std::string(TEST_SOURCE_DIR) + "/computer/golden/window.png", shot),
              "");
}

// Items titled in half-width katakana (ﾃﾞﾝﾀｸ, ﾒﾓ) show their titles in the font's kana.
TEST_F(Topa, GoldenKanaTitles) {
    write_file(at("NALVO.ICN"), icons_built);
    write_file(at("NALVO.INI"),
               profile_of({{"Topa", "TOPA.EXE"},
                           {"Bin", "RUBBLO.EXE"},
                           {"\xc3\xde\xdd\xc0\xb8", "CALC.EXE"},
                           {"\xd2\xd3", "MEMO.EXE"}}));
    std::string shot = png("kana");
    topa_run t = run(move(rest_point) + "idle 2\nshot " + shot + "\n" + keys({"ESC"}));
    EXPECT_EQ(t.report, report_of(2)) << t.r.err;
    EXPECT_EQ(golden_mismatch(std::string(TEST_SOURCE_DIR) + "/computer/golden/kana.png", shot),
              "");
}

TEST_F(Topa, GoldenModifyDialog) {
    write_file(at("NALVO.ICN"), icons_built);
    std::string shot = png("modify");
    topa_run t = run(twice(item_point(3)) + keys({"DOWN"}) + move(rest_point) + "idle 2\nshot " +
                     shot + "\n" + keys({"ESC", "ESC"}));
    EXPECT_EQ(t.report, report_of(2)) << t.r.err;
    EXPECT_EQ(golden_mismatch(std::string(TEST_SOURCE_DIR) + "/computer/golden/modify.png", shot),
              "");
}

// --- prompt ---

// The whole way: TOPA ends with 4 on drive C, then the command interpreter runs TOPADRV.BAT
// as the shell would; its last line finds COMMAND.COM through the machine's interpreter
// although C has none, shows the prompt on C, and EXIT returns.
TEST_F(Topa, PromptOnTheChosenDrive) {
    std::string c_dir = temp_dir() + "/c";
    std::filesystem::create_directories(c_dir);
    write_file(c_dir + "/HELLO.TXT", "hi\r\n");
    std::vector<std::string> drives = {"--drive", "C=" + c_dir};
    topa_run t = run(twice(drive_point(2)), drives);
    ASSERT_EQ(t.report, report_of(4, "TOPADRV.BAT")) << t.r.err;
    ASSERT_EQ(batch(), batch_for('C'));
    std::string shot = png("prompt");
    run_result r =
        run_pc98({"run", "--headless", "--drive", "A=" + drive, "--drive", "C=" + c_dir, "--cd",
                  "A:\\NALVO", "--shot", shot, "A:\\COMMAND.COM", "/C", "TOPADRV.BAT"},
                 "type DIR\nkey RETURN\ntype EXIT\nkey RETURN\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Type 'EXIT' to return to the Nalvo.\r\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("ECHO"), std::string::npos) << "ECHO OFF: no line is echoed\n" << r.out;
    EXPECT_NE(r.out.find("C:\\>DIR"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("HELLO    TXT"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("C:\\>EXIT"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Bad command"), std::string::npos) << r.out;
}

}   // namespace
