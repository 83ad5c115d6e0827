// End-to-end tests of the waste bin RUBBLO.EXE: each test lays a copy of the built
// installation into a temp folder, writes its own profile there, runs the program through
// pc98 with an input script as a user would click, and checks the profile on disk, the
// mailbox result, the bells and the screen.
//
//   fixture     installation copy, profiles, scripted clicks, the run
//   screen      reading the window's text from a screenshot against the installed font
//   tests       empty bin, the ladder and confirming, closing, a full table, labels,
//               profiles that are never rewritten, failed rewrites, the golden picture
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>
#include <filesystem>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>
#include "tests/support/e2e.h"
#include "tests/wastebin/golden.h"

namespace {

// --- fixture ---
// Where the user clicks: row r (towards its right end, so that the pointer covers only the
// cells right of the label's first 16), the close box, the caption label, a place beside every
// target and a resting place far from the window.
struct point {
    int x, y;
};
point row_point(int r) {
    return {140, 20 + 8 * r + 4};
}
const point close_point = {155, 7};
const point caption_point = {80, 390};
const point beside_point = {400, 200};
const point away_point = {600, 380};

// An input script built click by click.
struct script {
    std::string text;
    script &move(point p) {
        text += "move " + std::to_string(p.x) + " " + std::to_string(p.y) + "\n";
        return *this;
    }
    script &click(point p, const char *button = "left") {
        move(p);
        text += std::string("down ") + button + "\nup " + button + "\n";
        return *this;
    }
    script &right(point p) {
        return click(p, "right");
    }
    script &shot(const std::string &png) {
        text += "shot " + png + "\n";
        return *this;
    }
};

typedef std::vector<std::string> lines;

lines concat(std::initializer_list<lines> parts) {
    lines all;
    for (auto &p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A profile with CR LF line ends, as DOS writes it in text mode.
std::string profile_text(const lines &l) {
    std::string s;
    for (auto &x : l) s += x + "\r\n";
    return s;
}

// Settings, comments and item pairs mixed: desktop items Topa, Bin, Ed, Disk and waste-bin
// items Calc, WP, Memo (rows 0, 1, 2), with settings lines and comments between the items.
const lines mixed_profile = {
    "; user profile",
    "-BNALVO.GRP",
    "-MTopa",
    "TOPA.EXE",
    "-MBin",
    "RUBBLO.EXE",
    "*MCalc",
    "A:\\UTIL\\CALC.EXE",
    "-DHHFRXXXXXXXXXXXXXXXXXXXXXX",
    "-MEd",
    "A:\\DOS\\EDLIN.EXE A:\\AUTOEXEC.BAT",
    "*MWP",
    "A:\\WP\\WP.EXE -R",
    "; more below",
    "-FNALVO.FTT",
    "-MDisk",
    "A:\\DOS\\FORMAT.EXE B: /V",
    "*MMemo",
    "A:\\UTIL\\MEMO.EXE /N",
    "-INALVO.ICN",
};
// What a rewrite of mixed_profile is made of: the other lines in their order, then the
// desktop items, then the waste-bin items.
const lines mixed_other = {
    "; user profile", "-BNALVO.GRP", "-DHHFRXXXXXXXXXXXXXXXXXXXXXX",
    "; more below",   "-FNALVO.FTT", "-INALVO.ICN",
};
const lines mixed_desktop = {
    "-MTopa", "TOPA.EXE",
    "-MBin",  "RUBBLO.EXE",
    "-MEd",   "A:\\DOS\\EDLIN.EXE A:\\AUTOEXEC.BAT",
    "-MDisk", "A:\\DOS\\FORMAT.EXE B: /V",
};
const lines calc_cmd = {"A:\\UTIL\\CALC.EXE"}, wp_cmd = {"A:\\WP\\WP.EXE -R"},
            memo_cmd = {"A:\\UTIL\\MEMO.EXE /N"};
const lines all_waste = concat({{"*MCalc"}, calc_cmd, {"*MWP"}, wp_cmd, {"*MMemo"}, memo_cmd});

const char result0[] = "exit=0 result=0 payload=";
const char result2[] = "exit=0 result=2 payload=";

struct bin_run {
    run_result r;
    std::string report;   // the --report line
    int bells;            // BEL characters the program wrote to the console
};

class WasteBin : public ::testing::Test {
  protected:
    std::string drive, install, profile_path, font;

    void SetUp() override {
        drive = temp_dir() + "/a";
        copy_tree(PC98_DRIVE_A_DIR, drive);
        install = drive + "/NALVO";
        // a backup left in the build's installation by an earlier run by hand
        for (auto &e : std::filesystem::directory_iterator(install))
            if (e.path().extension() == ".PBK") std::filesystem::remove(e.path());
        ASSERT_TRUE(file_exists(install + "/RUBBLO.EXE")) << "build the rubblo target first";
        font = read_file(install + "/NALVO.FTT");
        ASSERT_EQ(font.size(), 2048u) << "build the font NALVO.FTT first";
        profile_path = install + "/NALVO.INI";
    }

    // Writes the profile name (relative to the installation directory, '/' separated).
    void write_profile(const lines &l, const std::string &name = "NALVO.INI") {
        profile_path = install + "/" + name;
        write_file(profile_path, profile_text(l));
    }
    std::string profile() {
        return read_file(profile_path);
    }
    std::string png(const std::string &name) {
        return temp_dir() + "/" + name + ".png";
    }

    // Runs RUBBLO.EXE NAME with the script; extra options go before the program, and
    // drive_suffix after the drive's folder (":ro").
    bin_run run(const script &s, const std::string &profile_arg = "NALVO.INI",
                const std::vector<std::string> &extra = {}, const std::string &drive_suffix = "") {
        std::vector<std::string> args = {
            "run",    "--headless", "--drive", "A=" + drive + drive_suffix, "--cd", "A:\\NALVO",
            "--slot", "0",          "--report"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back("RUBBLO.EXE");
        args.push_back(profile_arg);
        bin_run b;
        b.r = run_pc98(args, s.text);
        b.report = report_line(b.r.out);
        b.bells = 0;
        for (char c : b.r.out) b.bells += c == '\a';
        return b;
    }
};

// --- screen ---
// A 640x400 screenshot and the window's own colours: the title bar is blue (plane colour 1)
// and the client area white (15).
struct screen {
    std::vector<uint32_t> px;
    explicit screen(const std::string &path) {
        int w = 0, h = 0;
        px = read_png(path, &w, &h);
        if (w != 640 || h != 400) px.clear();
    }
    uint32_t at(int x, int y) const {
        return px[(size_t)y * 640 + x];
    }
    uint32_t blue() const {
        return at(100, 4);
    }
    uint32_t white() const {
        return at(100, 250);
    }
};
const uint32_t black = 0x000000;

// Compares the text drawn at byte column col and pixel row y of the screen, cells col ...
// col + text length - 1, with the glyphs of the font: ink pixels must be ink, all others
// paper. Returns "" when all match, else where and what the first mismatch is.
std::string text_mismatch(const screen &s, const std::string &font, int col, int y,
                          const std::string &text, uint32_t paper, uint32_t ink) {
    if (s.px.empty()) return "no screenshot";
    for (size_t i = 0; i < text.size(); i++)
        for (int r = 0; r < 8; r++) {
            uint8_t bits = (uint8_t)font[(uint8_t)text[i] * 8 + r];
            for (int b = 0; b < 8; b++) {
                int x = (col + (int)i) * 8 + b;
                uint32_t want = (bits & (0x80 >> b)) ? ink : paper, got = s.at(x, y + r);
                if (want != got) {
                    char msg[160];
                    snprintf(msg, sizeof msg,
                             "'%s' char %zu '%c' at (%d, %d): expected %06X, got %06X",
                             text.c_str(), i, text[i], x, y + r, want, got);
                    return msg;
                }
            }
        }
    return "";
}

// Row r's label, its first 16 characters (the pointer in these tests lies right of them).
std::string row_mismatch(const screen &s, const std::string &font, int r, const std::string &label,
                         bool highlighted) {
    return text_mismatch(s, font, 1, 20 + 8 * r, label.substr(0, 16),
                         highlighted ? s.blue() : s.white(), highlighted ? s.white() : black);
}

// --- tests ---

// A bin without waste-bin items says so and lists no rows. Clicks on the message, beside the
// window and with the right button on the caption label are refused with one bell each; the
// caption label then ends the run with 0, and the profile is left alone, with no backup made.
TEST_F(WasteBin, EmptyBinShowsMessageAndBeeps) {
    write_profile({"-FNALVO.FTT", "-MTopa", "TOPA.EXE", "-MBin", "RUBBLO.EXE"});
    std::string before = profile(), shot = png("empty");
    script s;
    s.move(away_point)
        .shot(shot)
        .click(row_point(0))
        .click(beside_point)
        .right(caption_point)
        .click(row_point(3))
        .click(caption_point);
    bin_run b = run(s);
    EXPECT_EQ(b.report, result0) << b.r.out << b.r.err;
    EXPECT_EQ(b.bells, 4);
    EXPECT_EQ(profile(), before);
    EXPECT_FALSE(file_exists(install + "/NALVO.PBK"));

    screen sc(shot);
    EXPECT_EQ(text_mismatch(sc, font, 1, 20, "No deleted items.", sc.white(), black), "");
    EXPECT_EQ(text_mismatch(sc, font, 2, 5, "Nalvo Rubblo", sc.blue(), sc.white()), "");
    EXPECT_EQ(text_mismatch(sc, font, 1, 28, "                 ", sc.white(), black), "");
}

// A button held down beside every target rings the bell once, however long it is held, and
// so does the right button held on the caption label.
TEST_F(WasteBin, HeldButtonBesideTargetsBeepsOnce) {
    write_profile(mixed_profile);
    std::string before = profile();
    script s;
    s.move(beside_point);
    s.text += "down left\nidle 200\nup left\n";
    s.move(caption_point);
    s.text += "down right\nidle 200\nup right\n";
    s.click(caption_point);
    bin_run b = run(s);
    EXPECT_EQ(b.report, result0) << b.r.out << b.r.err;
    EXPECT_EQ(b.bells, 2);
    EXPECT_EQ(profile(), before);
}

// When the profile cannot be opened for the item passes, the run ends at once with 0: no
// window, no waiting for the mouse (the run has no input at all), nothing written.
TEST_F(WasteBin, ProfileUnreadableForItemsEndsAtOnce) {
    // DOS opens of a run: the settings (1), the font (2), the item passes (3 and 4).
    for (const char *fault : {"--fault=open:3", "--fault=open:4"}) {
        SCOPED_TRACE(fault);
        write_profile(mixed_profile);
        std::string before = profile();
        bin_run b = run(script(), "NALVO.INI", {fault});
        EXPECT_EQ(b.report, result0) << b.r.out << b.r.err;
        EXPECT_EQ(b.bells, 0);
        EXPECT_EQ(profile(), before);
    }
}

// The ladder Recover - Deleted - Terminate, confirmed with the caption label: each case clicks
// rows of mixed_profile and gives the profile that must result. Every click on a row counts as
// a change, also one at the end of the ladder and a walk back to "Deleted", so every case is
// rewritten (all item pairs at the end, desktop items first) and ends with 2, leaving the old
// profile as the backup NALVO.PBK.
struct ladder_case {
    const char *name;
    std::vector<std::pair<int, bool>> clicks;   // row, right button
    lines expected;
};

void PrintTo(const ladder_case &c, std::ostream *os) {
    *os << c.name;
}

class WasteBinLadder : public WasteBin, public ::testing::WithParamInterface<ladder_case> {};

TEST_P(WasteBinLadder, ConfirmRewritesTheItems) {
    const ladder_case &c = GetParam();
    write_profile(mixed_profile);
    std::string before = profile();
    script s;
    for (auto &[row, right] : c.clicks) s.click(row_point(row), right ? "right" : "left");
    s.click(caption_point);
    bin_run b = run(s);
    EXPECT_EQ(b.report, result2) << b.r.out << b.r.err;
    EXPECT_EQ(b.bells, 0);
    EXPECT_EQ(profile(), profile_text(c.expected));
    EXPECT_EQ(read_file(install + "/NALVO.PBK"), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WasteBinLadder,
    ::testing::Values(
        ladder_case{"recover_goes_after_all_desktop_items",
                    {{1, false}},
                    concat({mixed_other,
                            mixed_desktop,
                            {"-MWP"},
                            wp_cmd,
                            {"*MCalc"},
                            calc_cmd,
                            {"*MMemo"},
                            memo_cmd})},
        ladder_case{"terminate_removes_the_pair",
                    {{0, true}},
                    concat({mixed_other, mixed_desktop, {"*MWP"}, wp_cmd, {"*MMemo"}, memo_cmd})},
        ladder_case{
            "recover_and_terminate_together",
            {{2, false}, {1, true}},
            concat({mixed_other, mixed_desktop, {"-MMemo"}, memo_cmd, {"*MCalc"}, calc_cmd})},
        ladder_case{"recover_all_keeps_table_order",
                    {{2, false}, {0, false}, {1, false}},
                    concat({mixed_other,
                            mixed_desktop,
                            {"-MCalc"},
                            calc_cmd,
                            {"-MWP"},
                            wp_cmd,
                            {"-MMemo"},
                            memo_cmd})},
        ladder_case{"left_at_recover_end_stays",
                    {{0, false}, {0, false}, {0, true}},
                    concat({mixed_other, mixed_desktop, all_waste})},
        ladder_case{"right_at_terminate_end_stays",
                    {{0, true}, {0, true}, {0, false}},
                    concat({mixed_other, mixed_desktop, all_waste})},
        ladder_case{"two_lefts_bring_terminate_to_recover",
                    {{1, true}, {1, false}, {1, false}},
                    concat({mixed_other,
                            mixed_desktop,
                            {"-MWP"},
                            wp_cmd,
                            {"*MCalc"},
                            calc_cmd,
                            {"*MMemo"},
                            memo_cmd})}),
    [](const ::testing::TestParamInfo<ladder_case> &i) { return std::string(i.param.name); });

// A click at the end of the ladder on a profile that is already in rewritten order still
// counts: the file is written anew with the same content, through a backup, and the result is 2.
TEST_F(WasteBin, ClickAtLadderEndOnNormalProfileRewritesSameContent) {
    write_profile(concat({mixed_other, mixed_desktop, all_waste}));
    std::string before = profile();
    bin_run b = run(script().click(row_point(1)).click(row_point(1), "right").click(caption_point));
    EXPECT_EQ(b.report, result2) << b.r.out << b.r.err;
    EXPECT_EQ(profile(), before);
    EXPECT_EQ(read_file(install + "/NALVO.PBK"), before);
}

// The close box ends the run with 0 and writes nothing, whatever was marked; the caption label
// after only moving over the rows writes nothing either.
TEST_F(WasteBin, CloseBoxOrNoClickLeavesProfileAsItWas) {
    struct {
        const char *name;
        script s;
    } cases[] = {
        {"marks then close",
         script()
             .click(row_point(0))
             .right(row_point(1))
             .right(row_point(1))
             .click(row_point(2))
             .click(close_point)},
        {"hover then caption",
         script().move(row_point(0)).move(row_point(2)).move(close_point).click(caption_point)},
        {"close at once", script().click(close_point)},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        write_profile(mixed_profile);
        std::string before = profile();
        bin_run b = run(c.s);
        EXPECT_EQ(b.report, result0) << b.r.out << b.r.err;
        EXPECT_EQ(b.bells, 0);
        EXPECT_EQ(profile(), before);
        EXPECT_FALSE(file_exists(install + "/NALVO.PBK"));
    }
}

// Labels: the title right-aligned in 4 characters and the state word of the entry's state;
// the row under the pointer is highlighted (blue box, white text), the others plain. Titles of
// 1 to 4 characters, each row walked to a different state.
TEST_F(WasteBin, LabelsAreRightAlignedAndFollowTheLadder) {
    write_profile({"-FNALVO.FTT", "-MTopa", "TOPA.EXE", "-MBin", "RUBBLO.EXE", "*MA", "A.EXE",
                   "*MWP", "WP.EXE", "*MAbc", "ABC.EXE", "*MCalc", "CALC.EXE"});
    std::string start = png("start"), marked = png("marked");
    script s;
    s.move(away_point)
        .shot(start)
        .click(row_point(0))
        .right(row_point(1))
        .right(row_point(3))
        .click(row_point(3))
        .move(row_point(1))
        .shot(marked)
        .click(close_point);
    bin_run b = run(s);
    EXPECT_EQ(b.report, result0) << b.r.out << b.r.err;

    screen a(start);
    EXPECT_EQ(row_mismatch(a, font, 0, "   A   Deleted.  ", false), "");
    EXPECT_EQ(row_mismatch(a, font, 1, "  WP   Deleted.  ", false), "");
    EXPECT_EQ(row_mismatch(a, font, 2, " Abc   Deleted.  ", false), "");
    EXPECT_EQ(row_mismatch(a, font, 3, "Calc   Deleted.  ", false), "");
    EXPECT_EQ(text_mismatch(a, font, 1, 52, "                 ", a.white(), black), "");

    screen m(marked);
    EXPECT_EQ(row_mismatch(m, font, 0, "   A   Recover.  ", false), "");
    EXPECT_EQ(row_mismatch(m, font, 1, "  WP   Terminate.", true), "");
    EXPECT_EQ(row_mismatch(m, font, 2, " Abc   Deleted.  ", false), "");
    EXPECT_EQ(row_mismatch(m, font, 3, "Calc   Deleted.  ", false), "");
}

// The button under the pointer is drawn sunken (dark-grey edges at its top left) and raised
// again when the pointer leaves it, for the close box and the caption label alike.
TEST_F(WasteBin, ButtonUnderPointerIsSunken) {
    write_profile(mixed_profile);
    std::string on_close = png("close"), on_caption = png("caption"), off = png("off");
    bin_run b = run(script()
                        .move(close_point)
                        .shot(on_close)
                        .move(row_point(0))
                        .move(caption_point)
                        .shot(on_caption)
                        .move(away_point)
                        .shot(off)
                        .click(close_point));
    EXPECT_EQ(b.report, result0) << b.r.out << b.r.err;
    // The panels' outlines one pixel outside them are dark grey; their top-left edges are
    // white when raised and dark grey when sunken.
    struct {
        const char *name;
        const char *path;
        bool close_sunken, caption_sunken;
    } shots[] = {
        {"on close", on_close.c_str(), true, false},
        {"on caption", on_caption.c_str(), false, true},
        {"away", off.c_str(), false, false},
    };
    for (auto &s : shots) {
        SCOPED_TRACE(s.name);
        screen sc(s.path);
        ASSERT_FALSE(sc.px.empty());
        uint32_t grey = sc.at(150, 2);
        EXPECT_EQ(sc.at(151, 3), s.close_sunken ? grey : sc.white());
        EXPECT_EQ(sc.at(152, 8), s.close_sunken ? grey : sc.white());
        EXPECT_EQ(sc.at(57, 384), grey);
        EXPECT_EQ(sc.at(58, 385), s.caption_sunken ? grey : sc.white());
        EXPECT_EQ(sc.at(59, 392), s.caption_sunken ? grey : sc.white());
    }
}

// With 30 desktop items and 10 waste-bin items only 36 entries are read: 6 rows are listed,
// the place of a seventh is no target (a click there beeps), and recovering the sixth puts it
// after the 30 desktop items. The four waste-bin items that did not fit stay in the profile.
TEST_F(WasteBin, FullTableListsSixRowsAndKeepsTheRest) {
    lines desktop, waste, prof = {"-FNALVO.FTT"};
    for (int i = 0; i < 30; i++) {
        desktop.push_back("-MD" + std::to_string(i));
        desktop.push_back("D" + std::to_string(i) + ".EXE");
    }
    for (int i = 0; i < 10; i++) {
        waste.push_back("*MW" + std::to_string(i));
        waste.push_back("W" + std::to_string(i) + ".EXE /X");
    }
    write_profile(concat({prof, desktop, waste}));
    std::string shot = png("full");
    script s;
    s.move(away_point).shot(shot).click(row_point(6)).click(row_point(5)).click(caption_point);
    bin_run b = run(s);
    EXPECT_EQ(b.report, result2) << b.r.out << b.r.err;
    EXPECT_EQ(b.bells, 1);

    screen sc(shot);
    for (int r = 0; r < 6; r++)
        EXPECT_EQ(row_mismatch(sc, font, r, "  W" + std::to_string(r) + "   Deleted.  ", false),
                  "");
    EXPECT_EQ(text_mismatch(sc, font, 1, 20 + 8 * 6, "                 ", sc.white(), black), "");

    lines kept_waste(waste.begin(), waste.begin() + 10), overflow(waste.begin() + 12, waste.end());
    EXPECT_EQ(profile(),
              profile_text(concat({prof, desktop, {"-MW5", "W5.EXE /X"}, kept_waste, overflow})));
}

// A profile whose last path component has no extension has no backup name for the waste bin,
// so it is never rewritten: the confirmation ends with 0 and nothing on disk changes, also
// when a directory name holds a dot.
TEST_F(WasteBin, ProfileWithoutExtensionIsNeverRewritten) {
    struct {
        const char *arg, *path;
    } cases[] = {
        {"PROFILE", "PROFILE"},
        {"CONF.D\\PROFILE", "CONF.D/PROFILE"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.arg);
        std::filesystem::create_directories(install + "/CONF.D");
        write_profile(mixed_profile, c.path);
        std::string before = profile();
        bin_run b =
            run(script().click(row_point(0)).right(row_point(1)).click(caption_point), c.arg);
        EXPECT_EQ(b.report, result0) << b.r.out << b.r.err;
        EXPECT_EQ(profile(), before);
        EXPECT_FALSE(file_exists(install + "/CONF.PBK"));
        EXPECT_FALSE(file_exists(install + "/PROFILE.PBK"));
        EXPECT_FALSE(file_exists(install + "/NALVO.PBK"));
    }
}

// A rewrite that fails (the rename to the backup, the creation of the new profile, a write, a
// full disk, a read-only drive) leaves the profile whole, and the result claims no change: 0.
TEST_F(WasteBin, FailedRewriteLeavesProfileWholeAndReportsNothing) {
    struct {
        const char *name;
        std::vector<std::string> options;
        const char *drive_suffix;
    } cases[] = {
        {"rename fails", {"--fault=rename:1"}, ""},
        {"create fails", {"--fault=create:1"}, ""},
        {"every write fails", {"--fault=write:1+"}, ""},
        {"disk full", {"--space", "40"}, ""},
        {"read-only drive", {}, ":ro"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        write_profile(mixed_profile);
        std::string before = profile();
        bin_run b = run(script().click(row_point(0)).right(row_point(2)).click(caption_point),
                        "NALVO.INI", c.options, c.drive_suffix);
        EXPECT_EQ(b.report, result0) << b.r.out << b.r.err;
        EXPECT_EQ(profile(), before);
    }
}

// A read error at any read of the run is never taken for the end of a file: the settings
// reader and the font load end the run through the fatal path (exit 1, no result), the item
// passes and the rewrite end it with 0, and the profile keeps its bytes, with no backup left.
// Only once every read has passed is the recover written (result 2).
TEST_F(WasteBin, ReadErrorAtAnyReadLeavesTheProfileAndReportsNoChange) {
    write_profile(mixed_profile);
    const std::string before = profile();
    const script recover = script().click(row_point(0)).click(caption_point);
    // Each line and the end of the file are one read in: the settings reader, the two item
    // passes, the rewrite's count pass and its three copy passes; the font is one read.
    const int reads = 7 * ((int)mixed_profile.size() + 1) + 1;
    const int start_up_reads = (int)mixed_profile.size() + 2;   // the settings and the font
    for (int n = 1; n <= reads + 1; n++) {
        for (const char *sticky : {"", "+"}) {
            if (*sticky && n % 10 != 1) continue;   // from the Nth on: a sample
            std::string fault = "--fault=read:" + std::to_string(n) + sticky;
            SCOPED_TRACE(fault);
            write_profile(mixed_profile);
            bin_run b = run(recover, "NALVO.INI", {fault});
            if (n > reads) {
                EXPECT_EQ(b.report, result2) << b.r.out << b.r.err;
                EXPECT_NE(profile(), before);
                continue;
            }
            EXPECT_EQ(b.report, n <= start_up_reads ? "exit=1 result=none" : result0) << b.r.err;
            ASSERT_EQ(profile(), before);
            EXPECT_FALSE(file_exists(install + "/NALVO.PBK"));
        }
    }
}

// A NUL byte is a byte of its line: the comment lines holding one are copied whole, and the
// item and setting after each are kept (they were joined to it and lost).
TEST_F(WasteBin, LinesWithNulBytesAreCopiedWhole) {
    lines with_nul = mixed_profile, other = mixed_other;
    with_nul[0] = other[0] = std::string("; user\0profile", 14);
    with_nul[13] = other[3] = std::string("; more\0", 7);
    write_profile(with_nul);
    bin_run b = run(script().click(row_point(1)).click(caption_point));
    EXPECT_EQ(b.report, result2) << b.r.out << b.r.err;
    EXPECT_EQ(
        profile(),
        profile_text(concat(
            {other, mixed_desktop, {"-MWP"}, wp_cmd, {"*MCalc"}, calc_cmd, {"*MMemo"}, memo_cmd})));
}

// The sample installation's own profile lists rows, so a person trying the waste bin sees it
// work; recovering its first waste-bin item rewrites it.
TEST_F(WasteBin, SampleInstallationShowsRows) {
    write_file(profile_path,
               read_file(std::string(TEST_SOURCE_DIR) + "/support/sample_profile.ini"));
    std::string shot = png("sample");
    bin_run b = run(script().move(away_point).shot(shot).click(row_point(0)).click(caption_point));
    EXPECT_EQ(b.report, result2) << b.r.out << b.r.err;
    screen sc(shot);
    EXPECT_EQ(row_mismatch(sc, font, 0, "Calc   Deleted.  ", false), "");
    EXPECT_NE(profile().find("-MCalc\r\nA:\\UTIL\\CALC.EXE\r\n*M"), std::string::npos) << profile();
}

// Waste-bin items titled in half-width katakana (ｹｲｻﾝ, ﾒﾓ) are listed in the font's kana, plain
// and highlighted, and recovering one writes its title back as it was.
TEST_F(WasteBin, KanaTitlesAreListedInTheFontsKana) {
    write_profile({"-FNALVO.FTT", "-MTopa", "TOPA.EXE", "*M\xb9\xb2\xbb\xdd", "CALC.EXE",
                   "*M\xd2\xd3", "MEMO.EXE"});
    std::string shot = png("kana");
    bin_run b =
        run(script().move(row_point(1)).shot(shot).click(row_point(0)).click(caption_point));
    EXPECT_EQ(b.report, result2) << b.r.out << b.r.err;
    screen sc(shot);
    for (int code : {0xB9, 0xB2, 0xBB, 0xDD, 0xD2, 0xD3})   // the font has ink for each
        EXPECT_NE(std::string(8, '\0'), font.substr((size_t)code * 8, 8)) << std::hex << code;
    EXPECT_EQ(row_mismatch(sc, font, 0, "\xb9\xb2\xbb\xdd   Deleted.  ", false), "");
    EXPECT_EQ(row_mismatch(sc, font, 1, "  \xd2\xd3   Deleted.  ", true), "");
    EXPECT_NE(profile().find("\r\n-M\xb9\xb2\xbb\xdd\r\nCALC.EXE\r\n"), std::string::npos)
        << profile();
}

// The window with its rows, the second highlighted under the pointer, pixel for pixel. Set
// PC98_UPDATE_GOLDEN=1 to write the picture anew after a deliberate change of the look.
TEST_F(WasteBin, GoldenWindowWithHighlightedRow) {
    write_profile(mixed_profile);
    std::string shot = png("golden");
    bin_run b = run(script().move(row_point(1)).shot(shot).click(close_point));
    EXPECT_EQ(b.report, result0) << b.r.out << b.r.err;
    std::string golden = std::string(TEST_SOURCE_DIR) + "/wastebin/golden/rows_highlighted.png";
    EXPECT_EQ(golden_mismatch(golden, shot), "");
}

}   // namespace
