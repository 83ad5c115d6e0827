// The invariants of the machine state (machine/invariant.h), checked in the sanitizer build: a
// state broken behind the machine's back (a cursor off the screen, a queue holding more than
// it can, a key buffer index outside the buffer, a row mark past the last row) stops the
// process at the first operation that relies on it, naming the invariant. Elsewhere the checks
// are compiled out and these tests are skipped.
#include <gtest/gtest.h>
#include <functional>
#include "machine/dos.h"
#include "machine/machine.h"
#include "machine/hw_private.h"

namespace {

struct broken_state {
    const char *name;
    std::function<void()> run;   // breaks the state, then uses it
    const char *names;           // what the message names
};

const broken_state broken_states[] = {
    {"cursor_below_the_screen",
     [] {
         machine->cursor_row = TEXT_ROWS + 3;
         con_puts("A");
     },
     "cursor_row"},
    {"cursor_right_of_the_screen",
     [] {
         machine->cursor_col = TEXT_COLS + 1;
         machine->cursor_row = 0;
         con_puts("A");
     },
     "cursor_col"},
    {"queue_fuller_than_it_holds",
     [] {
         machine->queue_tail = machine->queue_head + INPUT_QUEUE_EVENTS + 5;
         input_poll(0);
     },
     "INPUT_QUEUE_EVENTS"},
    {"key_buffer_head_outside",
     [] {
         uint16_t key;
         machine->key_head = KEYBUF_WORDS;
         machine->key_count = 1;
         keybuf_take(machine, &key, 1);
     },
     "key_head"},
    {"row_mark_below_the_last_row", [] { screen_row_changed(machine, SCREEN_ROWS); },
     "SCREEN_ROWS"},
};

struct hw_invariants : ::testing::TestWithParam<broken_state> {
    void SetUp() override {
        machine_test_reset(nullptr);
    }
};

TEST_P(hw_invariants, a_broken_state_is_stopped_at_its_first_use) {
#if PC98_INVARIANTS
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(GetParam().run(), std::string("machine invariant broken: .*") + GetParam().names);
#else
    GTEST_SKIP() << "invariants are checked in the sanitizer build only";
#endif
}

INSTANTIATE_TEST_SUITE_P(all, hw_invariants, ::testing::ValuesIn(broken_states),
                         [](const auto &info) { return std::string(info.param.name); });

}   // namespace
