// Idle cost of the window: `pc98 run` in a window (under an Xvfb of its own) while the
// program waits for input, measured as the CPU time pc98 (all its threads) and the program
// use, each as a share of one core. The goal: both together at most 3% of one core.
//
// Two programs wait: HWKEYS.EXE blocks in a key read (INT 18h 00h); WNDPROBE.EXE loops on the
// mouse status and the key buffer sense, as the suite's programs do while they wait for a
// click or a key. Each run settles for 1.5 s (the window slows its looking after a quiet
// second), then is measured for --seconds=N (default 10) from the threads' run times
// (/proc/PID/task/*/schedstat).
//
// And the cost of a pointer moving without pause over the window at scale 2 (the waste bin
// following it, and WNDPROBE.EXE logging each move on its text screen): the pointer is warped every millisecond along a path across the window
// (Xlib), and pc98's share of a core is measured the same way. The goal: at most 15%.
//
// Key and button to screen: the time from an input event sent with XTest to the first change
// an X client sees on the window (XDamage), for pc98 run in a window at scale 2 and, in the
// same loop, for a minimal X client that draws at once when the event reaches it (the
// yardstick; its ratio). The keys: "x" and BackSpace in turn into the installer's first
// field (SETUP.EXE, a character typed and taken back). The buttons: left and right clicks in
// turn on the waste bin's first row, each press (the program hides the pointer) and each
// release (the row is stepped and drawn again) a sample. Samples are taken in blocks of ten,
// pc98's and the yardstick's in turn, with a random pause of 30 to 60 ms before each (so the
// event comes at any moment of the window's 16 ms tick); the goal: a median of at most 2 ms
// and a 90th percentile of at most 4 ms for pc98.
//
// The window's cost while nothing happens, beside a 1 ms sleep loop: pc98 in a window over the
// waste bin (which polls the mouse while it waits), its share of a core measured over the
// same seconds as a process that sleeps 1 ms at a time. The goal: pc98 at most 0.1% of a
// core, or at most 0.05 times the sleep loop on a loaded machine.
//
// --build=DIR runs the pc98 and the drives of another build tree DIR instead of this build's,
// to compare two builds in turn.
//
//   bench_window [--seconds=N] [--samples=N] [--build=DIR] [benchmark flags]
#include <benchmark/benchmark.h>
#include "tests/window/xvfb.h"
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <dirent.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

static double seconds = 10;
static int samples = 100;         // of each of pc98 and the yardstick
static std::string other_build;   // --build=DIR: another build tree's pc98 and drives
static pid_t xvfb_pid = -1;
static std::string display;

// --- CPU time ---

// Nanoseconds that the threads of process pid have run.
static unsigned long long run_ns(pid_t pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/task", (int)pid);
    DIR *d = opendir(path);
    if (!d) return 0;
    unsigned long long total = 0;
    struct dirent *e;
    while ((e = readdir(d)) != nullptr) {
        if (e->d_name[0] == '.') continue;
        char stat_path[sizeof path + sizeof e->d_name + 16];
        snprintf(stat_path, sizeof stat_path, "%s/%s/schedstat", path, e->d_name);
        FILE *f = fopen(stat_path, "r");
        unsigned long long ns = 0;
        if (f && fscanf(f, "%llu", &ns) == 1) total += ns;
        if (f) fclose(f);
    }
    closedir(d);
    return total;
}

// The name the kernel shows for process pid ("" when it has gone).
static std::string comm_of(pid_t pid) {
    char path[64], name[64] = "";
    snprintf(path, sizeof path, "/proc/%d/comm", (int)pid);
    FILE *f = fopen(path, "r");
    if (f) {
        if (!fgets(name, sizeof name, f)) name[0] = 0;
        fclose(f);
    }
    return name;
}

// The program pc98 (pid) runs: its first child that is not another pc98 process (the warden
// that watches pc98 is one), or -1.
static pid_t child_of(pid_t pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/task/%d/children", (int)pid, (int)pid);
    FILE *f = fopen(path, "r");
    int child = -1, found = -1;
    std::string front = comm_of(pid);
    while (f && found < 0 && fscanf(f, "%d", &child) == 1)
        if (comm_of(child) != front) found = child;
    if (f) fclose(f);
    return found;
}

static void sleep_s(double s) {
    struct timespec ts = {(time_t)s, (long)((s - (double)(time_t)s) * 1e9)};
    nanosleep(&ts, nullptr);
}

// --- the benchmark ---

// Warps the pointer every millisecond for the run's length, along a path over the middle of
// the screen (where the window lies), never resting on the same window pixel twice in a row.
static void pointer_moving(void) {
    Display *dpy = XOpenDisplay(display.c_str());
    if (!dpy) return;
    Window root = DefaultRootWindow(dpy);
    struct timespec t0, t;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    for (int step = 0;; step++) {
        int x = 200 + (step * 3) % 800, y = 250 + (step / 267 * 7) % 500;
        XWarpPointer(dpy, None, root, 0, 0, 0, 0, x, y);
        XFlush(dpy);
        sleep_s(0.001);
        clock_gettime(CLOCK_MONOTONIC, &t);
        if ((double)(t.tv_sec - t0.tv_sec) + (double)(t.tv_nsec - t0.tv_nsec) / 1e9 >= seconds)
            break;
    }
    XCloseDisplay(dpy);
}

// The probes' drive and a program on it.
static const char *const probe_run[] = {"--drive", "A=" PROBE_DRIVE_DIR, nullptr};
// The waste bin on the sample installation, mapped read-only.
static const char *const waste_bin_run[] = {"--drive",    "A=" PC98_DRIVE_A_DIR ":ro",
                                            "--cd",       "A:\\NALVO",
                                            "--slot",     "0",
                                            "RUBBLO.EXE", "NALVO.INI",
                                            nullptr};

// pc98 run --scale 2 with the options and program of run in a window on display (":N"), its
// output thrown away. Returns its pid.
static pid_t pc98_start(const char *const *run, const std::string &on) {
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        setenv("DISPLAY", on.c_str(), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // another build's pc98 runs on its own drives (the machine's layout is that build's)
        std::string args[24] = {PC98_BIN, "run", "--scale", "2"};
        int n = 4;
        for (int i = 0; run[i]; i++) args[n++] = run[i];
        const char *argv[24];
        std::string ours = BUILD_DIR;
        for (int i = 0; i < n; i++) {
            size_t at = args[i].find(ours);
            if (!other_build.empty() && at != std::string::npos)
                args[i].replace(at, ours.size(), other_build);
            argv[i] = args[i].c_str();
        }
        argv[n] = nullptr;
        execv(argv[0], (char *const *)argv);
        _exit(127);
    }
    return pid;
}

// Runs pc98 run --scale 2 with the options and program of run (program nullptr: run names it
// last) in a window and measures it while during() runs (or sleeps for the run's length when
// during is nullptr).
static void window_cost(benchmark::State &state, const char *const *run, const char *program,
                        void (*during)(void)) {
    if (xvfb_pid <= 0 && xvfb_installed()) xvfb_pid = xvfb_start(&display);
    if (xvfb_pid <= 0) {
        state.SkipWithError("Xvfb is not installed or did not start");
        return;
    }
    for (auto _ : state) {
        const char *args[16];
        int n = 0;
        for (int i = 0; run[i]; i++) args[n++] = run[i];
        if (program) args[n++] = program;
        args[n] = nullptr;
        pid_t pid = pc98_start(args, display);
        sleep_s(1.5);
        pid_t child = child_of(pid);
        if (child <= 0) {
            state.SkipWithError("pc98 did not start the program");
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            break;
        }
        unsigned long long front0 = run_ns(pid), prog0 = run_ns(child);
        struct timespec t0, t1;
        clock_gettime(CLOCK_MONOTONIC, &t0);
        if (during) during();
        else sleep_s(seconds);
        unsigned long long front1 = run_ns(pid), prog1 = run_ns(child);
        clock_gettime(CLOCK_MONOTONIC, &t1);
        double wall = (double)(t1.tv_sec - t0.tv_sec) * 1e9 + (double)(t1.tv_nsec - t0.tv_nsec);
        kill(pid, SIGTERM);
        int status;
        waitpid(pid, &status, 0);
        double front = 100.0 * (double)(front1 - front0) / wall;
        double prog = 100.0 * (double)(prog1 - prog0) / wall;
        state.counters["pc98_cpu_pct"] = front;
        state.counters["program_cpu_pct"] = prog;
        state.counters["total_cpu_pct"] = front + prog;
    }
}

static void BM_window_idle_key_read(benchmark::State &state) {
    window_cost(state, probe_run, "HWKEYS.EXE", nullptr);
}
static void BM_window_idle_event_loop(benchmark::State &state) {
    window_cost(state, probe_run, "WNDPROBE.EXE", nullptr);
}
// The waste bin follows the pointer as the suite's programs do; WNDPROBE.EXE also prints a
// line for each move, which scrolls the whole text screen.
static void BM_window_pointer_moving(benchmark::State &state) {
    window_cost(state, waste_bin_run, nullptr, pointer_moving);
}
static void BM_window_pointer_moving_logged(benchmark::State &state) {
    window_cost(state, probe_run, "WNDPROBE.EXE", pointer_moving);
}

// --- key and button to screen ---

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

static void stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// The yardstick: a window of 200 x 200 at (x, y) of display that fills a square in another
// colour at each key press and button press or release, at once. Returns its pid.
static pid_t yardstick_start(const std::string &on, int x, int y) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    Display *d = XOpenDisplay(on.c_str());
    if (!d) _exit(1);
    int screen = DefaultScreen(d);
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), x, y, 200, 200, 0,
                                   BlackPixel(d, screen), BlackPixel(d, screen));
    XStoreName(d, w, "yardstick");
    XSelectInput(d, w, KeyPressMask | ButtonPressMask | ButtonReleaseMask);
    XMapWindow(d, w);
    GC gc = XCreateGC(d, w, 0, nullptr);
    unsigned long colours[2] = {WhitePixel(d, screen), BlackPixel(d, screen)};
    for (int n = 0;; n++) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type != KeyPress && e.type != ButtonPress && e.type != ButtonRelease) continue;
        XSetForeground(d, gc, colours[n & 1]);
        XFillRectangle(d, w, gc, 90, 90, 20, 20);
        XFlush(d);
    }
}

// The top-level window whose name holds part, waited for up to 20 s; 0 when none came.
static Window window_named(Display *d, const char *part) {
    for (double end = now_ms() + 20000; now_ms() < end; sleep_s(0.05)) {
        Window root, parent, *kids = nullptr;
        unsigned n = 0;
        Window found = 0;
        if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n)) {
            for (unsigned i = 0; i < n && !found; i++) {
                char *name = nullptr;
                if (XFetchName(d, kids[i], &name) && name && strstr(name, part)) found = kids[i];
                if (name) XFree(name);
            }
            if (kids) XFree(kids);
        }
        if (found) return found;
    }
    return 0;
}

// What an X client of the benchmark's own sees of a window: its damage.
struct watched {
    Window window;
    Damage damage;
    int x, y;   // the window's place on the screen
};

static int damage_event_base;

static int watch(Display *d, Window w, struct watched *out) {
    Window child;
    out->window = w;
    if (!XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &out->x, &out->y, &child))
        return 0;
    out->damage = XDamageCreate(d, w, XDamageReportNonEmpty);
    return 1;
}

// Waits up to timeout_ms for damage to w's window (taking it, so the next draw reports again).
// Returns the time it came, or -1.
static double damage_wait(Display *d, const struct watched *w, double timeout_ms) {
    double end = now_ms() + timeout_ms;
    for (;;) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type != damage_event_base + XDamageNotify) continue;
            // each damage is taken, whichever window it is of: a window's damage left in place
            // would not be reported again
            double at = now_ms();
            XDamageNotifyEvent *n = (XDamageNotifyEvent *)&e;
            XDamageSubtract(d, n->damage, None, None);
            XFlush(d);
            if (n->drawable == w->window) return at;
        }
        double left = end - now_ms();
        if (left <= 0) return -1;
        struct pollfd p = {ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, (int)left + 1);
    }
}

// Takes every damage until none has come for quiet_ms. Returns how many came.
static int settle(Display *d, const struct watched *w, double quiet_ms) {
    int n = 0;
    while (damage_wait(d, w, quiet_ms) >= 0) n++;
    return n;
}

// One kind of event sent to a window: step n of it (press and release alternate, or keys).
typedef void (*send_fn)(Display *d, int n);

static void send_key(Display *d, int n) {
    KeyCode k = XKeysymToKeycode(d, n & 1 ? XK_BackSpace : XK_x);
    XTestFakeKeyEvent(d, k, True, 0);
}
static void release_key(Display *d, int n) {
    KeyCode k = XKeysymToKeycode(d, n & 1 ? XK_BackSpace : XK_x);
    XTestFakeKeyEvent(d, k, False, 0);
}
// Steps 4k, 4k + 1: left press, release; 4k + 2, 4k + 3: right press, release.
static void send_button(Display *d, int n) {
    XTestFakeButtonEvent(d, n & 2 ? 3 : 1, (n & 1) == 0, 0);
}

// The times from sending step n of send (and, for keys, the release after the change) to the
// first damage of w, for steps first .. first + count - 1, into times; the damages that came
// after the first, until the next step, are counted in *later (a frame shown before the
// program had drawn all of its change is followed by another). The pointer is put at
// (px, py) of the window and the focus on it first. Returns 0 when a change did not come
// within a second.
static int block(Display *d, const struct watched *w, int px, int py, send_fn send, send_fn after,
                 int first, int count, std::mt19937 *rng, std::vector<double> *times, int *later) {
    XSetInputFocus(d, w->window, RevertToPointerRoot, CurrentTime);
    XTestFakeMotionEvent(d, -1, w->x + px, w->y + py, 0);
    XFlush(d);
    settle(d, w, 100);
    std::uniform_real_distribution<double> pause(30, 60);
    for (int n = first; n < first + count; n++) {
        if (n > first) *later += settle(d, w, pause(*rng));
        else settle(d, w, pause(*rng));
        double t0 = now_ms();
        send(d, n);
        XFlush(d);
        double t1 = damage_wait(d, w, 1000);
        if (t1 < 0) return 0;
        times->push_back(t1 - t0);
        if (after) {
            after(d, n);
            XFlush(d);
        }
    }
    *later += settle(d, w, 60);
    return 1;
}

static double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[(size_t)(p * (double)(v.size() - 1) + 0.5)];
}

// pc98 with run, and the yardstick beside it, sent samples events each (send, then after),
// the pointer at (px, py) of pc98's window, (100, 100) of the yardstick's. On an X server of
// their own, large enough that pc98's window (1280 x 800, centred) leaves the yardstick in
// sight: a window's hidden part is not drawn, and shows no damage.
static void to_screen(benchmark::State &state, const char *const *run, int px, int py, send_fn send,
                      send_fn after) {
    std::string on;
    pid_t server = xvfb_installed() ? xvfb_start(&on, "1920x1200x24") : -1;
    if (server <= 0) {
        state.SkipWithError("Xvfb is not installed or did not start");
        return;
    }
    for (auto _ : state) {
        Display *d = XOpenDisplay(on.c_str());
        int error_base, major, minor, ev, er;
        if (!d || !XDamageQueryExtension(d, &damage_event_base, &error_base) ||
            !XTestQueryExtension(d, &ev, &er, &major, &minor)) {
            state.SkipWithError("the X server has no XDamage or XTest");
            if (d) XCloseDisplay(d);
            return;
        }
        pid_t front = pc98_start(run, on), ref = yardstick_start(on, 1680, 100);
        Window pw = window_named(d, "pc98"), rw = window_named(d, "yardstick");
        struct watched pc98_w, ref_w;
        std::vector<double> pc98_t, ref_t;
        int pc98_later = 0, ref_later = 0;
        std::mt19937 rng(29);
        const char *failed = nullptr;
        if (!pw || !rw || !watch(d, pw, &pc98_w) || !watch(d, rw, &ref_w))
            failed = "a window did not appear";
        // the program's first screen drawn, nothing changing any more
        if (!failed) settle(d, &pc98_w, 1000);
        for (int n = 0; !failed && n < samples; n += 10) {
            if (!block(d, &pc98_w, px, py, send, after, n, 10, &rng, &pc98_t, &pc98_later))
                failed = "pc98's window did not change";
            else if (!block(d, &ref_w, 100, 100, send, after, n, 10, &rng, &ref_t, &ref_later))
                failed = "the yardstick did not change";
        }
        XCloseDisplay(d);
        stop(front);
        stop(ref);
        if (failed) {
            state.SkipWithError(failed);
            break;
        }
        double med = percentile(pc98_t, 0.5), ref_med = percentile(ref_t, 0.5);
        state.counters["pc98_median_ms"] = med;
        state.counters["pc98_p90_ms"] = percentile(pc98_t, 0.9);
        state.counters["pc98_later_frames"] = (double)pc98_later / (double)pc98_t.size();
        state.counters["x_client_median_ms"] = ref_med;
        state.counters["x_client_p90_ms"] = percentile(ref_t, 0.9);
        state.counters["ratio"] = ref_med > 0 ? med / ref_med : 0;
    }
    xvfb_stop(server);
}

// The installer on the distribution, read-only, with an empty folder as drive B (nothing is
// installed: the keys stay in its first field).
static std::string target_dir;
static const char *const installer_run[] = {"--drive",   "A=" PC98_DIST_DIR_PATH ":ro",
                                            "--drive",   nullptr,
                                            "--drive",   "C=nodisk",
                                            "--cd",      "A:\\",
                                            "SETUP.EXE", nullptr};

static void BM_window_key_to_screen(benchmark::State &state) {
    char dir[] = "/tmp/bench_window_XXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    target_dir = std::string("B=") + dir;
    const char *run[sizeof installer_run / sizeof installer_run[0]];
    memcpy(run, installer_run, sizeof run);
    run[3] = target_dir.c_str();
    // the pointer over the panel, away from the field
    to_screen(state, run, 600, 500, send_key, release_key);
    rmdir(dir);
}

// On the waste bin's first row (pixel row 20 at scale 2, byte columns 1 to 18).
static void BM_window_button_to_screen(benchmark::State &state) {
    to_screen(state, waste_bin_run, 160, 46, send_button, nullptr);
}

// --- idle beside a sleep loop ---

static void BM_window_idle_beside_sleep_loop(benchmark::State &state) {
    if (xvfb_pid <= 0 && xvfb_installed()) xvfb_pid = xvfb_start(&display);
    if (xvfb_pid <= 0) {
        state.SkipWithError("Xvfb is not installed or did not start");
        return;
    }
    for (auto _ : state) {
        pid_t front = pc98_start(waste_bin_run, display);
        sleep_s(2.5);   // the window's first second, and its quiet second after it
        pid_t loop = fork();
        if (loop == 0) {
            for (;;) sleep_s(0.001);
        }
        sleep_s(0.2);
        unsigned long long front0 = run_ns(front), loop0 = run_ns(loop);
        double t0 = now_ms();
        sleep_s(seconds);
        unsigned long long front1 = run_ns(front), loop1 = run_ns(loop);
        double wall_ns = (now_ms() - t0) * 1e6;
        stop(loop);
        stop(front);
        double pc98 = 100.0 * (double)(front1 - front0) / wall_ns;
        double sleeper = 100.0 * (double)(loop1 - loop0) / wall_ns;
        state.counters["pc98_cpu_pct"] = pc98;
        state.counters["sleep_loop_cpu_pct"] = sleeper;
        state.counters["ratio"] = sleeper > 0 ? pc98 / sleeper : 0;
    }
}

BENCHMARK(BM_window_idle_key_read)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_window_idle_event_loop)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_window_pointer_moving)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_window_pointer_moving_logged)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_window_key_to_screen)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_window_button_to_screen)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_window_idle_beside_sleep_loop)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char **argv) {
    int kept = 1;
    for (int i = 1; i < argc; i++) {
        if (strncmp(argv[i], "--seconds=", 10) == 0) seconds = atof(argv[i] + 10);
        else if (strncmp(argv[i], "--samples=", 10) == 0) samples = atoi(argv[i] + 10);
        else if (strncmp(argv[i], "--build=", 8) == 0) other_build = argv[i] + 8;
        else argv[kept++] = argv[i];
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    xvfb_stop(xvfb_pid);
    return 0;
}
