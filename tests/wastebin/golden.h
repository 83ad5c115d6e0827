// Golden pictures of the end-to-end tests: a screenshot compared pixel for pixel with a PNG
// kept in the source tree. With PC98_UPDATE_GOLDEN=1 in the environment the screenshot is
// first written over the golden picture (after a deliberate change of the look).
#pragma once
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <vector>
#include "tests/support/e2e.h"

// "" when the screenshot shot equals the golden picture golden, else how many pixels differ
// and the first of them, expected and actual.
inline std::string golden_mismatch(const std::string &golden, const std::string &shot) {
    if (getenv("PC98_UPDATE_GOLDEN")) write_file(golden, read_file(shot));
    std::vector<uint32_t> want = read_png(golden), got = read_png(shot);
    if (want.size() != 640u * 400u) return "no golden picture " + golden;
    if (got.size() != want.size()) return "no screenshot " + shot;
    int differ = 0, first = -1;
    for (size_t i = 0; i < want.size(); i++)
        if (want[i] != got[i]) {
            if (first < 0) first = (int)i;
            differ++;
        }
    if (differ == 0) return "";
    char msg[200];
    snprintf(msg, sizeof msg, "%d pixels differ, the first at (%d, %d): expected %06X, got %06X",
             differ, first % 640, first / 640, want[first], got[first]);
    return msg + std::string("; the picture: ") + shot;
}
