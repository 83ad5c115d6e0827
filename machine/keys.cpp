// Key names of scripts and the window turned into PC-9801 key words (key code in the high
// byte, character code in the low byte) and the BIOS shift state to hold (bit 0 SHIFT, bit 4
// CTRL).
//
// Parts: the table of keys; key_lookup.
//
// A name is a key's name (RETURN, F1, ...: case does not matter), a single printable
// character (the key that types it, with SHIFT when the character needs it), or 0xHHHH, a raw
// key word. SHIFT gives a character key its shifted character (JIS layout); CTRL turns the
// characters 40h-5Fh and letters into 00h-1Fh (CTRL+A = 01h ... CTRL+Z = 1Ah).
#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include "machine/machine.h"

struct key_entry {
    const char *name;   // the key's name, or nullptr for a key named by its character
    uint8_t code;       // key code (high byte of the key word)
    char plain;         // character code without SHIFT (0 for none)
    char shifted;       // character code with SHIFT
};

// The PC-9801 keyboard, by key code.
static const struct key_entry keys[] = {
    // name        code  plain  shifted
    {"ESC", 0x00, 0x1B, 0x1B}, {nullptr, 0x01, '1', '!'},  {nullptr, 0x02, '2', '"'},
    {nullptr, 0x03, '3', '#'}, {nullptr, 0x04, '4', '$'},  {nullptr, 0x05, '5', '%'},
    {nullptr, 0x06, '6', '&'}, {nullptr, 0x07, '7', '\''}, {nullptr, 0x08, '8', '('},
    {nullptr, 0x09, '9', ')'}, {nullptr, 0x0A, '0', '0'},  {nullptr, 0x0B, '-', '='},
    {nullptr, 0x0C, '^', '~'}, {nullptr, 0x0D, '\\', '|'},   // the yen key: 5Ch, shifted 7Ch
    {"BS", 0x0E, 0x08, 0x08},  {"TAB", 0x0F, 0x09, 0x09},  {nullptr, 0x10, 'q', 'Q'},
    {nullptr, 0x11, 'w', 'W'}, {nullptr, 0x12, 'e', 'E'},  {nullptr, 0x13, 'r', 'R'},
    {nullptr, 0x14, 't', 'T'}, {nullptr, 0x15, 'y', 'Y'},  {nullptr, 0x16, 'u', 'U'},
    {nullptr, 0x17, 'i', 'I'}, {nullptr, 0x18, 'o', 'O'},  {nullptr, 0x19, 'p', 'P'},
    {nullptr, 0x1A, '@', '`'}, {nullptr, 0x1B, '[', '{'},  {"RETURN", 0x1C, 0x0D, 0x0D},
    {nullptr, 0x1D, 'a', 'A'}, {nullptr, 0x1E, 's', 'S'},  {nullptr, 0x1F, 'd', 'D'},
    {nullptr, 0x20, 'f', 'F'}, {nullptr, 0x21, 'g', 'G'},  {nullptr, 0x22, 'h', 'H'},
    {nullptr, 0x23, 'j', 'J'}, {nullptr, 0x24, 'k', 'K'},  {nullptr, 0x25, 'l', 'L'},
    {nullptr, 0x26, ';', '+'}, {nullptr, 0x27, ':', '*'},  {nullptr, 0x28, ']', '}'},
    {nullptr, 0x29, 'z', 'Z'}, {nullptr, 0x2A, 'x', 'X'},  {nullptr, 0x2B, 'c', 'C'},
    {nullptr, 0x2C, 'v', 'V'}, {nullptr, 0x2D, 'b', 'B'},  {nullptr, 0x2E, 'n', 'N'},
    {nullptr, 0x2F, 'm', 'M'}, {nullptr, 0x30, ',', '<'},  {nullptr, 0x31, '.', '>'},
    {nullptr, 0x32, '/', '?'}, {nullptr, 0x33, '_', '_'},  {"SPACE", 0x34, ' ', ' '},
    {"ROLLUP", 0x36, 0, 0},    {"ROLLDOWN", 0x37, 0, 0},   {"INS", 0x38, 0, 0},
    {"DEL", 0x39, 0, 0},       {"UP", 0x3A, 0, 0},         {"LEFT", 0x3B, 0, 0},
    {"RIGHT", 0x3C, 0, 0},     {"DOWN", 0x3D, 0, 0},       {"HOME", 0x3E, 0, 0},   // HOME CLR
    {"CLR", 0x3E, 0, 0},       {"HELP", 0x3F, 0, 0},       {"F1", 0x62, 0, 0},
    {"F2", 0x63, 0, 0},        {"F3", 0x64, 0, 0},         {"F4", 0x65, 0, 0},
    {"F5", 0x66, 0, 0},        {"F6", 0x67, 0, 0},         {"F7", 0x68, 0, 0},
    {"F8", 0x69, 0, 0},        {"F9", 0x6A, 0, 0},         {"F10", 0x6B, 0, 0},
};
enum { KEY_COUNT = sizeof keys / sizeof keys[0] };

enum { SHIFT_BIT = 0x01, CTRL_BIT = 0x10 };

// The raw key word of "0xHHHH". Returns 1, or 0 when name is not of that form.
static int raw_key_word(const char *name, uint16_t *key_word) {
    if (name[0] != '0' || (name[1] != 'x' && name[1] != 'X') || strlen(name) != 6) return 0;
    for (int i = 2; i < 6; i++)
        if (!isxdigit((unsigned char)name[i])) return 0;
    *key_word = (uint16_t)strtoul(name + 2, nullptr, 16);
    return 1;
}

int key_lookup(const char *name, int shift, int ctrl, uint16_t *key_word, uint8_t *shift_state) {
    const struct key_entry *key = nullptr;
    int shifted = shift != 0;
    if (raw_key_word(name, key_word)) {
        *shift_state = (uint8_t)((shifted ? SHIFT_BIT : 0) | (ctrl ? CTRL_BIT : 0));
        return 1;
    }
    if (name[0] >= 0x20 && name[0] <= 0x7E && name[1] == 0) {
        for (int i = 0; i < KEY_COUNT && !key; i++)
            if (keys[i].plain == name[0]) key = &keys[i];
        for (int i = 0; i < KEY_COUNT && !key; i++) {
            if (keys[i].shifted == name[0]) {
                key = &keys[i];
                shifted = 1;
            }
        }
    } else {
        for (int i = 0; i < KEY_COUNT && !key; i++)
            if (keys[i].name && strcasecmp(keys[i].name, name) == 0) key = &keys[i];
    }
    if (!key) return 0;
    uint8_t ch = (uint8_t)(shifted ? key->shifted : key->plain);
    if (ctrl && toupper(ch) >= 0x40 && toupper(ch) <= 0x5F) ch = (uint8_t)(toupper(ch) & 0x1F);
    *key_word = (uint16_t)(key->code << 8 | ch);
    *shift_state = (uint8_t)((shifted ? SHIFT_BIT : 0) | (ctrl ? CTRL_BIT : 0));
    return 1;
}
