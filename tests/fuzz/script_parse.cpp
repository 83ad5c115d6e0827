// Fuzz target: the input script parser on any text. A parse either fails with a message
// "NAME:LINE: ..." naming a line of the text, leaving no events, or gives events that the
// machine can apply: positions on the screen, buttons left or right, idle counts 1-1000000000,
// shot names absolute and within the parsed strings. Lines are independent (the events of the
// whole text are those of its lines parsed one by one) and CR LF line ends read as LF.
#include "tests/fuzz/fuzz_support.h"
#include "machine/machine.h"
#include "pc98/pc98.h"
#include <stdio.h>
#include <string.h>
#include <vector>

// The events as text, one a line, with shot names spelt out.
static std::string events_text(const struct script *s) {
    std::string out;
    char line[64];
    for (uint32_t i = 0; i < s->count; i++) {
        const struct input_event &ev = s->events[i];
        snprintf(line, sizeof line, "%u %u %u %04X %d %d %u", ev.kind, ev.button, ev.shift, ev.key,
                 ev.x, ev.y, ev.kind == EV_SHOT ? 0 : ev.arg);
        out += line;
        if (ev.kind == EV_SHOT) {
            FUZZ_CHECK(ev.arg < s->strings_used, "shot name offset " + std::to_string(ev.arg));
            const char *name = s->strings + ev.arg;
            FUZZ_CHECK(memchr(name, 0, s->strings_used - ev.arg), "shot name not terminated");
            FUZZ_CHECK(name[0] == '/', std::string("shot name not absolute: ") + name);
            out += std::string(" ") + name;
        }
        out += "\n";
        switch (ev.kind) {
        case EV_KEY:
        case EV_STOP:
        case EV_SHOT: break;
        case EV_MOVE:
        case EV_DOWN:
        case EV_UP:
            FUZZ_CHECK(ev.x >= 0 && ev.x < FRAME_W && ev.y >= 0 && ev.y < FRAME_H && ev.button <= 2,
                       "event " + std::string(line));
            break;
        case EV_MEDIA:   // a drive letter; eject, or an image's absolute path among the strings
            FUZZ_CHECK(ev.key < 26, "media drive " + std::string(line));
            if (ev.arg != EV_MEDIA_EJECT) {
                FUZZ_CHECK(ev.arg < s->strings_used, "image name offset " + std::to_string(ev.arg));
                FUZZ_CHECK(memchr(s->strings + ev.arg, 0, s->strings_used - ev.arg),
                           "image name not terminated");
                FUZZ_CHECK(s->strings[ev.arg] == '/', "image name not absolute");
            }
            break;
        case EV_IDLE:
            FUZZ_CHECK(ev.arg >= 1 && ev.arg <= 1000000000u, "idle " + std::to_string(ev.arg));
            break;
        default: fuzz_fail("event kind", line);
        }
    }
    return out;
}

// Parses text; "!" and the line number of the message when it fails, else the events.
static std::string parsed(const std::string &text, long lines) {
    struct script s = {};
    char err[512] = "";
    int ok = script_parse("S", text.data(), text.size(), &s, err, sizeof err);
    if (!ok) {
        long line = 0;
        FUZZ_CHECK(sscanf(err, "S:%ld: ", &line) == 1 && line >= 1 && line <= lines,
                   std::string("message: ") + err);
        FUZZ_CHECK(s.count == 0 && !s.events && !s.strings, "events left after a failed parse");
        return "!" + std::to_string(line);
    }
    std::string out = events_text(&s);
    script_free(&s);
    return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text((const char *)data, size);
    std::vector<std::string> lines = text_lines(text);
    std::string whole = parsed(text, (long)lines.size());

    std::string by_line;
    for (size_t i = 0; i < lines.size(); i++) {
        std::string one = parsed(lines[i], 1);
        if (one[0] == '!') {
            by_line = "!" + std::to_string(i + 1);
            break;
        }
        by_line += one;
    }
    FUZZ_CHECK(whole == by_line,
               "the whole text against its lines one by one\n" + expected_actual(by_line, whole));

    if (text.find('\r') == std::string::npos) {
        std::string dos = crlf(text);
        std::string with_cr = parsed(dos, (long)lines.size());
        FUZZ_CHECK(with_cr == whole, "CR LF line ends\n" + expected_actual(whole, with_cr));
    }
    return 0;
}
