// What the profile targets expect of a profile, worked out from its text alone: its lines as
// the readers and rewrites judge them (a line is its bytes up to its line feed; an item line
// "-M"/"*M" and the line after it, its command, make a pair), and the fields cut from them.
#pragma once
#include <string>
#include <vector>

enum model_kind { MODEL_OTHER, MODEL_SETTING, MODEL_DESKTOP, MODEL_WASTE, MODEL_COMMAND };

struct model_line {
    std::string text;   // without its line feed
    int kind;           // enum model_kind
    int number;         // item lines and their commands: the item's number within its kind
    char letter;        // MODEL_SETTING: 'B', 'D', 'F' or 'I'
    int unterminated;   // the text's last line, without a line feed
};

// The lines of a profile's text view. An item line that ends the text gets an empty command
// line, as every rewrite writes it.
std::vector<model_line> model_lines(const std::string &text);
// The lines joined, each with its line feed but the last when it is the text's unterminated
// line: a rewrite ends that line only when it writes something after it.
std::string model_join(const std::vector<model_line> &lines);
// At most max bytes of s from byte `from`, up to a NUL.
std::string model_field(const std::string &s, size_t from, size_t max);
// The value of setting letter (the last of its lines counts; "" when there is none), cut to
// what the kit keeps of it.
std::string model_setting(const std::vector<model_line> &lines, char letter);
