// End-to-end tests of --fault and --space: the failures reach the DOS layer of the program,
// count calls as the options say (several faults of one kind together), do not outlive the
// run on a kept machine; bad values of the numeric options get readable messages.
// FEFILE.EXE (tests/probes/fefile.cpp) prints the result of each file step.
#include "tests/pc98/pc98_support.h"
#include "machine/state.h"
#include <sys/stat.h>

// Drives pc98 as a separate process through run_probe and judges it by its output, standard error
// and exit status. A test turns option lists and FEFILE.EXE steps into one command line, and
// output_lines strips the report line so that one line per step is left to compare. Drive B is a
// fresh folder in each test, because files from an earlier case could change what a step gives.
// Tests of refused options expect status 2 and empty output, which shows that the program never
// started.
struct fault_case {
    std::vector<std::string> options;
    // One flat argument list: create takes a name and a byte count, mkdir just a name.
    std::vector<std::string> steps;
    // One line per step, in step order, since the whole vector is compared.
    std::vector<std::string> expected;
};

TEST(Pc98Faults, ReachTheDosLayer) {
    const fault_case cases[] = {
        {{}, {"create", "A.TXT", "3", "mkdir", "D"}, {"create A.TXT: ok", "mkdir D: ok"}},
        {{"--fault", "create:1"},
         {"create", "A.TXT", "3", "create", "B.TXT", "3"},
         {"create A.TXT: open failed", "create B.TXT: ok"}},
        {{"--fault", "create:2"},
         {"create", "A.TXT", "3", "create", "B.TXT", "3"},
         {"create A.TXT: ok", "create B.TXT: open failed"}},
        {{"--fault", "create:1+"},
         {"create", "A.TXT", "3", "create", "B.TXT", "3"},
         {"create A.TXT: open failed", "create B.TXT: open failed"}},
        {{"--fault", "mkdir:1", "--fault", "create:2"},
         {"mkdir", "D", "create", "A.TXT", "1", "create", "B.TXT", "1"},
         {"mkdir D: failed", "create A.TXT: ok", "create B.TXT: open failed"}},
        // several faults of one kind apply together, in any order
        {{"--fault", "mkdir:3", "--fault", "mkdir:1"},
         {"mkdir", "D1", "mkdir", "D2", "mkdir", "D3", "mkdir", "D4"},
         {"mkdir D1: failed", "mkdir D2: ok", "mkdir D3: failed", "mkdir D4: ok"}},
        {{"--fault", "mkdir:4+", "--fault", "mkdir:2"},
         {"mkdir", "D1", "mkdir", "D2", "mkdir", "D3", "mkdir", "D4", "mkdir", "D5"},
         {"mkdir D1: ok", "mkdir D2: failed", "mkdir D3: ok", "mkdir D4: failed",
          "mkdir D5: failed"}},
        {{"--fault", "mkdir:2", "--fault", "mkdir:2", "--fault", "create:1"},
         {"mkdir", "D1", "mkdir", "D2", "create", "A.TXT", "1", "mkdir", "D3"},
         {"mkdir D1: ok", "mkdir D2: failed", "create A.TXT: open failed", "mkdir D3: ok"}},
        {{"--space", "100"},
         {"create", "A.TXT", "60", "create", "B.TXT", "60"},
         {"create A.TXT: ok", "create B.TXT: write failed"}},
        {{"--space", "0"},
         {"mkdir", "D", "create", "A.TXT", "0"},
         {"mkdir D: ok", "create A.TXT: ok"}},
    };
    for (const auto &c : cases) {
        std::string b = temp_dir();
        std::vector<std::string> opts = {"--drive", "B=" + b, "--cd", "B:\\"};
        opts.insert(opts.end(), c.options.begin(), c.options.end());
        run_result r = run_probe(opts, "A:\\FEFILE.EXE", c.steps);
        std::string what = c.options.empty() ? "(no fault)" : "";
        for (auto &o : c.options) what += o + " ";
        EXPECT_EQ(output_lines(r.out), c.expected) << what << "\n" << r.err;
        int failed = 0;
        for (auto &l : c.expected) failed += l.find(": ok") == std::string::npos;
        EXPECT_EQ(r.status, failed) << what;
    }
}

TEST(Pc98Faults, WriteFailureIsNotReportedAsSuccess) {
    std::string b = temp_dir();
    run_result r = run_probe({"--drive", "B=" + b, "--cd", "B:\\", "--fault", "write:1"},
                             "A:\\FEFILE.EXE", {"create", "A.TXT", "10"});
    EXPECT_EQ(r.status, 1) << r.out;
    // The create call itself succeeds here; the message must name the write, not the open.
    EXPECT_EQ(output_lines(r.out), std::vector<std::string>{"create A.TXT: write failed"});
}

TEST(Pc98Faults, DoNotOutliveTheRunOnAKeptMachine) {
    std::string b = temp_dir(), m = temp_dir() + "/kept.m98";
    std::vector<std::string> opts = {"--machine", m, "--drive", "B=" + b, "--cd", "B:\\"};
    std::vector<std::string> faulty = opts;
    // One byte fits in --space 1, so the failure of this run comes from the create fault alone.
    faulty.insert(faulty.end(), {"--fault", "create:1+", "--space", "1"});
    run_result r = run_probe(faulty, "A:\\FEFILE.EXE", {"create", "A.TXT", "1"});
    EXPECT_EQ(output_lines(r.out), std::vector<std::string>{"create A.TXT: open failed"});
    // No fault options this time, on the same machine file. A leftover create:1+ would stop the
    // open and a leftover space of 1 would stop the 5000 bytes, so a single ok rules out both.
    r = run_probe(opts, "A:\\FEFILE.EXE", {"create", "A.TXT", "5000"});
    EXPECT_EQ(output_lines(r.out), std::vector<std::string>{"create A.TXT: ok"}) << r.err;
}

// kill:N ends the program (and pc98 with 128 + SIGKILL) at its Nth DOS call of any kind, before
// the call does anything, with nothing after it done; past the program's last call it changes
// nothing. A kill that is sticky or given twice is refused.
TEST(Pc98Faults, KillEndsTheProgramAtItsNthCall) {
    const std::vector<std::string> steps = {"create", "A.TXT", "3", "mkdir", "D"};
    const struct {
        const char *kill;
        int status;
        std::vector<std::string> out;
        bool made_a, made_d;
    } cases[] = {
        {"kill:1", 137, {}, false, false},                    // the create's open
        {"kill:4", 137, {"create A.TXT: ok"}, true, false},   // open, write, close; then mkdir
        {"kill:5", 0, {"create A.TXT: ok", "mkdir D: ok"}, true, true},
    };
    for (const auto &c : cases) {
        std::string b = temp_dir();
        run_result r = run_probe({"--drive", "B=" + b, "--cd", "B:\\", "--fault", c.kill},
                                 "A:\\FEFILE.EXE", steps);
        EXPECT_EQ(r.status, c.status) << c.kill << "\n" << r.err;
        EXPECT_EQ(output_lines(r.out), c.out) << c.kill;
        EXPECT_EQ(file_exists(b + "/A.TXT"), c.made_a) << c.kill;
        EXPECT_EQ(file_exists(b + "/D"), c.made_d) << c.kill;
    }
    for (auto refused : {std::vector<std::string>{"--fault", "kill:2+"},
                         std::vector<std::string>{"--fault", "kill:2", "--fault", "kill:3"}}) {
        run_result r = run_probe(refused, "A:\\FEFILE.EXE", steps);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.out, "");
    }
    run_result help = run_pc98({"run", "--help"});
    EXPECT_NE(help.out.find("kill:N ends the program"), std::string::npos) << help.out;
}

// A kind holds FAULTS_PER_KIND faults: that many all apply, one more is refused before the
// program runs.
TEST(Pc98Faults, AsManyOfOneKindAsTheMachineHoldsAndNoMore) {
    std::vector<std::string> opts, steps, expected;
    for (int i = 1; i <= FAULTS_PER_KIND + 1; i++) {
        std::string d = "D" + std::to_string(i);
        steps.insert(steps.end(), {"mkdir", d});
        expected.push_back("mkdir " + d + (i <= FAULTS_PER_KIND ? ": failed" : ": ok"));
        if (i <= FAULTS_PER_KIND)
            opts.insert(opts.end(), {"--fault", "mkdir:" + std::to_string(i)});
    }
    // the other kinds have room of their own
    opts.insert(opts.end(), {"--fault", "create:1", "--fault", "write:5"});
    std::string b = temp_dir();
    std::vector<std::string> base = {"--drive", "B=" + b, "--cd", "B:\\"};
    std::vector<std::string> all = base;
    all.insert(all.end(), opts.begin(), opts.end());
    run_result r = run_probe(all, "A:\\FEFILE.EXE", steps);
    EXPECT_EQ(output_lines(r.out), expected) << r.err;
    EXPECT_EQ(r.status, FAULTS_PER_KIND);

    all.insert(all.end(), {"--fault", "mkdir:77+"});
    r = run_probe(all, "A:\\FEFILE.EXE", steps);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "pc98: --fault mkdir:77+: at most " + std::to_string(FAULTS_PER_KIND) +
                  " faults of one kind (mkdir)\n");
    EXPECT_EQ(r.out, "");
}

// Every bad value of a numeric option is refused with status 2 and a message that names the
// bounds readably (CLI11's own range checks print a double's range in 300 digits).
TEST(Pc98Faults, BadOptionValuesNameTheirBoundsReadably) {
    const struct {
        const char *option, *value, *message;
    } cases[] = {
        {"--space", "-1", "--space: '-1' is not a number of bytes from 0 to 2^62"},
        {"--space", "x", "--space: 'x' is not a number of bytes from 0 to 2^62"},
        {"--space", "99999999999999999999",
         "--space: '99999999999999999999' is not a number of bytes from 0 to 2^62"},
        {"--space", "4611686018427387905",
         "--space: '4611686018427387905' is not a number of bytes from 0 to 2^62"},
        {"--space", "1e3", "--space: '1e3' is not a number of bytes from 0 to 2^62"},
        {"--space", "", "--space: '' is not a number of bytes from 0 to 2^62"},
        {"--scale", "0", "--scale: '0' is not a scale 1-8"},
        {"--scale", "2.5", "--scale: '2.5' is not a scale 1-8"},
        {"--period", "251", "--period: '251' is not a poll cost of 25-250 microseconds"},
        {"--period", "x", "--period: 'x' is not a poll cost of 25-250 microseconds"},
        {"--slot", "256", "--slot: '256' is not a slot 0-255"},
        {"--slot", "-1", "--slot: '-1' is not a slot 0-255"},
        {"--fault", "read:4294967296",
         "pc98: --fault read:4294967296: wants KIND:N or KIND:N+ with N 1-4294967295 and KIND "
         "one of open create read write close rename delete mkdir chdir, or kill:N"},
        {"--fault", "seek:1",
         "pc98: --fault seek:1: wants KIND:N or KIND:N+ with N 1-4294967295 and KIND "
         "one of open create read write close rename delete mkdir chdir, or kill:N"},
    };
    for (auto &c : cases) {
        run_result r = run_probe({c.option, c.value}, "FEMAIL.EXE");
        EXPECT_EQ(r.status, 2) << c.option << " " << c.value;
        std::string line = r.err.substr(0, r.err.find('\n'));
        if (line.rfind("pc98: ", 0) == 0 && strncmp(c.message, "pc98: ", 6) != 0)
            line = line.substr(6, line.find(" (see pc98 --help)") - 6);
        EXPECT_EQ(line, c.message);
        EXPECT_EQ(r.out, "") << c.option << " " << c.value;
    }
    // the largest values are taken
    run_result r = run_probe({"--space", "4611686018427387904", "--slot", "255", "--period", "25"},
                             "FEMAIL.EXE");
    EXPECT_EQ(r.status, 0) << r.err;
}
