// A small deterministic generator for tests (xorshift), so that a failing seed replays.
#pragma once
#include <stdint.h>

struct test_rng {
    uint32_t s;   // the state: any value but 0
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    int below(int n) {
        return (int)(next() % (uint32_t)n);
    }
};
