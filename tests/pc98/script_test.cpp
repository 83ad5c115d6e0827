// End-to-end tests of pc98's input scripts: each command's events as a probe sees them, one
// event per poll, idle, the end of the script (status 125, no hang), bad lines with their line
// numbers, the bounds of a script, a script on standard input, endless input, and real-time
// pacing.
//
// Sections: keys; the pointer, buttons, idle and stop; the end of the script; bad lines;
// the bounds of a script; standard input; endless input; --realtime.
#include "tests/pc98/pc98_support.h"
#include "machine/machine.h"
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <set>

// --- keys ---

struct key_expect {
    const char *name;
    int shift, ctrl;
};

// "K: HHHH S" as FEPOLL keys prints the key from key_lookup's table.
static std::string key_line(const key_expect &k) {
    uint16_t word = 0;
    uint8_t shift = 0;
    EXPECT_TRUE(key_lookup(k.name, k.shift, k.ctrl, &word, &shift)) << k.name;
    char line[32];
    snprintf(line, sizeof line, "K: %04X %u", word, shift);
    return line;
}

TEST(Pc98Script, KeyCommands) {
    struct {
        const char *line;
        std::vector<key_expect> keys;
    } cases[] = {
        {"key RETURN", {{"RETURN", 0, 0}}},
        {"key ESC", {{"ESC", 0, 0}}},
        {"key F1 shift", {{"F1", 1, 0}}},
        {"key F10 ctrl", {{"F10", 0, 1}}},
        {"key a ctrl shift", {{"a", 1, 1}}},
        {"key UP", {{"UP", 0, 0}}},
        {"key ROLLDOWN", {{"ROLLDOWN", 0, 0}}},
        {"key #", {{"#", 0, 0}}},
        {"key 0x1C0D", {{"0x1C0D", 0, 0}}},
        {"type Ab 1", {{"A", 0, 0}, {"b", 0, 0}, {" ", 0, 0}, {"1", 0, 0}}},
        {"type  #x", {{" ", 0, 0}, {"#", 0, 0}, {"x", 0, 0}}},
        {"  key\tSPACE  ", {{"SPACE", 0, 0}}},
    };
    std::string script = "# every key command, with a blank line and a CR LF line end\n\n";
    std::vector<std::string> expected;
    for (auto &c : cases) {
        script += std::string(c.line) + "\r\n";
        for (auto &k : c.keys) expected.push_back(key_line(k));
    }
    run_result r = run_probe({}, "FEPOLL.EXE", {"keys"}, script);
    EXPECT_EQ(r.status, 125) << r.err;
    EXPECT_EQ(lines_with(r.out, "K: "), expected);
    // spot checks of the key words themselves, so a shift lost on the way shows
    EXPECT_EQ(key_line({"0x1C0D", 0, 0}), "K: 1C0D 0");
    EXPECT_EQ(key_line({"a", 1, 1}).substr(8), "17");
}

// Katakana as the KANA-mode keys of the JIS kana layout (shift state: bit 0 SHIFT, bit 2 KANA,
// bit 3 GRPH, bit 4 CTRL), from UTF-8 names and text and from the kana and grph words.
TEST(Pc98Script, KanaAndGraphKeys) {
    struct {
        const char *line;
        std::vector<const char *> seen;
    } cases[] = {
        {"key \xef\xbd\xb1", {"K: 03B1 4"}},   // ｱ on the 3 key
        {"key \xef\xbd\xa7", {"K: 03A7 5"}},   // ｧ: SHIFT+3
        {"key \xe3\x82\xa2", {"K: 03B1 4"}},   // full-width ア
        {"key \xe3\x80\x8c", {"K: 1BA2 5"}},   // 「: SHIFT+[
        {"key a kana", {"K: 1DC1 4"}},         // ﾁ
        {"key # kana", {"K: 03A7 5"}},         // SHIFT+3 in KANA mode
        {"key A kana", {"K: 1DC1 5"}},         // a key with no small kana
        {"key SPACE kana", {"K: 3420 4"}},     // no kana: the key's own character
        {"key a kana ctrl", {"K: 1D01 20"}},   // CTRL wins
        {"key q grph", {"K: 108D 8"}},         // the 14th character key
        {"key _ grph", {"K: 33EF 8"}},         // the last one
        {"key 0x1DC1 kana", {"K: 1DC1 4"}},    // a raw word keeps the bit
        {"type \xef\xbd\xb6\xef\xbe\x9e\xef\xbd\xb7",
         {"K: 14B6 4", "K: 1ADE 4", "K: 21B7 4"}},                                    // ｶﾞｷ
        {"type \xe3\x82\xac\xe3\x82\xad", {"K: 14B6 4", "K: 1ADE 4", "K: 21B7 4"}},   // ガキ
        {"type \xe3\x83\x91", {"K: 20CA 4", "K: 1BDF 4"}},                            // パ
        {"type A\xef\xbd\xb1.", {"K: 1D41 1", "K: 03B1 4", "K: 312E 0"}},
    };
    std::string script;
    std::vector<std::string> expected;
    for (auto &c : cases) {
        script += std::string(c.line) + "\n";
        for (auto k : c.seen) expected.push_back(k);
    }
    run_result r = run_probe({}, "FEPOLL.EXE", {"keys"}, script);
    EXPECT_EQ(r.status, 125) << r.err;
    EXPECT_EQ(lines_with(r.out, "K: "), expected);
}

// Every half-width katakana A1h-DFh has a key of the kana layout of its own (with SHIFT or not).
TEST(Pc98Script, EveryKatakanaHasItsKey) {
    std::set<uint16_t> words;
    for (int code = 0xA1; code <= 0xDF; code++) {
        char name[2] = {(char)code, 0};
        uint16_t word = 0;
        uint8_t shift = 0;
        ASSERT_TRUE(key_lookup(name, 0, 0, &word, &shift)) << std::hex << code;
        EXPECT_EQ(code, word & 0xFF);
        EXPECT_TRUE(words.insert((uint16_t)((word & 0xFF00) | (shift & 1))).second)
            << "two kana on one key: " << std::hex << code;
        EXPECT_EQ(4, shift & ~1) << std::hex << code;
    }
    EXPECT_EQ(63u, words.size());
}

// --- the pointer, buttons, idle and stop ---

TEST(Pc98Script, OneEventPerPoll) {
    const char *script = "move 10 20\n"
                         "down left\n"
                         "up left\n"
                         "idle 3\n"
                         "click right 5 6\n"
                         "down right\n"
                         "move 639 399\n"
                         "up right\n"
                         "# a comment between events takes no poll\n"
                         "click 100 200\n"
                         "down both\n"
                         "up left\n"
                         "up both\n"
                         "click both 7 8\n"
                         "stop\n";
    const std::vector<std::string> expected = {
        "P: 10 20 0 0",   "P: 10 20 1 0",    "P: 10 20 0 0",   "P: 10 20 0 0",   "P: 10 20 0 0",
        "P: 10 20 0 0",   "P: 5 6 0 0",      "P: 5 6 0 1",     "P: 5 6 0 0",     "P: 5 6 0 1",
        "P: 639 399 0 1", "P: 639 399 0 0",  "P: 100 200 0 0", "P: 100 200 1 0", "P: 100 200 0 0",
        "P: 100 200 1 1", "P: 100 200 0 1",  "P: 100 200 0 0", "P: 7 8 0 0",     "P: 7 8 1 1",
        "P: 7 8 0 0",     "P: 7 8 0 0 stop",
    };
    run_result r = run_probe({}, "FEPOLL.EXE", {"mouse", std::to_string(expected.size())}, script);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_with(r.out, "P: "), expected);
}

TEST(Pc98Script, IdleCountsPolls) {
    for (int n : {1, 2, 50}) {
        std::string script = "move 1 2\nidle " + std::to_string(n) + "\nmove 3 4\n";
        run_result r = run_probe({}, "FEPOLL.EXE", {"mouse", std::to_string(n + 2)}, script);
        std::vector<std::string> expected(n + 1, "P: 1 2 0 0");
        expected.push_back("P: 3 4 0 0");
        EXPECT_EQ(lines_with(r.out, "P: "), expected) << "idle " << n;
    }
}

// --- the end of the script ---

TEST(Pc98Script, ProgramWaitingAfterTheEndGets125) {
    struct {
        const char *script;
        std::vector<std::string> args;
        size_t lines;
    } cases[] = {
        {"key a\n", {"keys"}, 1},
        {"", {"keys"}, 0},                      // no --input at all
        {"move 1 1\nidle 2\n", {"mouse"}, 0},   // a program that only looks at the mouse
    };
    for (auto &c : cases) {
        run_result r = run_probe({}, "FEPOLL.EXE", c.args, c.script);
        EXPECT_EQ(r.status, 125) << c.script;
        EXPECT_EQ(r.err,
                  c.script[0] ? "pc98: input script ended while A:\\FEPOLL.EXE waits for input\n"
                              : "pc98: the headless run has no input, and A:\\FEPOLL.EXE "
                                "waits for input\n");
        EXPECT_EQ(report_line(r.out), "exit=125 result=none");
        if (c.args[0] == "keys") {
            EXPECT_EQ(lines_with(r.out, "K: ").size(), c.lines) << c.script;
        } else {
            EXPECT_GE(lines_with(r.out, "P: 1 1").size(), 3u);
        }
    }
}

TEST(Pc98Script, KeptMachineStartsEachRunWithNoLeftoverInput) {
    std::string m = temp_dir() + "/kept.m98";
    // the first run reads one key and ends with b in the key buffer and c in the queue
    run_result r =
        run_probe({"--machine", m}, "FEPOLL.EXE", {"keys", "1"}, "key a\nkey b\nkey c\n");
    ASSERT_EQ(r.status, 0) << r.err;
    r = run_probe({"--machine", m}, "FEPOLL.EXE", {"keys"}, "key x\n");
    EXPECT_EQ(lines_with(r.out, "K: "), std::vector<std::string>{key_line({"x", 0, 0})});
    // a button the last script never released is not held in the next run
    r = run_probe({"--machine", m}, "FEPOLL.EXE", {"mouse", "1"}, "click 9 9\ndown left\n");
    ASSERT_EQ(r.status, 0) << r.err;
    r = run_probe({"--machine", m}, "FEPOLL.EXE", {"mouse", "1"}, "move 3 3\n");
    EXPECT_EQ(lines_with(r.out, "P: "), std::vector<std::string>{"P: 3 3 0 0"});
}

// --- bad lines ---

TEST(Pc98Script, BadLinesStopTheRunWithTheLineNumber) {
    const char *bad[] = {
        "key",
        "key NOSUCH",
        "key a alt",
        "key a shift shift",
        "key a b c d",
        "type",
        "move 10",
        "move 640 0",
        "move 0 400",
        "move -1 5",
        "move x 5",
        "down",
        "down middle",
        "up",
        "up left right",
        "click",
        "click left 1",
        "click up 1 2",
        "click 1 2 3 4",
        "idle",
        "idle 0",
        "idle x",
        "idle 1 2",
        "idle 99999999999",
        "stop now",
        "shot",
        "jump 1 2",
        "KEY a",
        "type \x01",
        "key \xe3\x82\xac",   // ガ: two keys
        "type \xe6\xbc\xa2",
        "key a kana kana",   // 漢: no key types it
    };
    int i = 0;
    for (const char *line : bad) {
        // the bad line comes after i % 4 good lines and a comment
        std::string script = "# header\n";
        for (int k = 0; k < i % 4; k++) script += "idle 1\n";
        script += std::string(line) + "\nkey a\n";
        int number = 2 + i % 4;
        i++;
        run_result r = run_probe({"--slot", "1"}, "FEMAIL.EXE", {}, script);
        EXPECT_EQ(r.status, 2) << line;
        std::string where = "input.txt:" + std::to_string(number) + ": ";
        EXPECT_EQ(r.err.rfind("pc98: ", 0), 0u) << line << ": " << r.err;
        EXPECT_NE(r.err.find(where), std::string::npos)
            << "line \"" << line << "\": expected \"" << where << "\" in: " << r.err;
        EXPECT_EQ(r.out, "") << "the program ran despite bad line " << line;
    }
}

TEST(Pc98Script, ScriptLargerThanTheQueueIsRefused) {
    std::string script;
    for (int i = 0; i < 70000; i++) script += "idle 1\n";
    run_result r = run_probe({"--slot", "1"}, "FEMAIL.EXE", {}, script);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("does not fit in the input queue"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

// --- the bounds of a script ---

static std::string repeated(const std::string &piece, size_t times) {
    std::string s;
    s.reserve(piece.size() * times);
    for (size_t i = 0; i < times; i++) s += piece;
    return s;
}

// Scripts at each bound and one past it: the script's bytes, a line's bytes (without its
// line end), the queue's events and its shot file names.
TEST(Pc98Script, ScriptsUpToTheBoundsRunAndOnePastIsRefused) {
    const std::string queue_full = "the script does not fit in the input queue (at most 65536 "
                                   "events and 65536 bytes of shot file names)";
    const std::string too_long = "line longer than 65536 bytes (64 KB)";
    const std::string long_name = "/" + std::string(900, 'n') + ".png";
    const struct {
        const char *what;
        std::string script;
        std::string message;   // "" when the script runs
    } cases[] = {
        {"16 MB", std::string(16 * 1024 * 1024, '\n'), ""},
        {"16 MB and a byte", std::string(16 * 1024 * 1024 + 1, '\n'),
         "input.txt: the script is larger than 16 MB (16777216 bytes)"},
        {"a line of 64 KB and CR LF", "idle 1\n#" + std::string(65535, 'x') + "\r\n", ""},
        {"a line of 64 KB and a byte", "idle 1\n#" + std::string(65536, 'x') + "\n",
         "input.txt:2: " + too_long},
        {"a line of 64 KB and a byte before CR LF", "#" + std::string(65536, 'x') + "\r\n",
         "input.txt:1: " + too_long},
        {"a last line of 64 KB and a byte", "#" + std::string(65536, 'x'),
         "input.txt:1: " + too_long},
        {"a line of 64 KB and a CR with no LF", "#" + std::string(65535, 'x') + "\r", ""},
        {"65536 events", repeated("idle 1\n", 65536), ""},
        {"65537 events", repeated("idle 1\n", 65537), "input.txt:65537: " + queue_full},
        {"65537 events of two lines", "type " + std::string(65530, 'a') + "\ntype abcdefg\n",
         "input.txt:2: " + queue_full},
        {"too many shot file names", repeated("shot " + long_name + "\n", 80),
         "input.txt:73: " + queue_full},
    };
    for (auto &c : cases) {
        run_result r = run_probe({"--slot", "1"}, "FEMAIL.EXE", {}, c.script);
        if (c.message.empty()) {
            EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
            EXPECT_EQ(report_line(r.out), "exit=0 result=1 payload=") << c.what;
        } else {
            EXPECT_EQ(r.status, 2) << c.what;
            // "pc98: /tmp/.../input.txt: ..."
            std::string tail = "/" + c.message + "\n";
            EXPECT_TRUE(r.err.rfind("pc98: /", 0) == 0 && r.err.size() > tail.size() &&
                        r.err.compare(r.err.size() - tail.size(), tail.size(), tail) == 0)
                << c.what << ": expected \"pc98: /..." << tail << "\", got \"" << r.err << "\"";
            EXPECT_EQ(r.out, "") << c.what << ": the program ran";
        }
    }
}

// --- standard input ---

// Runs a shell command line; returns what it wrote on standard output.
static std::string shell_output(const std::string &command) {
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

TEST(Pc98Script, ReadsTheScriptFromStandardInput) {
    std::string out = shell_output(
        std::string("printf 'move 7 8\\nclick right 9 10\\n' | ") + PC98_BIN +
        " run --headless --report --input - --drive A=" + PROBE_DRIVE_DIR + " FEPOLL.EXE mouse 4");
    EXPECT_EQ(
        lines_with(out, "P: "),
        (std::vector<std::string>{"P: 7 8 0 0", "P: 9 10 0 0", "P: 9 10 0 1", "P: 9 10 0 0"}));
    EXPECT_EQ(report_line(out), "exit=0 result=none");
}

// --- endless input ---

// A run of pc98 run --headless --input INPUT FEMAIL.EXE with INPUT fed endlessly with piece
// by a writer process (INPUT "-": standard input from a pipe; a path: a FIFO made there),
// or INPUT as it is when piece is empty. Outside a sanitizer build pc98 runs with at most
// 256 MB of address space, so that a reader that holds what it reads fails soon. The writer
// is ended when pc98 has ended; max_rss_kb gets pc98's peak memory.
static run_result run_fed(const std::string &input, const std::string &piece, long *max_rss_kb) {
    std::string dir = temp_dir();
    std::string out_path = dir + "/stdout", err_path = dir + "/stderr";
    int fds[2] = {-1, -1};
    if (input == "-") {
        EXPECT_EQ(pipe(fds), 0);
    } else if (!piece.empty()) {
        EXPECT_EQ(mkfifo(input.c_str(), 0600), 0) << input;
    }
    pid_t pc98 = fork();
    if (pc98 == 0) {
        child_redirect(out_path, err_path);
        if (fds[0] >= 0) dup2(fds[0], 0);
#ifndef __SANITIZE_ADDRESS__
        struct rlimit limit = {256ul << 20, 256ul << 20};
        setrlimit(RLIMIT_AS, &limit);
#endif
        unsetenv("PC98_MACHINE");
        execl(PC98_BIN, PC98_BIN, "run", "--headless", "--report", "--input", input.c_str(),
              "--drive", (std::string("A=") + PROBE_DRIVE_DIR).c_str(), "FEMAIL.EXE",
              (char *)nullptr);
        _exit(127);
    }
    pid_t writer = -1;
    if (!piece.empty()) {
        writer = fork();
        if (writer == 0) {
            int fd = fds[1] >= 0 ? fds[1] : open(input.c_str(), O_WRONLY);
            if (fds[0] >= 0) close(fds[0]);
            std::string block = repeated(piece, 65536 / piece.size() + 1);
            while (write(fd, block.data(), block.size()) > 0) {}
            _exit(0);   // pc98 has closed its end (SIGPIPE usually ends the writer first)
        }
    }
    if (fds[0] >= 0) close(fds[0]);
    if (fds[1] >= 0) close(fds[1]);
    int status = 0;
    struct rusage usage = {};
    wait4(pc98, &status, 0, &usage);
    if (writer > 0) {
        kill(writer, SIGKILL);
        waitpid(writer, nullptr, 0);
    }
    *max_rss_kb = usage.ru_maxrss;
    run_result r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = read_file(out_path);
    r.err = read_file(err_path);
    return r;
}

// Input that never ends is refused at the first byte past a bound, without being held: pc98
// ends by itself with 2 and its memory stays far below the 16 MB a script may have.
TEST(Pc98Script, EndlessInputIsRefusedWithoutBeingHeld) {
    const std::string fifo = temp_dir() + "/endless.txt";
    const struct {
        const char *what;
        std::string input, piece, message;
    } cases[] = {
        {"/dev/zero", "/dev/zero", "", "/dev/zero:1: NUL byte in the line"},
        {"one endless line on standard input", "-", "key a ",
         "-:1: line longer than 65536 bytes (64 KB)"},
        {"one endless line in a file", fifo, "x",
         fifo + ":1: line longer than 65536 bytes (64 KB)"},
        {"endless comments", "-", "# more\r\n",
         "-: the script is larger than 16 MB (16777216 bytes)"},
        {"endless blank lines", "-", "\n", "-: the script is larger than 16 MB (16777216 bytes)"},
        {"endless events", "-", "idle 1\n",
         "-:65537: the script does not fit in the input queue (at most 65536 events and 65536 "
         "bytes of shot file names)"},
    };
    for (auto &c : cases) {
        long rss_kb = 0;
        run_result r = run_fed(c.input, c.piece, &rss_kb);
        EXPECT_EQ(r.status, 2) << c.what;
        EXPECT_EQ(r.err, "pc98: " + c.message + "\n") << c.what;
        EXPECT_EQ(r.out, "") << c.what << ": the program ran";
        EXPECT_LT(rss_kb, 64 * 1024) << c.what << ": pc98 held " << rss_kb << " KB";
    }
}

// --- --realtime ---

// An idle's polls take real time whether the script ends after it or goes on (a queued event
// used to cut every sleep of the idle short).
TEST(Pc98Script, RealtimeIdlePollsTakeRealTime) {
    const struct {
        const char *what, *script, *polls;
    } cases[] = {
        {"the idle ends the script", "move 5 5\nidle 1000\n", "1001"},
        {"events follow the idle", "move 5 5\nidle 1000\nmove 6 6\nmove 7 7\n", "1003"},
    };
    for (const auto &c : cases) {
        // 1000 polls at 250 us each: a quarter of a second at the least
        auto start = std::chrono::steady_clock::now();
        run_result r = run_probe({"--realtime", "--period", "250"}, "FEPOLL.EXE",
                                 {"mouse", c.polls}, c.script);
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
        EXPECT_EQ(lines_with(r.out, "P: 5 5").size(), 1001u) << c.what;
        EXPECT_GE(took.count(), 0.2) << c.what;
    }
}
