// The console: characters at the cursor with the current attribute, CR, LF and scrolling,
// BS, BEL, TAB, the escape sequences, dropped unknown sequences, and the bytes passed on to
// the host's standard output.
#include <gtest/gtest.h>
#include <string>
#include "machine/dos.h"
#include "machine/machine.h"

namespace {

struct hw_console : ::testing::Test {
    void SetUp() override {
        machine_test_reset(nullptr);
    }
    // The characters of text row `row` with trailing blanks removed.
    std::string row_text(int row) {
        std::string s;
        for (int c = 0; c < TEXT_COLS; c++) s += (char)machine->tvram_chars[row * 160 + c * 2];
        return s.substr(0, s.find_last_not_of(' ') + 1);
    }
    int cursor() {
        return machine->cursor_row * 100 + machine->cursor_col;
    }
};

TEST_F(hw_console, characters_take_the_current_attribute) {
    machine->attr = 0x45;
    con_puts("Hi");
    EXPECT_EQ("Hi", row_text(0));
    EXPECT_EQ(0x45, machine->tvram_attrs[0]);
    EXPECT_EQ(0x45, machine->tvram_attrs[2]);
    EXPECT_EQ(0, machine->tvram_chars[1]);
    EXPECT_EQ(0xE1, machine->tvram_attrs[4]);
    EXPECT_EQ(2, cursor());
}

// Each row: bytes written from the top left, the text of rows 0 and 1, the cursor (row*100+col).
struct seq_case {
    const char *bytes;
    const char *row0, *row1;
    int cursor;
};

TEST_F(hw_console, control_characters_and_sequences) {
    const seq_case cases[] = {
        {"abc\rX", "Xbc", "", 1},
        {"abc\nX", "abc", "X", 101},   // LF also returns the carriage
        {"abc\r\nX", "abc", "X", 101},
        {"abc\b\bX", "aXc", "", 2},   // BS moves back without erasing
        {"\bX", "X", "", 1},          // BS at column 0 stays
        {"a\tb", "a       b", "", 9},
        {"abc\x1b*", "", "", 0},   // clear and home
        {"\x1b[2;5Hz", "", "    z", 105},
        {"\x1b[Hq", "q", "", 1},         // no parameters: row 1, column 1
        {"\x1b[99;99H", "", "", 2379},   // clamped to the console lines
        {"a\x1b[2Jb", "ab", "", 2},      // unknown sequence dropped whole
        {"a\x1b(Bb", "aBb", "", 3},      // ESC and one byte dropped, the rest printed
        {"a\x01\x7f"
         "b",
         "a\x7f"
         "b",
         "", 3},   // other control characters are ignored
    };
    for (const seq_case &c : cases) {
        machine_test_reset(nullptr);
        con_puts(c.bytes);
        EXPECT_EQ(c.row0, row_text(0)) << "after " << testing::PrintToString(c.bytes);
        EXPECT_EQ(c.row1, row_text(1)) << "after " << testing::PrintToString(c.bytes);
        EXPECT_EQ(c.cursor, cursor()) << "after " << testing::PrintToString(c.bytes);
        EXPECT_EQ(0, machine->esc_len);
    }
}

TEST_F(hw_console, mode_sequences) {
    con_puts("\x1b[>1h\x1b[>5h");
    EXPECT_EQ(0, machine->fkey_shown);
    EXPECT_EQ(0, machine->cursor_shown);
    con_puts("\x1b[>1l");
    EXPECT_EQ(1, machine->fkey_shown);
    EXPECT_EQ(0, machine->cursor_shown);
    con_puts("\x1b[>5l");
    EXPECT_EQ(1, machine->cursor_shown);
}

TEST_F(hw_console, a_sequence_split_over_writes_is_kept_until_it_ends) {
    con_puts("\x1b[1");
    con_puts("0;");
    EXPECT_NE(0, machine->esc_len);
    con_puts("3Hk");
    EXPECT_EQ("  k", row_text(9));
}

TEST_F(hw_console, a_held_length_out_of_range_drops_the_sequence) {
    // only a damaged machine holds such a length (attach refuses one); the console still
    // keeps within its buffer and goes on with the next byte
    machine->esc_len = 200;
    con_puts("ab");
    EXPECT_EQ(0, machine->esc_len);
    EXPECT_EQ("b", row_text(0));
}

TEST_F(hw_console, line_feed_on_the_last_line_scrolls) {
    // With the function-key row shown the console has rows 0-23.
    for (int i = 0; i < 24; i++) con_printf("line %d\n", i);
    EXPECT_EQ("line 1", row_text(0));
    EXPECT_EQ("line 23", row_text(22));
    EXPECT_EQ("", row_text(23));
    EXPECT_EQ(2300, cursor());
    // With it hidden the console has all 25 rows.
    con_puts("\x1b[>1h\x1b[25;1Hlast\n");
    EXPECT_EQ("line 2", row_text(0));
    EXPECT_EQ("last", row_text(23));
    EXPECT_EQ(2400, cursor());
}

TEST_F(hw_console, the_eighty_first_character_wraps) {
    std::string line(80, 'x');
    con_puts(line.c_str());
    EXPECT_EQ(80, cursor());   // still on row 0: CR LF now makes no empty line
    con_puts("\r\n");
    EXPECT_EQ(100, cursor());
    con_puts(line.c_str());
    con_puts("y");
    EXPECT_EQ("y", row_text(2));
    EXPECT_EQ(201, cursor());
}

TEST_F(hw_console, bells_are_counted) {
    con_puts("\a\a");
    con_putc('\a');
    EXPECT_EQ(3u, machine->bell_count);
    EXPECT_EQ("", row_text(0));
}

TEST_F(hw_console, bytes_also_reach_the_host_standard_output) {
    testing::internal::CaptureStdout();
    con_puts("one\x1b[>5h");
    con_putc('\n');
    con_printf("%d-%s", 42, std::string(600, 'z').c_str());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ("one\x1b[>5h\n42-" + std::string(600, 'z'), out);
}

}   // namespace
