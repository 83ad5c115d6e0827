// Pieces of pc98 input scripts for the end-to-end tests: pointer moves, clicks, keys by their
// script names, repeats, and the --report line a result code gives.
#pragma once
#include <string>
#include <vector>

namespace script {

struct point {
    int x, y;
};

inline std::string move(point p) {
    return "move " + std::to_string(p.x) + " " + std::to_string(p.y) + "\n";
}
inline std::string click(point p, const char *button = "left") {
    return move(p) + "down " + button + "\nup " + button + "\n";
}
inline std::string keys(const std::vector<const char *> &names) {
    std::string s;
    for (const char *k : names) s += std::string("key ") + k + "\n";
    return s;
}
inline std::string repeat(const std::string &s, int n) {
    std::string all;
    for (int i = 0; i < n; i++) all += s;
    return all;
}
// The --report line of a program that leaves code as both result and exit status, no payload.
inline std::string report_of(int code) {
    return "exit=" + std::to_string(code) + " result=" + std::to_string(code) + " payload=";
}

}   // namespace script
