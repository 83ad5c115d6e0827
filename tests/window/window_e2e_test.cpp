// End-to-end tests of pc98's window under Xvfb: real X key presses and pointer events reach
// the program as PC-9801 key words, positions and buttons; the window shows the frame the
// machine composes pixel for pixel, letterboxed when resized; the bell sounds; closing the
// window, a signal or the program's end end the run with its report; a run without a
// display says so.
#include "tests/window/window_support.h"
#include "tests/pc98/pc98_support.h"
#include "tests/window/xvfb.h"
#include "machine/machine.h"
#include <X11/Xlib.h>
#include <algorithm>
#include <filesystem>
#include <map>
#include <X11/extensions/Xfixes.h>
#include <math.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

// Asks the window to close as a window manager does (WM_DELETE_WINDOW).
static bool close_window(const std::string &display, const std::string &window) {
    Display *d = XOpenDisplay(display.c_str());
    if (!d) return false;
    Window w = (Window)strtoul(window.c_str(), nullptr, 10);
    XEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &ev);
    XFlush(d);
    XCloseDisplay(d);
    return true;
}

// Whether the cursor the X server shows now has no visible pixel (a hidden cursor).
static bool cursor_blank(const std::string &display) {
    Display *d = XOpenDisplay(display.c_str());
    if (!d) return false;
    XFixesCursorImage *image = XFixesGetCursorImage(d);
    bool blank = image != nullptr;
    for (int i = 0; image && i < image->width * image->height; i++)
        if (image->pixels[i] >> 24) blank = false;
    if (image) XFree(image);
    XCloseDisplay(d);
    return blank;
}

static std::string join(const std::vector<std::string> &lines) {
    std::string s;
    for (auto &l : lines) s += l + "\n";
    return s;
}

// --- keys ---

struct key_case {
    const char *host;   // xdotool key name
    const char *seen;   // the probe's line, or "" for a key that gives none
};

// The host key map as the README gives it, key by key (US layout of Xvfb).
static const key_case key_cases[] = {
    {"a", "K: 1D61 00"},
    {"shift+a", "K: 1D41 01"},
    {"ctrl+c", "K: 2B03 10"},
    {"ctrl+shift+c", "K: 2B03 11"},
    {"Return", "K: 1C0D 00"},
    {"KP_Enter", "K: 1C0D 00"},
    {"shift+Return", "K: 1C0D 01"},
    {"BackSpace", "K: 0E08 00"},
    {"Tab", "K: 0F09 00"},
    {"space", "K: 3420 00"},
    {"Delete", "K: 3900 00"},
    {"Insert", "K: 3800 00"},
    {"Up", "K: 3A00 00"},
    {"Left", "K: 3B00 00"},
    {"Right", "K: 3C00 00"},
    {"Down", "K: 3D00 00"},
    {"shift+Up", "K: 3A00 01"},
    {"ctrl+Left", "K: 3B00 10"},
    {"Home", "K: 3E00 00"},
    {"End", "K: 3F00 00"},
    {"Prior", "K: 3600 00"},
    {"Next", "K: 3700 00"},
    {"F1", "K: 6200 00"},
    {"F2", "K: 6300 00"},
    {"F9", "K: 6A00 00"},
    {"F10", "K: 6B00 00"},
    {"F11", ""},
    {"1", "K: 0131 00"},
    {"0", "K: 0A30 00"},
    {"exclam", "K: 0121 01"},
    {"quotedbl", "K: 0222 01"},
    {"at", "K: 1A40 00"},
    {"asciicircum", "K: 0C5E 00"},
    {"colon", "K: 273A 00"},
    {"asterisk", "K: 272A 01"},
    {"semicolon", "K: 263B 00"},
    {"plus", "K: 262B 01"},
    {"minus", "K: 0B2D 00"},
    {"equal", "K: 0B3D 01"},
    {"backslash", "K: 0D5C 00"},
    {"bar", "K: 0D7C 01"},
    {"bracketleft", "K: 1B5B 00"},
    {"braceleft", "K: 1B7B 01"},
    {"underscore", "K: 335F 00"},
    {"shift+z", "K: 295A 01"},
    {"ctrl+bracketleft", "K: 1B1B 10"},
    {"yen", "K: 0D5C 00"},
    {"Pause", "S"},
    {"F12", "S"},
    // KANA lock (Scroll Lock: Xvfb's keyboard has no Katakana/Hiragana key) on: the JIS kana
    // layout, SHIFT giving the small kana; off again; GRPH (left Alt) with q
    {"Scroll_Lock", ""},
    {"a", "K: 1DC1 04"},
    {"t", "K: 14B6 04"},
    {"numbersign", "K: 03A7 05"},
    {"comma", "K: 30C8 04"},
    {"Scroll_Lock", ""},
    {"a", "K: 1D61 00"},
    {"alt+q", "K: 108D 08"},
    {"Escape", "K: 001B 00"},
};

TEST_F(live_window, host_keys_reach_the_program_as_pc9801_key_words) {
    live_run run = start_probe(1);
    std::string keys;
    std::vector<std::string> expected;
    for (auto &k : key_cases) {
        keys += std::string(" ") + k.host;
        if (*k.seen) expected.push_back(k.seen);
    }
    send(run, "key --delay 30" + keys);
    EXPECT_EQ(wait_exit(run), 0) << err(run);
    std::vector<std::string> seen;
    for (auto &l : probe_lines(run))
        if (l[0] != 'M') seen.push_back(l);
    EXPECT_EQ(join(seen), join(expected));
    EXPECT_EQ(report_line(out(run)), "exit=0 result=none");
}

TEST_F(live_window, a_held_key_repeats_as_the_host_repeats_it) {
    live_run run = start_probe(1);
    auto repeats = [&]() {
        int n = 0;
        for (auto &l : probe_lines(run)) n += l == "K: 1D61 00";
        return n;
    };
    // held until the repeats have come (the host's repeat rate is the host's)
    send(run, "keydown a");
    EXPECT_TRUE(wait_for([&]() { return repeats() > 3; })) << out(run);
    send(run, "keyup a key Escape");
    EXPECT_EQ(wait_exit(run), 0);
    EXPECT_GT(repeats(), 3) << out(run);
}

TEST_F(live_window, script_events_come_first_then_the_window_s) {
    std::string dir = temp_dir();
    write_file(dir + "/s.txt", "type ab\nkey RETURN\n");
    live_run run = start_probe(1, {"--input", dir + "/s.txt"});
    ASSERT_TRUE(wait_line(run, "K: 1C0D 00"));
    send(run, "key c Escape");
    EXPECT_EQ(wait_exit(run), 0);
    std::vector<std::string> keys;
    for (auto &l : probe_lines(run))
        if (l[0] == 'K') keys.push_back(l);
    EXPECT_EQ(join(keys), "K: 1D61 00\nK: 2D62 00\nK: 1C0D 00\nK: 2B63 00\nK: 001B 00\n");
}

// --- the pointer ---

TEST_F(live_window, the_pointer_and_buttons_are_the_machine_s_scaled_and_clamped) {
    live_run run = start_probe(2);
    const std::string &w = run.window;
    send(run,
         "mousemove --window " + w +
             " 201 101 sleep 0.2 mousedown 1 sleep 0.2 mouseup 1"
             " sleep 0.2 mousemove --window " +
             w +
             " 1279 799 sleep 0.2 click 3 sleep 0.2"
             " mousemove --window " +
             w +
             " 20 30 sleep 0.2 mousedown 1 sleep 0.2 mousedown 3"
             " sleep 0.2 mouseup 3 sleep 0.2 mouseup 1 sleep 0.2"
             " mousemove --window " +
             w +
             " 10 10 sleep 0.2 mousedown 1 sleep 0.2"
             " mousemove --window " +
             w +
             " 1270 900 sleep 0.2 mouseup 1 sleep 0.2"
             " key Escape");
    EXPECT_EQ(wait_exit(run), 0) << err(run);
    std::vector<std::string> seen = probe_lines(run);
    std::vector<std::string> expected = {
        "M: 0 0",   // before any event
        "M: 100 50",      "B: 100 50 1 0",  "B: 100 50 0 0",  "M: 639 399",
        "B: 639 399 0 1", "B: 639 399 0 0", "M: 10 15",       "B: 10 15 1 0",
        "B: 10 15 1 1",   "B: 10 15 1 0",   "B: 10 15 0 0",   "M: 5 5",
        "B: 5 5 1 0",     "M: 635 399",     "B: 635 399 0 0",   // dragged out of the window: clamped
        "K: 001B 00",
    };
    EXPECT_EQ(join(seen), join(expected));
}

TEST_F(live_window, a_quick_click_is_still_seen_by_the_program) {
    live_run run = start_probe(1);
    send(run, "mousemove --window " + run.window + " 300 200 click 1 click 3 sleep 0.3 key Escape");
    EXPECT_EQ(wait_exit(run), 0);
    std::string text = join(probe_lines(run));
    EXPECT_NE(text.find("B: 300 200 1 0\nB: 300 200 0 0\nB: 300 200 0 1\nB: 300 200 0 0\n"),
              std::string::npos)
        << text;
}

TEST_F(live_window, a_button_held_when_the_window_loses_the_focus_is_let_go) {
    live_run run = start_probe(1);
    std::string root = x("xdotool search --maxdepth 0 --name ''");
    root = root.substr(0, root.find('\n'));
    ASSERT_FALSE(root.empty());
    send(run, "mousemove --window " + run.window + " 100 100 sleep 0.2 mousedown 1 sleep 0.2");
    ASSERT_TRUE(wait_line(run, "B: 100 100 1 0"));
    x("xdotool windowfocus " + root);
    EXPECT_TRUE(wait_line(run, "B: 100 100 0 0")) << out(run);
    x("xdotool mouseup 1");   // the release the window no longer sees as the machine's
    send(run, "sleep 0.2 key Escape");
    EXPECT_EQ(wait_exit(run), 0);
    EXPECT_EQ(join(probe_lines(run)),
              "M: 0 0\nM: 100 100\nB: 100 100 1 0\nB: 100 100 0 0\nK: 001B 00\n");
}

TEST_F(live_window, the_host_cursor_is_hidden_over_the_picture_only) {
    live_run run = start_probe(1);
    send(run,
         "windowmove --sync " + run.window + " 0 0 windowsize --sync " + run.window +
             " 1000 1000 mousemove --window " + run.window + " 400 500");
    ASSERT_TRUE(wait_line(run, "M: 220 200"));
    EXPECT_TRUE(wait_for([&]() { return cursor_blank(display); })) << "over the picture";
    send(run, "mousemove --window " + run.window + " 400 100");   // the bar above it
    ASSERT_TRUE(wait_line(run, "M: 220 0"));
    EXPECT_TRUE(wait_for([&]() { return !cursor_blank(display); })) << "over the bar";
    send(run, "key Escape");
    EXPECT_EQ(wait_exit(run), 0);
}

// --- the picture ---

// The pixels of a window's grab (w x h) that are not the frame's at scale (each frame pixel
// a block of scale x scale); the first of them in *first (-1: none). All of them when the
// grab is not 640 x 400 times scale.
static int pixels_off_the_frame(const std::vector<uint32_t> &shown, int w, int h,
                                const std::vector<uint32_t> &frame, int scale, int *first) {
    *first = -1;
    if (w != 640 * scale || h != 400 * scale) return w * h > 0 ? w * h : 1;
    int differ = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (shown[(size_t)y * w + x] != frame[(size_t)(y / scale) * 640 + x / scale]) {
                if (*first < 0) *first = y * w + x;
                differ++;
            }
    return differ;
}

// The window's picture against `pc98 shot` of the same kept machine, pixel for pixel at
// scale 1 and each pixel as a 2x2 block at scale 2.
TEST_F(live_window, the_window_shows_the_machine_s_frame_pixel_for_pixel) {
    for (int scale = 1; scale <= 2; scale++) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        std::string dir = temp_dir();
        live_run run = start_probe(scale, {"--machine", dir + "/m"});
        send(run,
             "mousemove --window " + run.window + " " + std::to_string(200 * scale) + " " +
                 std::to_string(120 * scale));
        ASSERT_TRUE(wait_line(run, "M: 200 120"));
        run_result shot = run_pc98({"shot", "--machine", dir + "/m", dir + "/shot.png"});
        ASSERT_EQ(shot.status, 0) << shot.err;
        std::vector<uint32_t> frame = read_png(dir + "/shot.png");
        ASSERT_EQ(frame.size(), 640u * 400u);
        int w = 0, h = 0, differ = 0, first = -1;
        std::vector<uint32_t> shown;
        auto compare = [&]() {
            shown = grab(run, &w, &h);
            differ = pixels_off_the_frame(shown, w, h, frame, scale, &first);
            return differ == 0;
        };
        // the window shows the moved pointer from its next look at the machine
        wait_for(compare);
        ASSERT_EQ(w, 640 * scale);
        ASSERT_EQ(h, 400 * scale);
        EXPECT_EQ(differ, 0) << "first at x " << first % w << " y " << first / w << ": expected "
                             << std::hex
                             << frame[(size_t)(first / w / scale) * 640 + (first % w) / scale]
                             << " got " << shown[(size_t)first];
        // the picture is the probe's: plane 0 alone at (10, 30) is palette entry 1
        // (green 1, red 14, blue 8), the pointer's arrow is white at its hot spot
        EXPECT_EQ(frame[30 * 640 + 10], 0xEE1188u);
        EXPECT_EQ(frame[120 * 640 + 200], 0xFFFFFFu);
        send(run, "key Escape");
        EXPECT_EQ(wait_exit(run), 0);
    }
}

// A window unmapped and mapped again (its picture gone from the screen) shows the whole
// picture again, bars and all, though the machine's screen has not changed.
TEST_F(live_window, an_exposed_window_shows_the_whole_picture_again) {
    std::string dir = temp_dir();
    live_run run = start_probe(2, {"--machine", dir + "/m"});
    run_result shot = run_pc98({"shot", "--machine", dir + "/m", dir + "/shot.png"});
    ASSERT_EQ(shot.status, 0) << shot.err;
    std::vector<uint32_t> frame = read_png(dir + "/shot.png");
    ASSERT_EQ(frame.size(), 640u * 400u);
    int w = 0, h = 0, first = -1;
    auto shows_frame = [&]() {
        std::vector<uint32_t> shown = grab(run, &w, &h);
        return pixels_off_the_frame(shown, w, h, frame, 2, &first) == 0;
    };
    EXPECT_TRUE(wait_for(shows_frame)) << "first off at " << first;
    x("xdotool windowunmap --sync " + run.window + " windowmap --sync " + run.window);
    EXPECT_TRUE(wait_for(shows_frame)) << "after the expose, first off at " << first;
    send(run, "key Escape");
    EXPECT_EQ(wait_exit(run), 0) << err(run);
}

// A change the program makes while it waits shows with no X event to look for it: the window
// waits on the machine's settled screen (its watcher sleeps there), and a key the test puts
// into the machine's queue itself (no X input at all) has the probe print its line, which the
// window then shows pixel for pixel.
TEST_F(live_window, a_change_the_program_makes_while_it_waits_shows_without_an_x_event) {
    std::string dir = temp_dir();
    live_run run = start_probe(2, {"--machine", dir + "/m"});
    int w = 0, h = 0, first = -1;
    std::vector<uint32_t> frame;
    auto shows_frame = [&]() {
        std::vector<uint32_t> shown = grab(run, &w, &h);
        return pixels_off_the_frame(shown, w, h, frame, 2, &first) == 0;
    };
    auto shot = [&](const std::string &name) {
        run_result r = run_pc98({"shot", "--machine", dir + "/m", dir + "/" + name});
        EXPECT_EQ(r.status, 0) << r.err;
        return read_png(dir + "/" + name);
    };
    frame = shot("before.png");
    ASSERT_EQ(frame.size(), 640u * 400u);
    EXPECT_TRUE(wait_for(shows_frame)) << "the first picture, first off at " << first;
    char why[256];
    ASSERT_TRUE(machine_attach_file((dir + "/m").c_str(), why, sizeof why)) << why;
    EXPECT_TRUE(wait_for([] { return machine->screen_watchers == 1; }))
        << "no watcher sleeps on the settled screen: " << machine->screen_watchers;
    uint16_t key_word;
    uint8_t shift;
    ASSERT_TRUE(key_lookup("x", 0, 0, &key_word, &shift));
    ASSERT_TRUE(input_push_key(key_word, shift));
    char line[32];
    snprintf(line, sizeof line, "K: %04X %02X", key_word, shift);
    ASSERT_TRUE(wait_line(run, line)) << out(run);
    std::vector<uint32_t> before = frame;
    frame = shot("after.png");
    ASSERT_EQ(frame.size(), 640u * 400u);
    EXPECT_NE(frame, before) << "the probe's line changed nothing on the screen";
    EXPECT_TRUE(wait_for(shows_frame)) << "the probe's line, first off at " << first;
    ASSERT_TRUE(key_lookup("ESC", 0, 0, &key_word, &shift));
    ASSERT_TRUE(input_push_key(key_word, shift));
    EXPECT_EQ(wait_exit(run), 0) << err(run);
}

TEST_F(live_window, a_resized_window_letterboxes_the_picture_and_maps_the_pointer) {
    std::string dir = temp_dir();
    live_run run = start_probe(1, {"--machine", dir + "/m"});
    send(run,
         "windowmove --sync " + run.window + " 0 0 windowsize --sync " + run.window + " 1000 1000");
    run_result shot = run_pc98({"shot", "--machine", dir + "/m", dir + "/shot.png"});
    ASSERT_EQ(shot.status, 0);
    std::vector<uint32_t> frame = read_png(dir + "/shot.png");
    ASSERT_EQ(frame.size(), 640u * 400u);
    int w = 0, h = 0, differ = 0, grey_bar = 1;
    std::vector<uint32_t> shown;
    auto compare = [&]() {
        shown = grab(run, &w, &h);
        differ = 0;
        grey_bar = 1;
        if (w != 1000 || h != 1000) return false;
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                uint32_t p = shown[(size_t)y * w + x];
                if (x >= 180 && x < 820 && y >= 300 && y < 700)
                    differ += p != frame[(size_t)(y - 300) * 640 + (x - 180)];
                else if (p != 0x303030u) grey_bar = 0;
            }
        }
        return differ == 0 && grey_bar;
    };
    // the window draws the new size from its next look at the machine
    wait_for(compare);
    ASSERT_EQ(w, 1000);
    ASSERT_EQ(h, 1000);
    // the largest integer scale that fits is 1: the picture at (180, 300), dark grey bars
    // around it (the probe's screen is black at its edges: the bars show where it ends)
    send(run,
         "mousemove --window " + run.window + " 280 350 sleep 0.2 mousemove --window " +
             run.window + " 900 950 sleep 0.2 mousemove --window " + run.window + " 3 3");
    send(run, "key Escape");
    EXPECT_EQ(wait_exit(run), 0);
    std::vector<std::string> moves = probe_lines(run);
    EXPECT_EQ(join(moves), "M: 0 0\nM: 100 50\nM: 639 399\nM: 0 0\nK: 001B 00\n");
    EXPECT_EQ(differ, 0);
    EXPECT_TRUE(grey_bar);
}

// The window's size in pixels, from xdotool.
static bool window_size(live_window *t, const std::string &geometry, int *w, int *h) {
    (void)t;
    size_t at = geometry.find("WIDTH="), at_h = geometry.find("HEIGHT=");
    if (at == std::string::npos || at_h == std::string::npos) return false;
    *w = atoi(geometry.c_str() + at + 6);
    *h = atoi(geometry.c_str() + at_h + 7);
    return true;
}

// Without --scale the window takes the largest integer scale that fits the display (at least
// 1), in the proportions of --aspect. Each case on an X server of its own size.
// The window's scale: the largest that fits the display's usable area, and a --scale whose
// window would not fit reduced to that with a line that says so.
TEST_F(live_window, the_default_scale_fits_the_display) {
    struct fit_case {
        const char *screen;
        const char *aspect;
        int w, h;
        const char *scale;   // --scale given, or nullptr
        const char *said;    // standard error
    };
    static const fit_case cases[] = {
        {"700x500x24", "1:1", 640, 400, nullptr, ""},
        {"1280x1024x24", "1:1", 1280, 800, nullptr, ""},
        {"2000x1300x24", "1:1", 1920, 1200, nullptr, ""},
        {"2000x1300x24", "4:3", 1280, 960, nullptr, ""},
        {"600x300x24", "1:1", 640, 400, nullptr, ""},
        {"1280x1024x24", "1:1", 1280, 800, "2", ""},
        {"1280x1024x24", "1:1", 1280, 800, "3",
         "pc98: --scale 3 makes a window of 1920x1200, larger than the display's 1280x1024: "
         "scale 2 instead\n"},
        {"1280x1024x24", "4:3", 1280, 960, "8",
         "pc98: --scale 8 makes a window of 5120x3840, larger than the display's 1280x1024: "
         "scale 2 instead\n"},
    };
    std::string saved = display;
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.screen) + " " + c.aspect);
        std::string other;
        pid_t server = xvfb_start(&other, c.screen);
        ASSERT_GT(server, 0);
        display = other;
        std::vector<std::string> args = {
            "run",         "--aspect", c.aspect, "--drive", std::string("A=") + PROBE_DRIVE_DIR,
            "WNDPROBE.EXE"};
        if (c.scale) args.insert(args.begin() + 1, {"--scale", c.scale});
        live_run run = start(args);
        int w = 0, h = 0;
        EXPECT_TRUE(
            window_size(this, x("xdotool getwindowgeometry --shell " + run.window), &w, &h));
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        send(run, "key Escape");
        EXPECT_EQ(wait_exit(run), 0) << err(run);
        EXPECT_EQ(err(run), c.said);
        display = saved;
        xvfb_stop(server);
    }
}

// On a display of 16 bits a pixel, which has no window surface of the frame's pixels, the
// renderer shows the picture at scale 2: each pixel the frame's within 16 in each channel,
// what 16 bits a pixel and the grab's reading of them keep of it (the probe's palette entries
// lie 17 apart in a channel, its rectangles and the black around them far more).
TEST_F(live_window, a_display_of_16_bits_a_pixel_shows_the_picture_through_the_renderer) {
    std::string other, saved = display;
    pid_t server = xvfb_start(&other, "1280x1024x16");
    ASSERT_GT(server, 0);
    display = other;
    std::string dir = temp_dir();
    live_run run = start_probe(2, {"--machine", dir + "/m"});
    run_result shot = run_pc98({"shot", "--machine", dir + "/m", dir + "/shot.png"});
    std::vector<uint32_t> frame = read_png(dir + "/shot.png");
    int w = 0, h = 0, first = -1;
    uint32_t got = 0;
    auto shows_frame = [&]() {
        std::vector<uint32_t> shown = grab(run, &w, &h);
        if (w != 1280 || h != 800 || frame.size() != 640u * 400u) return false;
        for (int i = 0; i < w * h; i++) {
            uint32_t a = shown[(size_t)i], b = frame[(size_t)(i / w / 2) * 640 + (i % w) / 2];
            for (int shift = 0; shift < 24; shift += 8)
                if (abs((int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF)) > 16) {
                    first = i;
                    got = a;
                    return false;
                }
        }
        return true;
    };
    EXPECT_EQ(shot.status, 0) << shot.err;
    EXPECT_TRUE(wait_for(shows_frame))
        << w << "x" << h << ", first off at x " << first % 1280 << " y " << first / 1280 << std::hex
        << ": got " << got << " for "
        << (first < 0 || frame.empty()
                ? 0
                : frame[(size_t)(first / 1280 / 2) * 640 + (first % 1280) / 2]);
    send(run, "key Escape");
    EXPECT_EQ(wait_exit(run), 0) << err(run);
    display = saved;
    xvfb_stop(server);
}

// F11 saves the screen, as pc98 shot would, into the current folder under the date and time,
// and says where on standard error; the program sees no key.
TEST_F(live_window, f11_saves_the_screen_in_the_current_folder) {
    std::string dir = temp_dir(), folder = temp_dir();
    run_cwd = folder;
    live_run run = start_probe(1, {"--machine", dir + "/m"});
    send(run, "key F11 sleep 0.3 key F11");
    std::vector<std::string> said;
    EXPECT_TRUE(wait_for([&]() {
        said = lines_with(err(run), "pc98: screenshot ");
        return said.size() == 2;
    })) << err(run);
    run_result shot = run_pc98({"shot", "--machine", dir + "/m", dir + "/shot.png"});
    ASSERT_EQ(shot.status, 0) << shot.err;
    std::vector<uint32_t> frame = read_png(dir + "/shot.png");
    std::vector<std::string> files = folder_entries(folder);
    EXPECT_EQ(files.size(), 2u);
    for (auto &line : said) {
        std::string path = line.substr(strlen("pc98: screenshot "));
        std::string name = path.substr(path.rfind('/') + 1);
        EXPECT_EQ(path.substr(0, path.rfind('/')), std::filesystem::canonical(folder).string());
        // pc98-YYYYMMDD-HHMMSS.png, or -2 after it for a second shot in the same second
        EXPECT_EQ(name.substr(0, 5), "pc98-") << name;
        EXPECT_EQ(strspn(name.c_str() + 5, "0123456789"), 8u) << name;
        EXPECT_EQ(strspn(name.c_str() + 14, "0123456789"), 6u) << name;
        EXPECT_EQ(read_png(path), frame) << path;
    }
    send(run, "key Escape");
    EXPECT_EQ(wait_exit(run), 0);
    EXPECT_EQ(join(probe_lines(run)), "M: 0 0\nK: 001B 00\n");
}

// Alt+Return (and Alt with the keypad's Enter) makes the window cover the display and gives it
// its size back, with no window manager on the display; the program sees no key.
TEST_F(live_window, alt_return_toggles_full_screen) {
    live_run run = start_probe(1);
    auto geometry = [&]() { return x("xdotool getwindowgeometry --shell " + run.window); };
    send(run, "key alt+Return");
    EXPECT_TRUE(wait_for([&]() {
        std::string g = geometry();
        return g.find("WIDTH=1280\nHEIGHT=1024\n") != std::string::npos &&
            g.find("X=0\nY=0\n") != std::string::npos;
    })) << geometry();
    send(run, "key alt+KP_Enter");
    EXPECT_TRUE(wait_for([&]() {
        return geometry().find("WIDTH=640\nHEIGHT=400\n") != std::string::npos;
    })) << geometry();
    send(run, "key Escape");
    EXPECT_EQ(wait_exit(run), 0);
    EXPECT_EQ(join(lines_with(out(run), "K:")), "K: 001B 00\n");
}

// Whether a window manager has said on the root window of display that it runs.
static bool window_manager_runs(const std::string &display) {
    Display *d = XOpenDisplay(display.c_str());
    if (!d) return false;
    Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False), type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char *data = nullptr;
    bool runs = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, AnyPropertyType,
                                   &type, &format, &n, &after, &data) == Success &&
        n == 1;
    if (data) XFree(data);
    XCloseDisplay(d);
    return runs;
}

// The pixels of the w x h grab off the frame shown at scale (rows stretched to 480 for 4:3)
// in the picture rect at (x0, y0), and those of the bars around it off their grey.
static int pixels_off_the_picture(const std::vector<uint32_t> &shown, int w, int h,
                                  const std::vector<uint32_t> &frame, int x0, int y0, int scale,
                                  bool four_three) {
    int pw = 640 * scale, ph = (four_three ? 480 : 400) * scale, differ = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint32_t want = 0x303030;
            if (x >= x0 && x < x0 + pw && y >= y0 && y < y0 + ph) {
                int fx = (x - x0) / scale, fy = (int)((2LL * (y - y0) + 1) * 400 / (2LL * ph));
                want = frame[(size_t)fy * 640 + fx];
            }
            differ += shown[(size_t)y * w + x] != want;
        }
    return differ;
}

// Alt+Return on a 1920 x 1080 display, with no window manager and with one (openbox): the
// window covers the display and the picture takes the largest scale that fits, centred with
// bars (2: 1280 x 800, and 1280 x 960 with --aspect 4:3); Alt+Return again gives the window
// back its size.
TEST_F(live_window, full_screen_with_and_without_a_window_manager_takes_the_largest_scale) {
    bool have_wm = system("command -v openbox >/dev/null 2>&1") == 0;
    for (bool wm : {false, true})
        for (bool four_three : {false, true}) {
            SCOPED_TRACE(std::string(wm ? "openbox" : "no window manager") +
                         (four_three ? ", 4:3" : ", 1:1"));
            if (wm && !have_wm) {
                ADD_FAILURE() << "openbox is not installed (scripts/deps.sh names it)";
                continue;
            }
            std::string big, saved = display;
            pid_t server = xvfb_start(&big, "1920x1080x24");
            ASSERT_GT(server, 0);
            pid_t manager = -1;
            display = big;
            std::string dir = temp_dir();
            if (wm) {
                // openbox runs its --startup command once it manages the screen: the window
                // appears under a manager that is ready, not one still starting (which, under
                // load, could miss it)
                std::string started = dir + "/openbox-started";
                manager = fork();
                if (manager == 0) {
                    child_redirect("/dev/null", "/dev/null");
                    setenv("DISPLAY", big.c_str(), 1);
                    std::string startup = "touch '" + started + "'";
                    execlp("openbox", "openbox", "--startup", startup.c_str(), (char *)nullptr);
                    _exit(127);
                }
                EXPECT_TRUE(wait_for([&]() {
                    return window_manager_runs(big) && access(started.c_str(), F_OK) == 0;
                }));
            }
            std::vector<std::string> extra = {"--machine", dir + "/m"};
            if (four_three) extra.insert(extra.end(), {"--aspect", "4:3"});
            live_run run = start_probe(1, extra);
            int h1 = four_three ? 480 : 400, w = 0, h = 0, differ = -1;
            send(run, "key alt+Return");
            EXPECT_TRUE(wait_for([&]() {
                std::vector<uint32_t> shown = grab(run, &w, &h);
                if (w != 1920 || h != 1080) return false;
                run_result shot = run_pc98({"shot", "--machine", dir + "/m", dir + "/shot.png"});
                std::vector<uint32_t> frame = read_png(dir + "/shot.png");
                if (frame.size() != 640u * 400u) return false;
                differ = pixels_off_the_picture(shown, w, h, frame, 320, (1080 - 2 * h1) / 2, 2,
                                                four_three);
                return differ == 0;
            })) << w
                << "x" << h << ", " << differ << " pixels off";
            send(run, "key alt+Return");
            EXPECT_TRUE(wait_for([&]() {
                grab(run, &w, &h);
                return w == 640 && h == h1;
            })) << w
                << "x" << h;
            send(run, "key Escape");
            EXPECT_EQ(wait_exit(run), 0) << err(run);
            EXPECT_EQ(err(run), "");
            display = saved;
            if (manager > 0) {
                kill(manager, SIGTERM);
                waitpid(manager, nullptr, 0);
            }
            xvfb_stop(server);
        }
}

// --aspect 4:3 stretches the picture to 640 x 480 at scale 1; the pointer still maps to the
// machine's 640 x 400.
TEST_F(live_window, aspect_4_3_stretches_the_picture_and_maps_the_pointer) {
    std::string dir = temp_dir();
    live_run run = start_probe(1, {"--aspect", "4:3", "--machine", dir + "/m"});
    int w = 0, h = 0;
    ASSERT_TRUE(window_size(this, x("xdotool getwindowgeometry --shell " + run.window), &w, &h));
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    send(run,
         "mousemove --window " + run.window + " 200 240 sleep 0.2 mousemove --window " +
             run.window + " 639 479");
    ASSERT_TRUE(wait_line(run, "M: 639 399")) << out(run);
    run_result shot = run_pc98({"shot", "--machine", dir + "/m", dir + "/shot.png"});
    ASSERT_EQ(shot.status, 0);
    std::vector<uint32_t> frame = read_png(dir + "/shot.png");
    std::vector<uint32_t> shown;
    // each shown row y is the frame's row y * 400 / 480 (give or take the rounding of the
    // stretch): the first row the first, the last the last
    auto rows_match = [&]() {
        shown = grab(run, &w, &h);
        if (w != 640 || h != 480) return false;
        auto same = [&](int y, int r) {
            return r >= 0 && r < 400 &&
                std::equal(shown.begin() + y * 640, shown.begin() + y * 640 + 640,
                           frame.begin() + r * 640);
        };
        for (int y = 0; y < 480; y++) {
            int r = y * 400 / 480;
            if (!same(y, r) && !same(y, r - 1) && !same(y, r + 1)) return false;
        }
        return same(0, 0) && same(479, 399);
    };
    EXPECT_TRUE(wait_for(rows_match));
    send(run, "key Escape");
    EXPECT_EQ(wait_exit(run), 0);
    std::string moves = join(probe_lines(run));
    EXPECT_NE(moves.find("M: 200 200\n"), std::string::npos) << moves;
}

TEST_F(live_window, the_title_names_the_program) {
    live_run run = start_probe(1);
    EXPECT_EQ(x("xdotool getwindowname " + run.window), "A:\\WNDPROBE.EXE - pc98\n");
    send(run, "key Escape");
    EXPECT_EQ(wait_exit(run), 0);
}

// --- the bell ---

// SDL's disk audio driver writes what the bell plays into a file: 16-bit mono samples at
// 22050 a second, as bell.cpp asks for them.
static const size_t AUDIO_RATE = 22050, BEEP_GAP_SAMPLES = AUDIO_RATE * 40 / 1000;

struct sound {
    std::vector<int16_t> samples;
    std::vector<std::pair<size_t, size_t>> beeps;   // first and last loud sample of each
    size_t quiet_after;                             // quiet samples after the last beep
};

// The beeps of the audio file: runs of sound separated by at least 40 ms of silence.
static sound sound_of(const std::string &path) {
    sound snd;
    std::string raw = read_file(path);
    snd.samples.resize(raw.size() / 2);
    if (!snd.samples.empty()) memcpy(snd.samples.data(), raw.data(), snd.samples.size() * 2);
    size_t quiet = 0;
    for (size_t i = 0; i < snd.samples.size(); i++) {
        if (abs(snd.samples[i]) < 200) {
            quiet++;
            continue;
        }
        if (snd.beeps.empty() || quiet > BEEP_GAP_SAMPLES) snd.beeps.push_back({i, i});
        snd.beeps.back().second = i;
        quiet = 0;
    }
    snd.quiet_after = quiet;
    return snd;
}

TEST_F(live_window, each_bel_sounds_a_2khz_beep_of_100ms) {
    std::string dir = temp_dir();
    std::string audio = dir + "/bell.raw";
    live_run run = start_probe(1, {}, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + audio});
    send(run, "key g g");
    ASSERT_TRUE(wait_line(run, "K: 2167 00"));
    // the audio device plays in real time: the run goes on until both beeps have been played
    // and silence follows them
    EXPECT_TRUE(wait_for([&]() {
        sound snd = sound_of(audio);
        return snd.beeps.size() >= 2 && snd.quiet_after > BEEP_GAP_SAMPLES;
    })) << "no two beeps were played";
    send(run, "key Escape");
    EXPECT_EQ(wait_exit(run), 0) << err(run);
    sound snd = sound_of(audio);
    ASSERT_GT(snd.samples.size(), AUDIO_RATE / 4) << "no sound was written";
    ASSERT_EQ(snd.beeps.size(), 2u);
    for (auto &b : snd.beeps) {
        double ms = (double)(b.second - b.first) * 1000 / AUDIO_RATE;
        EXPECT_NEAR(ms, 100, 8);
        int crossings = 0;
        for (size_t i = b.first; i < b.second; i++)
            crossings += (snd.samples[i] < 0) != (snd.samples[i + 1] < 0);
        EXPECT_NEAR(crossings / 2.0 / (ms / 1000), 2000, 100);
    }
}

// No device: a driver SDL does not have, and ALSA on a host without a sound card (whose
// library prints its complaints on standard error unless pc98 keeps it quiet).
TEST_F(live_window, without_an_audio_device_the_bell_is_silent_and_nothing_fails) {
    for (const char *driver : {"no_such_driver", "alsa"}) {
        SCOPED_TRACE(driver);
        live_run run = start_probe(1, {}, {std::string("SDL_AUDIODRIVER=") + driver});
        send(run, "key g g a Escape");
        EXPECT_EQ(wait_exit(run), 0) << err(run);
        std::vector<std::string> keys = probe_lines(run);
        EXPECT_EQ(join(keys), "M: 0 0\nK: 2167 00\nK: 2167 00\nK: 1D61 00\nK: 001B 00\n");
        EXPECT_EQ(report_line(out(run)), "exit=0 result=none");
        EXPECT_EQ(err(run), "");
    }
}

// --- the end of a run ---

TEST_F(live_window, the_program_s_end_closes_the_window_and_the_report_prints) {
    live_run run = start_probe(1);
    send(run, "key Escape");
    EXPECT_EQ(wait_exit(run), 0);
    EXPECT_EQ(report_line(out(run)), "exit=0 result=none");
    int status = 0;
    EXPECT_EQ(x("xdotool search --name ' - pc98$'", &status), "");
    EXPECT_NE(status, 0);   // no such window
}

// The server reads all but pc98's first X connection 300 ms late (a busy server may read
// its clients in any order): a window closed at a key's press still ends the run with the
// program's status and no X error, as nothing pc98 sends about its window on another
// connection can reach the server after the window is gone. (Three runs: whether a key
// comes while pc98 waits or while it draws is the host's timing.)
TEST_F(live_window, a_server_that_reads_a_connection_late_ends_no_run_with_an_x_error) {
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE("run " + std::to_string(i + 1));
        late_relay relay(display, 300);
        ASSERT_NE(relay.display, "");
        live_run run = start_probe(1, {}, {"DISPLAY=" + relay.display});
        send(run, "key Escape");
        EXPECT_EQ(wait_exit(run), 0) << err(run);
        EXPECT_EQ(err(run), "");
        EXPECT_EQ(report_line(out(run)), "exit=0 result=none");
    }
}

TEST_F(live_window, closing_the_window_ends_the_program_and_pc98) {
    live_run run = start_probe(1);
    ASSERT_TRUE(close_window(display, run.window));
    EXPECT_EQ(wait_exit(run), 128 + SIGTERM);
    EXPECT_EQ(report_line(out(run)), "exit=143 result=none");
    EXPECT_EQ(out(run).find("done"), std::string::npos);
}

// The close asks the program to stop as SIGTERM does: a program changing a file through the
// kit's backup again and again ends between two changes, the file and its backup whole.
TEST_F(live_window, closing_the_window_during_rewrites_leaves_every_file_whole) {
    const size_t bytes = 1 << 20;
    std::string b = temp_dir();
    live_run run = start({"run", "--scale", "1", "--report", "--drive",
                          std::string("A=") + PROBE_DRIVE_DIR, "--drive", "B=" + b, "FESTOP.EXE",
                          "rewrite", "B:X.DAT", "B:X.BAK", std::to_string(bytes)});
    ASSERT_TRUE(wait_for([&]() { return out(run).find("round 3:") != std::string::npos; }))
        << err(run);
    ASSERT_TRUE(close_window(display, run.window));
    EXPECT_EQ(wait_exit(run), 128 + SIGTERM) << err(run);
    EXPECT_EQ(report_line(out(run)), "exit=143 result=none");
    EXPECT_NE(err(run).find("pc98: stopped by SIGTERM: A:\\FESTOP.EXE ended at a safe point for "
                            "its files\n"),
              std::string::npos)
        << err(run);
    EXPECT_EQ(stop_files_wrong(b, bytes), "");
}

TEST_F(live_window, a_signal_to_pc98_ends_the_program_with_it) {
    static const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    for (int sig : signals) {
        SCOPED_TRACE(strsignal(sig));
        live_run run = start_probe(1);
        kill(run.pid, sig);
        EXPECT_EQ(wait_exit(run), 128 + sig);
        EXPECT_EQ(report_line(out(run)), "exit=" + std::to_string(128 + sig) + " result=none");
    }
}

// However the window's pc98 ends (the X connection killed, the window destroyed from outside,
// pc98 killed outright), its program ends with it and its private machine is removed.
TEST_F(live_window, a_front_end_that_dies_leaves_no_program_and_no_private_machine) {
    struct end_case {
        const char *what;
        std::function<void(live_run &)> end;
    };
    const end_case cases[] = {
        {"X connection killed", [&](live_run &run) { x("xdotool windowkill " + run.window); }},
        {"window destroyed", [&](live_run &run) { x("xdotool windowclose " + run.window); }},
        {"SIGKILL", [&](live_run &run) { kill(run.pid, SIGKILL); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string tmp = temp_dir();
        live_run run = start_probe(1, {}, {"TMPDIR=" + tmp});
        ASSERT_EQ(programs_in(tmp).size(), 1u);
        ASSERT_EQ(folder_entries(tmp).size(), 1u);
        c.end(run);
        wait_exit(run);
        EXPECT_TRUE(wait_for([&]() { return programs_in(tmp).empty(); }));
        EXPECT_TRUE(wait_for([&]() { return folder_entries(tmp).empty(); }))
            << folder_entries(tmp).size() << " entries left in " << tmp;
    }
}

// A display that goes away (the X connection killed, the window destroyed by another client,
// the X server gone) ends the run with pc98's own line, the program ended as a closed window
// ends it, the report, and status 2.
TEST_F(live_window, a_lost_display_ends_the_run_with_its_own_line_the_report_and_status_2) {
    struct end_case {
        const char *what;
        bool own_server;   // on an X server of its own, which the case stops
        const char *said;
    };
    const end_case cases[] = {
        {"X connection killed", false, "pc98: the connection to the display "},
        {"window destroyed", false,
         "pc98: the window was destroyed by another program: the program is ended\n"},
        {"X server gone", true, "pc98: the connection to the display "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string other;
        pid_t server = c.own_server ? xvfb_start(&other) : -1;
        if (c.own_server) { ASSERT_GT(server, 0); }
        std::vector<std::string> args = {"run",         "--scale",
                                         "1",           "--report",
                                         "--drive",     std::string("A=") + PROBE_DRIVE_DIR,
                                         "WNDPROBE.EXE"};
        live_run run = start(args,
                             c.own_server ? std::vector<std::string>{"DISPLAY=" + other}
                                          : std::vector<std::string>{},
                             !c.own_server);
        ASSERT_TRUE(wait_line(run, "ready")) << err(run);
        if (c.own_server) xvfb_stop(server);
        else if (std::string(c.what) == "window destroyed") x("xdotool windowclose " + run.window);
        else x("xdotool windowkill " + run.window);
        EXPECT_EQ(wait_exit(run), 2) << err(run);
        EXPECT_EQ(report_line(out(run)), "exit=143 result=none") << out(run);
        std::string e = err(run);
        EXPECT_EQ(0u, e.rfind(c.said, 0)) << e;
        EXPECT_EQ(e.size() - 1, e.find('\n')) << "more than one line: " << e;
    }
}

// --- recording ---

// Every file under dir by its path below dir, with its bytes.
static std::map<std::string, std::string> tree_files(const std::string &dir) {
    std::map<std::string, std::string> files;
    for (auto &e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file())
            files[e.path().string().substr(dir.size())] = read_file(e.path().string());
    return files;
}

// A waste bin session driven through the window with real X clicks, recorded with --record,
// then replayed headless on a second copy of the installation: the same report, the same
// final screen, the same files.
TEST_F(live_window, a_recorded_run_replays_headless_to_the_same_screen_and_files) {
    std::string dir = temp_dir(), live = dir + "/live", replay = dir + "/replay";
    copy_tree(PC98_DRIVE_A_DIR, live);
    copy_tree(PC98_DRIVE_A_DIR, replay);
    auto args = [&](const std::string &drive, const std::string &shot) {
        return std::vector<std::string>{"--shot",     shot,         "--report",  "--drive",
                                        "A=" + drive, "--cd",       "A:\\NALVO", "--slot",
                                        "0",          "RUBBLO.EXE", "NALVO.INI"};
    };
    std::vector<std::string> live_args = {"run",       "--scale", "1", "--record", dir + "/rec.txt",
                                          "--machine", dir + "/m"};
    for (auto &a : args(live, dir + "/live.png")) live_args.push_back(a);
    live_run run = start(live_args);
    const std::string &w = run.window;
    // a row towards Recover, the next towards Terminate, a key, the pointer aside; the screen
    // of that moment; then the caption label
    send(run,
         "sleep 0.5 mousemove --window " + w +
             " 140 24 sleep 0.2 click 1 sleep 0.3"
             " mousemove --window " +
             w +
             " 140 32 sleep 0.2 click 3 sleep 0.3 key a sleep 0.3"
             " mousemove --window " +
             w + " 300 200");
    char why[512];
    ASSERT_EQ(machine_attach_file((dir + "/m").c_str(), why, sizeof why), 1) << why;
    EXPECT_TRUE(wait_for([&]() {
        return machine->mouse_x == 300 && machine->mouse_y == 200 &&
            machine->queue_head == machine->queue_tail && machine->idle_left == 0;
    }));
    run_result mid = run_pc98({"shot", "--machine", dir + "/m", dir + "/live_mid.png"});
    EXPECT_EQ(mid.status, 0) << mid.err;
    send(run, "mousemove --window " + w + " 80 390 sleep 0.3 click 1");
    EXPECT_EQ(wait_exit(run), 0) << err(run);
    std::string recorded = read_file(dir + "/rec.txt");
    EXPECT_NE(recorded.find("\ndown left\nidle 16\n"), std::string::npos) << recorded;
    EXPECT_NE(recorded.find("\ndown right\n"), std::string::npos) << recorded;
    EXPECT_NE(recorded.find("\nkey 0x1D61\n"), std::string::npos) << recorded;
    // the replay takes its shot of that moment where the pointer went to the caption label
    size_t last_move = recorded.find("\nmove 80 390\n");
    ASSERT_NE(last_move, std::string::npos) << recorded;
    recorded.insert(last_move + 1, "shot " + dir + "/replay_mid.png\n");
    write_file(dir + "/replay.txt", recorded);

    std::vector<std::string> replay_args = {"run", "--headless", "--input", dir + "/replay.txt"};
    for (auto &a : args(replay, dir + "/replay.png")) replay_args.push_back(a);
    run_result r = run_pc98(replay_args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(report_line(r.out), report_line(out(run)));
    EXPECT_EQ(report_line(r.out).substr(0, 16), "exit=0 result=2 ");
    std::vector<uint32_t> a = read_png(dir + "/live.png"), b = read_png(dir + "/replay.png");
    EXPECT_EQ(a.size(), 640u * 400u);
    EXPECT_TRUE(a == b) << "the final screens differ";
    std::vector<uint32_t> live_mid = read_png(dir + "/live_mid.png");
    EXPECT_EQ(live_mid.size(), 640u * 400u);
    EXPECT_TRUE(live_mid == read_png(dir + "/replay_mid.png"))
        << "the screens before the end differ";
    auto live_files = tree_files(live), replay_files = tree_files(replay);
    EXPECT_EQ(live_files.size(), replay_files.size());
    for (auto &[name, bytes] : live_files)
        EXPECT_TRUE(replay_files[name] == bytes) << name << " differs";
    EXPECT_NE(live_files["/NALVO/NALVO.INI"],
              read_file(std::string(PC98_DRIVE_A_DIR) + "/NALVO/NALVO.INI"));
}

// Kana typed at COMMAND.COM's prompt in the window: ECHO, KANA lock on (Scroll Lock), "ta" and
// SHIFT+3 (ｶﾁｧ), KANA lock off, RETURN. The prompt shows them and ECHO writes them back; the
// recording has them as KANA-mode keys, and its replay headless writes the same.
TEST_F(live_window, kana_typed_at_the_prompt_are_recorded_and_replayed) {
    std::string dir = temp_dir(), drive = dir + "/a";
    mkdir(drive.c_str(), 0755);
    write_file(drive + "/COMMAND.COM", read_file(std::string(PC98_DRIVE_A_DIR) + "/COMMAND.COM"));
    chmod((drive + "/COMMAND.COM").c_str(), 0755);
    live_run run = start({"run", "--scale", "1", "--record", dir + "/rec.txt", "--drive",
                          "A=" + drive, "COMMAND.COM"});
    send(run, "sleep 0.3 type --delay 30 'ECHO '");
    send(run, "key --delay 30 Scroll_Lock t a numbersign Scroll_Lock Return");
    send(run, "type --delay 30 EXIT");
    send(run, "key Return");
    EXPECT_EQ(wait_exit(run), 0) << err(run);
    const std::string echoed = "ECHO \xb6\xc1\xa7\r\n\xb6\xc1\xa7\r\n";
    EXPECT_NE(out(run).find(echoed), std::string::npos) << out(run);
    std::string recorded = read_file(dir + "/rec.txt");
    EXPECT_NE(recorded.find("\nkey 0x14B6 kana\n"), std::string::npos) << recorded;
    EXPECT_NE(recorded.find("\nkey 0x03A7 shift kana\n"), std::string::npos) << recorded;
    run_result r = run_pc98(
        {"run", "--headless", "--input", dir + "/rec.txt", "--drive", "A=" + drive, "COMMAND.COM"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(echoed), std::string::npos) << r.out;
}

TEST(window_display, record_refuses_headless_and_a_script_from_standard_input) {
    struct refuse_case {
        std::vector<std::string> args;
        const char *message;
    };
    std::string dir = temp_dir();
    const refuse_case cases[] = {
        {{"--headless", "--record", dir + "/r.txt"}, "does not go with --headless"},
        {{"--record", dir + "/r.txt", "--input", "-"}, "cannot copy a script read from standard"},
        {{"--record", dir + "/no/such/r.txt"}, "--record "},
    };
    for (auto &c : cases) {
        std::vector<std::string> args = {"run"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("FEEXIT.EXE");
        setenv("SDL_VIDEODRIVER", "dummy", 1);   // what the window would be does not matter
        run_result r = run_pc98(args);
        unsetenv("SDL_VIDEODRIVER");
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

// The recording never writes over its own input script, and a run refused before its program
// starts leaves an old recording as it was, with no name beside it.
TEST(window_display, record_keeps_the_script_and_an_old_recording_of_a_refused_run) {
    std::string dir = temp_dir();
    write_file(dir + "/s.txt", "key a\n");
    write_file(dir + "/old.txt", "old recording\n");
    const struct {
        std::vector<std::string> args;
        const char *file, *kept, *message;
    } cases[] = {
        {{"--input", dir + "/s.txt", "--record", dir + "/s.txt", "FEEXIT.EXE"},
         "s.txt",
         "key a\n",
         "that is the input script"},
        {{"--input", dir + "/s.txt", "--record", dir + "/old.txt", "NOSUCH.EXE"},
         "old.txt",
         "old recording\n",
         "program not found"},
    };
    for (auto &c : cases) {
        std::vector<std::string> args = {"run"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        run_result r = run_pc98(args);
        unsetenv("SDL_VIDEODRIVER");
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(read_file(dir + "/" + c.file), c.kept) << c.message;
    }
    int names = 0;
    for (auto &e : std::filesystem::directory_iterator(dir)) names += !e.is_directory();
    EXPECT_EQ(names, 2) << "a recording left beside the files";
}

// A pc98 killed outright at any moment of a recorded run's start leaves the old recording or
// the new one under the name, and no other name beside it (the recording has none until the
// program starts). Without an X server: SDL's dummy driver.
TEST(window_display, a_recorded_run_killed_at_its_start_leaves_no_other_name) {
    std::string out = temp_dir();
    for (int i = 0; i < 40; i++) {
        SCOPED_TRACE("killed after " + std::to_string(i * 3) + " ms");
        std::string dir = temp_dir(), rec = dir + "/rec.txt";
        write_file(rec, "old recording\n");
        pid_t run = fork();
        if (run == 0) {
            child_redirect(out + "/out", out + "/err");
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            unsetenv("PC98_MACHINE");
            std::string drive = std::string("A=") + PROBE_DRIVE_DIR;
            execl(PC98_BIN, PC98_BIN, "run", "--record", rec.c_str(), "--drive", drive.c_str(),
                  "FEEXIT.EXE", "0", (char *)nullptr);
            _exit(127);
        }
        usleep((useconds_t)(i * 3000));
        kill(run, SIGKILL);
        waitpid(run, nullptr, 0);
        EXPECT_EQ(folder_entries(dir), std::vector<std::string>{"rec.txt"});
        std::string now = read_file(rec);
        EXPECT_TRUE(now == "old recording\n" ||
                    now.rfind("# input recorded by pc98 run --record\n", 0) == 0)
            << now;
    }
}

// --- no display ---

// A display number that no X server has (no socket of that number).
static std::string absent_display() {
    for (int n = 90; n < 200; n++)
        if (access(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), F_OK) != 0 &&
            access(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), F_OK) != 0)
            return ":" + std::to_string(n);
    return ":199";
}

// Without a display, or with one that does not answer (where SDL would fall back on its
// offscreen driver and wait in a window nobody sees), the run says so and nothing starts.
TEST(window_display, a_run_without_a_display_says_so_and_exits_with_2) {
    struct display_case {
        std::string display;
        std::string message;
    };
    std::string absent = absent_display();
    const display_case cases[] = {
        {"", "there is no display (DISPLAY is not set); run with --headless"},
        {absent, "the display " + absent + " does not answer"},
    };
    std::string saved = getenv("DISPLAY") ? getenv("DISPLAY") : "";
    for (const auto &c : cases) {
        SCOPED_TRACE("DISPLAY=" + c.display);
        if (c.display.empty()) unsetenv("DISPLAY");
        else setenv("DISPLAY", c.display.c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("SDL_VIDEODRIVER");
        run_result r = run_pc98(
            {"run", "--drive", std::string("A=") + PROBE_DRIVE_DIR, "FEEXIT.EXE", "0", "started"});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("pc98: cannot open the window: " + c.message), std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("run with --headless"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");   // the program did not start
    }
    if (!saved.empty()) setenv("DISPLAY", saved.c_str(), 1);
    else unsetenv("DISPLAY");
}

TEST(window_display, a_scale_or_aspect_out_of_range_is_refused) {
    struct bad_case {
        const char *option, *value, *message;
    };
    static const bad_case cases[] = {
        {"--scale", "0", "--scale"},  {"--scale", "9", "--scale"},
        {"--scale", "x", "--scale"},  {"--aspect", "5:4", "--aspect: '5:4' is not 1:1 or 4:3"},
        {"--aspect", "", "--aspect"},
    };
    for (const auto &c : cases) {
        run_result r = run_pc98({"run", c.option, c.value, "--drive",
                                 std::string("A=") + PROBE_DRIVE_DIR, "WNDPROBE.EXE"});
        EXPECT_EQ(r.status, 2) << c.option << " " << c.value;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}
