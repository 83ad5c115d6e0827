// What the window's end-to-end tests share: an X server of their own (Xvfb), pc98 run in a
// window on it with WNDPROBE.EXE on drive A, real X input through xdotool, and grabs of the
// window through ImageMagick's import.
//
// Each test program process starts one Xvfb (it picks a free display itself, -displayfd) and
// stops it at the end; tests skip only when Xvfb is not installed.
#pragma once
#include "tests/support/e2e.h"
#include <gtest/gtest.h>
#include <sys/types.h>
#include <atomic>
#include <functional>
#include <thread>
#include <string>
#include <vector>

// A pc98 run in the background.
struct live_run {
    pid_t pid = -1;
    std::string dir;      // its temp folder: stdout, stderr, files of the test
    std::string window;   // the X window id, once found
    int status = -1;      // exit status once it has ended
};

// A relay in front of an X server with a display of its own (":N", an abstract unix socket,
// which the X library tries first): it hands every connection on to the server, and holds
// back what each connection but the first sends by hold_ms, as a busy server reads some
// clients late. A client's own requests keep their order; the first client's (pc98's main
// connection, when pc98 is the relay's only client) pass at once.
struct late_relay {
    std::string display;   // ":N", "" when the relay could not be set up
    int listen_fd = -1;
    int hold_ms = 0;
    std::string server_path;   // the X server's socket
    std::thread thread;
    std::atomic<bool> stop{false};
    late_relay(const std::string &server_display, int hold_ms);
    ~late_relay();
};

class live_window : public ::testing::Test {
  protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Starts pc98 with args (after "pc98"), with the pointer parked in the screen's bottom
    // right corner (the window appears centred, away from it), DISPLAY set to the test's X server and the
    // extra environment settings env ("NAME=VALUE"); SDL_AUDIODRIVER is "dummy" unless env
    // says otherwise. Returns the run; run.window is found when find_window is true (the test
    // fails when it does not appear within 20 s).
    live_run start(const std::vector<std::string> &args, const std::vector<std::string> &env = {},
                   bool find_window = true);
    // pc98 run --scale N --report --drive A=<probe drive> EXTRA... WNDPROBE.EXE, waiting until
    // the probe has printed "ready".
    live_run start_probe(int scale, const std::vector<std::string> &extra = {},
                         const std::vector<std::string> &env = {});
    // Runs an X client command line (xdotool ..., import ...) on the test's display. Returns
    // its standard output; status gets its exit status.
    std::string x(const std::string &command, int *status = nullptr);
    // xdotool COMMANDS on the run's window, focused first.
    void send(live_run &run, const std::string &commands);
    // Waits until the run's standard output has a line equal to line (up to 20 s). Returns
    // whether it came.
    bool wait_line(live_run &run, const std::string &line);
    // Waits until condition holds, looking every 10 ms (up to 20 s): for what the window
    // shows, which follows the machine at its next look. Returns whether it came.
    bool wait_for(const std::function<bool()> &condition);
    // Waits up to 20 s for pc98 to end; kills it after that. Returns its exit status.
    int wait_exit(live_run &run);
    std::string out(const live_run &run) const;
    std::string err(const live_run &run) const;
    // The probe's lines that start with one of "K:", "M:", "B:", "S".
    std::vector<std::string> probe_lines(const live_run &run) const;
    // Grabs the run's window into a PNG and reads it. Returns the pixels (empty on failure).
    std::vector<uint32_t> grab(live_run &run, int *w, int *h);

    // The folder the next start() runs pc98 in ("": the test's own).
    std::string run_cwd;
    static std::string display;
    static pid_t xvfb_pid;
    std::vector<live_run *> runs;   // killed at TearDown if still running
};
