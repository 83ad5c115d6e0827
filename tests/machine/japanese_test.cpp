// Japanese text on the machine's text screen: two-byte characters through the console (cells
// by JIS code, a pair split over writes, a pair from the last column, a lead byte without a
// trail, graph mode), the Shift-JIS and JIS codes of every pair, the kanji ROM's box for codes
// it lacks, and golden pictures of every single-byte glyph and of kanji and kana written by
// the command interpreter's TYPE.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <string>
#include <vector>
#include "machine/dos.h"
#include "machine/kanji_rom.h"
#include "machine/machine.h"
#include "machine/sjis.h"
#include "tests/pc98/pc98_support.h"
#include "tests/wastebin/golden.h"

namespace {

// The cell words of text row `row` from column `col` on, "lo:hi" in hex, `n` of them.
std::string cells(int row, int col, int n) {
    std::string s;
    char buf[8];
    for (int c = col; c < col + n; c++) {
        int off = row * 160 + c * 2;
        snprintf(buf, sizeof buf, "%s%02X:%02X", s.empty() ? "" : " ", machine->tvram_chars[off],
                 machine->tvram_chars[off + 1]);
        s += buf;
    }
    return s;
}

struct console_case {
    const char *what;
    std::vector<std::string> writes;   // con_write calls in turn
    int row, col, n;                   // the cells to look at
    const char *want;
    int cursor;   // row * 100 + column afterwards
};

TEST(japanese_console, two_byte_characters_take_two_cells_by_jis_code) {
    const std::string x79(79, 'x'), x78(78, 'x');
    const console_case cases[] = {
        // 日 is 93FAh, JIS 467Ch: left cell 26h 7Ch, right cell A6h 7Ch
        {"a kanji",
         {"A\x93\xfa"
          "B"},
         0,
         0,
         4,
         "41:00 26:7C A6:7C 42:00",
         4},
        {"split over two writes", {"\x93", "\xfa"}, 0, 0, 2, "26:7C A6:7C", 2},
        {"a trail from 9Fh (even JIS row)", {"\x88\x9f"}, 0, 0, 2, "10:21 90:21", 2},
        {"a trail below 80h", {"\x81\x40"}, 0, 0, 2, "01:21 81:21", 2},
        {"lead E0h", {"\xe0\x40"}, 0, 0, 2, "3F:21 BF:21", 2},
        {"from column 78 the pair fits", {x78 + "\x93\xfa"}, 0, 78, 2, "26:7C A6:7C", 80},
        {"from column 79 it starts the next line", {x79 + "\x93\xfa"}, 1, 0, 2, "26:7C A6:7C", 102},
        {"column 79 is left as it was", {x79 + "\x93\xfa"}, 0, 79, 1, "20:00", 102},
        {"a lead byte before a control shows as itself", {"\x88\r\n"}, 0, 0, 2, "88:00 20:00", 100},
        {"a lead byte before a space", {"\x9f "}, 0, 0, 2, "9F:00 20:00", 2},
        {"a lead byte before ESC, then the sequence", {"\x88\x1b[2;1HZ"}, 0, 0, 1, "88:00", 101},
        {"half-width katakana are single bytes", {"\xb1\xdf\xa1"}, 0, 0, 3, "B1:00 DF:00 A1:00", 3},
        {"graph mode: every byte one cell",
         {"\x1b)3\x88\x9f\xe0\xfc"},
         0,
         0,
         4,
         "88:00 9F:00 E0:00 FC:00",
         4},
        {"graph mode across writes", {"\x1b)", "3", "\x93\xfa"}, 0, 0, 2, "93:00 FA:00", 2},
        {"ESC )0 goes back to kanji mode", {"\x1b)3\x1b)0\x93\xfa"}, 0, 0, 2, "26:7C A6:7C", 2},
        {"a lead held over graph mode's switch",
         {"\x93", "\x1b)3", "\xfa"},
         0,
         0,
         2,
         "93:00 FA:00",
         2},
    };
    for (const auto &c : cases) {
        machine_test_reset(nullptr);
        for (const auto &w : c.writes) con_write(w.data(), w.size());
        EXPECT_EQ(c.want, cells(c.row, c.col, c.n)) << c.what;
        EXPECT_EQ(c.cursor, machine->cursor_row * 100 + machine->cursor_col) << c.what;
        EXPECT_EQ(0, machine->esc_len) << c.what;
    }
}

TEST(japanese_console, a_pair_on_the_last_line_scrolls) {
    machine_test_reset(nullptr);
    con_puts("\x1b[>1h\x1b[25;80H\x82\xa0");   // あ from the last cell of the screen
    EXPECT_EQ("04:22 84:22", cells(24, 0, 2));
    EXPECT_EQ(2402, machine->cursor_row * 100 + machine->cursor_col);
}

TEST(japanese_codes, every_pair_and_its_jis_code_convert_both_ways) {
    int pairs = 0;
    for (int lead = 0; lead < 256; lead++)
        for (int trail = 0; trail < 256; trail++) {
            if (!sjis_lead((uint8_t)lead) || !sjis_trail((uint8_t)trail)) continue;
            uint8_t j1, j2, l, t;
            sjis_to_jis((uint8_t)lead, (uint8_t)trail, &j1, &j2);
            ASSERT_TRUE(j1 >= 0x21 && j1 <= 0x7E + 0x20 && j2 >= 0x21 && j2 <= 0x7E)
                << std::hex << lead << " " << trail;
            if (j1 > 0x7E) continue;   // lead F0h-FCh is not a lead of ours
            jis_to_sjis(j1, j2, &l, &t);
            ASSERT_EQ(lead * 256 + trail, l * 256 + t) << std::hex << (int)j1 << " " << (int)j2;
            pairs++;
        }
    EXPECT_EQ(47 * 188, pairs);   // 94 rows of 94 cells, two rows to a lead byte
}

TEST(japanese_rom, a_code_the_font_lacks_is_the_box_and_others_are_not) {
    // 7426h is the last code of the JIS X 0208 font, 7427h past it; row 29h is empty
    const uint8_t(*box)[16] = kanji_rom[KANJI_BOX];
    auto glyph = [](int j1, int j2) { return kanji_rom[(j1 - 0x21) * KANJI_CELLS + j2 - 0x21]; };
    EXPECT_EQ(0, memcmp(box, glyph(0x74, 0x27), 32));
    EXPECT_EQ(0, memcmp(box, glyph(0x29, 0x21), 32));
    EXPECT_NE(0, memcmp(box, glyph(0x74, 0x26), 32));
    EXPECT_NE(0, memcmp(box, glyph(0x46, 0x7C), 32));   // 日
    EXPECT_EQ(0x7F, box[0][1]);                         // the box: an outline inside the cell
    EXPECT_EQ(0xFE, box[1][1]);
}

// The screen at the end of the program's run, compared with the golden picture `name`.
std::string screen_against(const std::string &name, const std::string &drive,
                           const std::vector<std::string> &program, const std::string &script) {
    std::string shot = temp_dir() + "/" + name;
    std::vector<std::string> args = {"run",    "--headless", "--drive", "A=" + drive,
                                     "--shot", shot,         "--"};
    for (auto &p : program) args.push_back(p);
    run_result r = run_pc98(args, script);
    if (r.status != 0) return "pc98 failed: " + r.out + r.err;
    return golden_mismatch(std::string(TEST_SOURCE_DIR) + "/machine/golden/" + name, shot);
}

TEST(japanese_screen, every_single_byte_glyph) {
    EXPECT_EQ(
        "",
        screen_against("charset.png", PROBE_DRIVE_DIR, {"JPTEXT.EXE", "SHEET"}, "key RETURN\n"));
}

TEST(japanese_screen, kanji_and_kana_typed_by_the_command_interpreter) {
    std::string a = temp_dir();
    write_file(a + "/COMMAND.COM", read_file(std::string(PC98_DRIVE_A_DIR) + "/COMMAND.COM"));
    chmod((a + "/COMMAND.COM").c_str(), 0755);
    // 日本語のテキスト, ｶﾀｶﾅ; 漢字 from column 79; graph mode and the same bytes in kanji mode;
    // a lead byte before a space, and a code of the ROM's box
    write_file(a + "/JP.TXT",
               "ABC \x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x65\x83\x4c\x83\x58\x83\x67 "
               "\xb6\xc0\xb6\xc5 123\r\n" +
                   std::string(79, 'x') +
                   "\x8a\xbf\x8e\x9a!\r\n"
                   "graph: \x1b)3\x88\x9f\xe0\xfc\x1b)0 kanji: \x88\x9f\xe0\xfc\r\n"
                   "lone lead: \x88 box: \x85\x40.\r\n");
    EXPECT_EQ("", screen_against("console.png", a, {"COMMAND.COM", "/C", "TYPE", "JP.TXT"}, ""));
}

// Katakana typed by a script at COMMAND.COM's prompt (half-width, and full-width ガ as ｶﾞ) are
// taken and shown as typed, and ECHO writes them back.
TEST(japanese_keys, the_prompt_takes_kana_typed_by_a_script) {
    std::string a = temp_dir();
    write_file(a + "/COMMAND.COM", read_file(std::string(PC98_DRIVE_A_DIR) + "/COMMAND.COM"));
    chmod((a + "/COMMAND.COM").c_str(), 0755);
    run_result r = run_pc98({"run", "--headless", "--drive", "A=" + a, "COMMAND.COM"},
                            "type ECHO \xef\xbd\xb6\xef\xbe\x85 \xe3\x82\xac\nkey RETURN\n"
                            "type EXIT\nkey RETURN\n");
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("ECHO \xb6\xc5 \xb6\xde\r\n\xb6\xc5 \xb6\xde\r\n"))
        << r.out;
}

}   // namespace
