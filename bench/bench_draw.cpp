// The kit's drawing as the waste bin repaints on a hover: the row the pointer left drawn
// plain and the row it reached highlighted (wastebin_row_draw, the program's own code), next
// to the same two rows drawn a byte at a time through single-byte machine accesses (every
// byte of the box as a whole-byte paint, every glyph row of every character as a masked
// paint), as the kit drew them before it drew by runs, in the same iteration. Both leave the
// same bytes and mark the same rows (checked once); counters: each in ns per hover and the
// ratio of the runs to the bytes (the goal: at most 2 us a hover).
#include <benchmark/benchmark.h>
#include <string.h>
#include <time.h>
#include "kit/draw.h"
#include "kit/frame.h"
#include "kit/text.h"
#include "machine/hw.h"
#include "machine/machine.h"
#include "wastebin/wastebin.h"

static double now_ns(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e9 + ts.tv_nsec;
}

// wastebin_row_draw a byte at a time.
static void row_draw_by_bytes(int16_t r, int highlighted) {
    int16_t y = (int16_t)(WB_ROW_TOP + WB_ROW_HEIGHT * r);
    for (int yy = y; yy < y + WB_ROW_HEIGHT; yy++)
        for (int c = WB_ROW_COL0; c <= WB_ROW_COL1; c++)
            plane_byte_paint(c, yy, 0xFF, highlighted ? 1 : 15);
    for (int i = 0; row_text[r][i]; i++)
        draw_char((int16_t)(WB_ROW_COL0 + i), y, (int16_t)(uint8_t)row_text[r][i],
                  highlighted ? 15 : 0);
}

static void planes_copy(uint8_t out[4][GVRAM_PICTURE_BYTES]) {
    for (int p = 0; p < 4; p++) memcpy(out[p], machine->gvram[0][p], GVRAM_PICTURE_BYTES);
}

static void BM_wastebin_hover(benchmark::State &state) {
    machine_test_reset(nullptr);
    for (int i = 0; i < FONT_BYTES; i++) font_table[i] = (uint8_t)(i * 37 + (i >> 3) * 11);
    strcpy(row_text[0], "  Ed   Deleted.  ");
    strcpy(row_text[1], "Calc   Recover.  ");
    static uint8_t by_runs[4][GVRAM_PICTURE_BYTES], by_bytes[4][GVRAM_PICTURE_BYTES];
    uint8_t runs_marked[SCREEN_ROWS], bytes_marked[SCREEN_ROWS];
    memset(machine->dirty_rows, 0, sizeof machine->dirty_rows);
    wastebin_row_draw(0, 0);
    wastebin_row_draw(1, 1);
    planes_copy(by_runs);
    memcpy(runs_marked, machine->dirty_rows, sizeof runs_marked);
    memset(machine->dirty_rows, 0, sizeof machine->dirty_rows);
    row_draw_by_bytes(0, 0);
    row_draw_by_bytes(1, 1);
    planes_copy(by_bytes);
    memcpy(bytes_marked, machine->dirty_rows, sizeof bytes_marked);
    if (memcmp(by_runs, by_bytes, sizeof by_runs) != 0) {
        state.SkipWithError("the runs and the bytes drew different pictures");
        return;
    }
    if (memcmp(runs_marked, bytes_marked, sizeof runs_marked) != 0) {
        state.SkipWithError("the runs and the bytes marked different rows");
        return;
    }
    double runs_ns = 0, bytes_ns = 0;
    int r = 0;
    for (auto _ : state) {
        double t0 = now_ns();
        wastebin_row_draw((int16_t)r, 0);
        wastebin_row_draw((int16_t)(1 - r), 1);
        double t1 = now_ns();
        row_draw_by_bytes((int16_t)r, 0);
        row_draw_by_bytes((int16_t)(1 - r), 1);
        double t2 = now_ns();
        runs_ns += t1 - t0;
        bytes_ns += t2 - t1;
        r = 1 - r;
    }
    double n = (double)state.iterations();
    state.counters["runs_ns"] = runs_ns / n;
    state.counters["bytes_ns"] = bytes_ns / n;
    state.counters["ratio"] = runs_ns / bytes_ns;
}
BENCHMARK(BM_wastebin_hover);

BENCHMARK_MAIN();
