// A program waiting for a key in live pacing: a child process attached to a machine file
// loops on INT 18h 00h (blocked on the read), or polls the button port and INT 18h 01h as the
// kit's wait for a click or a key does, while this process sends it a key every 20-50 ms. Measured over the
// run (10 s, or --seconds=N): the child's CPU time as a share of one core (getrusage through
// wait4), the same for a child that only sleeps 1 ms at a time (the yardstick), their ratio,
// and the latency from pushing an event to the poll that applies it (median and 90th
// percentile).
//
//   bench_idle [--seconds=N] [benchmark flags]
#include <benchmark/benchmark.h>
#include <algorithm>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>
#include "machine/hw.h"
#include "machine/machine.h"

static double seconds = 10;

static uint64_t now_ns(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000u + (uint64_t)ts.tv_nsec;
}

static void sleep_ns(uint64_t ns) {
    struct timespec ts = {(time_t)(ns / 1000000000u), (long)(ns % 1000000000u)};
    nanosleep(&ts, nullptr);
}

// CPU seconds the child used, and waits for it.
static double reap(pid_t pid) {
    int status;
    struct rusage ru;
    wait4(pid, &status, 0, &ru);
    return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec +
        ru.ru_stime.tv_usec / 1e6;
}

// The sleeping yardstick: 1 ms nanosleeps for the run's length.
static double sleep_loop_share(void) {
    pid_t pid = fork();
    if (pid == 0) {
        uint64_t end = now_ns() + (uint64_t)(seconds * 1e9);
        while (now_ns() < end) sleep_ns(1000000);
        _exit(0);
    }
    uint64_t t0 = now_ns();
    double cpu = reap(pid);
    return cpu / ((now_ns() - t0) / 1e9);
}

struct idle_result {
    double share;
    double median_us, p90_us;
    size_t events;
};

static idle_result waiting_reader(int polling) {
    char path[] = "/tmp/pc98bench.XXXXXX";
    int fd = mkstemp(path);
    close(fd);
    char err[256];
    idle_result res = {0, 0, 0, 0};
    if (!machine_create_file(path, err, sizeof err)) {
        fprintf(stderr, "bench_idle: %s\n", err);
        return res;
    }
    machine->scripted = 0;
    pid_t pid = fork();
    if (pid == 0) {
        if (!machine_attach_file(path, err, sizeof err)) _exit(2);
        for (;;) {
            cpu_regs r = {};
            if (polling) {
                port_in(0x7FD9);
                r.ax = 0x0100;
                int86(0x18, &r);
                if (reg_hi(r.bx) == 0) continue;
                r.ax = 0;
            }
            int86(0x18, &r);
            if (reg_lo(r.ax) == 0x1B) _exit(0);
        }
    }
    std::vector<double> latency;
    uint64_t t0 = now_ns(), end = t0 + (uint64_t)(seconds * 1e9);
    unsigned seed = 7;
    sleep_ns(50000000);   // let the child settle into its wait
    while (now_ns() < end) {
        seed = seed * 1103515245u + 12345u;
        sleep_ns(20000000 + (seed >> 8) % 30000000);
        uint64_t before = __atomic_load_n(&machine->last_apply_ns, __ATOMIC_ACQUIRE);
        uint64_t pushed = now_ns();
        input_push_key(0x1D61, 0);
        uint64_t applied;
        while ((applied = __atomic_load_n(&machine->last_apply_ns, __ATOMIC_ACQUIRE)) == before &&
               now_ns() - pushed < 100000000) {
            sched_yield();
        }
        if (applied != before) latency.push_back((double)(applied - pushed) / 1000.0);
    }
    input_push_key(0x001B, 0);
    double cpu = reap(pid);
    res.share = cpu / ((now_ns() - t0) / 1e9);
    std::sort(latency.begin(), latency.end());
    res.events = latency.size();
    if (!latency.empty()) {
        res.median_us = latency[latency.size() / 2];
        res.p90_us = latency[latency.size() * 9 / 10];
    }
    unlink(path);
    return res;
}

static void BM_key_wait_live(benchmark::State &state) {
    for (auto _ : state) {
        double yardstick = sleep_loop_share();
        idle_result r = waiting_reader((int)state.range(0));
        state.counters["cpu_pct"] = r.share * 100;
        state.counters["sleep_loop_cpu_pct"] = yardstick * 100;
        state.counters["ratio"] = yardstick > 0 ? r.share / yardstick : 0;
        state.counters["median_latency_us"] = r.median_us;
        state.counters["p90_latency_us"] = r.p90_us;
        state.counters["events"] = (double)r.events;
    }
}
// polling:0 blocked on INT 18h 00h; polling:1 a loop of port and key-sense polls.
BENCHMARK(BM_key_wait_live)
    ->ArgName("polling")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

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
    return 0;
}
