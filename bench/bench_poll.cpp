// Scripted polls: idle polls (a button-port read spending an idle event) and a key's whole
// way, from the queue through a poll into the BIOS buffer and out of INT 18h 00h.
#include <benchmark/benchmark.h>
#include "machine/hw.h"
#include "machine/machine.h"

static void BM_scripted_idle_poll(benchmark::State &state) {
    machine_test_reset(NULL);
    input_push_idle(0xFFFFFFFFu);
    for (auto _ : state) benchmark::DoNotOptimize(port_in(0x7FD9));
    state.SetItemsProcessed((int64_t)state.iterations());
}
BENCHMARK(BM_scripted_idle_poll);

static void BM_scripted_key_read(benchmark::State &state) {
    machine_test_reset(NULL);
    for (auto _ : state) {
        input_push_key(0x1D61, 0);
        cpu_regs r = {};
        int86(0x18, &r);
        benchmark::DoNotOptimize(r.ax);
    }
    state.SetItemsProcessed((int64_t)state.iterations());
}
BENCHMARK(BM_scripted_key_read);

BENCHMARK_MAIN();
