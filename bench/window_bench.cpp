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
//   bench_window [--seconds=N] [benchmark flags]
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
#include <string>

static double seconds = 10;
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
        pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            setenv("DISPLAY", display.c_str(), 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            const char *argv[16] = {PC98_BIN, "run", "--scale", "2"};
            int n = 4;
            for (int i = 0; run[i]; i++) argv[n++] = run[i];
            if (program) argv[n++] = program;
            argv[n] = nullptr;
            execv(PC98_BIN, (char *const *)argv);
            _exit(127);
        }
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

BENCHMARK(BM_window_idle_key_read)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_window_idle_event_loop)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_window_pointer_moving)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_window_pointer_moving_logged)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char **argv) {
    int kept = 1;
    for (int i = 1; i < argc; i++) {
        if (strncmp(argv[i], "--seconds=", 10) == 0) seconds = atof(argv[i] + 10);
        else argv[kept++] = argv[i];
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    xvfb_stop(xvfb_pid);
    return 0;
}
