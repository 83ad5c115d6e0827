// End-to-end tests of the icon manager SYSTEM\NALVOIM.EXE and its icon picker: each test lays
// a copy of the built installation into a temp folder, runs the manager through pc98 as the
// shell would (mailbox slot, profile name, the installation as current directory) with a
// script of keys and clicks, and checks the icon file and the profile byte for byte, the
// mailbox result and exit status, and the screen.
//
//   fixture   the installation copy, the points a user clicks, scripts, the run
//   picker    keys and clicks and what they choose
//   manager   the delete, the slots, -t, missing files, the fatal paths, another drive,
//             failed rewrites, the golden picture
#include <gtest/gtest.h>
#include <stdint.h>
#include <algorithm>
#include <string>
#include <vector>
#include "tests/support/e2e.h"
#include "tests/support/script.h"
#include "tests/wastebin/golden.h"

using namespace script;

namespace {

// --- fixture ---

// The middle of icon n's box, of the buttons, a place inside the window beside every box and
// one below the window, away from the caption label.
point box_point(int n) {
    return {40 * (n % 15) + 40, 40 * (n / 15) + 43};
}
const point cancel_point = {520, 283}, close_point = {627, 7}, delete_point = {611, 7},
            caption_point = {100, 390}, beside_point = {300, 303}, outside_point = {400, 350},
            rest_point = {630, 395};

std::string right_click(point p) {
    return click(p, "right");
}

// The sample profile's lines (tests/support/sample_profile.ini): items 0 Topa, 1 Bin, 2 Icon, 3 Ed,
// 4 Disk, 5 Dir, then five waste-bin items.
const std::vector<std::string> sample_lines = {
    "; Nalvo desktop profile of the sample installation",
    "-BNALVO.GRP",
    "-DHHFRXXXXXXXXXXXXXXXXXXXXXX",
    "-FNALVO.FTT",
    "-INALVO.ICN",
    "-MTopa",
    "TOPA.EXE",
    "-MBin",
    "RUBBLO.EXE",
    "-MIcon",
    "PROGRAM\\NALVOIE.EXE",
    "-MEd",
    "A:\\DOS\\EDLIN.EXE A:\\AUTOEXEC.BAT",
    "-MDisk",
    "A:\\DOS\\FORMAT.EXE B: /V",
    "-MDir",
    "A:\\DOS\\COMMAND.COM /C DIR A:\\ /W",
    "*MCalc",
    "A:\\UTIL\\CALC.EXE",
    "*MMemo",
    "A:\\UTIL\\MEMO.EXE /N A:\\MEMO\\TODAY.TXT",
    "*MTerm",
    "A:\\COMM\\TERM.EXE /COM1 /B9600",
    "*MWP",
    "A:\\WP\\WP.EXE -R",
    "*MBack",
    "A:\\DOS\\BACKUP.EXE A:\\NALVO B: /S",
};

std::string text_of(const std::vector<std::string> &lines) {
    std::string s;
    for (auto &l : lines) s += l + "\r\n";
    return s;
}

// The sample profile after the delete of item 3 (Ed): its pair leaves the desktop items and
// comes last, as a waste-bin item.
std::string sample_without_ed() {
    std::vector<std::string> l = sample_lines;
    l.erase(l.begin() + 11, l.begin() + 13);
    l.push_back("*MEd");
    l.push_back("A:\\DOS\\EDLIN.EXE A:\\AUTOEXEC.BAT");
    return text_of(l);
}

// The icon file with table entry k dropped: later entries move down one, 11 comes last.
std::string table_dropped(std::string icons, int k) {
    icons.erase((size_t)k, 1);
    icons.insert(99, 1, '\x0B');
    return icons;
}

struct manager_run {
    run_result r;
    std::string report;
};

class IconManager : public ::testing::Test {
  protected:
    std::string drive, install, icons_before, profile_before;

    void SetUp() override {
        drive = temp_dir() + "/a";
        copy_tree(PC98_DRIVE_A_DIR, drive);
        install = drive + "/NALVO";
        for (const char *leftover : {"/NALVO.BAK", "/PROFILE.BAK", "/NALVO.PBK"})
            std::remove((install + leftover).c_str());
        ASSERT_TRUE(file_exists(install + "/SYSTEM/NALVOIM.EXE"))
            << "build the nalvoim target first";
        icons_before = icons();
        ASSERT_EQ(64100u, icons_before.size()) << "build the icon file NALVO.ICN first";
        write_file(install + "/NALVO.INI", text_of(sample_lines));
        profile_before = profile();
        ASSERT_EQ(profile_before,
                  read_file(std::string(TEST_SOURCE_DIR) + "/support/sample_profile.ini"))
            << "the sample profile changed: update sample_lines";
    }

    std::string icons() {
        return read_file(install + "/NALVO.ICN");
    }
    std::string profile() {
        return read_file(install + "/NALVO.INI");
    }
    std::string png(const std::string &name) {
        return temp_dir() + "/" + name + ".png";
    }

    // Runs the manager as the shell does with slot (below 0: no mailbox); extra options go
    // before the program, args after it (the profile name by default).
    manager_run run(const std::string &script, int slot, const std::vector<std::string> &extra = {},
                    const std::vector<std::string> &args = {"NALVO.INI"}) {
        std::vector<std::string> a = {"run",  "--headless", "--drive", "A=" + drive,
                                      "--cd", "A:\\NALVO",  "--report"};
        if (slot >= 0) {
            a.push_back("--slot");
            a.push_back(std::to_string(slot));
        }
        a.insert(a.end(), extra.begin(), extra.end());
        a.push_back("SYSTEM\\NALVOIM.EXE");
        a.insert(a.end(), args.begin(), args.end());
        manager_run m;
        m.r = run_pc98(a, script);
        m.report = report_line(m.r.out);
        return m;
    }

    // Nothing changed on disk and no backup was made.
    void expect_unchanged(const std::string &where) {
        EXPECT_EQ(icons(), icons_before) << where << ": the icon file";
        EXPECT_EQ(profile(), profile_before) << where << ": the profile";
        EXPECT_FALSE(file_exists(install + "/NALVO.BAK")) << where;
        EXPECT_FALSE(file_exists(install + "/PROFILE.BAK")) << where;
    }

    // Item `item`'s entry now says icon, nothing else changed, the old file is the backup.
    void expect_icon_set(int item, int icon, const std::string &where) {
        std::string want = icons_before;
        if (item < 100) want[(size_t)item] = (char)icon;
        EXPECT_EQ(icons(), want) << where;
        EXPECT_EQ(read_file(install + "/NALVO.BAK"), icons_before) << where << ": the backup";
        EXPECT_EQ(profile(), profile_before) << where;
    }
};

// --- picker ---

struct pick_case {
    const char *name;
    std::string script;
    int icon;   // what is chosen; -1 nothing
};

void PrintTo(const pick_case &c, std::ostream *os) {
    *os << c.name;
}

class IconPicker : public IconManager, public ::testing::WithParamInterface<pick_case> {};

// Item 3 of the sample: the choice becomes byte 3 of the table (result 1), no choice changes
// nothing (result 0).
TEST_P(IconPicker, ChoosesWhatTheUserConfirms) {
    const pick_case &c = GetParam();
    manager_run m = run(move(rest_point) + c.script, 3);
    if (c.icon >= 0) {
        EXPECT_EQ(m.report, report_of(1)) << m.r.out << m.r.err;
        EXPECT_EQ(m.r.status, 1);
        expect_icon_set(3, c.icon, c.name);
    } else {
        EXPECT_EQ(m.report, report_of(0)) << m.r.out << m.r.err;
        EXPECT_EQ(m.r.status, 0);
        expect_unchanged(c.name);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IconPicker,
    ::testing::Values(
        pick_case{"enter_at_once_gives_icon_0", keys({"RETURN"}), 0},
        pick_case{"esc_then_enter_gives_nothing", keys({"ESC", "RETURN"}), -1},
        pick_case{"esc_only_moves_to_cancel", keys({"ESC", "LEFT", "RETURN"}), 99},
        pick_case{"left_from_0_wraps_to_14", keys({"LEFT", "RETURN"}), 14},
        pick_case{"up_from_0_wraps_to_row_6", keys({"UP", "RETURN"}), 90},
        pick_case{"right_from_14_wraps_to_0", keys({"LEFT", "RIGHT", "RIGHT", "RETURN"}), 1},
        pick_case{
            "down_from_row_5_column_12_is_cancel",
            repeat(keys({"DOWN"}), 5) + repeat(keys({"RIGHT"}), 12) + keys({"DOWN", "RETURN"}), -1},
        pick_case{"down_again_wraps_to_icon_10",
                  repeat(keys({"DOWN"}), 5) + repeat(keys({"RIGHT"}), 12) +
                      keys({"DOWN", "DOWN", "RETURN"}),
                  10},
        pick_case{"left_into_row_6_is_pulled_back_to_cancel", keys({"UP", "LEFT", "RETURN"}), -1},
        pick_case{"other_keys_are_ignored", keys({"a", "SPACE", "F1", "HOME", "BS", "RETURN"}), 0},
        pick_case{"second_click_confirms_37", click(box_point(37)) + click(box_point(37)), 37},
        pick_case{"click_selects_and_enter_confirms", click(box_point(52)) + keys({"RETURN"}), 52},
        pick_case{"click_on_another_box_moves_the_selection",
                  click(box_point(37)) + click(box_point(38)) + keys({"RETURN"}), 38},
        pick_case{"arrows_move_on_from_a_clicked_box",
                  click(box_point(98)) + keys({"DOWN", "RETURN"}), 8},
        pick_case{"click_on_icon_0_at_once_confirms", click(box_point(0)), 0},
        pick_case{"click_beside_the_boxes_selects_the_close_box",
                  click(beside_point) + keys({"RETURN"}), -1},
        pick_case{"two_clicks_outside_give_nothing", click(outside_point) + click(outside_point),
                  -1},
        pick_case{"outside_then_the_close_box", click(outside_point) + click(close_point), -1},
        pick_case{"the_caption_label_counts_as_the_close_box",
                  click(caption_point) + click(close_point), -1},
        pick_case{"close_box_twice", click(close_point) + click(close_point), -1},
        pick_case{"cancel_twice", click(cancel_point) + click(cancel_point), -1},
        pick_case{"right_click_selects_cancel_without_confirming",
                  click(box_point(37)) + right_click(box_point(37)) + keys({"RETURN"}), -1},
        pick_case{"right_click_then_arrows_move_from_cancel",
                  right_click(box_point(5)) + keys({"LEFT", "RETURN"}), 99},
        pick_case{"a_box_after_a_right_click",
                  right_click(box_point(60)) + click(box_point(61)) + click(box_point(61)), 61},
        pick_case{"delete_then_a_box_chooses_the_box",
                  click(delete_point) + click(box_point(20)) + click(box_point(20)), 20}),
    [](const ::testing::TestParamInfo<pick_case> &i) { return std::string(i.param.name); });

// --- manager ---

// Two clicks on the delete button delete item 3: its pair moves to the profile's end as a
// waste-bin item, the table loses entry 3 and gains 11 as entry 99; the old files are the
// backups PROFILE.BAK and NALVO.BAK. A first click on it only selects it.
TEST_F(IconManager, DeleteButtonDeletesTheItem) {
    manager_run m = run(click(delete_point) + click(delete_point), 3);
    EXPECT_EQ(m.report, report_of(2)) << m.r.out << m.r.err;
    EXPECT_EQ(m.r.status, 2);
    EXPECT_EQ(profile(), sample_without_ed());
    EXPECT_EQ(icons(), table_dropped(icons_before, 3));
    EXPECT_EQ(read_file(install + "/PROFILE.BAK"), profile_before);
    EXPECT_EQ(read_file(install + "/NALVO.BAK"), icons_before);

    SetUp();
    m = run(click(delete_point) + keys({"ESC", "RETURN"}), 3);
    EXPECT_EQ(m.report, report_of(0)) << m.r.out << m.r.err;
    expect_unchanged("one click on delete");
}

// Slots 0 and 1 are never offered: nothing is shown (the screen stays black), nothing is
// read from the script, result 0. Slot 120 has no table entry: a choice rewrites the icon
// file unchanged (result 1); a delete takes item 99, which the profile does not have, so the
// profile is rewritten unchanged and entry 99 is dropped (result 2).
TEST_F(IconManager, Slots) {
    for (int slot : {0, 1}) {
        SCOPED_TRACE(slot);
        SetUp();
        std::string shot = png("slot" + std::to_string(slot));
        manager_run m = run("", slot, {"--shot", shot});
        EXPECT_EQ(m.report, report_of(0)) << m.r.out << m.r.err;
        expect_unchanged("slot " + std::to_string(slot));
        std::vector<uint32_t> px = read_png(shot);
        ASSERT_EQ(px.size(), 640u * 400u);
        size_t lit = 0;
        for (uint32_t p : px) lit += p != 0;
        EXPECT_EQ(lit, 0u) << "pixels drawn";
    }
    SetUp();
    manager_run m = run(keys({"RETURN"}), 120);
    EXPECT_EQ(m.report, report_of(1)) << m.r.out << m.r.err;
    expect_icon_set(120, 0, "slot 120, a choice");

    SetUp();
    m = run(click(delete_point) + click(delete_point), 120);
    EXPECT_EQ(m.report, report_of(2)) << m.r.out << m.r.err;
    EXPECT_EQ(profile(), profile_before);
    EXPECT_EQ(icons(), table_dropped(icons_before, 99));
    EXPECT_EQ(read_file(install + "/PROFILE.BAK"), profile_before);
}

// -t: item 3 of NALVO.INI and NALVO.ICN without the mailbox; the screen is that of a run for
// slot 3 (prompt "for No.[4]"), and choosing icon 7 sets byte 3 and ends with 1.
TEST_F(IconManager, TestSwitch) {
    std::string shell_run = png("slot3"), test_run = png("test");
    manager_run m = run(move(rest_point) + "shot " + shell_run + "\n" + keys({"ESC", "RETURN"}), 3);
    ASSERT_EQ(m.report, report_of(0)) << m.r.out << m.r.err;
    m = run(move(rest_point) + "shot " + test_run + "\n" + repeat(keys({"RIGHT"}), 7) +
                keys({"RETURN"}),
            -1, {}, {"-t"});
    EXPECT_EQ(m.r.status, 1) << m.r.out << m.r.err;
    EXPECT_EQ(m.report, report_of(1));
    expect_icon_set(3, 7, "-t");
    EXPECT_EQ(read_png(test_run), read_png(shell_run)) << "the -t screen differs from slot 3's";
}

// No icon file, no font: the picker gives nothing at once, result 0, no file is made.
TEST_F(IconManager, MissingIconFileOrFont) {
    struct {
        const char *name;
        std::vector<std::string> profile;
        const char *remove;
    } cases[] = {
        {"icon file missing", sample_lines, "NALVO.ICN"},
        {"another icon file named",
         {"-FNALVO.FTT", "-IOTHER.ICN", "-MA", "A", "-MB", "B", "-MC", "C"},
         nullptr},
        {"font file missing", sample_lines, "NALVO.FTT"},
        {"no font line", {"-INALVO.ICN", "-MA", "A", "-MB", "B", "-MC", "C"}, nullptr},
        {"font named but missing", {"-FNONE.FTT", "-MA", "A", "-MB", "B", "-MC", "C"}, nullptr},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        write_file(install + "/NALVO.INI", text_of(c.profile));
        if (c.remove) std::remove((install + "/" + c.remove).c_str());
        manager_run m = run("", 3);
        EXPECT_EQ(m.report, report_of(0)) << m.r.out << m.r.err;
        EXPECT_EQ(read_file(install + "/NALVO.INI"), text_of(c.profile));
        EXPECT_EQ(file_exists(install + "/NALVO.ICN"),
                  c.remove == nullptr || std::string(c.remove) != "NALVO.ICN");
        EXPECT_FALSE(file_exists(install + "/OTHER.ICN"));
        EXPECT_FALSE(file_exists(install + "/NALVO.BAK"));
    }
}

// Start-up failures end the run before the screen is touched: the fatal message and status 1
// without an argument, a mailbox or a readable profile; status 1 alone for an icon file name
// that allows no backup name.
TEST_F(IconManager, StartUpFailures) {
    struct {
        const char *name;
        int slot;
        std::vector<std::string> args;
        const char *icon_line;
        bool message;
    } cases[] = {
        {"no argument", 3, {}, nullptr, true},
        {"no mailbox", -1, {"NALVO.INI"}, nullptr, true},
        {"profile missing", 3, {"NONE.INI"}, nullptr, true},
        {"icon file without a dot", 3, {"NALVO.INI"}, "-IICONS", false},
        {"icon file with a dot first", 3, {"NALVO.INI"}, "-I.ICN", false},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        std::vector<std::string> l = sample_lines;
        if (c.icon_line) l[4] = c.icon_line;
        write_file(install + "/NALVO.INI", text_of(l));
        std::string before = profile();
        manager_run m = run("", c.slot, {}, c.args);
        EXPECT_EQ(m.r.status, 1) << m.r.out << m.r.err;
        EXPECT_EQ(m.r.out.find("This Program needs Ek Nalvo System") != std::string::npos,
                  c.message)
            << m.r.out;
        EXPECT_EQ(m.r.out.find("\x1b*"), std::string::npos) << "the screen was set up";
        EXPECT_EQ(profile(), before);
        EXPECT_EQ(icons(), icons_before);
    }
}

// A profile on drive B while the current directory is A:\NALVO: a choice works; a delete
// cannot move the profile to PROFILE.BAK in the current directory, so it changes nothing and
// ends with 0.
TEST_F(IconManager, ProfileOnAnotherDrive) {
    std::string b = temp_dir() + "/b";
    copy_tree(install, b);   // only NALVO.INI is used from it
    manager_run m =
        run(click(delete_point) + click(delete_point), 3, {"--drive", "B=" + b}, {"B:\\NALVO.INI"});
    EXPECT_EQ(m.report, report_of(0)) << m.r.out << m.r.err;
    EXPECT_EQ(read_file(b + "/NALVO.INI"), profile_before);
    EXPECT_FALSE(file_exists(b + "/PROFILE.BAK"));
    expect_unchanged("delete");

    m = run(keys({"RIGHT", "RIGHT", "RETURN"}), 4, {"--drive", "B=" + b}, {"B:\\NALVO.INI"});
    EXPECT_EQ(m.report, report_of(1)) << m.r.out << m.r.err;
    expect_icon_set(4, 2, "choice");
}

// The result says what is on disk. A choice whose table rewrite fails gives 0 with the icon
// file as it was. A delete whose profile rewrite fails gives 0 with both files as they were;
// one whose table rewrite fails after the profile was rewritten puts the profile back (byte
// for byte) and gives 0, also when no rename works any more (the backup's bytes are copied
// back), so items and icons never fall out of step.
TEST_F(IconManager, FailedRewritesAreReported) {
    const std::string choose = keys({"RIGHT", "RETURN"}),
                      del = click(delete_point) + click(delete_point);
    struct {
        const char *name;
        std::string script;
        std::vector<std::string> faults;
        int result;
        bool deleted;
    } cases[] = {
        {"choice, rename fails", choose, {"--fault=rename:1"}, 0, false},
        {"choice, create fails", choose, {"--fault=create:1"}, 0, false},
        {"choice, a write fails", choose, {"--fault=write:3"}, 0, false},
        {"choice, the disk is full", choose, {"--space=30000"}, 0, false},
        {"delete, profile not moved", del, {"--fault=rename:1"}, 0, false},
        {"delete, profile not created", del, {"--fault=create:1"}, 0, false},
        {"delete, icon file not moved", del, {"--fault=rename:4"}, 0, false},
        {"delete, icon file not created", del, {"--fault=create:2"}, 0, false},
        {"delete, the disk fills in the icon file", del, {"--space=20000"}, 0, false},
        {"delete, the icon file's reading close fails", del, {"--fault=close:6"}, 0, false},
        {"delete, the icon file's writing close fails", del, {"--fault=close:7"}, 0, false},
        {"delete, nothing can be renamed back", del, {"--fault=rename:2+"}, 0, false},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        manager_run m = run(c.script, 3, c.faults);
        EXPECT_EQ(m.report, report_of(c.result)) << m.r.out << m.r.err;
        EXPECT_EQ(icons(), icons_before);
        EXPECT_EQ(profile(), c.deleted ? sample_without_ed() : profile_before);
        EXPECT_FALSE(file_exists(install + "/NALVO.BAK"))
            << "the icon file's backup has its name back";
        EXPECT_FALSE(file_exists(install + "/NALVO.$NI")) << "the profile's spare name is left";
    }
}

// An icon file cut short inside record 10: the picker shows icons 0-9 and leaves the boxes of
// the records it lacks empty; a choice cannot be stored in such a file (it is never padded),
// so the file stays as it is and the result is 0.
TEST_F(IconManager, ShortIconFileIsShownInPartAndNotChanged) {
    std::string cut = icons_before.substr(0, 100 + 640 * 10 + 300);
    write_file(install + "/NALVO.ICN", cut);
    std::string shot = png("short");
    manager_run m = run(move(rest_point) + "shot " + shot + "\n" + keys({"RIGHT", "RETURN"}), 3);
    EXPECT_EQ(m.report, report_of(0)) << m.r.out << m.r.err;
    EXPECT_EQ(icons(), cut);
    EXPECT_FALSE(file_exists(install + "/NALVO.BAK"));
    std::vector<uint32_t> px = read_png(shot);
    ASSERT_EQ(px.size(), 640u * 400u);
    // the 32 x 32 place of icon n: byte column 5c + 3, pixel row 40r + 27
    auto colours = [&](int n) {
        std::vector<uint32_t> seen;
        int x0 = (5 * (n % 15) + 3) * 8, y0 = 40 * (n / 15) + 27;
        for (int y = y0; y < y0 + 32; y++)
            for (int x = x0; x < x0 + 32; x++)
                if (std::find(seen.begin(), seen.end(), px[y * 640 + x]) == seen.end())
                    seen.push_back(px[y * 640 + x]);
        return seen.size();
    };
    EXPECT_GT(colours(9), 2u) << "icon 9 is not shown";
    for (int n : {10, 15, 23})
        EXPECT_EQ(colours(n), 1u) << "the box of icon " << n << " is not empty";
}

// The picker over the sample installation's icon file, icon 0 selected: the golden picture
// (PC98_UPDATE_GOLDEN=1 writes it anew).
TEST_F(IconManager, GoldenPicker) {
    std::string shot = png("picker");
    manager_run m = run(move(rest_point) + "shot " + shot + "\n" + keys({"ESC", "RETURN"}), 3);
    ASSERT_EQ(m.report, report_of(0)) << m.r.out << m.r.err;
    EXPECT_EQ(
        "",
        golden_mismatch(std::string(TEST_SOURCE_DIR) + "/icons/golden/manager_picker.png", shot));
}

}   // namespace
