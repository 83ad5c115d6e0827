// A stop from outside (SIGINT, SIGTERM or SIGHUP to pc98) ends the program at a moment that is
// safe for its files: a change of a file through the kit's backup is never cut, a program in a
// plain write loop ends between two writes, and one that never reaches a safe point is killed
// once the grace has passed. The window's close is tested with the window (tests/window).
#include "tests/pc98/pc98_support.h"
#include <signal.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

enum { GRACE_MS = 2000 };   // pc98's STOP_GRACE_MS, as its documentation gives it

static long long now_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

static int exit_code(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A run of FESTOP.EXE MODE... on drive B = a fresh folder, its private machine in a folder of
// its own, started and waited for.
struct stop_run {
    std::string tmp, dir, drive_b;
    pid_t pid = -1;
    int status = -1;
    long long ended_ms = 0;   // how long after the signal it ended

    // Starts the run (through the command interpreter when via_interpreter) and waits until
    // the probe's output holds text.
    bool start(const std::vector<std::string> &probe_args, bool via_interpreter,
               const std::string &text) {
        tmp = temp_dir();
        dir = temp_dir();
        drive_b = temp_dir();
        std::vector<std::string> args = {"--drive", std::string("A=") + PROBE_DRIVE_DIR, "--drive",
                                         "B=" + drive_b};
        std::string line = "A:\\FESTOP.EXE";
        for (auto &a : probe_args) line += " " + a;
        if (via_interpreter) {
            for (auto a : {"--drive", "C=" PC98_DRIVE_A_DIR ":ro", "C:\\COMMAND.COM", "/C"})
                args.push_back(a);
            args.push_back(line);
        } else {
            args.push_back("FESTOP.EXE");
            for (auto &a : probe_args) args.push_back(a);
        }
        setenv("TMPDIR", tmp.c_str(), 1);
        pid = pc98_start(args, dir + "/out", dir + "/err");
        unsetenv("TMPDIR");
        for (int n = 0; n < 20000; n++) {
            if (out().find(text) != std::string::npos) return true;
            if (waitpid(pid, &status, WNOHANG) == pid) return false;
            usleep(1000);
        }
        return false;
    }
    // Sends sig to pc98 and waits for its end.
    void stop(int sig) {
        long long at = now_ms();
        kill(pid, sig);
        int st = 0;
        waitpid(pid, &st, 0);
        ended_ms = now_ms() - at;
        status = exit_code(st);
    }
    std::string out() const {
        return read_file(dir + "/out");
    }
    std::string err() const {
        return read_file(dir + "/err");
    }
};

static const size_t REWRITE_BYTES = 1 << 20;

static std::vector<std::string> rewrite_args(size_t bytes) {
    return {"rewrite", "B:X.DAT", "B:X.BAK", std::to_string(bytes)};
}

TEST(Pc98Stop, ASignalDuringRewritesEndsTheProgramWithEveryFileWhole) {
    // the program changes a file of 1 MB again and again through the kit's backup; a signal
    // after some changes ends it (and the command interpreter it runs under) with 128 + the
    // signal and pc98's line, every file whole under its name, nothing left running
    static const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    for (int via_interpreter = 0; via_interpreter < 2; via_interpreter++)
        for (int sig : signals) {
            SCOPED_TRACE(std::string(strsignal(sig)) +
                         (via_interpreter ? ", under COMMAND.COM" : ""));
            stop_run run;
            ASSERT_TRUE(run.start(rewrite_args(REWRITE_BYTES), via_interpreter, "round 3:"))
                << run.err();
            run.stop(sig);
            EXPECT_EQ(run.status, 128 + sig) << run.err();
            // the program that ran last: the interpreter, which ended after its child
            std::string program = via_interpreter ? "C:\\COMMAND.COM" : "A:\\FESTOP.EXE";
            EXPECT_NE(run.err().find(std::string("pc98: stopped by SIG") + sigabbrev_np(sig) +
                                     ": " + program + " ended at a safe point for its files\n"),
                      std::string::npos)
                << run.err();
            EXPECT_EQ(stop_files_wrong(run.drive_b, REWRITE_BYTES), "");
            EXPECT_TRUE(eventually([&]() { return programs_in(run.tmp).empty(); }));
            EXPECT_TRUE(folder_entries(run.tmp).empty()) << "the private machine was left";
        }
}

TEST(Pc98Stop, SignalsAtEveryMomentOfARewriteLeaveEveryFileWhole) {
    // 48 runs, each signalled at another moment of its changes (0 to 14 ms after the first
    // began, a change of 256 KB taking some milliseconds): each ends at a safe point, the
    // file and its backup whole
    static const int signals[] = {SIGTERM, SIGINT, SIGHUP};
    const size_t bytes = 256 * 1024;
    for (int i = 0; i < 48; i++) {
        int sig = signals[i % 3];
        SCOPED_TRACE(std::string(strsignal(sig)) + " " + std::to_string(i * 300) +
                     " us after the start");
        stop_run run;
        ASSERT_TRUE(run.start(rewrite_args(bytes), false, "go\n")) << run.err();
        usleep((useconds_t)(i * 300));
        run.stop(sig);
        EXPECT_EQ(run.status, 128 + sig) << run.err();
        EXPECT_EQ(stop_files_wrong(run.drive_b, bytes), "");
    }
}

TEST(Pc98Stop, APlainWriteLoopEndsBetweenTwoWritesWithItsBytesFlushed) {
    // no change held: the stop comes at the start of a write call, the ones before whole and
    // the stream's buffer written out by the program's own end
    stop_run run;
    ASSERT_TRUE(run.start({"write", "B:W.DAT"}, false, "go\n")) << run.err();
    usleep(50000);
    run.stop(SIGTERM);
    EXPECT_EQ(run.status, 128 + SIGTERM) << run.err();
    size_t size = read_file(run.drive_b + "/W.DAT").size();
    EXPECT_GT(size, 0u);
    EXPECT_EQ(size % 4096, 0u) << size << " bytes: a write was cut";
}

TEST(Pc98Stop, AProgramThatReachesNoSafePointIsKilledAfterTheGrace) {
    // a loop with no DOS call and no wait for input: killed with its group, not before the
    // grace has passed, and pc98 says so
    stop_run run;
    ASSERT_TRUE(run.start({"spin"}, true, "go\n")) << run.err();
    run.stop(SIGINT);
    EXPECT_EQ(run.status, 128 + SIGKILL) << run.err();
    EXPECT_GE(run.ended_ms, GRACE_MS - 50);
    EXPECT_LT(run.ended_ms, GRACE_MS + 20000);
    EXPECT_NE(run.err().find("pc98: stopped by SIGINT: A:\\FESTOP.EXE reached no safe point "
                             "within 2 s and was killed\n"),
              std::string::npos)
        << run.err();
    EXPECT_TRUE(eventually([&]() { return programs_in(run.tmp).empty(); }));
    EXPECT_TRUE(folder_entries(run.tmp).empty()) << "the private machine was left";
}
