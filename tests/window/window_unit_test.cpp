// The window's pure parts: where the picture goes in a window of any size, which machine
// position a window position maps to, the host key map, and the drawing of the picture (whole
// and by bands).
#include "pc98/window.h"
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <algorithm>
#include <string>
#include <vector>

struct place_case {
    int w, h;   // the window
    int aspect;
    int x, y, pw, ph;   // the picture's place
};

static const int SQ = ASPECT_SQUARE, A43 = ASPECT_4_3;
static const place_case place_cases[] = {
    {640, 400, SQ, 0, 0, 640, 400},         // scale 1
    {1280, 800, SQ, 0, 0, 1280, 800},       // scale 2
    {1000, 1000, SQ, 180, 300, 640, 400},   // wider scale does not fit the width: 1, centred
    {1300, 2000, SQ, 10, 600, 1280, 800},   // tall: 2, centred
    {1921, 801, SQ, 320, 0, 1280, 800},     // 3 fits the width but not the height: 2
    {320, 400, SQ, 0, 100, 320, 200},       // smaller than 1x: scaled down, keeping 16:10
    {640, 100, SQ, 240, 0, 160, 100},
    {1, 1, SQ, 0, 0, 1, 1},
    {640, 480, A43, 0, 0, 640, 480},   // 4:3: each scale is 640 x 480 times N
    {1280, 960, A43, 0, 0, 1280, 960},
    {1280, 800, A43, 320, 160, 640, 480},   // 2x 4:3 does not fit the height: 1
    {1000, 1000, A43, 180, 260, 640, 480},
    {320, 480, A43, 0, 120, 320, 240},   // scaled down, keeping 4:3
};

TEST(picture_place, keeps_the_proportions_at_the_largest_integer_scale_centred) {
    for (auto &c : place_cases) {
        struct picture_rect r = picture_place(c.w, c.h, c.aspect);
        std::string what =
            std::to_string(c.w) + "x" + std::to_string(c.h) + (c.aspect == A43 ? " 4:3" : " 1:1");
        EXPECT_EQ(r.x, c.x) << what;
        EXPECT_EQ(r.y, c.y) << what;
        EXPECT_EQ(r.w, c.pw) << what;
        EXPECT_EQ(r.h, c.ph) << what;
    }
}

struct fit_case {
    int w, h, aspect, scale;
};

// The default scale of a new window on a display's usable area.
TEST(scale_to_fit, is_the_largest_integer_scale_that_fits_at_least_1_at_most_8) {
    static const fit_case cases[] = {
        {1920, 1080, SQ, 2},  {1920, 1200, SQ, 3}, {1920, 1199, SQ, 2},   {2560, 1400, SQ, 3},
        {3840, 2160, SQ, 5},  {1280, 1024, SQ, 2}, {1279, 1024, SQ, 1},   {800, 600, SQ, 1},
        {600, 300, SQ, 1},    {0, 0, SQ, 1},       {10000, 10000, SQ, 8}, {1920, 1080, A43, 2},
        {1920, 1440, A43, 3}, {1280, 959, A43, 1},
    };
    for (auto &c : cases)
        EXPECT_EQ(scale_to_fit(c.w, c.h, c.aspect), c.scale)
            << c.w << "x" << c.h << (c.aspect == A43 ? " 4:3" : " 1:1");
}

struct point_case {
    int w, h, wx, wy, x, y;
};

static const point_case point_cases[] = {
    {640, 400, 0, 0, 0, 0},           {640, 400, 639, 399, 639, 399},
    {1280, 800, 201, 101, 100, 50},   {1280, 800, 1279, 799, 639, 399},
    {1000, 1000, 180, 300, 0, 0},   // the picture's corner
    {1000, 1000, 179, 299, 0, 0},   // in the black bar: clamped
    {1000, 1000, 819, 699, 639, 399}, {1000, 1000, 999, 999, 639, 399},
    {1000, 1000, -50, 2000, 0, 399},   // dragged out of the window
    {320, 400, 160, 200, 320, 200},    // scaled down by 2
};

TEST(picture_point, scales_to_the_machine_and_clamps) {
    for (auto &c : point_cases) {
        struct picture_rect r = picture_place(c.w, c.h, ASPECT_SQUARE);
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
        {SDL_SCANCODE_RETURN, "RETURN"},     {SDL_SCANCODE_KP_ENTER, "RETURN"},
        {SDL_SCANCODE_ESCAPE, "ESC"},        {SDL_SCANCODE_END, "HELP"},
        {SDL_SCANCODE_HOME, "HOME"},         {SDL_SCANCODE_PAGEUP, "ROLLUP"},
        {SDL_SCANCODE_PAGEDOWN, "ROLLDOWN"}, {SDL_SCANCODE_F10, "F10"},
        {SDL_SCANCODE_PAUSE, "STOP"},        {SDL_SCANCODE_F12, "STOP"},
        {SDL_SCANCODE_A, nullptr},           {SDL_SCANCODE_SPACE, nullptr},
        {SDL_SCANCODE_F11, nullptr},         {SDL_SCANCODE_LSHIFT, nullptr},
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
        {"a", 'a', 1},       {"~", '~', 1},          {" ", ' ', 1},
        {"\x7f", 0, 1},      {"\t", 0, 1},           {"\xC2\xA5", '\\', 2},
        {"\xC3\xA9x", 0, 2}, {"\xE2\x82\xAC", 0, 3}, {"\xF0\x9F\x98\x80", 0, 4},
        {"", 0, 0},
    };
    for (auto &c : cases) {
        size_t used = 99;
        EXPECT_EQ(host_text_char(c.text, &used), c.ch) << c.text;
        EXPECT_EQ(used, c.used) << c.text;
    }
}

// --- drawing the picture ---

enum { FW = 640, FH = 400 };
static const uint32_t OUTSIDE = 0xDEADBEEFu;

// A frame without symmetry: every pixel a value of its own; frames of another generation
// differ in every pixel.
static std::vector<uint32_t> test_frame(int generation) {
    std::vector<uint32_t> f((size_t)FW * FH);
    for (int y = 0; y < FH; y++)
        for (int x = 0; x < FW; x++)
            f[(size_t)y * FW + x] = (uint32_t)(y * 1000 + x + 1) ^ ((uint32_t)generation << 24);
    return f;
}

// The source pixel under the centre of destination pixel d of n, over m source pixels.
static int under_centre(int d, int n, int m) {
    return (int)((2LL * d + 1) * m / (2LL * n));
}

struct draw_case {
    const char *what;
    int w, h;                // the image
    struct picture_rect r;   // the picture in it
};

static const draw_case draw_cases[] = {
    {"scale 1", 640, 400, {0, 0, 640, 400}},
    {"scale 2", 1280, 800, {0, 0, 1280, 800}},
    {"scale 3 letterboxed", 2000, 1300, {80, 50, 1920, 1200}},
    {"scale 1 in 1000x1000", 1000, 1000, {180, 300, 640, 400}},
    {"4:3 at 1", 640, 480, {0, 0, 640, 480}},
    {"4:3 at 2", 1280, 960, {0, 0, 1280, 960}},
    {"scaled down", 320, 400, {0, 100, 320, 200}},
    {"scaled down, odd", 333, 217, {0, 4, 333, 208}},
    {"larger than the image", 1000, 700, {-3, -5, 1280, 800}},
};

// The image of a whole draw of frame f in case c, by the definition: each picture pixel
// the frame pixel under its centre, everything else untouched.
static std::vector<uint32_t> expected_image(const draw_case &c, const std::vector<uint32_t> &f) {
    std::vector<uint32_t> image((size_t)c.w * c.h, OUTSIDE);
    for (int y = 0; y < c.h; y++)
        for (int x = 0; x < c.w; x++) {
            int dx = x - c.r.x, dy = y - c.r.y;
            if (dx < 0 || dy < 0 || dx >= c.r.w || dy >= c.r.h) continue;
            image[(size_t)y * c.w + x] =
                f[(size_t)under_centre(dy, c.r.h, FH) * FW + under_centre(dx, c.r.w, FW)];
        }
    return image;
}

// The first pixel where two images differ, as "x,y: expected E got G", or "".
static std::string first_difference(const draw_case &c, const std::vector<uint32_t> &want,
                                    const std::vector<uint32_t> &got) {
    for (size_t i = 0; i < want.size(); i++)
        if (want[i] != got[i]) {
            char text[96];
            snprintf(text, sizeof text, "%d,%d: expected %08X got %08X", (int)(i % c.w),
                     (int)(i / c.w), want[i], got[i]);
            return text;
        }
    return "";
}

TEST(picture_draw, a_whole_draw_shows_the_frame_pixel_under_each_centre_and_nothing_outside) {
    std::vector<uint32_t> frame = test_frame(0);
    for (auto &c : draw_cases) {
        std::vector<uint32_t> image((size_t)c.w * c.h, OUTSIDE);
        int top = -1, end = -1;
        EXPECT_EQ(picture_draw(image.data(), c.w, c.h, c.w, &c.r, frame.data(), 0, FH, &top, &end),
                  1)
            << c.what;
        EXPECT_EQ(first_difference(c, expected_image(c, frame), image), "") << c.what;
        EXPECT_EQ(top, c.r.y < 0 ? 0 : c.r.y) << c.what;
        EXPECT_EQ(end, c.r.y + c.r.h > c.h ? c.h : c.r.y + c.r.h) << c.what;
    }
}

// A band drawn over a whole draw of the old frame gives exactly the whole draw of the new
// one, and says exactly the image rows that show the band.
TEST(picture_draw, a_band_drawn_over_the_old_picture_equals_a_whole_draw_of_the_new_frame) {
    static const int bands[][2] = {{0, 1}, {17, 18}, {100, 137}, {211, 212}, {399, 400}, {0, 400}};
    std::vector<uint32_t> old_frame = test_frame(0), changed = test_frame(1);
    for (auto &c : draw_cases) {
        std::vector<uint32_t> before = expected_image(c, old_frame);
        for (auto &b : bands) {
            std::string what = std::string(c.what) + ", rows " + std::to_string(b[0]) + "-" +
                std::to_string(b[1] - 1);
            std::vector<uint32_t> frame = old_frame;
            std::copy(changed.begin() + (long)b[0] * FW, changed.begin() + (long)b[1] * FW,
                      frame.begin() + (long)b[0] * FW);
            std::vector<uint32_t> image = before;
            int top = -1, end = -1;
            picture_draw(image.data(), c.w, c.h, c.w, &c.r, frame.data(), b[0], b[1], &top, &end);
            EXPECT_EQ(first_difference(c, expected_image(c, frame), image), "") << what;
            // the rows said: those whose frame row lies in the band, within the image
            int want_top = -1, want_end = -1;
            for (int y = 0; y < c.h; y++) {
                int dy = y - c.r.y;
                if (dy < 0 || dy >= c.r.h) continue;
                int sy = under_centre(dy, c.r.h, FH);
                if (sy < b[0] || sy >= b[1]) continue;
                if (want_top < 0) want_top = y;
                want_end = y + 1;
            }
            if (want_top < 0) want_top = want_end = 0;
            EXPECT_EQ(top, want_top) << what;
            EXPECT_EQ(end, want_end) << what;
        }
    }
}
