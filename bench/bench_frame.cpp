// Frame composition: a full frame (graphics and a text screen full of characters) per
// iteration, and beside it a memcpy of the 640 x 400 x 4-byte output in the same run; the
// ratio counter of BM_compose_vs_memcpy is composition time over copy time. The same for the
// suite's own screens (BM_screen_vs_memcpy: the desktop, the waste bin, the start menu and the
// icon manager, the machine states of headless runs of the sample installation, on the vector
// and on the portable path; the goal: at most 2 times the copy).
//
// And against a full composition timed in the same loop: a screenshot (frame_write_png) of a
// screen as the suite draws it and of random planes (the goal: at most 10 times), and the incremental frame after a one-byte write to a plane, after
// a text cell, and after a pointer move (frame_update; the goal: at most a tenth); and the
// cursor's share of an incremental frame away from it (BM_update_cursor_share).
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <string>
#include <vector>
#include <unistd.h>
#include "machine/hw.h"
#include "machine/machine.h"

// Random planes on both pages, a palette, the mouse cursor shown, and with full_text every
// text cell holding a character (one in seven reversed), else a blank text screen (the
// suite's usual screen: its windows draw their text on the planes).
static void busy_screen(int full_text) {
    machine_test_reset(nullptr);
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

// A screen as the suite draws it: a desktop of colour 3, three windows of colour 15 with a
// title bar of colour 1 and a border of colour 0, rows of text-like ink in their client
// areas, the text screen blank, the mouse cursor shown.
static void desktop_screen(void) {
    busy_screen(0);
    for (int page = 0; page < 2; page++)
        for (int y = 0; y < FRAME_H; y++)
            for (int xb = 0; xb < TEXT_COLS; xb++) {
                int colour = 3;
                for (int w = 0; w < 3; w++) {
                    int left = 4 + w * 22, top = 30 + w * 90, right = left + 30, bottom = top + 200;
                    if (xb < left || xb >= right || y < top || y >= bottom) continue;
                    if (y == top || y == bottom - 1 || xb == left || xb == right - 1) colour = 0;
                    else if (y < top + 18) colour = 1;
                    else colour = 15;
                    // text-like ink: every other byte of some rows, in colour 0
                    if (colour == 15 && (y - top) % 16 > 4 && (y - top) % 16 < 13 && xb % 2)
                        colour = (y * 7 + xb) % 5 ? 15 : 0;
                }
                for (int p = 0; p < 4; p++)
                    machine->gvram[page][p][y * TEXT_COLS + xb] = colour >> p & 1 ? 0xFF : 0;
            }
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

// Times first() and second() alternately, each iteration, so that the ratio compares like
// with like; counters: both in us (named first_name and second_name) and their ratio (first
// over second).
template <typename First, typename Second>
static void timed_pair(benchmark::State &state, First first, Second second, const char *first_name,
                       const char *second_name) {
    double firsts = 0, seconds = 0;
    for (auto _ : state) {
        double t0 = now_ns();
        first();
        benchmark::ClobberMemory();
        double t1 = now_ns();
        second();
        benchmark::ClobberMemory();
        double t2 = now_ns();
        firsts += t1 - t0;
        seconds += t2 - t1;
    }
    double n = (double)state.iterations();
    state.counters[first_name] = firsts / n / 1000;
    state.counters[second_name] = seconds / n / 1000;
    state.counters["ratio"] = firsts / seconds;
}

static void BM_compose_vs_memcpy(benchmark::State &state) {
    busy_screen((int)state.range(0));
    std::vector<uint32_t> px(FRAME_W * FRAME_H), source(FRAME_W * FRAME_H, 1),
        copy(FRAME_W * FRAME_H);
    timed_pair(
        state, [&] { frame_compose(machine, px.data()); },
        [&] { memcpy(copy.data(), source.data(), source.size() * sizeof source[0]); }, "compose_us",
        "memcpy_us");
}
BENCHMARK(BM_compose_vs_memcpy)
    ->ArgName("full_text")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond);

// --- the suite's screens ---

// A screen of the suite as a user sees it: the state of the machine that shows it.
struct suite_screen {
    const char *name;
    std::vector<uint8_t> state;   // a struct machine_state
};

static struct suite_screen suite_screens[] = {
    {"desktop", {}}, {"wastebin", {}}, {"start_menu", {}}, {"icon_manager", {}}};

// How each accessory is started, as the shell starts it when its item is opened (the mailbox
// slot, the program, the profile), with the pointer where the user left it.
static const struct {
    int screen;
    const char *script;   // ends while the accessory waits for its user
    const char *slot, *program;
} accessory_runs[] = {
    {1, "move 88 36\nidle 50\n", "0", "RUBBLO.EXE"},
    {2, "idle 50\n", "5", "SYSTEM\\START.EXE"},
    {3, "move 184 36\nidle 50\n", "3", "SYSTEM\\NALVOIM.EXE"},
};

// The exit status of command run by the shell, or -1.
static int shell(const std::string &command) {
    int status = system(command.c_str());
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

static int text_file(const std::string &path, const char *text) {
    FILE *f = fopen(path.c_str(), "w");
    if (!f) return 0;
    int ok = fputs(text, f) >= 0;
    return fclose(f) == 0 && ok;
}

// Reads the kept machine at path into screen. Returns 1, or 0 with a message on stderr.
static int screen_read(const std::string &path, struct suite_screen *screen) {
    char err[256];
    if (!machine_attach_file(path.c_str(), err, sizeof err)) {
        fprintf(stderr, "%s: %s\n", path.c_str(), err);
        return 0;
    }
    const uint8_t *bytes = (const uint8_t *)machine;
    screen->state.assign(bytes, bytes + sizeof *machine);
    machine_test_reset(nullptr);
    return 1;
}

// Makes the four screens once, in a temporary folder: the system booted on a copy of the
// sample installation (COMMAND.COM /C NALVOA.BAT: the title program, then the shell's desktop)
// on a kept machine, the run ended while the desktop waits for input; then each accessory
// started on a copy of that machine, over the desktop it left, and ended while it waits. The
// screen each run leaves is the one a user sees at that moment (the same as a shot taken in
// one run that opens the accessory from the desktop). Returns 1, or 0 when a run failed.
static int suite_screens_made(void) {
    static int made = -1;
    if (made >= 0) return made;
    made = 0;
    const char *tmp = getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/pc98screens.XXXXXX";
    if (!mkdtemp(dir.data())) return 0;
    std::string drive = dir + "/a", desk = dir + "/desktop.m", script = dir + "/script";
    std::string pc98 = std::string("'" PC98_BIN "' run --headless --input '") + script +
        "' --drive 'A=" + drive + "' --drive C=nodisk --machine ";
    // each run ends as the script does (status 125: the program waits for input)
    int ok = shell("cp -a '" PC98_DRIVE_A_DIR "' '" + drive + "'") == 0 &&
        text_file(script, "idle 10\n") &&
        shell(pc98 + "'" + desk + "' COMMAND.COM /C 'A:\\NALVO\\NALVOA.BAT' >/dev/null 2>&1") ==
            125 &&
        screen_read(desk, &suite_screens[0]);
    for (const auto &run : accessory_runs) {
        if (!ok) break;
        std::string kept = dir + "/" + suite_screens[run.screen].name + ".m";
        ok = shell("cp '" + desk + "' '" + kept + "'") == 0 && text_file(script, run.script) &&
            shell(pc98 + "'" + kept + "' --cd 'A:\\NALVO' --slot " + run.slot + " '" + run.program +
                  "' NALVO.INI >/dev/null 2>&1") == 125 &&
            screen_read(kept, &suite_screens[run.screen]);
    }
    if (shell("rm -rf '" + dir + "'") != 0) fprintf(stderr, "cannot remove %s\n", dir.c_str());
    made = ok;
    return made;
}

// A full composition of one of the suite's screens next to a memcpy of the frame's bytes, on
// the processor's vector path (where it has one) and on the portable path.
static void BM_screen_vs_memcpy(benchmark::State &state) {
    if (!suite_screens_made()) {
        state.SkipWithError("the suite's screens could not be made");
        return;
    }
    const struct suite_screen &screen = suite_screens[state.range(0)];
    const struct machine_state *m = (const struct machine_state *)screen.state.data();
    int vector = frame_vector_path((int)state.range(1));
    std::vector<uint32_t> px(FRAME_W * FRAME_H), source(FRAME_W * FRAME_H, 1),
        copy(FRAME_W * FRAME_H);
    state.SetLabel(std::string(screen.name) + (vector ? " vector" : " portable"));
    timed_pair(
        state, [&] { frame_compose(m, px.data()); },
        [&] { memcpy(copy.data(), source.data(), source.size() * sizeof source[0]); }, "compose_us",
        "memcpy_us");
    frame_vector_path(1);
}
BENCHMARK(BM_screen_vs_memcpy)
    ->ArgNames({"screen", "vector"})
    ->ArgsProduct({{0, 1, 2, 3}, {1, 0}})
    ->Unit(benchmark::kMicrosecond);

// work() against a full composition.
template <typename Work> static void against_compose(benchmark::State &state, Work work) {
    std::vector<uint32_t> px(FRAME_W * FRAME_H);
    timed_pair(
        state, work, [&] { frame_compose(machine, px.data()); }, "work_us", "compose_us");
}

static void BM_shot_vs_compose(benchmark::State &state) {
    if (state.range(0)) desktop_screen();
    else busy_screen(1);
    char path[] = "/tmp/pc98bench_shot.XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) {
        state.SkipWithError("no temp file");
        return;
    }
    close(fd);
    against_compose(state, [&] {
        if (!frame_write_png(machine, path)) state.SkipWithError("the shot was not written");
    });
    unlink(path);
}
BENCHMARK(BM_shot_vs_compose)->ArgName("desktop")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// What changes before each incremental frame.
enum change_kind { CHANGE_PLANE_BYTE, CHANGE_TEXT_CELL, CHANGE_POINTER };

static void BM_update_vs_compose(benchmark::State &state) {
    busy_screen(1);
    std::vector<uint32_t> px(FRAME_W * FRAME_H);
    int y0, y1, step = 0;
    frame_update(machine, px.data(), 1, &y0, &y1);
    enum change_kind kind = (enum change_kind)state.range(0);
    against_compose(state, [&] {
        step++;
        if (kind == CHANGE_PLANE_BYTE) {
            mem_writeb(0xB000, (uint16_t)((step * 81) % 32000), (uint8_t)step);
        } else if (kind == CHANGE_TEXT_CELL) {
            mem_writeb(0xA000, (uint16_t)((step % 2000) * 2), (uint8_t)(0x21 + step % 90));
        } else {
            input_push_move(100 + step % 400, 100 + (step / 3) % 200);
            struct cpu_regs regs = {};
            regs.ax = 3;
            int86(0x33, &regs);
        }
        frame_update(machine, px.data(), 0, &y0, &y1);
    });
}
BENCHMARK(BM_update_vs_compose)
    ->ArgName("plane_text_pointer")
    ->Arg(CHANGE_PLANE_BYTE)
    ->Arg(CHANGE_TEXT_CELL)
    ->Arg(CHANGE_POINTER)
    ->Unit(benchmark::kMicrosecond);

// The cursor's share of an incremental frame that does not touch its rows: a one-byte write to
// a plane row far above the cursor and the frame after it, with the cursor shown, next to the
// same with the cursor hidden, in the same loop (the goal: a ratio of 1, nothing for the
// cursor).
static void BM_update_cursor_share(benchmark::State &state) {
    busy_screen(0);
    std::vector<uint32_t> px(FRAME_W * FRAME_H);
    int y0, y1, step = 0;
    frame_update(machine, px.data(), 1, &y0, &y1);
    auto one_byte = [&](int shown) {
        machine->mouse_show_count = shown;
        step++;
        mem_writeb(0xB000, (uint16_t)((step % 40) * 80 + step % 80), (uint8_t)step);
        frame_update(machine, px.data(), 0, &y0, &y1);
    };
    timed_pair(
        state, [&] { one_byte(1); }, [&] { one_byte(0); }, "shown_us", "hidden_us");
}
BENCHMARK(BM_update_cursor_share)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
