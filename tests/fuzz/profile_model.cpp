// The profile targets' model of a profile's lines and fields.
#include "tests/fuzz/profile_model.h"
#include "tests/fuzz/fuzz_support.h"
#include "kit/profile.h"
#include <string.h>

// Splits a profile's text into classified lines, so that expected settings, items and rewrites can
// be worked out without calling the kit. model_lines does the sorting; model_setting and
// model_field then cut values from its result, and model_join turns the lines back into text.
static char upper_ascii(char c) {
    return (c >= 'a' && c <= 'z') ? (char)(c - 0x20) : c;
}

std::vector<model_line> model_lines(const std::string &text) {
    std::vector<model_line> lines;
    int counts[2] = {0, 0};
    int pending = 0, number = 0;
    std::vector<std::string> texts = text_lines(text);
    for (size_t i = 0; i < texts.size(); i++) {
        int last = i + 1 == texts.size();
        model_line l = {texts[i], MODEL_OTHER, 0, 0, last && text.back() != '\n'};
        char c0 = l.text.size() > 0 ? l.text[0] : 0;
        char c1 = l.text.size() > 1 ? upper_ascii(l.text[1]) : 0;
        // Tested before the line's own look, so a command that itself starts with "-M" or "-B"
        // stays a command.
        if (pending) {
            pending = 0;
            l.kind = MODEL_COMMAND;
            l.number = number;
        } else if ((c0 == '-' || c0 == '*') && c1 == 'M') {
            l.kind = c0 == '-' ? MODEL_DESKTOP : MODEL_WASTE;
            // Each kind counts from 0 by itself: "-M", "*M", "-M" items get 0, 0, 1.
            l.number = number = counts[c0 == '*']++;
            pending = 1;
        } else if (c0 == '-' && c1 && strchr("BDFI", c1)) {
            // strchr also matches the terminating NUL, so without the c1 test a lone "-" would
            // count as a setting.
            l.kind = MODEL_SETTING;
            l.letter = c1;
        }
        lines.push_back(l);
    }
    if (pending) lines.push_back({"", MODEL_COMMAND, number, 0, 0});
    return lines;
}

std::string model_join(const std::vector<model_line> &lines) {
    std::string s;
    for (size_t i = 0; i < lines.size(); i++)
        s += lines[i].text + (lines[i].unterminated && i + 1 == lines.size() ? "" : "\n");
    return s;
}

std::string model_field(const std::string &s, size_t from, size_t max) {
    std::string out;
    for (size_t i = from; i < s.size() && out.size() < max && s[i] != 0; i++) out += s[i];
    return out;
}

std::string model_setting(const std::vector<model_line> &lines, char letter) {
    std::string value;
    // No early exit: a later line replaces the value, even with an empty one.
    for (const model_line &l : lines)
        if (l.kind == MODEL_SETTING && l.letter == letter)
            value = model_field(l.text, 2, letter == 'D' ? DRIVE_KINDS_MAX : SETTING_MAX);
    return value;
}
