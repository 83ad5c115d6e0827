// End-to-end tests of what a terminal shows of a run: pc98 with its standard output and error
// on a pseudo-terminal (raw, so that the bytes read are the bytes written) against the same
// run into files.
#include "tests/pc98/pc98_support.h"
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

// Runs pc98 run --headless EXTRA... PROGRAM ARGS... (drive A the probes' unless EXTRA maps
// it) with standard output and error on one pseudo-terminal. Returns what the terminal got; *status the exit status.
static std::string run_on_terminal(const std::vector<std::string> &extra,
                                   const std::vector<std::string> &program, int *status) {
    std::vector<std::string> full = {PC98_BIN, "run", "--headless"};
    bool drive = false;
    for (auto &a : extra) drive |= a == "--drive";
    if (!drive)
        for (auto &a : probe_drive_args()) full.push_back(a);
    for (auto &a : extra) full.push_back(a);
    full.push_back("--");
    for (auto &a : program) full.push_back(a);
    int master = -1, slave = -1;
    struct termios raw;
    cfmakeraw(&raw);
    if (openpty(&master, &slave, nullptr, &raw, nullptr) != 0) return "(no pty)";
    pid_t pid = fork();
    if (pid == 0) {
        close(master);
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        close(slave);
        unsetenv("PC98_MACHINE");
        std::vector<char *> argv;
        for (auto &a : full) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(slave);
    std::string got;
    char buf[4096];
    for (;;) {
        struct pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 60000) <= 0) break;
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;   // EIO: every holder of the terminal has gone
        got.append(buf, (size_t)n);
    }
    close(master);
    int st = 0;
    waitpid(pid, &st, 0);
    *status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return got;
}

struct terminal_case {
    const char *what;
    std::vector<std::string> extra;
    const char *text;    // what FEEXIT.EXE prints
    const char *shown;   // what the terminal shows
};

// The console's escape sequences, BEL, CR and the other control bytes reach a terminal as
// nothing; a pipe gets them all. pc98's own messages and the report start on a line of their
// own after output that ended mid-line.
TEST(Pc98Terminal, ShowsTextAndLineEndsOnly) {
    const terminal_case cases[] = {
        {"screen escapes and BEL", {}, "\x1b*A\x1b[>5hB\x1b[>1lC\x1b[12;3HD\a\r\nE\n", "ABCD\nE\n"},
        {"a sequence cut at the end", {}, "tab\there\x1b[", "tab\there"},
        {"DEL and bytes from 80h", {}, "a\x7f\x82\xa0z\n", "az\n"},
        {"graph and kanji mode", {}, "a\x1b)3b\x1b)0c\n", "abc\n"},
        {"the report after an escape", {"--report"}, "x\x1b[>5h", "x\nexit=0 result=none\n"},
        {"the report after a line end and an escape",
         {"--report"},
         "x\n\x1b[>5h",
         "x\nexit=0 result=none\n"},
        {"a message after unfinished output",
         {"--shot", "/nonexistent/dir/x.png"},
         "half",
         "half\npc98: /nonexistent/dir/x.png: cannot write the screenshot\n"},
        {"a message after a line end",
         {"--shot", "/nonexistent/dir/x.png"},
         "full\n",
         "full\npc98: /nonexistent/dir/x.png: cannot write the screenshot\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        int status = -1;
        std::string shown = run_on_terminal(c.extra, {"FEEXIT.EXE", "0", c.text}, &status);
        EXPECT_EQ(shown, c.shown);
        // into files every byte passes as it is
        std::vector<std::string> extra = c.extra;
        extra.push_back("--report");
        run_result r = run_probe(extra, "FEEXIT.EXE", {"0", c.text});
        EXPECT_EQ(r.out.substr(0, strlen(c.text)), c.text);
    }
}

// The machine's own message (the script has ended) starts on a line of its own too: the
// command interpreter waits for a key after its prompt.
TEST(Pc98Terminal, TheMachineSMessageStartsOnALineOfItsOwn) {
    std::string dir = temp_dir();
    write_file(dir + "/s.txt", "# nothing\n");
    int status = -1;
    std::string shown = run_on_terminal(
        {"--drive", std::string("A=") + PC98_DRIVE_A_DIR + ":ro", "--input", dir + "/s.txt"},
        {"COMMAND.COM"}, &status);
    EXPECT_EQ(status, 125) << shown;
    size_t at = shown.find("pc98: input script ended");
    ASSERT_NE(at, std::string::npos) << shown;
    EXPECT_GT(at, 0u) << shown;
    EXPECT_EQ(shown[at - 1], '\n') << shown;
    EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
}
