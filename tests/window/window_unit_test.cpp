// The window's pure parts: where the picture goes in a window of any size, which machine
// position a window position maps to, and the host key map.
#include "pc98/window.h"
#include <SDL.h>
#include <gtest/gtest.h>
#include <string.h>

struct place_case {
    int w, h;               // the window
    int x, y, pw, ph;       // the picture's place
};

static const place_case place_cases[] = {
    {640, 400, 0, 0, 640, 400},       // scale 1
    {1280, 800, 0, 0, 1280, 800},     // scale 2
    {1000, 1000, 180, 300, 640, 400}, // wider scale does not fit the width: 1, centred
    {1300, 2000, 10, 600, 1280, 800}, // tall: 2, centred
    {1921, 801, 320, 0, 1280, 800},   // 3 fits the width but not the height: 2
    {320, 400, 0, 100, 320, 200},     // smaller than 1x: scaled down, keeping 16:10
    {640, 100, 240, 0, 160, 100},
    {1, 1, 0, 0, 1, 1},
};

TEST(picture_place, keeps_640x400_at_the_largest_integer_scale_centred) {
    for (auto &c : place_cases) {
        struct picture_rect r = picture_place(c.w, c.h);
        EXPECT_EQ(r.x, c.x) << c.w << "x" << c.h;
        EXPECT_EQ(r.y, c.y) << c.w << "x" << c.h;
        EXPECT_EQ(r.w, c.pw) << c.w << "x" << c.h;
        EXPECT_EQ(r.h, c.ph) << c.w << "x" << c.h;
    }
}

struct point_case {
    int w, h, wx, wy, x, y;
};

static const point_case point_cases[] = {
    {640, 400, 0, 0, 0, 0},
    {640, 400, 639, 399, 639, 399},
    {1280, 800, 201, 101, 100, 50},
    {1280, 800, 1279, 799, 639, 399},
    {1000, 1000, 180, 300, 0, 0},       // the picture's corner
    {1000, 1000, 179, 299, 0, 0},       // in the black bar: clamped
    {1000, 1000, 819, 699, 639, 399},
    {1000, 1000, 999, 999, 639, 399},
    {1000, 1000, -50, 2000, 0, 399},    // dragged out of the window
    {320, 400, 160, 200, 320, 200},     // scaled down by 2
};

TEST(picture_point, scales_to_the_machine_and_clamps) {
    for (auto &c : point_cases) {
        struct picture_rect r = picture_place(c.w, c.h);
        int x = -1, y = -1;
        picture_point(&r, c.wx, c.wy, &x, &y);
        EXPECT_EQ(x, c.x) << c.w << "x" << c.h << " at " << c.wx << "," << c.wy;
        EXPECT_EQ(y, c.y) << c.w << "x" << c.h << " at " << c.wx << "," << c.wy;
    }
}

TEST(host_key_name, names_the_keys_that_type_no_character) {
    struct {
        int scancode;
        const char *name;
    } cases[] = {
        {SDL_SCANCODE_RETURN, "RETURN"}, {SDL_SCANCODE_KP_ENTER, "RETURN"},
        {SDL_SCANCODE_ESCAPE, "ESC"},    {SDL_SCANCODE_END, "HELP"},
        {SDL_SCANCODE_HOME, "HOME"},     {SDL_SCANCODE_PAGEUP, "ROLLUP"},
        {SDL_SCANCODE_PAGEDOWN, "ROLLDOWN"}, {SDL_SCANCODE_F10, "F10"},
        {SDL_SCANCODE_PAUSE, "STOP"},    {SDL_SCANCODE_F12, "STOP"},
        {SDL_SCANCODE_A, nullptr},       {SDL_SCANCODE_SPACE, nullptr},
        {SDL_SCANCODE_F11, nullptr},     {SDL_SCANCODE_LSHIFT, nullptr},
    };
    for (auto &c : cases) {
        const char *name = host_key_name(c.scancode);
        if (!c.name) EXPECT_EQ(name, nullptr) << SDL_GetScancodeName((SDL_Scancode)c.scancode);
        else EXPECT_STREQ(name, c.name) << SDL_GetScancodeName((SDL_Scancode)c.scancode);
    }
}

TEST(host_text_char, takes_printable_ascii_and_the_yen_sign_and_skips_the_rest) {
    struct {
        const char *text;
        int ch;
        size_t used;
    } cases[] = {
        {"a", 'a', 1},          {"~", '~', 1},          {" ", ' ', 1},
        {"\x7f", 0, 1},         {"\t", 0, 1},           {"\xC2\xA5", '\\', 2},
        {"\xC3\xA9x", 0, 2},    {"\xE2\x82\xAC", 0, 3}, {"\xF0\x9F\x98\x80", 0, 4},
        {"", 0, 0},
    };
    for (auto &c : cases) {
        size_t used = 99;
        EXPECT_EQ(host_text_char(c.text, &used), c.ch) << c.text;
        EXPECT_EQ(used, c.used) << c.text;
    }
}
