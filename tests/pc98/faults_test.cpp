// End-to-end tests of --fault and --space: the failures reach the DOS layer of the program,
// count calls as the options say, and do not outlive the run on a kept machine.
// FEFILE.EXE (tests/probes/fefile.cpp) prints the result of each file step.
#include "tests/pc98/pc98_support.h"
#include <sys/stat.h>

struct fault_case {
    std::vector<std::string> options;
    std::vector<std::string> steps;
    std::vector<std::string> expected;
};

TEST(Pc98Faults, ReachTheDosLayer) {
    const fault_case cases[] = {
        {{}, {"create", "A.TXT", "3", "mkdir", "D"}, {"create A.TXT: ok", "mkdir D: ok"}},
        {{"--fault", "create:1"}, {"create", "A.TXT", "3", "create", "B.TXT", "3"},
         {"create A.TXT: open failed", "create B.TXT: ok"}},
        {{"--fault", "create:2"}, {"create", "A.TXT", "3", "create", "B.TXT", "3"},
         {"create A.TXT: ok", "create B.TXT: open failed"}},
        {{"--fault", "create:1+"}, {"create", "A.TXT", "3", "create", "B.TXT", "3"},
         {"create A.TXT: open failed", "create B.TXT: open failed"}},
        {{"--fault", "mkdir:1", "--fault", "create:2"},
         {"mkdir", "D", "create", "A.TXT", "1", "create", "B.TXT", "1"},
         {"mkdir D: failed", "create A.TXT: ok", "create B.TXT: open failed"}},
        {{"--space", "100"}, {"create", "A.TXT", "60", "create", "B.TXT", "60"},
         {"create A.TXT: ok", "create B.TXT: write failed"}},
        {{"--space", "0"}, {"mkdir", "D", "create", "A.TXT", "0"},
         {"mkdir D: ok", "create A.TXT: ok"}},
    };
    for (const auto &c : cases) {
        std::string b = temp_dir();
        std::vector<std::string> opts = {"--drive", "B=" + b, "--cd", "B:\\"};
        opts.insert(opts.end(), c.options.begin(), c.options.end());
        run_result r = run_probe(opts, "A:\\FEFILE.EXE", c.steps);
        std::string what = c.options.empty() ? "(no fault)" : c.options[0] + " " + c.options[1];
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
    EXPECT_EQ(output_lines(r.out), std::vector<std::string>{"create A.TXT: write failed"});
}

TEST(Pc98Faults, DoNotOutliveTheRunOnAKeptMachine) {
    std::string b = temp_dir(), m = temp_dir() + "/kept.m98";
    std::vector<std::string> opts = {"--machine", m, "--drive", "B=" + b, "--cd", "B:\\"};
    std::vector<std::string> faulty = opts;
    faulty.insert(faulty.end(), {"--fault", "create:1+", "--space", "1"});
    run_result r = run_probe(faulty, "A:\\FEFILE.EXE", {"create", "A.TXT", "1"});
    EXPECT_EQ(output_lines(r.out), std::vector<std::string>{"create A.TXT: open failed"});
    r = run_probe(opts, "A:\\FEFILE.EXE", {"create", "A.TXT", "5000"});
    EXPECT_EQ(output_lines(r.out), std::vector<std::string>{"create A.TXT: ok"}) << r.err;
}
