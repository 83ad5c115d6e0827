// Key names of scripts and the window turned into PC-9801 key words (key code in the high
// byte, character code in the low byte) and the BIOS shift state to hold (bit 0 SHIFT, bit 2
// KANA, bit 3 GRPH, bit 4 CTRL).
//
// Parts: the table of keys; katakana in UTF-8; key_lookup.
//
// A name is a key's name (RETURN, F1, ...: case does not matter), a single printable
// character (the key that types it, with SHIFT when the character needs it), or 0xHHHH, a raw
// key word. SHIFT gives a character key its shifted character (JIS layout); CTRL turns the
// characters 40h-5Fh and letters into 00h-1Fh (CTRL+A = 01h ... CTRL+Z = 1Ah).
//
// KANA mode (KANA lock on) gives each character key its half-width katakana of the JIS kana
// layout (SHIFT the small kana of the keys that have one, else the same kana), with bit 2 of
// the shift state. GRPH gives the character keys the graphic characters 80h-9Fh and E0h-EFh
// in key code order (the 48 keys from 1 = 80h to _ = EFh), with bit 3. CTRL takes precedence
// over both. A name that is one half-width katakana code (A1h-DFh) picks the key that types it
// in KANA mode, with the SHIFT it needs there.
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

// The JIS kana layout: the katakana of each character key in KANA mode, by key code 00h-33h
// (0: the key has none), and with SHIFT where it differs (the small kana and brackets).
static const uint8_t kana_plain[0x34] = {
    0,    0xC7, 0xCC, 0xB1, 0xB3, 0xB4, 0xB5, 0xD4, 0xD5, 0xD6, 0xDC, 0xCE, 0xCD,   // 00h-0Ch
    0xB0, 0,    0,    0xC0, 0xC3, 0xB2, 0xBD, 0xB6, 0xDD, 0xC5, 0xC6, 0xD7, 0xBE,   // 0Dh-19h
    0xDE, 0xDF, 0,    0xC1, 0xC4, 0xBC, 0xCA, 0xB7, 0xB8, 0xCF, 0xC9, 0xD8, 0xDA,   // 1Ah-26h
    0xB9, 0xD1, 0xC2, 0xBB, 0xBF, 0xCB, 0xBA, 0xD0, 0xD3, 0xC8, 0xD9, 0xD2, 0xDB,   // 27h-33h
};
static const struct {
    uint8_t code, kana;
} kana_shifted[] = {
    {0x03, 0xA7}, {0x04, 0xA9}, {0x05, 0xAA}, {0x06, 0xAB}, {0x07, 0xAC},
    {0x08, 0xAD}, {0x09, 0xAE}, {0x0A, 0xA6}, {0x12, 0xA8}, {0x1B, 0xA2},
    {0x28, 0xA3}, {0x29, 0xAF}, {0x30, 0xA4}, {0x31, 0xA1}, {0x32, 0xA5},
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

enum { SHIFT_BIT = 0x01, KANA_BIT = 0x04, GRPH_BIT = 0x08, CTRL_BIT = 0x10 };

// The katakana key code has in KANA mode, with SHIFT or without; 0 for none.
static uint8_t kana_of(uint8_t code, int shifted) {
    if (code >= sizeof kana_plain) return 0;
    if (shifted)
        for (const auto &k : kana_shifted)
            if (k.code == code) return k.kana;
    return kana_plain[code];
}

// The graphic character of key code with GRPH: the character keys in key code order (the
// table is in key code order).
static uint8_t graph_of(uint8_t code) {
    int n = 0;
    for (int i = 0; i < KEY_COUNT && keys[i].code < code; i++)
        if (keys[i].plain > 0x20) n++;
    return (uint8_t)(n < 32 ? 0x80 + n : 0xE0 + n - 32);
}

// --- katakana in UTF-8 ---

// Full-width katakana 30A1h-30FCh as half-width codes (a voiced one with DEh or DFh after it;
// "" for the few that have no half-width form).
static const char *const full_width_kana[0x30FD - 0x30A1] = {
    "\xA7",     "\xB1",     "\xA8",     "\xB2",     "\xA9",     "\xB3",     "\xAA",     "\xB4",
    "\xAB",     "\xB5",     "\xB6",     "\xB6\xDE", "\xB7",     "\xB7\xDE", "\xB8",     "\xB8\xDE",
    "\xB9",     "\xB9\xDE", "\xBA",     "\xBA\xDE", "\xBB",     "\xBB\xDE", "\xBC",     "\xBC\xDE",
    "\xBD",     "\xBD\xDE", "\xBE",     "\xBE\xDE", "\xBF",     "\xBF\xDE", "\xC0",     "\xC0\xDE",
    "\xC1",     "\xC1\xDE", "\xAF",     "\xC2",     "\xC2\xDE", "\xC3",     "\xC3\xDE", "\xC4",
    "\xC4\xDE", "\xC5",     "\xC6",     "\xC7",     "\xC8",     "\xC9",     "\xCA",     "\xCA\xDE",
    "\xCA\xDF", "\xCB",     "\xCB\xDE", "\xCB\xDF", "\xCC",     "\xCC\xDE", "\xCC\xDF", "\xCD",
    "\xCD\xDE", "\xCD\xDF", "\xCE",     "\xCE\xDE", "\xCE\xDF", "\xCF",     "\xD0",     "\xD1",
    "\xD2",     "\xD3",     "\xAC",     "\xD4",     "\xAD",     "\xD5",     "\xAE",     "\xD6",
    "\xD7",     "\xD8",     "\xD9",     "\xDA",     "\xDB",     "",         "\xDC",     "",
    "",         "\xA6",     "\xDD",     "\xB3\xDE", "",         "",         "\xDC\xDE", "",
    "",         "\xA6\xDE", "\xA5",     "\xB0",
};
// The full-width punctuation that has a half-width form.
static const struct {
    uint16_t code;
    uint8_t half;
} full_width_marks[] = {{0x3001, 0xA4}, {0x3002, 0xA1}, {0x300C, 0xA2},
                        {0x300D, 0xA3}, {0x309B, 0xDE}, {0x309C, 0xDF}};

int kana_from_utf8(const char *text, uint8_t codes[2], int *used) {
    const uint8_t *t = (const uint8_t *)text;
    if (t[0] != 0xE3 && t[0] != 0xEF) return 0;
    if ((t[1] & 0xC0) != 0x80 || (t[2] & 0xC0) != 0x80) return 0;
    unsigned u = (unsigned)(t[0] & 0x0F) << 12 | (unsigned)(t[1] & 0x3F) << 6 | (t[2] & 0x3F);
    *used = 3;
    if (u >= 0xFF61 && u <= 0xFF9F) {
        codes[0] = (uint8_t)(0xA1 + u - 0xFF61);
        return 1;
    }
    if (u >= 0x30A1 && u <= 0x30FC) {
        const char *half = full_width_kana[u - 0x30A1];
        int n = (int)strlen(half);
        memcpy(codes, half, (size_t)n);
        return n;
    }
    for (const auto &m : full_width_marks)
        if (m.code == u) {
            codes[0] = m.half;
            return 1;
        }
    return 0;
}

// The raw key word of "0xHHHH". Returns 1, or 0 when name is not of that form.
static int raw_key_word(const char *name, uint16_t *key_word) {
    if (name[0] != '0' || (name[1] != 'x' && name[1] != 'X') || strlen(name) != 6) return 0;
    for (int i = 2; i < 6; i++)
        if (!isxdigit((unsigned char)name[i])) return 0;
    *key_word = (uint16_t)strtoul(name + 2, nullptr, 16);
    return 1;
}

// The key whose KANA-mode katakana is code (A1h-DFh), and whether it needs SHIFT for it.
static const struct key_entry *kana_key(uint8_t code, int *shifted) {
    for (int pass = 0; pass < 2; pass++)
        for (int i = 0; i < KEY_COUNT; i++)
            if (kana_of(keys[i].code, pass) == code) {
                *shifted = pass;
                return &keys[i];
            }
    return nullptr;
}

int key_lookup(const char *name, int shift, int ctrl, uint16_t *key_word, uint8_t *shift_state) {
    return key_lookup_mode(name, shift, ctrl, 0, key_word, shift_state);
}

int key_lookup_mode(const char *name, int shift, int ctrl, int mode, uint16_t *key_word,
                    uint8_t *shift_state) {
    const struct key_entry *key = nullptr;
    int shifted = shift != 0;
    uint8_t mode_bits =
        (uint8_t)((mode & KEY_MODE_KANA ? KANA_BIT : 0) | (mode & KEY_MODE_GRPH ? GRPH_BIT : 0));
    if (raw_key_word(name, key_word)) {
        *shift_state = (uint8_t)((shifted ? SHIFT_BIT : 0) | (ctrl ? CTRL_BIT : 0) | mode_bits);
        return 1;
    }
    uint8_t first = (uint8_t)name[0];
    if (first >= 0xA1 && first <= 0xDF && name[1] == 0) {
        key = kana_key(first, &shifted);
        if (!key) return 0;
        *key_word = (uint16_t)(key->code << 8 | first);
        *shift_state = (uint8_t)((shifted ? SHIFT_BIT : 0) | KANA_BIT);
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
    int is_char = key->plain > 0x20;
    if (ctrl && toupper(ch) >= 0x40 && toupper(ch) <= 0x5F) ch = (uint8_t)(toupper(ch) & 0x1F);
    else if (!ctrl && is_char && (mode & KEY_MODE_GRPH)) ch = graph_of(key->code);
    else if (!ctrl && is_char && (mode & KEY_MODE_KANA) && kana_of(key->code, shifted))
        ch = kana_of(key->code, shifted);
    *key_word = (uint16_t)(key->code << 8 | ch);
    *shift_state = (uint8_t)((shifted ? SHIFT_BIT : 0) | (ctrl ? CTRL_BIT : 0) | mode_bits);
    return 1;
}
