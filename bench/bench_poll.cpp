// Scripted polls: idle polls (a button-port read spending an idle event), a key's whole way,
// from the queue through a poll into the BIOS buffer and out of INT 18h 00h, and a script's
// `idle 1000000000` followed by a key, waited out by a key read and by a program that polls
// the button port and senses the keyboard as the kit's wait for a click or a key does (the
// scripted idle is counted, not looped, so both take a small fraction of a second).
#include <benchmark/benchmark.h>
#include "machine/hw.h"
#include "machine/machine.h"

// Polls shown one by one of a scripted idle; longer idles are counted (machine/input.cpp).
enum { IDLE_SHOWN = 1000000 };

static void BM_scripted_idle_poll(benchmark::State &state) {
    machine_test_reset(nullptr);
    for (auto _ : state) {
        if (machine->idle_left == 0) input_push_idle(IDLE_SHOWN);
        benchmark::DoNotOptimize(port_in(0x7FD9));
    }
    state.SetItemsProcessed((int64_t)state.iterations());
}
BENCHMARK(BM_scripted_idle_poll);

static void BM_scripted_key_read(benchmark::State &state) {
    machine_test_reset(nullptr);
    for (auto _ : state) {
        input_push_key(0x1D61, 0);
        cpu_regs r = {};
        int86(0x18, &r);
        benchmark::DoNotOptimize(r.ax);
    }
    state.SetItemsProcessed((int64_t)state.iterations());
}
BENCHMARK(BM_scripted_key_read);

// idle 1000000000, then a key: the key read.
static void BM_long_idle_key_read(benchmark::State &state) {
    for (auto _ : state) {
        machine_test_reset(nullptr);
        input_push_idle(1000000000u);
        input_push_key(0x1C0D, 0);
        cpu_regs r = {};
        int86(0x18, &r);
        benchmark::DoNotOptimize(r.ax);
    }
    state.counters["polls"] = (double)machine->poll_count;
}
BENCHMARK(BM_long_idle_key_read)->Unit(benchmark::kMillisecond);

// idle 1000000000, then a key: a program polling the button port and sensing the keyboard.
static void BM_long_idle_wait_loop(benchmark::State &state) {
    uint64_t loops = 0;
    for (auto _ : state) {
        machine_test_reset(nullptr);
        input_push_idle(1000000000u);
        input_push_key(0x1C0D, 0);
        for (;;) {
            benchmark::DoNotOptimize(port_in(0x7FD9));
            cpu_regs r = {};
            r.ax = 0x0100;
            int86(0x18, &r);
            loops++;
            if (reg_hi(r.bx)) break;
        }
    }
    state.counters["polls"] = (double)machine->poll_count;
    state.counters["loops"] = benchmark::Counter((double)loops, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_long_idle_wait_loop)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
