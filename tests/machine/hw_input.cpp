// The keyboard BIOS, the mouse driver and the button port, and the polls that apply the input
// queue: one event per poll, idle polls, the STOP key, screenshots, the end of a used-up script.
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>
#include <thread>
#include "machine/dos.h"
#include "machine/hw.h"
#include "machine/machine.h"
#include "tests/support/e2e.h"

namespace {

struct hw_input : ::testing::Test {
    void SetUp() override {
        machine_test_reset(nullptr);
    }
};

cpu_regs call(uint8_t vector, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0,
              const void *es_dx = nullptr) {
    cpu_regs r = {};
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    r.es_dx = es_dx;
    int86(vector, &r);
    return r;
}

// INT 18h 01h: the waiting key word, or -1 when none.
int sense_key() {
    cpu_regs r = call(0x18, 0x0100);
    return reg_hi(r.bx) ? r.ax : -1;
}

TEST_F(hw_input, one_event_per_poll) {
    input_push_key(0x1D61, 0);
    input_push_key(0x2D62, 0);
    EXPECT_EQ(0x1D61, sense_key());   // first poll: the first key arrives and stays
    EXPECT_EQ(1, machine->key_count);
    EXPECT_EQ(0x1D61, sense_key());   // second poll: the second arrives behind it
    EXPECT_EQ(2, machine->key_count);
    EXPECT_EQ(0x1D61, call(0x18, 0x0000).ax);
    EXPECT_EQ(0x2D62, call(0x18, 0x0000).ax);
    EXPECT_EQ(0, machine->key_count);
}

TEST_F(hw_input, idle_spends_its_polls) {
    input_push_idle(3);
    input_push_key(0x1C0D, 0);
    for (int i = 0; i < 3; i++) EXPECT_EQ(-1, sense_key()) << "poll " << i;
    EXPECT_EQ(0x1C0D, sense_key());
    uint64_t polls = machine->poll_count;
    input_push_idle(0);   // spends nothing: the next event comes in the same poll
    input_push_move(5, 6);
    port_in(0x7FD9);
    EXPECT_EQ(5, machine->mouse_x);
    EXPECT_EQ(polls + 1, machine->poll_count);
}

// A scripted idle is counted, not looped: a program that polls is shown at most a million of
// its polls one by one, a key read with nothing buffered takes the whole idle at once; either
// way the poll count and the virtual clock advance by every poll of the idle, and the key
// that follows it is still seen.
TEST_F(hw_input, a_long_idle_is_counted_exactly_without_being_looped) {
    struct idle_case {
        uint32_t polls;
        int key_read;
        uint64_t shown;
    };
    const idle_case cases[] = {
        {1001, 0, 1001},   // a rest the start menu counts: every poll shown
        {1000000, 0, 1000000},
        {1000001, 0, 1000000},
        {1000000000, 0, 1000000},
        {4294967295u, 0, 1000000},
        {5, 1, 0},
        {1000000000, 1, 0},
        {4294967295u, 1, 0},
    };
    for (const idle_case &c : cases) {
        machine_test_reset(nullptr);
        input_push_idle(c.polls);
        input_push_key(0x1C0D, 0);
        const char *how = c.key_read ? " key read" : " key sense";
        if (c.key_read) {
            EXPECT_EQ(0x1C0D, call(0x18, 0x0000).ax) << c.polls << how;
        } else {
            uint64_t calls = 0;
            while (sense_key() == -1 && calls < 10000000) calls++;
            EXPECT_EQ(c.shown, calls) << "idle " << c.polls << how;
        }
        uint64_t polls = (uint64_t)c.polls + 1;   // and the poll that brings the key
        EXPECT_EQ(polls, machine->poll_count) << "idle " << c.polls << how;
        EXPECT_EQ(polls * 100, machine->clock_us) << "idle " << c.polls << how;
    }
}

TEST_F(hw_input, a_key_read_waits_through_other_events) {
    input_push_move(10, 20);
    input_push_button(0, 1);
    input_push_key(0x0231, 0);
    EXPECT_EQ(0x0231, call(0x18, 0x0000).ax);
    EXPECT_EQ(10, machine->mouse_x);
    EXPECT_EQ(1, machine->buttons);
}

TEST_F(hw_input, shift_state_is_that_of_the_key_read_last) {
    input_push_key(0x1D41, 0x01);
    input_push_key(0x1D01, 0x10);
    EXPECT_EQ(0x1D41, call(0x18, 0x0000).ax);
    // This shift-state read is itself a poll that brings in the CTRL key; the state is still
    // that of the SHIFT key just read.
    EXPECT_EQ(0x01, reg_lo(call(0x18, 0x0200).ax));
    EXPECT_EQ(0x1D01, call(0x18, 0x0000).ax);
    EXPECT_EQ(0x10, reg_lo(call(0x18, 0x0200).ax));
}

TEST_F(hw_input, a_full_key_buffer_drops_further_keys) {
    for (int i = 0; i < KEYBUF_WORDS + 2; i++) {
        input_push_key((uint16_t)(0x0100 + i), 0);
        sense_key();
    }
    EXPECT_EQ(KEYBUF_WORDS, machine->key_count);
    for (int i = 0; i < KEYBUF_WORDS; i++) EXPECT_EQ(0x0100 + i, call(0x18, 0x0000).ax);
}

TEST_F(hw_input, button_port_bits) {
    struct {
        int button, down;
        uint8_t port;
    } steps[] = {
        {0, 1, 0x7F},
        {1, 1, 0x5F},
        {0, 0, 0xDF},
        {1, 0, 0xFF},
    };
    EXPECT_EQ(0xFF, port_in(0x7FD9));
    for (auto &s : steps) {
        input_push_button(s.button, s.down);
        EXPECT_EQ(s.port, port_in(0x7FD9)) << "button " << s.button << " down " << s.down;
    }
    EXPECT_EQ(0, input_push_button(2, 1));
}

// A scripted button change holds the script back until a poll that reads the buttons (the
// port or the driver's status) has seen it; key polls in between take no event. A blocking key
// read does not wait, and a program that never reads the buttons gets the rest of its script
// after 10,000 polls.
TEST_F(hw_input, a_scripted_button_change_waits_until_the_buttons_are_read) {
    input_push_button(0, 1);
    input_push_button(0, 0);
    input_push_key(0x1C0D, 0);
    EXPECT_EQ(-1, sense_key());   // applies the down
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(-1, sense_key()) << "key poll " << i << " took the next event";
        EXPECT_EQ(1, machine->buttons);
    }
    EXPECT_EQ(0x7F, port_in(0x7FD9));   // sees the down
    EXPECT_EQ(-1, sense_key());         // applies the up
    EXPECT_EQ(0, machine->buttons);
    EXPECT_EQ(-1, sense_key());
    EXPECT_EQ(0u, call(0x33, 3).ax);   // the driver's status sees the up
    EXPECT_EQ(0x1C0D, sense_key());
    machine->key_count = 0;

    input_push_button(1, 1);
    input_push_key(0x1D61, 0);
    EXPECT_EQ(0xDF, port_in(0x7FD9));   // applied and seen in one poll
    EXPECT_EQ(0x1D61, sense_key());
    machine->key_count = 0;

    input_push_button(1, 0);
    input_push_key(0x2D62, 0);
    EXPECT_EQ(-1, sense_key());
    EXPECT_EQ(0x2D62, call(0x18, 0x0000).ax) << "a blocking read waited for the buttons";

    input_push_button(0, 1);
    input_push_key(0x0231, 0);
    EXPECT_EQ(-1, sense_key());
    int polls = 1;
    while (sense_key() < 0 && polls < 20000) polls++;
    EXPECT_EQ(10001, polls);
}

TEST_F(hw_input, mouse_status_move_and_clamp) {
    struct {
        int x, y, want_x, want_y;
    } moves[] = {
        {-5, 1000, 0, 399},
        {700, -1, 639, 0},
        {639, 399, 639, 399},
        {320, 200, 320, 200},
    };
    for (auto &mv : moves) {
        call(0x33, 4, 0, (uint16_t)mv.x, (uint16_t)mv.y);
        cpu_regs r = call(0x33, 3);
        EXPECT_EQ(mv.want_x, r.cx) << "function 4 to " << mv.x << "," << mv.y;
        EXPECT_EQ(mv.want_y, r.dx);
        input_push_move(mv.x, mv.y);
        r = call(0x33, 3);
        EXPECT_EQ(mv.want_x, r.cx) << "move event to " << mv.x << "," << mv.y;
        EXPECT_EQ(mv.want_y, r.dx);
    }
    input_push_button(1, 1);
    cpu_regs r = call(0x33, 3);
    EXPECT_EQ(0, r.ax);
    EXPECT_NE(0, r.bx);
}

TEST_F(hw_input, mouse_reset_show_counter_and_cursor_block) {
    cpu_regs r = call(0x33, 0);
    EXPECT_EQ(0xFFFF, r.ax);
    EXPECT_EQ(2, r.bx);
    call(0x33, 1);
    call(0x33, 1);   // a second show does not need a second hide
    EXPECT_EQ(1, machine->mouse_show_count);
    call(0x33, 2);
    EXPECT_EQ(0, machine->mouse_show_count);
    call(0x33, 2);
    call(0x33, 1);
    EXPECT_EQ(0, machine->mouse_show_count);   // two hides need two shows
    uint8_t block[64];
    for (int i = 0; i < 64; i++) block[i] = (uint8_t)(i * 7 + 1);
    call(0x33, 9, 3, 5, 0, block);
    EXPECT_EQ(0, memcmp(block, machine->cursor_block, 64));
    EXPECT_EQ(3, machine->hot_x);
    EXPECT_EQ(5, machine->hot_y);
    call(0x33, 0);
    EXPECT_EQ(0, machine->mouse_show_count);
    machine->mouse_present = 0;
    EXPECT_EQ(0, call(0x33, 0).ax);
}

TEST_F(hw_input, display_functions) {
    call(0x18, 0x4000);
    EXPECT_EQ(1, machine->graphics_shown);
    call(0x18, 0x4200, 0, 0xC000);
    EXPECT_EQ(0xC0, machine->display_area);
    call(0x18, 0x4100);
    EXPECT_EQ(0, machine->graphics_shown);
}

bool stop_seen;
void on_stop(void) {
    stop_seen = true;
}

TEST_F(hw_input, stop_key_calls_the_handler_on_vector_06h) {
    stop_seen = false;
    vector_set(0x06, on_stop);
    input_push_stop();
    EXPECT_FALSE(stop_seen);
    port_in(0x7FD9);
    EXPECT_TRUE(stop_seen);
    EXPECT_EQ(nullptr, vector_get(0x07));
}

TEST_F(hw_input, stop_key_without_a_handler_ends_the_program_as_a_break) {
    input_push_stop();
    EXPECT_EXIT(port_in(0x7FD9), ::testing::ExitedWithCode(3), "");
}

TEST_F(hw_input, a_blocking_read_after_the_script_ends_the_program) {
    machine->script_given = 1;
    input_push_key(0x1C0D, 0);
    EXPECT_EQ(0x1C0D, call(0x18, 0x0000).ax);
    EXPECT_EXIT(call(0x18, 0x0000), ::testing::ExitedWithCode(125),
                "pc98: input script ended while A:\\\\TEST\\.EXE waits for input");
}

TEST_F(hw_input, looking_polls_may_still_act_on_the_last_event) {
    input_push_key(0x1C0D, 0);
    EXPECT_EQ(0x1C0D, call(0x18, 0x0000).ax);
    for (int i = 0; i < 1000; i++) port_in(0x7FD9);   // the program goes on after its last key
    EXPECT_EXIT(for (;;) port_in(0x7FD9), ::testing::ExitedWithCode(125), "waits for input");
}

TEST_F(hw_input, shot_writes_the_frame_as_png) {
    std::string path = temp_dir() + "/shot.png";
    ASSERT_EQ(1, input_push_shot(path.c_str()));
    EXPECT_FALSE(file_exists(path));
    port_in(0x7FD9);
    int w = 0, h = 0;
    EXPECT_EQ((size_t)640 * 400, read_png(path, &w, &h).size());
    EXPECT_EQ(640, w);
    EXPECT_EQ(400, h);
}

TEST_F(hw_input, scripted_time_is_virtual) {
    uint64_t before = machine->clock_us;
    dos_delay(60000);   // a minute, without waiting for it
    EXPECT_EQ(before + 60000000u, machine->clock_us);
    port_in(0x7FD9);
    EXPECT_EQ(before + 60000000u + machine->poll_period_us, machine->clock_us);
}

TEST_F(hw_input, the_queue_refuses_events_when_full) {
    for (int i = 0; i < INPUT_QUEUE_EVENTS; i++) ASSERT_EQ(1, input_push_idle(1));
    EXPECT_EQ(0, input_push_idle(1));
    port_in(0x7FD9);
    EXPECT_EQ(1, input_push_idle(1));
}

// A live program's screen change is published as settled when the program comes back to wait
// (a poll, a delay), not before, and wakes a watcher sleeping on it; a headless (unpaced) run
// settles nothing. Each case writes to a new text row (a new mark counts in screen_seq).
TEST_F(hw_input, a_live_program_settles_its_screen_changes_when_it_comes_back_to_wait) {
    struct settle_case {
        const char *name;
        int live;
        void (*wait)(void);
    };
    static const settle_case cases[] = {
        {"live poll", 1, [] { port_in(0x7FD9); }},   {"live key sense", 1, [] { sense_key(); }},
        {"live delay", 1, [] { dos_delay(1); }},     {"headless poll", 0, [] { port_in(0x7FD9); }},
        {"headless delay", 0, [] { dos_delay(1); }},
    };
    int row = 0;
    for (const settle_case &c : cases) {
        SCOPED_TRACE(c.name);
        machine->scripted = (uint8_t)!c.live;
        uint32_t before = machine->screen_settled;
        mem_writeb(0xA000, (uint16_t)(row++ * 160), 'x');
        ASSERT_NE(machine->screen_seq, before);
        EXPECT_EQ(machine->screen_settled, before) << "settled before the program waits";
        c.wait();
        EXPECT_EQ(machine->screen_settled, c.live ? machine->screen_seq : before);
    }

    // a watcher sleeps until the next settled change, and no longer than that
    machine->scripted = 0;
    port_in(0x7FD9);   // the headless cases' writes settled before the watcher starts
    uint32_t seen = machine->screen_settled, woken_with = seen;
    int returned = 0;
    std::thread watcher([&] {
        woken_with = screen_settled_wait(machine, seen);
        __atomic_store_n(&returned, 1, __ATOMIC_RELEASE);
    });
    while (__atomic_load_n(&machine->screen_watchers, __ATOMIC_ACQUIRE) == 0) usleep(1000);
    port_in(0x7FD9);   // nothing new: the watcher sleeps on
    mem_writeb(0xA000, (uint16_t)(row * 160), 'y');
    port_in(0x7FD9);
    // a watcher the poll did not wake is let go after 20 s, so that the failure shows
    for (int waited = 0; !__atomic_load_n(&returned, __ATOMIC_ACQUIRE) && waited < 20000; waited++)
        usleep(1000);
    EXPECT_TRUE(__atomic_load_n(&returned, __ATOMIC_ACQUIRE))
        << "the poll did not wake the watcher";
    screen_settled_wake(machine);
    watcher.join();
    EXPECT_EQ(woken_with, machine->screen_seq);
    EXPECT_NE(woken_with, seen);
    EXPECT_EQ(machine->screen_watchers, 0u);
}

}   // namespace
