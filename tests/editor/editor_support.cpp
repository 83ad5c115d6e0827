// The icon editor's end-to-end fixture (editor_support.h).
#include "tests/editor/editor_support.h"
#include <dirent.h>
#include <stdio.h>
#include <algorithm>

namespace editor_test {

grid blank_grid() {
    grid g;
    for (auto &row : g.p)
        for (auto &v : row) v = THROUGH;
    return g;
}

// The cells are single bytes without padding, so the array is already the 32 * 32 = 1024 bytes in
// row order. The explicit length matters: colour 0 is a zero byte and would otherwise end the
// string.
std::string grid_bytes(const grid &g) {
    return std::string(reinterpret_cast<const char *>(g.p), sizeof g.p);
}

std::string grid_record(const grid &g) {
    std::string rec(640, '\0');
    for (int y = 0; y < SIDE; y++)
        for (int x = 0; x < SIDE; x++) {
            // Pixel (10, 1) gives byte i = 4 * 1 + 1 = 5 and bit 0x80 >> 2 = 0x20, the leftmost
            // pixel being the highest bit. With colour 5 (bits 0 and 2) it is set in bytes 128 + 5
            // = 133 and 384 + 5 = 389.
            int i = 4 * y + x / 8, bit = 0x80 >> (x % 8), v = g.p[y][x];
            // A through pixel sets its mask bit only; its bits in the four colour planes stay 0.
            if (v & THROUGH) {
                rec[i] = (char)(rec[i] | bit);
                continue;
            }
            for (int b = 0; b < 4; b++)
                if (v & (1 << b)) rec[128 * (b + 1) + i] = (char)(rec[128 * (b + 1) + i] | bit);
        }
    return rec;
}

// --- places and scripts ---

point pixel_point(int x, int y) {
    // Cells are 8 pixels wide and the grid starts at cell (2, 2), the same offset read_screen_grid
    // uses. Pixel (0, 0) gives (20, 20).
    return {8 * (x + 2) + 4, 8 * (y + 2) + 4};
}
point palette_point(int colour) {
    // Two rows of eight swatches, each three cells (24 pixels) wide; colour 9 gives x = 8 * 49 +
    // 12 = 404, y = 72.
    return {8 * (46 + 3 * (colour % 8)) + 12, colour < 8 ? 32 : 72};
}
// rest_point lies outside both the grid and the preview, the areas expect_screen compares.
const point right_swatch_point = {8 * 43 + 4, 32}, caption_point = {100, 390},
            close_point = {267, 7}, load_point = {320, 171}, save_point = {360, 171},
            rest_point = {632, 392}, picker_cancel_point = {520, 283};
point box_point(int n) {
    // Fifteen boxes a row, 40 pixels apart: icon 17 is column 2, row 1, so (120, 83).
    return {40 * (n % 15) + 40, 40 * (n / 15) + 43};
}

// Keys wait in the BIOS buffer until the program reads them, so a click that follows keys
// comes after enough idle polls for the program to have read them all.
std::string tap(point p, const char *button) {
    return "idle 100\n" + script::click(p, button) + move(rest_point);
}
std::string shot_after(const std::string &png) {
    return "idle 100\nshot " + png + "\n";
}
std::string pick_keys(int n) {
    // The row length must agree with box_point: icon 32 takes two DOWN, two RIGHT, then RETURN.
    return repeat(keys({"DOWN"}), n / 15) + repeat(keys({"RIGHT"}), n % 15) + keys({"RETURN"});
}

int bells_in(const std::string &out) {
    return (int)std::count(out.begin(), out.end(), '\a');
}

// --- the screen ---

static uint32_t palette_rgb(int i) {
    // By the formula below entry 8 would be black like entry 0, as it has no red, green or blue
    // bit. Its own grey keeps the 16 colours distinct, so colour_index has at most one match.
    if (i == 8) return 0x777777;
    uint32_t level = (i & 8) ? 0xFF : 0xAA;
    return ((i & 2) ? level << 16 : 0) | ((i & 4) ? level << 8 : 0) | ((i & 1) ? level : 0);
}

int colour_index(uint32_t rgb) {
    for (int i = 0; i < 16; i++)
        if (palette_rgb(i) == rgb) return i;
    return -1;
}

// The index at pixel (x, y), -1 for a colour of no palette entry.
static int at(const std::vector<uint32_t> &px, int x, int y) {
    // Nothing checks the bounds here: callers must pass a full 640 by 400 picture and a point
    // inside it.
    return colour_index(px[y * 640 + x]);
}

// What pixel (c, r) of a cell of value v shows: the colour, or for through plane B800h's
// checkerboard, colour 4 where column and row are both even or both odd.
static int cell_pixel(int v, int c, int r) {
    if (v & THROUGH) return ((c + r) % 2 == 0) ? 4 : 0;
    return v & 15;
}

static bool outline(int c, int r) {
    return r == 0 || r == 7 || c == 0 || c == 7;
}

// The value of cell (cx, cy) and whether its outline is inverted; UNKNOWN when it fits no
// value.
static int read_cell(const std::vector<uint32_t> &px, int cx, int cy, bool *inverted) {
    // The colours 0 to 15, then 16, which is THROUGH itself.
    static const int candidates_n = 17;
    // At most one combination can fit: the inner 6 by 6 pixels settle the value, and the outline
    // then settles whether it is inverted.
    for (int v = 0; v < candidates_n; v++)
        for (int inv = 0; inv < 2; inv++) {
            bool fits = true;
            for (int r = 0; r < 8 && fits; r++)
                for (int c = 0; c < 8 && fits; c++) {
                    int want = cell_pixel(v, c, r);
                    // Inversion flips all four colour bits, so colour 4 is expected as 11. A
                    // screen colour outside the palette reads as -1 and fits nothing.
                    if (inv && outline(c, r)) want ^= 15;
                    fits = at(px, 8 * cx + c, 8 * cy + r) == want;
                }
            if (fits) {
                *inverted = inv;
                return v;
            }
        }
    *inverted = false;
    return UNKNOWN;
}

screen_grid read_screen_grid(const std::vector<uint32_t> &px) {
    screen_grid s;
    if (px.size() != 640u * 400u) {
        s.fault = "no screenshot";
        return s;
    }
    for (int y = 0; y < SIDE; y++)
        for (int x = 0; x < SIDE; x++) {
            bool inverted;
            int v = read_cell(px, x + 2, y + 2, &inverted);
            // Cells are unsigned bytes, so an unreadable one is stored as 0xFF, which equals no
            // valid value and which grid_text prints as '?'.
            s.cells.p[y][x] = (uint8_t)(v < 0 ? 0xFF : v);
            // Only the first fault is kept; the remaining cells are still read.
            if (v < 0 && s.fault.empty())
                s.fault = "cell of pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                    ") shows no value";
            if (inverted) {
                if (s.cursor_x >= 0 && s.fault.empty()) s.fault = "two cursors";
                s.cursor_x = x;
                s.cursor_y = y;
            }
        }
    return s;
}

// Coordinates are whole-screen cells with both ends included, so grid pixel (0, 0) is cell (2, 2)
// here. A cell with an inverted outline also makes the block UNKNOWN.
int read_cells(const std::vector<uint32_t> &px, int cx0, int cx1, int cy0, int cy1) {
    int value = UNKNOWN;
    for (int cy = cy0; cy <= cy1; cy++)
        for (int cx = cx0; cx <= cx1; cx++) {
            bool inverted;
            int v = read_cell(px, cx, cy, &inverted);
            if (v < 0 || inverted || (value >= 0 && v != value)) return UNKNOWN;
            value = v;
        }
    return value;
}

std::string preview_mismatch(const std::vector<uint32_t> &px, const grid &want) {
    for (int y = 0; y < SIDE; y++)
        for (int x = 0; x < SIDE; x++) {
            // The preview shows through as colour 15, so it cannot tell the two apart; the grid
            // comparison in expect_screen does.
            int v = want.p[y][x], expect = (v & THROUGH) ? 15 : v, got = at(px, 304 + x, 122 + y);
            if (got != expect)
                return "preview pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                    "): expected colour " + std::to_string(expect) + ", got " + std::to_string(got);
        }
    return "";
}

std::string picture_mismatch(const std::string &a, const std::string &b) {
    std::vector<uint32_t> pa = read_png(a), pb = read_png(b);
    // Checked first, because two empty pictures would otherwise count as equal.
    if (pa.size() != 640u * 400u || pb.size() != pa.size())
        return "no screenshot " + a + " or " + b;
    for (size_t i = 0; i < pa.size(); i++)
        if (pa[i] != pb[i]) {
            char msg[160];
            snprintf(msg, sizeof msg, "pixel (%d, %d): %06X, then %06X", (int)(i % 640),
                     (int)(i / 640), pa[i], pb[i]);
            return msg + std::string("; the pictures: ") + a + ", " + b;
        }
    return "";
}

// --- the fixture ---

void IconEditor::SetUp() {
    drive = temp_dir() + "/a";
    copy_tree(PC98_DRIVE_A_DIR, drive);
    install = drive + "/NALVO";
    // Files left in the source installation would be copied too; the result is ignored since they
    // may not exist.
    for (const char *leftover : {"/NALVO.BAK", "/_EDITING.ICN", "/_EDITING.BAK"})
        std::remove((install + leftover).c_str());
    ASSERT_TRUE(file_exists(install + "/PROGRAM/NALVOIE.EXE")) << "build the nalvoie target first";
    icons_before = icons();
    // 64100 is 100 bytes followed by 100 records of 640, the layout record() relies on.
    ASSERT_EQ(64100u, icons_before.size()) << "build the icon file NALVO.ICN first";
}

std::string IconEditor::icons() {
    return read_file(install + "/NALVO.ICN");
}
std::string IconEditor::file(const std::string &name) {
    return read_file(install + "/" + name);
}
bool IconEditor::has(const std::string &name) {
    return file_exists(install + "/" + name);
}
std::string IconEditor::png(const std::string &name) {
    return temp_dir() + "/" + name + ".png";
}

std::vector<std::string> IconEditor::names() {
    std::vector<std::string> all;
    DIR *d = opendir(install.c_str());
    if (!d) return all;
    while (struct dirent *e = readdir(d))
        if (e->d_name[0] != '.') all.push_back(e->d_name);
    closedir(d);
    // The order readdir gives is unspecified, so sorting makes lists comparable.
    std::sort(all.begin(), all.end());
    return all;
}

editor_run IconEditor::run(const std::string &script, const std::vector<std::string> &extra,
                           const std::vector<std::string> &args, int slot) {
    std::vector<std::string> a = {"run", "--headless", "--cd", "A:\\NALVO", "--report"};
    // A drive A among the extra options takes the place of the copy's.
    bool own_a = std::any_of(extra.begin(), extra.end(),
                             [](const std::string &o) { return o.rfind("A=", 0) == 0; });
    // The rfind from position 0 matches only at the start of an option, so "B=/x/A=y" still leaves
    // the copy mounted.
    if (!own_a) {
        a.push_back("--drive");
        a.push_back("A=" + drive);
    }
    if (slot >= 0) {
        a.push_back("--slot");
        a.push_back(std::to_string(slot));
    }
    a.insert(a.end(), extra.begin(), extra.end());
    a.push_back("PROGRAM\\NALVOIE.EXE");
    a.insert(a.end(), args.begin(), args.end());
    editor_run e;
    // The pointer is parked before the first script step; an empty script stays empty.
    e.r = run_pc98(a, script.empty() ? "" : move(rest_point) + script);
    e.report = report_line(e.r.out);
    return e;
}

std::string IconEditor::record(const std::string &icons, int n) {
    // Record n must lie wholly in the file: n = 99 needs exactly 64100 bytes, and n = 100 gives
    // "".
    if (icons.size() < 100u + 640u * (n + 1)) return "";
    return icons.substr(100 + 640 * (size_t)n, 640);
}

// One character a pixel and one line a row, so a failed comparison shows which rows differ.
static std::string grid_text(const grid &g) {
    std::string s;
    for (int y = 0; y < SIDE; y++) {
        for (int x = 0; x < SIDE; x++) {
            int v = g.p[y][x];
            s += v == THROUGH ? '.' : v < 16 ? "0123456789ABCDEF"[v] : '?';
        }
        s += '\n';
    }
    return s;
}

void IconEditor::expect_screen(const std::string &shot, const grid &want, int cx, int cy,
                               const std::string &where) {
    std::vector<uint32_t> px = read_png(shot);
    screen_grid s = read_screen_grid(px);
    EXPECT_EQ("", s.fault) << where << "; the picture: " << shot;
    EXPECT_EQ(grid_text(want), grid_text(s.cells))
        << where << ": the grid on the screen; the picture: " << shot;
    EXPECT_EQ(cx, s.cursor_x) << where << ": the cursor";
    EXPECT_EQ(cy, s.cursor_y) << where << ": the cursor";
    // preview_mismatch indexes the pixels unchecked, so it runs only on a full-size picture.
    if (px.size() == 640u * 400u) {
        EXPECT_EQ("", preview_mismatch(px, want)) << where << "; the picture: " << shot;
    }
}

}   // namespace editor_test
