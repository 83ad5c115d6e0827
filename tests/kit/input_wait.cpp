// Keyboard and mouse input on the machine's scripted input queue: keys and the shift state,
// the mouse driver's calls, the button port, the wait for a release and the wait for a click
// or a key. Every BIOS call, driver status and port read applies one queued event.
#include <gtest/gtest.h>
#include "kit/input.h"
#include "machine/machine.h"
#include "machine/platform.h"

namespace {

struct InputWait : ::testing::Test {
    void SetUp() override {
        // No drive folder is given, as these tests touch no files. The reset also empties what an
        // earlier test left in the queue and the button state.
        machine_test_reset(nullptr);
    }
    static uint16_t key_word(const char *name, int shift = 0, int ctrl = 0,
                             uint8_t *state = nullptr) {
        // A name that is not found marks the test as failed but does not stop it; the word then
        // stays 0.
        uint16_t word = 0;
        uint8_t s = 0;
        EXPECT_TRUE(key_lookup(name, shift, ctrl, &word, &s)) << name;
        if (state) *state = s;
        return word;
    }
    static void push_key(const char *name, int shift = 0, int ctrl = 0) {
        uint8_t state;
        uint16_t word = key_word(name, shift, ctrl, &state);
        // The shift state is queued together with the word, so a reader can learn the state that
        // belongs to this key rather than to a later one.
        input_push_key(word, state);
    }
    struct event {
        uint16_t result;
        int16_t right, left, x, y;
    };
    static event wait() {
        // Starts from zeros, so a value the wait does not store reads as 0. The wait takes the
        // right button before the left.
        event e = {};
        e.result = wait_event(&e.right, &e.left, &e.x, &e.y);
        return e;
    }
};

TEST_F(InputWait, RightClickReturnsOnlyAfterTheRelease) {
    int16_t shown = machine->mouse_show_count;
    input_push_move(123, 45);
    input_push_button(1, 1);
    // The button stays down for 20 events. A wait that returned at the press would leave
    // machine->buttons set, which is checked below. Button 1 is the right one, button 0 the left.
    input_push_idle(20);
    input_push_button(1, 0);
    input_push_idle(10);
    input_close();
    event e = wait();
    EXPECT_EQ(e.result, WAIT_CLICK);
    EXPECT_EQ(e.right, 1);
    EXPECT_EQ(e.left, 0);
    EXPECT_EQ(e.x, 123);
    EXPECT_EQ(e.y, 45);
    EXPECT_EQ(machine->buttons, 0) << "returned before the button was released";
    EXPECT_EQ(machine->mouse_show_count, shown) << "the pointer is left shown";
}

// Both buttons are down when the wait begins (the queue gives one event a poll, so they are
// pressed by two polls beforehand).
TEST_F(InputWait, BothButtons) {
    uint8_t state[2];
    input_push_button(0, 1);
    input_push_button(1, 1);
    // The state is not looked at here; the two calls only make the machine apply the two queued
    // presses.
    mouse_buttons(state);
    mouse_buttons(state);
    input_push_idle(2);
    // The buttons come up one after the other, yet the click must still report both, and the wait
    // must last until the second one is released.
    input_push_button(0, 0);
    input_push_button(1, 0);
    input_push_idle(10);
    input_close();
    event e = wait();
    EXPECT_EQ(e.result, WAIT_CLICK);
    EXPECT_EQ(e.right, 1);
    EXPECT_EQ(e.left, 1);
    EXPECT_EQ(machine->buttons, 0);
}

// With no button down a key ends the wait: its word is the result, both buttons read 0 and the
// pointer position is still filled in.
TEST_F(InputWait, KeyWhileNoButtonIsDown) {
    input_push_move(77, 88);
    push_key("a");
    input_push_idle(10);
    input_close();
    event e = wait();
    EXPECT_EQ(e.result, key_word("a"));
    EXPECT_EQ(e.right, 0);
    EXPECT_EQ(e.left, 0);
    EXPECT_EQ(e.x, 77);
    EXPECT_EQ(e.y, 88);
}

TEST_F(InputWait, KeyTypedWhileAButtonIsHeldStaysInTheBuffer) {
    input_push_move(10, 20);
    input_push_button(0, 1);
    push_key("b");
    input_push_idle(3);
    input_push_button(0, 0);
    input_push_idle(10);
    input_close();
    event e = wait();
    EXPECT_EQ(e.result, WAIT_CLICK);
    EXPECT_EQ(e.left, 1);
    EXPECT_EQ(e.right, 0);
    EXPECT_EQ(e.x, 10);
    EXPECT_EQ(e.y, 20);
    // The click won over the key, so the b must still be there for the next read.
    EXPECT_EQ(key_read(), key_word("b"));
}

TEST_F(InputWait, KeyReadShiftSetsTheFlags) {
    struct {
        const char *name;
        int shift, ctrl;
        int16_t shift_down, ctrl_down;
    } cases[] = {
        {"A", 1, 0, 1, 0},
        {"c", 0, 1, 0, 0x10},
        {"RETURN", 1, 1, 1, 0x10},
        {"x", 0, 0, 0, 0},
    };
    // All keys are queued before the first is read, so the flags have to follow the key being
    // read. The last row, with neither key held, checks that the flags set by RETURN are cleared
    // again.
    for (auto &c : cases) push_key(c.name, c.shift, c.ctrl);
    for (auto &c : cases) {
        uint16_t want = key_word(c.name, c.shift, c.ctrl);
        EXPECT_EQ(key_read_shift(), want) << c.name;
        EXPECT_EQ(shift_down, c.shift_down) << c.name;
        EXPECT_EQ(ctrl_down, c.ctrl_down) << c.name;
    }
}

TEST_F(InputWait, KeyReadGivesTheKeyWord) {
    push_key("LEFT");
    push_key("DEL");
    push_key("ESC");
    EXPECT_EQ(key_read(), 0x3B00);
    EXPECT_EQ(key_read(), 0x3900);
    // Only the low byte is compared, the character code of ESC. The two keys before it have 0
    // there and are known by their high byte.
    EXPECT_EQ(key_read() & 0xFF, 0x1B);
}

TEST_F(InputWait, ButtonPortGivesEachButton) {
    struct {
        int button, down;
        uint8_t left, right;
        int result;
    } steps[] = {
        {1, 1, 0, 1, 1},
        {0, 1, 1, 1, 1},
        {1, 0, 1, 0, 1},
        {0, 0, 0, 0, 0},
    };
    // One poll applies one event, so the four presses and releases queued here line up with the
    // four polls below.
    for (auto &s : steps) input_push_button(s.button, s.down);
    for (auto &s : steps) {
        // The 9s would show a byte that was not written. Here the left button comes first, the
        // reverse of wait_event and mouse_status.
        uint8_t state[2] = {9, 9};
        EXPECT_EQ(mouse_buttons(state), s.result);
        EXPECT_EQ(state[0], s.left);
        EXPECT_EQ(state[1], s.right);
    }
}

TEST_F(InputWait, MouseDriverCalls) {
    int16_t shown = machine->mouse_show_count;
    mouse_show(1);
    EXPECT_EQ(machine->mouse_show_count, shown + 1);
    mouse_show(0);
    EXPECT_EQ(machine->mouse_show_count, shown);
    mouse_move(300, 211);
    EXPECT_EQ(machine->mouse_x, 300);
    EXPECT_EQ(machine->mouse_y, 211);
    input_push_button(0, 1);
    input_push_idle(5);
    input_close();
    // The 7s make sure that the 0 for the right button was really stored. The left one is only
    // required to be nonzero.
    int16_t right = 7, left = 7, x = 0, y = 0;
    mouse_status(&right, &left, &x, &y);
    EXPECT_EQ(right, 0);
    EXPECT_NE(left, 0);
    EXPECT_EQ(x, 300);
    EXPECT_EQ(y, 211);
}

TEST_F(InputWait, WaitReleaseWaitsForTheButtonsThenThreeHundredMilliseconds) {
    input_push_button(0, 1);
    input_push_idle(5);
    input_push_button(0, 0);
    input_push_idle(5);
    input_close();
    uint64_t start = machine->clock_us;
    wait_release();
    EXPECT_EQ(machine->buttons, 0);
    // The clock counts microseconds, so 300 milliseconds are 300000. This is a lower bound,
    // because the start is taken before the button is released.
    EXPECT_GE(machine->clock_us - start, 300000u);
}

}   // namespace
