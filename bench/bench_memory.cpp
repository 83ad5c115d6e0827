// The machine's memory a byte at a time, as the suite draws: a pass of mem_writeb over the
// four planes of the displayed page (each pass writes other values, so every byte changes and
// marks its row), and a pass of mem_readb over them, each next to a plain store or load loop
// over the same bytes in the same iteration; the ratio counter is machine access over plain
// access.
#include <benchmark/benchmark.h>
#include <time.h>
#include "machine/hw.h"
#include "machine/machine.h"

static const uint16_t plane_segments[4] = {0xA800, 0xB000, 0xB800, 0xE000};

static double now_ns(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e9 + ts.tv_nsec;
}

// Counters of a pass over the four planes' pictures: the machine's time a byte, and its ratio
// to plain stores or loads.
static void byte_counters(benchmark::State &state, double machine_ns, double plain_ns) {
    double bytes = (double)state.iterations() * 4 * (double)GVRAM_PICTURE_BYTES;
    state.counters["ns_per_byte"] = machine_ns / bytes;
    state.counters["ratio"] = machine_ns / plain_ns;
}

static void BM_byte_writes(benchmark::State &state) {
    machine_test_reset(nullptr);
    double machine_ns = 0, plain_ns = 0;
    uint8_t pass = 0;
    for (auto _ : state) {
        pass++;
        double t0 = now_ns();
        for (int p = 0; p < 4; p++)
            for (uint16_t off = 0; off < GVRAM_PICTURE_BYTES; off++)
                mem_writeb(plane_segments[p], off, (uint8_t)(pass + off));
        benchmark::ClobberMemory();
        double t1 = now_ns();
        for (int p = 0; p < 4; p++) {
            volatile uint8_t *plane = machine->gvram[1][p];
            for (int off = 0; off < GVRAM_PICTURE_BYTES; off++) plane[off] = (uint8_t)(pass + off);
        }
        double t2 = now_ns();
        machine_ns += t1 - t0;
        plain_ns += t2 - t1;
    }
    byte_counters(state, machine_ns, plain_ns);
}
BENCHMARK(BM_byte_writes)->Unit(benchmark::kMicrosecond);

static void BM_byte_reads(benchmark::State &state) {
    machine_test_reset(nullptr);
    double machine_ns = 0, plain_ns = 0;
    for (auto _ : state) {
        unsigned sum = 0;
        double t0 = now_ns();
        for (int p = 0; p < 4; p++)
            for (uint16_t off = 0; off < GVRAM_PICTURE_BYTES; off++)
                sum += mem_readb(plane_segments[p], off);
        benchmark::DoNotOptimize(sum);
        double t1 = now_ns();
        for (int p = 0; p < 4; p++) {
            volatile uint8_t *plane = machine->gvram[0][p];
            for (int off = 0; off < GVRAM_PICTURE_BYTES; off++) sum += plane[off];
        }
        benchmark::DoNotOptimize(sum);
        double t2 = now_ns();
        machine_ns += t1 - t0;
        plain_ns += t2 - t1;
    }
    byte_counters(state, machine_ns, plain_ns);
}
BENCHMARK(BM_byte_reads)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
