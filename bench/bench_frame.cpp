// Frame composition: a full frame (graphics and a text screen full of characters) per
// iteration, and beside it a memcpy of the 640 x 400 x 4-byte output in the same run; the
// ratio counter of BM_compose_vs_memcpy is composition time over copy time.
#include <benchmark/benchmark.h>
#include <string.h>
#include <time.h>
#include <vector>
#include "machine/machine.h"

// Random planes on both pages, a palette, the mouse cursor shown, and with full_text every
// text cell holding a character (one in seven reversed), else a blank text screen (the
// suite's usual screen: its windows draw their text on the planes).
static void busy_screen(int full_text) {
    machine_test_reset(NULL);
    machine->graphics_shown = 1;
    uint32_t seed = 12345;
    for (int page = 0; page < 2; page++)
        for (int p = 0; p < 4; p++)
            for (int i = 0; i < GVRAM_PLANE_BYTES; i++) {
                seed = seed * 1103515245u + 12345u;
                machine->gvram[page][p][i] = (uint8_t)(seed >> 16);
            }
    for (int i = 0; i < 16; i++)
        for (int c = 0; c < 3; c++) machine->palette[i][c] = (uint8_t)((i * (c + 3)) & 15);
    for (int off = 0; off < TEXT_COLS * TEXT_ROWS * 2; off += 2) {
        machine->tvram_chars[off] = full_text ? (uint8_t)(0x21 + (off / 2) % 94) : 0x20;
        machine->tvram_attrs[off] = (off / 2) % 7 == 0 ? 0xE5 : 0xE1;
    }
    machine->mouse_show_count = 1;
    machine->mouse_x = 300;
    machine->mouse_y = 200;
}

static double now_ns(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e9 + ts.tv_nsec;
}

static void BM_frame_compose(benchmark::State &state) {
    busy_screen((int)state.range(0));
    std::vector<uint32_t> px(FRAME_W * FRAME_H);
    for (auto _ : state) {
        frame_compose(machine, px.data());
        benchmark::DoNotOptimize(px.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_frame_compose)->ArgName("full_text")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

static void BM_frame_memcpy(benchmark::State &state) {
    std::vector<uint32_t> a(FRAME_W * FRAME_H, 1), b(FRAME_W * FRAME_H);
    for (auto _ : state) {
        memcpy(b.data(), a.data(), a.size() * sizeof a[0]);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_frame_memcpy)->Unit(benchmark::kMicrosecond);

// Both in one loop, so that the ratio compares like with like.
static void BM_compose_vs_memcpy(benchmark::State &state) {
    busy_screen((int)state.range(0));
    std::vector<uint32_t> px(FRAME_W * FRAME_H), source(FRAME_W * FRAME_H, 1),
        copy(FRAME_W * FRAME_H);
    double compose = 0, copying = 0;
    for (auto _ : state) {
        double t0 = now_ns();
        frame_compose(machine, px.data());
        benchmark::ClobberMemory();
        double t1 = now_ns();
        memcpy(copy.data(), source.data(), source.size() * sizeof source[0]);
        benchmark::ClobberMemory();
        double t2 = now_ns();
        compose += t1 - t0;
        copying += t2 - t1;
    }
    double n = (double)state.iterations();
    state.counters["compose_us"] = compose / n / 1000;
    state.counters["memcpy_us"] = copying / n / 1000;
    state.counters["ratio"] = compose / copying;
}
BENCHMARK(BM_compose_vs_memcpy)->ArgName("full_text")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
