// Input and time: the event queue shared with the front end, the poll that applies one event
// at a time, the BIOS key buffer, the virtual clock and its pacing against real time.
//
// Parts: the queue (producer side: input_push*, consumer side: queue_take); the key buffer;
// pacing (virtual time of a poll or a delay, sleeping in live mode); the settled screen (what
// a live program has drawn when it comes back to wait, for the window); a run's input started
// anew; the poll itself; the end of a program whose input is used up.
//
// The queue is a ring in the machine state: the front end writes queue[tail] and then
// publishes queue_tail with release order; the polling program reads queue_tail with acquire
// order, takes queue[head] and publishes queue_head. queue_tail is also the futex word: a
// program sleeping in a poll is woken by any new event. A sleeper counts itself in
// queue_sleepers first, and a push makes the wake call only when that count is above 0, so a
// script preloaded before the program starts costs no system call per event.
#include <limits.h>
#include <linux/futex.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#include "machine/dos.h"
#include "machine/dos_image.h"
#include "machine/dos_internal.h"
#include "machine/hw.h"
#include "machine/machine.h"
#include "machine/hw_private.h"

// Polls in a row that may find nothing left of a closed script before the program counts as
// waiting for input that will never come. A program that asks for a key outright (INT 18h 00h)
// is ended at once; one that only looks (buttons, position, key sense, shift state) gets this
// many polls, so that it can still act on the script's last event before it is stopped.
enum { EXHAUSTED_POLLS = 10000 };

// Polls a scripted button change may wait for a poll that reads the buttons.
enum { BUTTON_WAIT_POLLS = 10000 };

// Live pacing sleeps once virtual time runs this far ahead of real time, and lets virtual
// time jump forward when it has fallen this far behind (the program was busy). A new event
// ends a sleep at once, so the length of the sleeps costs no latency; longer sleeps only mean
// fewer wake-ups of a program that polls in a loop (each costs some tens of microseconds).
enum { AHEAD_NS = 4000000, BEHIND_NS = 20000000 };

// A program that waits for a key outright sleeps until the next event, waking this often to
// look again all the same.
enum { BLOCKED_WAIT_NS = 1000000000 };

// Unpaced scripted input counts the polls of a long idle rather than looping them: a program
// is shown at most this many of an idle's polls one by one (far more than any rest it counts:
// the start menu's is a thousand), and the rest pass at once when the idle is applied, the
// poll count and the virtual clock advancing by them exactly. A read that waits for a key
// with none buffered can see nothing of an idle, so it takes all that is left at once.
enum { IDLE_SHOWN_POLLS = 1000000 };

// --- the queue ---

static uint64_t monotonic_ns(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000u + (uint64_t)ts.tv_nsec;
}

static long futex(uint32_t *word, int op, uint32_t val, const struct timespec *ts, uint32_t bits) {
    return syscall(SYS_futex, word, op, val, ts, nullptr, bits);
}

// Wakes the programs sleeping on the queue, when there are any. The caller has just published
// a change with a sequentially consistent store: either this load sees a sleeper's count, or
// that sleeper's futex call sees the change and does not sleep.
static void queue_wake(struct machine_state *m) {
    if (__atomic_load_n(&m->queue_sleepers, __ATOMIC_SEQ_CST))
        futex(&m->queue_tail, FUTEX_WAKE, INT_MAX, nullptr, 0);
}

// Sleeps on the queue's futex (op FUTEX_WAIT or FUTEX_WAIT_BITSET with ts and bits as they
// take them) unless queue_tail is no longer tail, counted among the sleepers meanwhile.
static void queue_sleep(struct machine_state *m, uint32_t tail, int op, const struct timespec *ts,
                        uint32_t bits) {
    __atomic_fetch_add(&m->queue_sleepers, 1, __ATOMIC_SEQ_CST);
    if (!__atomic_load_n(&m->stop_signal, __ATOMIC_SEQ_CST))
        futex(&m->queue_tail, op, tail, ts, bits);
    __atomic_fetch_sub(&m->queue_sleepers, 1, __ATOMIC_SEQ_CST);
}

int input_push(const struct input_event *ev) {
    struct machine_state *m = machine;
    uint32_t tail = __atomic_load_n(&m->queue_tail, __ATOMIC_RELAXED);
    uint32_t head = __atomic_load_n(&m->queue_head, __ATOMIC_ACQUIRE);
    if (tail - head >= INPUT_QUEUE_EVENTS) return 0;
    m->queue[tail & (INPUT_QUEUE_EVENTS - 1)] = *ev;
    __atomic_store_n(&m->queue_tail, tail + 1, __ATOMIC_SEQ_CST);
    queue_wake(m);
    return 1;
}

// A zeroed event of the kind.
static struct input_event event_of(uint8_t kind) {
    struct input_event ev;
    memset(&ev, 0, sizeof ev);
    ev.kind = kind;
    return ev;
}

static int push_kind(uint8_t kind, uint8_t button, uint32_t arg) {
    struct input_event ev = event_of(kind);
    ev.button = button;
    ev.arg = arg;
    return input_push(&ev);
}

int input_push_key(uint16_t key_word, uint8_t shift) {
    struct input_event ev = event_of(EV_KEY);
    ev.key = key_word;
    ev.shift = shift;
    return input_push(&ev);
}

static int16_t to_int16(int v) {
    return (int16_t)(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

int input_push_move(int x, int y) {
    struct input_event ev = event_of(EV_MOVE);
    ev.x = to_int16(x);
    ev.y = to_int16(y);
    return input_push(&ev);
}

int input_push_button(int button, int down) {
    if (button != 0 && button != 1) return 0;
    return push_kind(down ? EV_DOWN : EV_UP, (uint8_t)button, 0);
}

int input_push_idle(uint32_t polls) {
    return push_kind(EV_IDLE, 0, polls);
}
int input_push_stop(void) {
    return push_kind(EV_STOP, 0, 0);
}

// Queues ev with host_path among the input strings (ev->arg its offset).
static int push_with_string(struct input_event *ev, const char *host_path) {
    struct machine_state *m = machine;
    size_t len = strlen(host_path) + 1;
    if (len > HOST_PATH_MAX || m->strings_used + len > INPUT_STRINGS_BYTES) return 0;
    uint32_t at = m->strings_used;
    memcpy(m->input_strings + at, host_path, len);
    // the name is counted before the event is published, so that a process attaching at any
    // moment finds every queued event's name within the strings used (machine_check)
    __atomic_store_n(&m->strings_used, at + (uint32_t)len, __ATOMIC_RELEASE);
    ev->arg = at;
    if (input_push(ev)) return 1;
    m->strings_used = at;
    return 0;
}

int input_push_shot(const char *host_path) {
    struct input_event ev = event_of(EV_SHOT);
    return push_with_string(&ev, host_path);
}

int input_push_media(int drive, const char *host_image, int partition, int read_only) {
    if (drive < 0 || drive >= DRIVE_COUNT) return 0;
    struct input_event ev = event_of(EV_MEDIA);
    ev.key = (uint16_t)drive;
    ev.x = (int16_t)partition;
    ev.shift = read_only ? 1 : 0;
    ev.arg = EV_MEDIA_EJECT;
    return host_image ? push_with_string(&ev, host_image) : input_push(&ev);
}

// The sleeper counts itself before it looks at the stop mark, and machine_stop_ask sets the
// mark before it looks at the count (both sequentially consistent): a sleeper that missed the
// mark is woken. One that is woken in the moment between its look and its futex call sleeps
// on until its timeout (at most BLOCKED_WAIT_NS), then sees the mark.
void machine_stop_ask(struct machine_state *m, int sig) {
    uint32_t none = 0;
    __atomic_compare_exchange_n(&m->stop_signal, &none, (uint32_t)sig, 0, __ATOMIC_SEQ_CST,
                                __ATOMIC_SEQ_CST);
    queue_wake(m);
}

void input_close(void) {
    struct machine_state *m = machine;
    __atomic_store_n(&m->input_closed, 1, __ATOMIC_SEQ_CST);
    queue_wake(m);
}

// Takes the next event into *ev. Returns 1, or 0 when the queue is empty.
static int queue_take(struct machine_state *m, struct input_event *ev) {
    uint32_t head = __atomic_load_n(&m->queue_head, __ATOMIC_RELAXED);
    uint32_t tail = __atomic_load_n(&m->queue_tail, __ATOMIC_ACQUIRE);
    if (head == tail) return 0;
    MACHINE_INVARIANT(tail - head <= INPUT_QUEUE_EVENTS);
    *ev = m->queue[head & (INPUT_QUEUE_EVENTS - 1)];
    __atomic_store_n(&m->queue_head, head + 1, __ATOMIC_RELEASE);
    return 1;
}

// --- the BIOS key buffer ---

// Appends a key; a full buffer drops it, as the BIOS does.
static void keybuf_put(struct machine_state *m, uint16_t key_word, uint8_t shift) {
    if (m->key_count >= KEYBUF_WORDS) return;
    unsigned at = (m->key_head + m->key_count) % KEYBUF_WORDS;
    m->keybuf[at] = key_word;
    m->key_shift[at] = shift;
    m->key_count++;
}

int keybuf_take(struct machine_state *m, uint16_t *key_word, int remove) {
    MACHINE_INVARIANT(m->key_head < KEYBUF_WORDS && m->key_count <= KEYBUF_WORDS);
    if (m->key_count == 0) return 0;
    unsigned at = m->key_head % KEYBUF_WORDS;
    *key_word = m->keybuf[at];
    if (remove) {
        m->shift_state = m->key_shift[at];
        m->key_head = (uint8_t)((at + 1) % KEYBUF_WORDS);
        m->key_count--;
    }
    return 1;
}

// --- pacing ---

static int paced(const struct machine_state *m) {
    return !m->scripted || m->realtime;
}

// Advances the virtual clock by us; in live pacing sleeps until real time has caught up when
// it runs at least 1 ms behind, on the queue's futex when wake_on_event is 1 (a poll: a new
// event ends the sleep at once), else without interruption (a delay).
static void spend(struct machine_state *m, uint64_t us, int wake_on_event) {
    m->clock_us += us;
    if (!paced(m)) return;
    screen_settle(m);
    uint64_t now = monotonic_ns();
    if (m->realtime_base_ns == 0 || m->realtime_base_ns > now)
        m->realtime_base_ns = now - m->clock_us * 1000;
    uint64_t deadline = m->realtime_base_ns + m->clock_us * 1000;
    if (deadline + BEHIND_NS < now) {
        m->clock_us = (now - m->realtime_base_ns) / 1000;   // the program was busy: catch up
        return;
    }
    if (deadline < now + AHEAD_NS) return;
    struct timespec ts = {(time_t)(deadline / 1000000000u), (long)(deadline % 1000000000u)};
    if (!wake_on_event) {
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {}
        return;
    }
    uint32_t tail = __atomic_load_n(&m->queue_tail, __ATOMIC_ACQUIRE);
    if (tail != __atomic_load_n(&m->queue_head, __ATOMIC_ACQUIRE)) return;   // an event is due
    queue_sleep(m, tail, FUTEX_WAIT_BITSET, &ts, FUTEX_BITSET_MATCH_ANY);
}

void dos_delay(unsigned ms) {
    dos_stop_point();
    spend(machine, (uint64_t)ms * 1000, 0);
    dos_stop_point();
}

// Live pacing, a key read with nothing buffered and nothing queued: sleeps on the queue's
// futex until an event comes (or the input is closed), then lets the virtual clock catch up
// with the real time that passed.
static void wait_for_event(struct machine_state *m) {
    uint32_t tail = __atomic_load_n(&m->queue_tail, __ATOMIC_ACQUIRE);
    if (tail != __atomic_load_n(&m->queue_head, __ATOMIC_ACQUIRE)) return;
    if (__atomic_load_n(&m->input_closed, __ATOMIC_ACQUIRE)) return;
    struct timespec rel = {BLOCKED_WAIT_NS / 1000000000, BLOCKED_WAIT_NS % 1000000000};
    queue_sleep(m, tail, FUTEX_WAIT, &rel, 0);
    uint64_t now = monotonic_ns();
    if (m->realtime_base_ns && now > m->realtime_base_ns + m->clock_us * 1000)
        m->clock_us = (now - m->realtime_base_ns) / 1000;
}

// --- the settled screen ---

void screen_settle(struct machine_state *m) {
    uint32_t seq = __atomic_load_n(&m->screen_seq, __ATOMIC_ACQUIRE);
    if (seq == __atomic_load_n(&m->screen_settled, __ATOMIC_RELAXED)) return;
    // as queue_wake: either the load sees a watcher's count, or its futex call sees the store
    __atomic_store_n(&m->screen_settled, seq, __ATOMIC_SEQ_CST);
    if (__atomic_load_n(&m->screen_watchers, __ATOMIC_SEQ_CST))
        futex(&m->screen_settled, FUTEX_WAKE, INT_MAX, nullptr, 0);
}

uint32_t screen_settled_wait(struct machine_state *m, uint32_t seen) {
    __atomic_fetch_add(&m->screen_watchers, 1, __ATOMIC_SEQ_CST);
    futex(&m->screen_settled, FUTEX_WAIT, seen, nullptr, 0);
    __atomic_fetch_sub(&m->screen_watchers, 1, __ATOMIC_SEQ_CST);
    return __atomic_load_n(&m->screen_settled, __ATOMIC_ACQUIRE);
}

void screen_settled_wake(struct machine_state *m) {
    futex(&m->screen_settled, FUTEX_WAKE, INT_MAX, nullptr, 0);
}

// --- a run's input ---

void input_reset(struct machine_state *m, int realtime, int script_given) {
    m->queue_head = 0;
    m->queue_tail = 0;
    m->idle_left = 0;
    m->empty_polls = 0;
    m->button_unseen = 0;
    m->button_wait = 0;
    m->strings_used = 0;
    m->input_closed = 0;
    m->shot_failed = 0;
    m->scripted = 1;
    m->script_given = (uint8_t)(script_given ? 1 : 0);
    m->realtime = (uint8_t)(realtime ? 1 : 0);
    m->realtime_base_ns = 0;
    m->screen_watchers = 0;   // a window's watcher that a killed front end left counted
    m->key_head = 0;
    m->key_count = 0;
    m->shift_state = 0;
    m->buttons = 0;
    m->host_line_open = 0;
}

// --- the poll ---

// The input is used up while the program waits for input: say so and end the program.
static void input_exhausted(struct machine_state *m) __attribute__((noreturn));
static void input_exhausted(struct machine_state *m) {
    host_message_line();
    if (m->script_given)
        fprintf(stderr, "pc98: input script ended while %s waits for input\n", m->program);
    else
        fprintf(stderr, "pc98: the headless run has no input, and %s waits for input\n",
                m->program);
    fflush(stderr);
    dos_exit(125);
}

// The STOP key: the program's vector 06h handler, or with none the end of the program as a
// break ends it.
static void stop_key(void) {
    interrupt_handler handler = vector_get(0x06);
    if (handler) {
        handler();
        return;
    }
    con_puts("^C");
    dos_exit(3);
}

// Unpaced, counts `polls` of the current idle's polls at once, as if each had been made.
static void idle_count(struct machine_state *m, uint32_t polls) {
    m->idle_left -= polls;
    m->poll_count += polls;
    m->clock_us += (uint64_t)polls * m->poll_period_us;
}

// Unpaced, counts at once what is left of the current idle beyond the polls a program is
// shown one by one.
static void idle_cap(struct machine_state *m) {
    if (m->idle_left >= IDLE_SHOWN_POLLS) idle_count(m, m->idle_left - (IDLE_SHOWN_POLLS - 1));
}

// The host path an event names among the input strings, cut to fit.
static void event_string(const struct machine_state *m, const struct input_event *ev,
                         char path[HOST_PATH_MAX]) {
    uint32_t at = ev->arg < INPUT_STRINGS_BYTES ? ev->arg : 0;
    size_t len = strnlen(m->input_strings + at, INPUT_STRINGS_BYTES - at);
    if (len >= HOST_PATH_MAX) len = HOST_PATH_MAX - 1;
    memcpy(path, m->input_strings + at, len);
    path[len] = 0;
}

// Applies ev. Returns 1 when the poll is spent, 0 when the next event is due in the same poll
// (an idle of 0 polls).
static int apply(struct machine_state *m, const struct input_event *ev) {
    switch (ev->kind) {
    case EV_KEY: keybuf_put(m, ev->key, ev->shift); break;
    case EV_MOVE: mouse_place(m, ev->x, ev->y); break;
    case EV_DOWN:
    case EV_UP: {
        uint8_t mask = ev->button == 2 ? 3 : (uint8_t)(1u << (ev->button & 1));
        if (ev->kind == EV_DOWN) m->buttons |= mask;
        else m->buttons &= (uint8_t)~mask;
    }
        if (m->scripted) {
            m->button_unseen = 1;
            m->button_wait = 0;
        }
        break;
    case EV_STOP: stop_key(); break;
    case EV_IDLE:
        if (ev->arg == 0) return 0;
        m->idle_left = ev->arg - 1;   // this poll is the first
        if (!paced(m)) idle_cap(m);
        break;
    case EV_MEDIA:
        if (ev->key >= DRIVE_COUNT) break;
        if (ev->arg == EV_MEDIA_EJECT) {
            machine_map_nomedium(ev->key);
        } else {
            char path[HOST_PATH_MAX];
            event_string(m, ev, path);
            machine_map_image(ev->key, path, ev->x, ev->shift);
        }
        break;
    case EV_SHOT: {
        char path[HOST_PATH_MAX];
        event_string(m, ev, path);
        if (!frame_write_png(m, path)) {
            host_message_line();
            fprintf(stderr, "pc98: cannot write the screenshot %s\n", path);
            m->shot_failed = 1;
        }
        break;
    }
    default: return 0;
    }
    return 1;
}

// A scripted button change holds the script back until a poll that reads the buttons has
// seen it, so that a program reading them only in some polls of its loop misses no click.
// A key read that blocks cannot read them, and a program that never reads them gets the rest
// of its script after BUTTON_WAIT_POLLS polls.
void input_buttons_seen(void) {
    machine->button_unseen = 0;
}

static int button_holds(struct machine_state *m, int blocking) {
    if (!m->button_unseen) return 0;
    if (!blocking && m->button_wait < BUTTON_WAIT_POLLS) {
        m->button_wait++;
        return 1;
    }
    m->button_unseen = 0;
    return 0;
}

void input_poll(int blocking) {
    struct machine_state *m = machine;
    dos_stop_point();
    m->poll_count++;
    spend(m, m->poll_period_us, !m->idle_left);   // an idle's polls take their time
    if (m->idle_left) {
        m->idle_left--;
        if (paced(m)) return;
        if (blocking && m->key_count == 0) idle_count(m, m->idle_left);
        else idle_cap(m);
        return;
    }
    if (button_holds(m, blocking)) return;
    struct input_event ev;
    for (;;) {
        if (queue_take(m, &ev)) {
            m->empty_polls = 0;
            if (paced(m)) m->last_apply_ns = monotonic_ns();
            if (apply(m, &ev)) return;
            continue;
        }
        if (__atomic_load_n(&m->input_closed, __ATOMIC_ACQUIRE)) {
            if ((blocking && m->key_count == 0) || ++m->empty_polls >= EXHAUSTED_POLLS)
                input_exhausted(m);
            return;
        }
        if (paced(m) && blocking && m->key_count == 0) {
            wait_for_event(m);
            dos_stop_point();   // a stop wakes the wait
            continue;
        }
        if (!paced(m)) {
            // Scripted but the script is still being written: wait a little for it.
            struct timespec rel = {0, 10000000};
            queue_sleep(m, __atomic_load_n(&m->queue_tail, __ATOMIC_ACQUIRE), FUTEX_WAIT, &rel, 0);
        }
        return;
    }
}
