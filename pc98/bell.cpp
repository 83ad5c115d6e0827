// The console bell in the window: each BEL the program writes (the machine counts them in
// bell_count) is a beep of 2 kHz for 100 ms, with 60 ms of silence after it so that a
// program's four bells are heard as four.
//
// Parts: the beep's samples; the audio device (opened on demand, closed when idle); the
// update called from the window's loop.
//
// The device runs only while there is a beep to play: it is opened at a BEL and closed
// half a second after the queue has run dry, so an idle window keeps no audio thread busy.
// SDL's audio subsystem is set up once with the window, so that a BEL only opens the
// device. When SDL has no audio device (no sound server, no card)
// the bell is silent and nothing fails: the failure is remembered and not tried again on
// every BEL. The audio libraries under SDL print their complaints about a missing device on
// standard error (ALSA's "cannot find card" lines): while SDL looks for and opens a device,
// standard error is /dev/null, so a host without sound stays silent in every sense.
#include "pc98/window.h"
#include <SDL.h>
#include <fcntl.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

enum {
    BELL_RATE = 22050,   // samples a second, 16-bit signed, mono
    BELL_TONE_HZ = 2000,
    BELL_TONE_MS = 100,
    BELL_GAP_MS = 60,
    BELL_FADE_SAMPLES = 110,   // 5 ms in and out, so the tone starts and ends without a click
    BELL_SAMPLES = BELL_RATE * (BELL_TONE_MS + BELL_GAP_MS) / 1000,
    BELL_QUEUE_MAX = 8,   // beeps queued at most; more BELs at once are not all played
    BELL_IDLE_MS = 500,   // the device is closed this long after the queue ran dry
};

struct bell_state {
    uint32_t seen;              // bell_count already rung
    SDL_AudioDeviceID device;   // 0: closed
    int unavailable;            // 1: opening failed; the bell stays silent
    int subsystem;              // 1: SDL's audio subsystem is initialised
    uint64_t dry_ms;            // when the queue was first seen empty; 0 while it plays
    int16_t samples[BELL_SAMPLES];
    int made;   // samples computed
};

static struct bell_state bell;

// --- the beep's samples ---

static void beep_make(void) {
    if (bell.made) return;
    int tone = BELL_RATE * BELL_TONE_MS / 1000;
    for (int i = 0; i < BELL_SAMPLES; i++) {
        double level = 0;
        if (i < tone) {
            double fade = 1.0;
            int edge = i < tone - i ? i : tone - i;
            if (edge < BELL_FADE_SAMPLES) fade = (double)edge / (int)BELL_FADE_SAMPLES;
            level = 0.3 * fade * sin(2.0 * M_PI * (int)BELL_TONE_HZ * i / (int)BELL_RATE);
        }
        bell.samples[i] = (int16_t)lrint(level * 32767.0);
    }
    bell.made = 1;
}

// --- the audio device ---

// Points standard error at /dev/null until quiet_end; returns the saved descriptor, or -1
// when it could not be done (the libraries may then be heard).
static int quiet_begin(void) {
    fflush(stderr);
    int saved = dup(2);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved < 0 || null < 0 || dup2(null, 2) < 0) {
        if (null >= 0) close(null);
        if (saved >= 0) close(saved);
        return -1;
    }
    close(null);
    return saved;
}

static void quiet_end(int saved) {
    if (saved < 0) return;
    dup2(saved, 2);
    close(saved);
}

// Opens the device for queued 16-bit mono samples. Returns 1, or 0 when there is no audio
// device (remembered: later calls return 0 at once).
static int device_open(void) {
    if (bell.device) return 1;
    if (bell.unavailable || !bell.subsystem) return 0;
    SDL_AudioSpec want;
    memset(&want, 0, sizeof want);
    want.freq = BELL_RATE;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 512;
    int quiet = quiet_begin();
    bell.device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    quiet_end(quiet);
    if (!bell.device) {
        bell.unavailable = 1;
        return 0;
    }
    SDL_PauseAudioDevice(bell.device, 0);
    return 1;
}

void bell_init(void) {
    bell.unavailable = 0;
    bell.device = 0;
    int quiet = quiet_begin();
    bell.subsystem = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    quiet_end(quiet);
}

void bell_close(void) {
    if (bell.device) SDL_CloseAudioDevice(bell.device);
    bell.device = 0;
    if (bell.subsystem) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    bell.subsystem = 0;
    bell.unavailable = 0;
}

// --- the update ---

void bell_reset(uint32_t bell_count) {
    bell.seen = bell_count;
}

int bell_update(uint32_t bell_count, uint64_t now_ms) {
    uint32_t rings = bell_count - bell.seen;
    bell.seen = bell_count;
    if (rings && device_open()) {
        beep_make();
        uint32_t queued = SDL_GetQueuedAudioSize(bell.device) / sizeof bell.samples;
        for (uint32_t i = 0; i < rings && queued + i < BELL_QUEUE_MAX; i++)
            SDL_QueueAudio(bell.device, bell.samples, sizeof bell.samples);
        bell.dry_ms = 0;
    }
    if (!bell.device) return rings != 0;
    if (SDL_GetQueuedAudioSize(bell.device) != 0) {
        bell.dry_ms = 0;
    } else if (!bell.dry_ms) {
        bell.dry_ms = now_ms;
    } else if (now_ms - bell.dry_ms > BELL_IDLE_MS) {
        SDL_CloseAudioDevice(bell.device);
        bell.device = 0;
        bell.dry_ms = 0;
    }
    return rings != 0;
}
