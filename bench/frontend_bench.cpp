// Start-up cost of the front end: `pc98 run --headless` of a program that ends at once
// (FEEXIT.EXE), from spawn to exit, next to a spawn of /bin/true. The goal: the median of
// the first at most 10 times the median of the second.
//
// Each iteration spawns the process with posix_spawn, its output going to /dev/null, and
// waits for it; real time is measured, since the work is in child processes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

// Spawns argv[0] with argv and waits. Returns its exit status, or -1 when it did not start.
static int spawn_wait(char *const argv[]) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawn(&pid, argv[0], &actions, NULL, argv, environ);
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
    char *const argv[] = {true_path, NULL};
    run_spawns(state, argv);
}

static void BM_pc98_run_headless(benchmark::State &state) {
    static char bin[] = PC98_BIN, run[] = "run", headless[] = "--headless", drive_opt[] = "--drive",
                drive[] = "A=" PROBE_DRIVE_DIR, program[] = "FEEXIT.EXE";
    char *const argv[] = {bin, run, headless, drive_opt, drive, program, NULL};
    run_spawns(state, argv);
}

BENCHMARK(BM_spawn_true)->UseRealTime()->Repetitions(5)->DisplayAggregatesOnly(true);
BENCHMARK(BM_pc98_run_headless)->UseRealTime()->Repetitions(5)->DisplayAggregatesOnly(true);

BENCHMARK_MAIN();
