// The window tests' X server, background pc98 runs, xdotool commands and window grabs.
//
// Parts: the X server; a relay that reads some clients late; runs; X commands and grabs.
#include "tests/window/window_support.h"
#include "tests/pc98/pc98_support.h"
#include "tests/window/xvfb.h"
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <deque>

// Runs pc98 as a child process on a private X server and works it from outside: input goes in
// through xdotool, results come back as redirected output files and window grabs. The suite starts
// the server once, and its display name and pid are static, shared by the tests. Each start()
// gives a run its own folder, and the waiting methods then poll that folder's stdout or the
// process itself. A run's status stays negative until the process has been reaped, which tells
// wait_exit and TearDown whether the pid is still theirs.
std::string live_window::display;
pid_t live_window::xvfb_pid = -1;

// Monotonic, so setting the wall clock can't stretch or cut short a deadline or a hold.
static long long now_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// --- the X server ---

void live_window::SetUpTestSuite() {
    if (xvfb_installed()) xvfb_pid = xvfb_start(&display);
}

void live_window::TearDownTestSuite() {
    xvfb_stop(xvfb_pid);
    xvfb_pid = -1;
    display.clear();
}

void live_window::SetUp() {
    if (!xvfb_installed()) GTEST_SKIP() << "Xvfb is not installed (scripts/deps.sh installs it)";
    ASSERT_GT(xvfb_pid, 0) << "Xvfb did not start";
}

void live_window::TearDown() {
    for (live_run *run : runs) {
        // A reaped pid may already belong to another process, and kill with -1 would signal every
        // process the user owns. start() does not fill runs: a test adds its own pointers, which
        // must still be valid here.
        if (run->status >= 0 || run->pid <= 0) continue;
        kill(run->pid, SIGKILL);
        waitpid(run->pid, nullptr, 0);
    }
    runs.clear();
}

// --- a relay that reads some clients late ---

// One client of the relay: its socket, the server's, and what it has sent that waits for its
// time (when, bytes).
struct relay_link {
    int client = -1, server = -1;
    bool held = false;
    std::deque<std::pair<long long, std::string>> waiting;
};

// One thread serves all links. The poll table is rebuilt each pass: entry 0 is the listener, and
// link i has its client at 1 + 2i and its server at 2 + 2i.
static void relay_run(late_relay *relay) {
    std::vector<relay_link> links;
    while (!relay->stop) {
        std::vector<struct pollfd> fds = {{relay->listen_fd, POLLIN, 0}};
        for (auto &l : links) {
            fds.push_back({l.client, POLLIN, 0});
            fds.push_back({l.server, POLLIN, 0});
        }
        // The 10 ms limit wakes the loop without traffic, so that held bytes leave when due and
        // stop is noticed.
        poll(fds.data(), fds.size(), 10);
        if (fds[0].revents & POLLIN) {
            relay_link l;
            l.client = accept(relay->listen_fd, nullptr, nullptr);
            l.server = socket(AF_UNIX, SOCK_STREAM, 0);
            struct sockaddr_un a = {};
            a.sun_family = AF_UNIX;
            snprintf(a.sun_path, sizeof a.sun_path, "%s", relay->server_path.c_str());
            if (l.client >= 0 && connect(l.server, (struct sockaddr *)&a, sizeof a) == 0) {
                // Held means another link was open at the time, so after all links have closed the
                // next client passes at once again.
                l.held = !links.empty();
                links.push_back(l);
                // The new link has no entries in fds, so the loop below would index past its end.
                // Nothing is lost, since poll reports unread data again.
                continue;   // the poll table has changed
            }
            if (l.client >= 0) close(l.client);
            close(l.server);
        }
        long long now = now_ms();
        for (size_t i = 0; i < links.size(); i++) {
            relay_link &l = links[i];
            char buf[65536];
            bool gone = false;
            if (fds[1 + 2 * i].revents & (POLLIN | POLLHUP)) {
                ssize_t n = read(l.client, buf, sizeof buf);
                if (n <= 0) gone = true;
                else
                    l.waiting.push_back({now + (l.held ? relay->hold_ms : 0), std::string(buf, n)});
            }
            // The delay is the same for all of a link's bytes, so due times never decrease and
            // checking the front is enough. With hold_ms 200, bytes read at 5000 leave in the
            // first pass at 5200 or later; an unheld link's bytes are due at once and leave in
            // this same pass.
            while (!l.waiting.empty() && l.waiting.front().first <= now) {
                const std::string &bytes = l.waiting.front().second;
                if (send(l.server, bytes.data(), bytes.size(), MSG_NOSIGNAL) !=
                    (ssize_t)bytes.size())
                    gone = true;
                l.waiting.pop_front();
            }
            // Replies from the server are never held, whichever link they belong to.
            if (fds[2 + 2 * i].revents & (POLLIN | POLLHUP)) {
                ssize_t n = read(l.server, buf, sizeof buf);
                if (n <= 0 || send(l.client, buf, (size_t)n, MSG_NOSIGNAL) != n) gone = true;
            }
            if (gone) {   // what waits still goes, then both ends close
                for (auto &w : l.waiting)
                    if (send(l.server, w.second.data(), w.second.size(), MSG_NOSIGNAL) < 0) break;
                close(l.client);
                close(l.server);
                // Only marked here: erasing inside the loop would shift later links away from
                // their poll entries.
                l.client = l.server = -1;
            }
        }
        // Backwards, so an erase moves only links already checked.
        for (size_t i = links.size(); i-- > 0;)
            if (links[i].client < 0) links.erase(links.begin() + (long)i);
    }
    for (auto &l : links) {
        close(l.client);
        close(l.server);
    }
}

late_relay::late_relay(const std::string &server_display, int hold) : hold_ms(hold) {
    char path[sizeof(((struct sockaddr_un *)nullptr)->sun_path)];
    // The + 1 skips the colon: ":5" gives /tmp/.X11-unix/X5.
    snprintf(path, sizeof path, "/tmp/.X11-unix/X%s", server_display.c_str() + 1);   // ":N"
    server_path = path;
    // Starting from the pid keeps test programs running side by side mostly apart: pid 12345 tries
    // 3345 up to 3444 until one binds.
    for (int n = 3000 + getpid() % 3000, tries = 0; tries < 100; n++, tries++) {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        struct sockaddr_un a = {};
        a.sun_family = AF_UNIX;
        int len = snprintf(a.sun_path + 1, sizeof a.sun_path - 1, "/tmp/.X11-unix/X%d", n);
        // sun_path[0] stays zero, which makes the name abstract, and the length must end with the
        // name because trailing zeros would count as part of it. For X3345 that is the offset + 1
        // + 20.
        socklen_t size = (socklen_t)(offsetof(struct sockaddr_un, sun_path) + 1 + len);
        if (bind(fd, (struct sockaddr *)&a, size) == 0 && listen(fd, 16) == 0) {
            listen_fd = fd;
            char name[16];
            snprintf(name, sizeof name, ":%d", n);
            display = name;
            break;
        }
        close(fd);
    }
    // Started last, as the thread reads the fields set above.
    if (listen_fd >= 0) thread = std::thread(relay_run, this);
}

late_relay::~late_relay() {
    // The thread must have ended before listen_fd closes, because it polls and accepts on it.
    stop = true;
    if (thread.joinable()) thread.join();
    if (listen_fd >= 0) close(listen_fd);
}

// --- runs ---

live_run live_window::start(const std::vector<std::string> &args,
                            const std::vector<std::string> &env, bool find_window) {
    live_run run;
    run.dir = temp_dir();
    std::vector<std::string> full = {PC98_BIN};
    for (auto &a : args) full.push_back(a);
    std::string out_path = run.dir + "/stdout", err_path = run.dir + "/stderr";
    x("xdotool mousemove 1279 1023");   // the pointer away from where the window appears
    pid_t pid = fork();
    if (pid == 0) {
        child_redirect(out_path, err_path);
        // _exit leaves without running the exit handlers or flushing the stdio buffers copied from
        // the test process.
        if (!run_cwd.empty() && chdir(run_cwd.c_str()) != 0) _exit(126);
        unsetenv("PC98_MACHINE");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("SDL_VIDEODRIVER");
        setenv("DISPLAY", display.c_str(), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // Applied last so that env can override the settings above. putenv keeps the pointer it is
        // given, hence the copy.
        for (auto &kv : env) putenv(strdup(kv.c_str()));
        std::vector<char *> argv;
        for (auto &a : full) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    run.pid = pid;
    if (find_window) {
        int status = 0;
        std::string id = x("xdotool search --sync --onlyvisible --name ' - pc98$'", &status);
        size_t end = id.find('\n');
        // Only the first match is used; without a newline substr takes the whole text, so no
        // output gives an empty id.
        run.window = id.substr(0, end);
        EXPECT_FALSE(run.window.empty()) << "no window appeared; pc98 said: " << err(run);
    }
    return run;
}

live_run live_window::start_probe(int scale, const std::vector<std::string> &extra,
                                  const std::vector<std::string> &env) {
    std::vector<std::string> args = {"run",      "--scale", std::to_string(scale),
                                     "--report", "--drive", std::string("A=") + PROBE_DRIVE_DIR};
    for (auto &a : extra) args.push_back(a);
    args.push_back("WNDPROBE.EXE");
    live_run run = start(args, env);
    EXPECT_TRUE(wait_line(run, "ready")) << "out: " << out(run) << "\nerr: " << err(run);
    return run;
}

bool live_window::wait_line(live_run &run, const std::string &line) {
    long long until = now_ms() + 20000;
    while (now_ms() < until) {
        for (auto &l : output_lines(out(run)))
            if (l == line) return true;
        if (run.status < 0 && waitpid(run.pid, nullptr, WNOHANG) == run.pid) {
            // This waitpid has reaped the process, so a later wait_exit returns 255 whatever the
            // real exit status was.
            run.status = 255;   // ended before the line came
            return false;
        }
        usleep(10000);
    }
    return false;
}

bool live_window::wait_for(const std::function<bool()> &condition) {
    long long until = now_ms() + 20000;
    // The condition is tested before the deadline, so it is tried at least once.
    while (!condition()) {
        if (now_ms() >= until) return false;
        usleep(10000);
    }
    return true;
}

int live_window::wait_exit(live_run &run) {
    if (run.status >= 0) return run.status;
    int status = 0;
    long long until = now_ms() + 20000;
    pid_t r = 0;
    while ((r = waitpid(run.pid, &status, WNOHANG)) == 0 && now_ms() < until) usleep(5000);
    // Still 0 after the deadline, or -1 if waitpid failed.
    if (r != run.pid) {
        kill(run.pid, SIGKILL);
        waitpid(run.pid, &status, 0);
        ADD_FAILURE() << "pc98 did not end within 20 s";
    }
    // A death by signal is reported as a shell does: SIGKILL, 9, gives 137.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run.status;
}

std::string live_window::out(const live_run &run) const {
    return read_file(run.dir + "/stdout");
}
std::string live_window::err(const live_run &run) const {
    return read_file(run.dir + "/stderr");
}

std::vector<std::string> live_window::probe_lines(const live_run &run) const {
    std::vector<std::string> lines;
    for (std::string l : output_lines(out(run))) {
        while (!l.empty() && l[0] == '\a') l.erase(0, 1);   // the bell the key g rings
        if (l.rfind("K:", 0) == 0 || l.rfind("M:", 0) == 0 || l.rfind("B:", 0) == 0 || l == "S")
            lines.push_back(l);
    }
    return lines;
}

// --- X commands and grabs ---

std::string live_window::x(const std::string &command, int *status) {
    // A shell runs this line, so callers quote their own arguments. timeout ends a client that
    // hangs, such as a search --sync whose window never comes, and reports 124.
    std::string line = "DISPLAY=" + display + " timeout 20 " + command + " 2>/dev/null";
    FILE *p = popen(line.c_str(), "r");
    std::string text;
    if (p) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
        int s = pclose(p);
        if (status) *status = WIFEXITED(s) ? WEXITSTATUS(s) : 128;
    } else if (status) {
        *status = 127;
    }
    return text;
}

void live_window::send(live_run &run, const std::string &commands) {
    int status = 0;
    // Focus and commands share one xdotool call, and --sync waits for the focus to arrive before
    // the first key is sent.
    x("xdotool windowfocus --sync " + run.window + " " + commands, &status);
    EXPECT_EQ(status, 0) << "xdotool " << commands;
}

std::vector<uint32_t> live_window::grab(live_run &run, int *w, int *h) {
    // The time in the name keeps later grabs of the same run from overwriting this one.
    std::string png = run.dir + "/grab-" + std::to_string(now_ms()) + ".png";
    int status = 0;
    // The png24: prefix forces plain RGB, where ImageMagick might otherwise write a palette image
    // for a picture with few colours.
    x("import -window " + run.window + " -strip png24:" + png, &status);
    EXPECT_EQ(status, 0) << "import -window " << run.window;
    return read_png(png, w, h);
}
