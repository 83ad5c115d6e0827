// Key names to key words and shift states: named keys, characters with and without SHIFT,
// CTRL letters, raw key words, unknown names.
#include <gtest/gtest.h>
#include "machine/machine.h"

namespace {

// Checks how a key name plus held SHIFT and CTRL flags becomes a key word and a shift state. Each
// row of the table goes through key_lookup, which returns 1 and fills both outputs; names it must
// refuse return 0. Neither test resets the machine first.
struct key_case {
    const char *name;
    // Held in addition to what the name implies: "A" with shift 0 gives the same word and state as
    // "a" with shift 1.
    int shift, ctrl;
    // The high byte stays with the key and the low byte follows the character: "1" is 0x0131 and
    // "!" 0x0121, while CTRL turns "a" from 0x1D61 into 0x1D01.
    uint16_t word;
    // 0x01 for SHIFT, 0x10 for CTRL, 0x11 for both, as with "Z" under CTRL.
    uint8_t state;
};

TEST(hw_keys, table) {
    const key_case cases[] = {
        {"RETURN", 0, 0, 0x1C0D, 0x00}, {"return", 0, 0, 0x1C0D, 0x00},
        {"ESC", 0, 0, 0x001B, 0x00},    {"BS", 0, 0, 0x0E08, 0x00},
        {"TAB", 0, 0, 0x0F09, 0x00},    {"SPACE", 0, 0, 0x3420, 0x00},
        {"DEL", 0, 0, 0x3900, 0x00},    {"INS", 0, 0, 0x3800, 0x00},
        {"UP", 0, 0, 0x3A00, 0x00},     {"LEFT", 0, 0, 0x3B00, 0x00},
        {"RIGHT", 0, 0, 0x3C00, 0x00},  {"DOWN", 0, 0, 0x3D00, 0x00},
        {"HOME", 0, 0, 0x3E00, 0x00},   {"HELP", 0, 0, 0x3F00, 0x00},
        {"ROLLUP", 0, 0, 0x3600, 0x00}, {"ROLLDOWN", 0, 0, 0x3700, 0x00},
        {"F1", 0, 0, 0x6200, 0x00},     {"F10", 0, 0, 0x6B00, 0x00},
        {"UP", 1, 0, 0x3A00, 0x01},     {"RETURN", 0, 1, 0x1C0D, 0x10},
        {"a", 0, 0, 0x1D61, 0x00},      {"A", 0, 0, 0x1D41, 0x01},
        {"a", 1, 0, 0x1D41, 0x01},      {"m", 0, 0, 0x2F6D, 0x00},
        {"q", 0, 0, 0x1071, 0x00},      {"Z", 0, 0, 0x295A, 0x01},
        {"1", 0, 0, 0x0131, 0x00},      {"!", 0, 0, 0x0121, 0x01},
        {"1", 1, 0, 0x0121, 0x01},      {"0", 0, 0, 0x0A30, 0x00},
        {"(", 0, 0, 0x0828, 0x01},      {")", 0, 0, 0x0929, 0x01},
        {"-", 0, 0, 0x0B2D, 0x00},      {"=", 0, 0, 0x0B3D, 0x01},
        {"^", 0, 0, 0x0C5E, 0x00},      {"~", 0, 0, 0x0C7E, 0x01},
        {"\\", 0, 0, 0x0D5C, 0x00},     {"|", 0, 0, 0x0D7C, 0x01},
        {"@", 0, 0, 0x1A40, 0x00},      {"`", 0, 0, 0x1A60, 0x01},
        {"[", 0, 0, 0x1B5B, 0x00},      {"{", 0, 0, 0x1B7B, 0x01},
        {";", 0, 0, 0x263B, 0x00},      {"+", 0, 0, 0x262B, 0x01},
        {":", 0, 0, 0x273A, 0x00},      {"*", 0, 0, 0x272A, 0x01},
        {"]", 0, 0, 0x285D, 0x00},      {"}", 0, 0, 0x287D, 0x01},
        {",", 0, 0, 0x302C, 0x00},      {"<", 0, 0, 0x303C, 0x01},
        {".", 0, 0, 0x312E, 0x00},      {">", 0, 0, 0x313E, 0x01},
        {"/", 0, 0, 0x322F, 0x00},      {"?", 0, 0, 0x323F, 0x01},
        {"_", 0, 0, 0x335F, 0x00},      {" ", 0, 0, 0x3420, 0x00},
        {"a", 0, 1, 0x1D01, 0x10},      {"Z", 0, 1, 0x291A, 0x11},
        {"z", 0, 1, 0x291A, 0x10},      {"0x1C0D", 0, 0, 0x1C0D, 0x00},
        {"0xabCD", 1, 1, 0xABCD, 0x11},
    };
    for (const key_case &c : cases) {
        uint16_t word = 0;
        // No row expects 0xEE, nor the word 0 above, so a lookup that succeeds without storing a
        // result fails.
        uint8_t state = 0xEE;
        ASSERT_EQ(1, key_lookup(c.name, c.shift, c.ctrl, &word, &state)) << c.name;
        EXPECT_EQ(c.word, word) << c.name << " shift " << c.shift << " ctrl " << c.ctrl << std::hex
                                << ": expected " << c.word << ", got " << word;
        EXPECT_EQ(c.state, state) << c.name << " shift " << c.shift << " ctrl " << c.ctrl;
    }
}

TEST(hw_keys, unknown_names) {
    // Near misses: one past F10, a shortened RETURN, three and five hex digits where four are
    // needed, non-hex digits, two characters, control codes.
    const char *names[] = {"", "F11", "RET", "0x1C0", "0x1C0DD", "0xGG00", "ab", "\x7f", "\x01"};
    for (const char *n : names) {
        uint16_t word = 0x5555;
        uint8_t state = 0x55;
        // PrintToString keeps the empty name and the control codes readable in a failure message.
        EXPECT_EQ(0, key_lookup(n, 0, 0, &word, &state)) << testing::PrintToString(n);
    }
}

}   // namespace
