// Start-up cost of the front end: `pc98 run --headless` of a program that ends at once
// (FEEXIT.EXE), from spawn to exit, next to a spawn of /bin/true. The goal: the median of
// the first at most 10 times the median of the second.
//
// And a script's `idle 1000000000` in a scripted run, waited out by a key read (HWKEYS.EXE,
// then ESC) and by the start menu polling the mouse (then a click outside its rows, which ends
// it with nothing changed, on the sample installation mapped read-only). The idle is counted,
// not looped: the goal is a few times the start-up cost, where looping it took 8 s and 28 s.
//
// Each iteration spawns the process with posix_spawn, its output going to /dev/null, and
// waits for it; real time is measured, since the work is in child processes.
//
// The ratios against /bin/true spawned in the same loop, one after the other (so a machine
// busy with other work weighs on both alike): pc98 run --headless of FEEXIT.EXE (the goal: at
// most 4 times) and a scripted run of the waste bin with 10 events, on the sample
// installation mapped read-only (the goal: at most 4 times).
#include <benchmark/benchmark.h>
#include <algorithm>
#include <string>
#include <vector>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

// Spawns argv[0] with argv and waits. Returns its exit status, or -1 when it did not start.
static int spawn_wait(char *const argv[]) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

static void run_spawns(benchmark::State &state, char *const argv[]) {
    for (auto _ : state) {
        if (spawn_wait(argv) != 0) {
            state.SkipWithError("the program did not end with status 0");
            break;
        }
    }
}

static void BM_spawn_true(benchmark::State &state) {
    static char true_path[] = "/bin/true";
    char *const argv[] = {true_path, nullptr};
    run_spawns(state, argv);
}

static void BM_pc98_run_headless(benchmark::State &state) {
    static char bin[] = PC98_BIN, run[] = "run", headless[] = "--headless", drive_opt[] = "--drive",
                drive[] = "A=" PROBE_DRIVE_DIR, program[] = "FEEXIT.EXE";
    char *const argv[] = {bin, run, headless, drive_opt, drive, program, nullptr};
    run_spawns(state, argv);
}

// The scripts written by script_file, removed at exit.
static char script_paths[5][32];
static int scripts_written;

static void scripts_remove(void) {
    for (int i = 0; i < scripts_written; i++) unlink(script_paths[i]);
}

// Writes the script text to a temp file (at most five of them); its path.
static const char *script_file(const char *text) {
    if (scripts_written == 5) return nullptr;
    char *path = script_paths[scripts_written];
    snprintf(path, sizeof script_paths[0], "/tmp/pc98bench.XXXXXX");
    int fd = mkstemp(path);
    if (fd < 0) return nullptr;
    if (scripts_written++ == 0) atexit(scripts_remove);
    ssize_t n = write(fd, text, strlen(text));
    close(fd);
    return n == (ssize_t)strlen(text) ? path : nullptr;
}

static void BM_pc98_long_idle_key_read(benchmark::State &state) {
    static const char *script = script_file("idle 1000000000\nkey ESC\n");
    static char bin[] = PC98_BIN, run[] = "run", headless[] = "--headless", input[] = "--input",
                drive_opt[] = "--drive", drive[] = "A=" PROBE_DRIVE_DIR, program[] = "HWKEYS.EXE";
    char *const argv[] = {bin,       run,   headless, input,  (char *)script,
                          drive_opt, drive, program,  nullptr};
    run_spawns(state, argv);
}

static void BM_pc98_long_idle_start_menu(benchmark::State &state) {
    static const char *script = script_file("idle 1000000000\nclick 5 5\n");
    static char bin[] = PC98_BIN, run[] = "run", headless[] = "--headless", input[] = "--input",
                drive_opt[] = "--drive", drive[] = "A=" PC98_DRIVE_A_DIR ":ro", cd_opt[] = "--cd",
                cd[] = "A:\\NALVO", slot_opt[] = "--slot", slot[] = "6",
                program[] = "SYSTEM\\START.EXE", profile[] = "NALVO.INI";
    char *const argv[] = {bin,    run, headless, input, (char *)script, drive_opt, drive,
                          cd_opt, cd,  slot_opt, slot,  program,        profile,   nullptr};
    run_spawns(state, argv);
}

static double now_ns(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e9 + ts.tv_nsec;
}

// Spawns /bin/true and argv alternately; counters: the medians of both in ms and their ratio.
static void against_true(benchmark::State &state, char *const argv[]) {
    static char true_path[] = "/bin/true";
    char *const true_argv[] = {true_path, nullptr};
    std::vector<double> anchor, run;
    for (auto _ : state) {
        double t0 = now_ns();
        int a = spawn_wait(true_argv);
        double t1 = now_ns();
        int b = spawn_wait(argv);
        double t2 = now_ns();
        if (a != 0 || b != 0) {
            state.SkipWithError("a program did not end with status 0");
            return;
        }
        anchor.push_back(t1 - t0);
        run.push_back(t2 - t1);
    }
    std::sort(anchor.begin(), anchor.end());
    std::sort(run.begin(), run.end());
    double a = anchor[anchor.size() / 2], r = run[run.size() / 2];
    state.counters["true_ms"] = a / 1e6;
    state.counters["run_ms"] = r / 1e6;
    state.counters["ratio"] = r / a;
}

static void BM_headless_vs_true(benchmark::State &state) {
    static char bin[] = PC98_BIN, run[] = "run", headless[] = "--headless", drive_opt[] = "--drive",
                drive[] = "A=" PROBE_DRIVE_DIR, program[] = "FEEXIT.EXE";
    char *const argv[] = {bin, run, headless, drive_opt, drive, program, nullptr};
    against_true(state, argv);
}

static void BM_wastebin_vs_true(benchmark::State &state) {
    static const char *script =
        script_file("move 600 380\nclick 400 200\nmove 600 380\nclick right 80 390\nmove 400 200\n"
                    "click 400 200\nmove 600 380\nclick 400 200\nmove 300 300\nclick 80 390\n");
    static char bin[] = PC98_BIN, run[] = "run", headless[] = "--headless", input[] = "--input",
                drive_opt[] = "--drive", drive[] = "A=" PC98_DRIVE_A_DIR ":ro", cd_opt[] = "--cd",
                cd[] = "A:\\NALVO", slot_opt[] = "--slot", slot[] = "0", program[] = "RUBBLO.EXE",
                profile[] = "NALVO.INI";
    char *const argv[] = {bin,    run, headless, input, (char *)script, drive_opt, drive,
                          cd_opt, cd,  slot_opt, slot,  program,        profile,   nullptr};
    against_true(state, argv);
}

// A boot of the system (COMMAND.COM /C A:\NALVO\NALVOA.BAT: the title program, then the shell's
// desktop) shut down from the start menu, and the same boot with the icon manager opened on an
// item and closed with Cancel before the shut-down, each next to /bin/true, all three spawned
// one after the other in each iteration, on one copy of the sample installation. Counters:
// the medians in ms, each boot's ratio to /bin/true (the goal for the boot: at most 5) and
// what the icon manager adds to a boot (the goal: at most 2.5 ms). Beside them the boot's
// floor, its five process starts: pc98 and the command interpreter running a program that
// ends at once (FEEXIT.EXE) three times from a batch file (floor_ms, floor_ratio).
static void BM_boot_vs_true(benchmark::State &state) {
    const char *tmp = getenv("TMPDIR");
    std::string dir_text = std::string(tmp && *tmp ? tmp : "/tmp") + "/pc98boot.XXXXXX";
    char *dir = dir_text.data();
    if (!mkdtemp(dir)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    std::string drive = std::string(dir) + "/a";
    std::string lay = "cp -a '" PC98_DRIVE_A_DIR "' '" + drive + "'";
    if (system(lay.c_str()) != 0) {
        state.SkipWithError("cannot copy the sample installation");
        return;
    }
    std::string floor_dir = std::string(dir) + "/floor";
    std::string lay_floor = "mkdir '" + floor_dir + "' && cp '" + drive + "/COMMAND.COM' '" +
        PROBE_DRIVE_DIR "/FEEXIT.EXE' '" + floor_dir +
        "' && printf 'FEEXIT.EXE\\r\\n%.0s' 1 2 3 > '" + floor_dir + "/THREE.BAT'";
    if (system(lay_floor.c_str()) != 0) {
        state.SkipWithError("cannot lay the floor's drive");
        return;
    }
    const char *shutdown = "key HELP\nidle 50\nclick 60 374\nidle 50\n";
    std::string boot_text = std::string("idle 10\n") + shutdown;
    std::string manager_text =
        std::string("idle 10\nclick right 184 36\nidle 50\nkey ESC\nkey RETURN\nidle 50\n") +
        shutdown;
    const char *boot_script = script_file(boot_text.c_str());
    const char *manager_script = script_file(manager_text.c_str());
    std::string drive_arg = "A=" + drive;
    static char bin[] = PC98_BIN, run[] = "run", headless[] = "--headless", input[] = "--input",
                drive_opt[] = "--drive", nodisk[] = "C=nodisk", program[] = "COMMAND.COM",
                c_opt[] = "/C", batch[] = "A:\\NALVO\\NALVOA.BAT", true_path[] = "/bin/true";
    auto boot_argv = [&](const char *script) {
        return std::vector<char *>{bin,
                                   run,
                                   headless,
                                   input,
                                   (char *)script,
                                   drive_opt,
                                   (char *)drive_arg.c_str(),
                                   drive_opt,
                                   nodisk,
                                   program,
                                   c_opt,
                                   batch,
                                   nullptr};
    };
    std::vector<char *> boot = boot_argv(boot_script), manager = boot_argv(manager_script);
    std::string floor_arg = "A=" + floor_dir;
    static char three[] = "A:\\THREE.BAT";
    std::vector<char *> floor_run = {bin,     run,   headless, drive_opt, (char *)floor_arg.c_str(),
                                     program, c_opt, three,    nullptr};
    char *const true_argv[] = {true_path, nullptr};
    std::vector<double> anchor, plain, with_manager, starts;
    for (auto _ : state) {
        double t0 = now_ns();
        int a = spawn_wait(true_argv);
        double t1 = now_ns();
        int b = spawn_wait(boot.data());
        double t2 = now_ns();
        int c = spawn_wait(manager.data());
        double t3 = now_ns();
        int d = spawn_wait(floor_run.data());
        double t4 = now_ns();
        if (a != 0 || b != 0 || c != 0 || d != 0) {
            state.SkipWithError("a program did not end with status 0");
            break;
        }
        anchor.push_back(t1 - t0);
        plain.push_back(t2 - t1);
        with_manager.push_back(t3 - t2);
        starts.push_back(t4 - t3);
    }
    std::string remove = std::string("rm -rf '") + dir + "'";
    if (system(remove.c_str()) != 0) fprintf(stderr, "cannot remove %s\n", dir);
    if (anchor.empty()) return;
    for (auto *v : {&anchor, &plain, &with_manager, &starts}) std::sort(v->begin(), v->end());
    double t = anchor[anchor.size() / 2], p = plain[plain.size() / 2],
           m = with_manager[with_manager.size() / 2], f = starts[starts.size() / 2];
    state.counters["true_ms"] = t / 1e6;
    state.counters["boot_ms"] = p / 1e6;
    state.counters["boot_ratio"] = p / t;
    state.counters["manager_adds_ms"] = (m - p) / 1e6;
    state.counters["floor_ms"] = f / 1e6;
    state.counters["floor_ratio"] = f / t;
}

BENCHMARK(BM_headless_vs_true)->UseRealTime()->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_wastebin_vs_true)->UseRealTime()->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_boot_vs_true)->UseRealTime()->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_spawn_true)->UseRealTime()->Repetitions(5)->DisplayAggregatesOnly(true);
BENCHMARK(BM_pc98_run_headless)->UseRealTime()->Repetitions(5)->DisplayAggregatesOnly(true);
BENCHMARK(BM_pc98_long_idle_key_read)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pc98_long_idle_start_menu)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
