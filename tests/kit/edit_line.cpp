// The text-screen line editors, driven by key sequences on the machine's input queue: one
// table for line_edit and one for line_edit_simple, each case with the buffer, the end code
// and the visible cells it must leave, then the cursor marks and a golden screenshot of a
// field being edited.
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include <vector>
#include "kit/display.h"
#include "kit/draw.h"
#include "kit/edit.h"
#include "kit/text.h"
#include "machine/machine.h"
#include "tests/kit/draw_picture.h"
#include "tests/support/e2e.h"

namespace {

// Pushes the keys of a sequence: plain characters, and key names in angle brackets
// ("ab<LEFT><BS>x<RETURN>"). Returns the number of keys.
int push_keys(const std::string &keys) {
    int n = 0;
    for (size_t i = 0; i < keys.size(); i++) {
        std::string name(1, keys[i]);
        if (keys[i] == '<' && keys.find('>', i) != std::string::npos && keys.find('>', i) > i + 1) {
            size_t end = keys.find('>', i);
            name = keys.substr(i + 1, end - i - 1);
            i = end;
        }
        uint16_t word;
        uint8_t shift;
        EXPECT_TRUE(key_lookup(name.c_str(), 0, 0, &word, &shift)) << name;
        input_push_key(word, shift);
        n++;
    }
    return n;
}

// Repeats a key name: rep("RIGHT", 3) is "<RIGHT><RIGHT><RIGHT>".
std::string rep(const char *name, int times) {
    std::string s;
    for (int i = 0; i < times; i++) s += std::string("<") + name + ">";
    return s;
}

std::string cells(int col0, int col1, int row) {
    std::string s;
    for (int c = col0; c <= col1; c++) s += (char)machine->tvram_chars[row * 160 + c * 2];
    return s;
}

// Keys the editor has taken: the events applied less the keys still waiting in the BIOS
// buffer (each poll applies one event, so the buffer may run ahead of the reads).
int keys_read() {
    return (int)machine->queue_head - machine->key_count;
}

enum { ROW = 5 };

struct edit_case {
    const char *name;
    std::string initial;   // the buffer's bytes before the call (at most size, no NUL added)
    int size, col0, col1;
    std::string keys;
    std::string want_text;
    int want_code;
    std::string want_cells;
};

struct LineEdit : ::testing::TestWithParam<edit_case> {};

TEST_P(LineEdit, KeysGiveTextCodeAndCells) {
    const edit_case &c = GetParam();
    machine_test_reset(nullptr);
    for (int col = 0; col < 80; col++) machine->tvram_chars[ROW * 160 + col * 2] = '*';
    std::vector<char> buffer((size_t)c.size + 8, '#');
    memset(buffer.data(), 0x55, (size_t)c.size);
    memcpy(buffer.data(), c.initial.data(), std::min(c.initial.size() + 1, (size_t)c.size));
    int keys = push_keys(c.keys);
    push_keys("<UP><UP><UP>");   // a wrong editor that reads on finds these, not the end
    int code = line_edit((int16_t)c.col0, ROW, buffer.data(), (int16_t)c.col1, (int16_t)c.size);
    EXPECT_EQ(code, c.want_code);
    EXPECT_EQ(std::string(buffer.data()), c.want_text);
    for (size_t i = c.want_text.size(); i < (size_t)c.size; i++)
        EXPECT_EQ(buffer[i], 0) << "byte " << i << " after the text";
    EXPECT_EQ(buffer[(size_t)c.size], '#') << "written past the buffer";
    EXPECT_EQ(cells(c.col0, c.col1, ROW), c.want_cells);
    EXPECT_EQ(cells(c.col0 - 1, c.col0 - 1, ROW) + cells(c.col1 + 1, c.col1 + 1, ROW), "**");
    for (int col = c.col0; col <= c.col1; col++)
        EXPECT_EQ(machine->tvram_attrs[ROW * 160 + col * 2], 0xE1)
            << "cell " << col << " left marked";
    EXPECT_EQ(keys_read(), keys);
}

const std::string alphabet30 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";

INSTANTIATE_TEST_SUITE_P(
    Keys, LineEdit,
    ::testing::Values(
        edit_case{"TypeIntoEmpty", "", 10, 10, 14, "abc<RETURN>", "abc", 2, "abc  "},
        edit_case{"LongTextShowsItsStart", alphabet30, 40, 10, 14, "<ESC>", alphabet30, 0, "ABCDE"},
        edit_case{"RightPastTheFieldScrollsOneAStep", alphabet30, 40, 10, 14,
                  rep("RIGHT", 5) + "<ESC>", alphabet30, 0, "BCDEF"},
        edit_case{"RightPastTheFieldTwice", alphabet30, 40, 10, 14, rep("RIGHT", 6) + "<ESC>",
                  alphabet30, 0, "CDEFG"},
        edit_case{"LeftAtTheFirstCellScrollsBack", alphabet30, 40, 10, 14,
                  rep("RIGHT", 7) + rep("LEFT", 6) + "<ESC>", alphabet30, 0, "BCDEF"},
        edit_case{"TypingAtTheEndStopsAtSizeMinusTwo", "", 6, 10, 14, "abcdef<RETURN>", "abcd", 2,
                  "abcd "},
        edit_case{"InsertingMakesSizeMinusOne", "", 6, 10, 14, "abcd<LEFT>X<RETURN>", "abcXd", 2,
                  "abcXd"},
        edit_case{"InsertingIntoTheLongestDropsTheLast", "", 6, 10, 14,
                  "abcd<LEFT>X<LEFT><LEFT>Y<RETURN>", "abYcX", 2, "abYcX"},
        edit_case{"InsertingIntoTheLongestInAWideFieldShowsNoDroppedCharacter", "", 6, 10, 19,
                  "abcd<LEFT>X<LEFT><LEFT>Y<RETURN>", "abYcX", 2, "abYcX     "},
        edit_case{"BackSpaceAtTheStart", "hello", 10, 10, 14, "<BS><RETURN>", "hello", 2, "hello"},
        edit_case{"DeleteAtTheEnd", "hi", 10, 10, 14, "<RIGHT><RIGHT><DEL><RETURN>", "hi", 2,
                  "hi   "},
        edit_case{"EscapeKeepsTheTypedText", "", 10, 10, 14, "xyz<ESC>", "xyz", 0, "xyz  "},
        edit_case{"RightAtTheEndDoesNothing", "ab", 10, 10, 14, rep("RIGHT", 4) + "c<DOWN>", "abc",
                  1, "abc  "},
        edit_case{"CursorUp", "ab", 10, 10, 14, "<UP>", "ab", -1, "ab   "},
        edit_case{"CursorDown", "ab", 10, 10, 14, "<DOWN>", "ab", 1, "ab   "},
        edit_case{"BackSpaceInside", "hello", 10, 10, 14, "<RIGHT><RIGHT><BS><RETURN>", "hllo", 2,
                  "hllo "},
        edit_case{"DeleteInside", "hello", 10, 10, 14, "<RIGHT><DEL><DEL><RETURN>", "hlo", 2,
                  "hlo  "},
        edit_case{"BackSpaceAtTheEndOfAScrolledField", "hello", 10, 10, 14,
                  rep("RIGHT", 5) + "<BS><RETURN>", "hell", 2, "ell  "},
        edit_case{"BackSpaceAtTheFirstCellOfAScrolledField", "ABCDEFG", 10, 10, 14,
                  rep("RIGHT", 5) + rep("LEFT", 4) + "<BS><RETURN>", "BCDEFG", 2, "BCDEF"},
        edit_case{"TypingScrollsANarrowField", "", 20, 10, 12, "abcde<RETURN>", "abcde", 2, "de "},
        edit_case{"InsertInsideAScrolledField", "abcdefgh", 20, 10, 12,
                  rep("RIGHT", 4) + "Z<RETURN>", "abcdZefgh", 2, "dZe"},
        edit_case{"OtherKeysAreIgnored", "ab", 10, 10, 14, "<F1><TAB><HOME>c<RETURN>", "cab", 2,
                  "cab  "},
        edit_case{"TextBeyondItsFirstNulIsCleared", std::string("ab\0xyz", 6), 8, 10, 14,
                  "<RETURN>", "ab", 2, "ab   "},
        edit_case{"UnterminatedBufferIsCutToSizeMinusOne", "abcdefgh", 6, 10, 14,
                  "<RIGHT>Q<RETURN>", "aQbcd", 2, "aQbcd"}),
    [](const ::testing::TestParamInfo<edit_case> &info) { return std::string(info.param.name); });

struct simple_case {
    const char *name;
    int len;
    std::string keys;
    std::string want_text;
    int want_result;
    std::string want_cells;   // cells col ... col + len - 1, '*' where nothing was written
    int want_pos;             // the text cursor's column offset at the last key
};

struct LineEditSimple : ::testing::TestWithParam<simple_case> {};

TEST_P(LineEditSimple, KeysGiveTextResultAndCells) {
    const simple_case &c = GetParam();
    const int col = 20;
    machine_test_reset(nullptr);
    for (int i = 0; i < 80; i++) machine->tvram_chars[ROW * 160 + i * 2] = '*';
    std::vector<char> buffer((size_t)c.len + 8, '#');
    memset(buffer.data(), 'Z', (size_t)c.len + 1);
    int keys = push_keys(c.keys);
    push_keys("<ESC><ESC>");
    int result = line_edit_simple(col, ROW, buffer.data(), (int16_t)c.len);
    EXPECT_EQ(result, c.want_result);
    EXPECT_EQ(std::string(buffer.data()), c.want_text);
    EXPECT_EQ(buffer[(size_t)c.len + 1], '#') << "written past the buffer";
    EXPECT_EQ(cells(col, col + c.len - 1, ROW), c.want_cells);
    EXPECT_EQ(cells(col + c.len, col + c.len, ROW), "*");
    EXPECT_EQ(machine->cursor_shown, 0) << "the text cursor is left shown";
    EXPECT_EQ(machine->cursor_row, ROW);
    EXPECT_EQ(machine->cursor_col, col + c.want_pos);
    EXPECT_EQ(keys_read(), keys);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, LineEditSimple,
    ::testing::Values(
        simple_case{"SixthCharacterIsNotTaken", 5, "abcdef<RETURN>", "abcde", 1, "abcde", 5},
        simple_case{"BackSpaceInsideLeavesABlankAtTheEnd", 5,
                    "abcde" + rep("LEFT", 3) + "<BS><RETURN>", "acde", 1, "acde ", 1},
        simple_case{"ReturnOnAnEmptyLine", 5, "<RETURN>", "", 0, "*****", 0},
        simple_case{"EscapeCancels", 5, "ab<ESC>", "ab", 0, "ab***", 2},
        simple_case{"InsertIntoAFullTextDropsTheLast", 5, "abcde<LEFT>X<RETURN>", "abcdX", 1,
                    "abcdX", 5},
        simple_case{"BackSpaceAtTheEnd", 5, "abc<BS><RETURN>", "ab", 1, "ab **", 2},
        simple_case{"RightStopsAtTheEnd", 5, "ab<LEFT><LEFT>" + rep("RIGHT", 3) + "c<RETURN>",
                    "abc", 1, "abc**", 3},
        simple_case{"BackSpaceAtTheStartDoesNothing", 5, "<BS>a<RETURN>", "a", 1, "a****", 1},
        simple_case{"LeftStopsAtTheStart", 5, "a<LEFT><LEFT>b<RETURN>", "ba", 1, "ba***", 1},
        simple_case{"OtherKeysAreIgnored", 5, "<UP><DEL><F1>q<RETURN>", "q", 1, "q****", 1}),
    [](const ::testing::TestParamInfo<simple_case> &info) { return std::string(info.param.name); });

// The field's cursor cell is in reverse video while the editor waits for a key: a shot taken
// at that poll shows it, and the golden screenshot keeps the look of a field being edited.
TEST(EditGolden, FieldWhileEditing) {
    golden_screen_begin();
    fill_cells(0, 256, 79, 335, 7);
    cell_box_sunken(20, 286, 34, 306);
    std::string shot = temp_dir() + "/field.png";
    char buffer[32] = "Nalvo Desk";
    push_keys(rep("RIGHT", 6) + "Top ");
    input_push_shot(shot.c_str());
    push_keys("<RETURN>");
    ASSERT_EQ(line_edit(20, 18, buffer, 34, 32), EDIT_RETURN);
    EXPECT_STREQ(buffer, "Nalvo Top Desk");
    int w = 0, h = 0;
    std::vector<uint32_t> frame = read_png(shot, &w, &h);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 400);
    // the cursor cell (column 30, on the "D") is in reverse video, the blank before it is not
    auto lit = [&](int col) {
        int n = 0;
        for (int y = 288; y < 304; y++)
            for (int x = col * 8; x < col * 8 + 8; x++)
                n += frame[(size_t)y * 640 + x] == 0xFFFFFFu;
        return n;
    };
    EXPECT_GT(lit(30), 64);
    EXPECT_EQ(lit(29), 0);
    EXPECT_EQ(golden_frame_check("field", frame, 152, 280, 136, 32), "");
}

}   // namespace
