// One installer run next to `cp -r` of the files it installs: SETUP.EXE from a copy of the
// distribution on drive A onto an empty drive B (B:\NALVO made, about 12 MB written), and
// `cp -r` of the tree a first run installed, both in the same temporary folder, one after the
// other in each iteration (so a machine busy with other work weighs on both alike). Counters:
// the medians of both in ms and their ratio (the goal: at most 2.5).
#include <benchmark/benchmark.h>
#include <algorithm>
#include <string>
#include <vector>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

// Spawns argv[0] with argv (output to /dev/null, input from `input` or /dev/null) and waits.
// Returns its exit status, or -1 when it did not start or did not end normally.
static int spawn_wait(const std::vector<std::string> &args) {
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

static double now_ns(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e9 + ts.tv_nsec;
}

static int fresh(const std::string &dir) {
    return spawn_wait({"rm", "-rf", dir}) == 0 && spawn_wait({"mkdir", "-p", dir}) == 0;
}

static void BM_installer_vs_cp(benchmark::State &state) {
    const char *tmp = getenv("TMPDIR");
    std::string root = std::string(tmp && *tmp ? tmp : "/tmp") + "/pc98install.XXXXXX";
    if (!mkdtemp(root.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    std::string a = root + "/a", b = root + "/b", kept = root + "/kept", c = root + "/c";
    std::string script = root + "/input";
    FILE *s = fopen(script.c_str(), "w");
    if (s) {
        for (int i = 0; i < 8; i++) fputs("key DEL\n", s);
        fputs("type B:\\NALVO\nkey RETURN\nkey y\nkey RETURN\n", s);
        fclose(s);
    }
    const std::vector<std::string> install = {
        PC98_BIN,  "run",    "--headless", "--input",  script, "--drive", "A=" + a,
        "--drive", "B=" + b, "--drive",    "C=nodisk", "--cd", "A:\\",    "SETUP.EXE"};
    const std::vector<std::string> copy = {"cp", "-r", kept + "/NALVO", c + "/NALVO"};
    int ok = s && spawn_wait({"cp", "-r", PC98_DIST_DIR_PATH, a}) == 0 && fresh(b) &&
        spawn_wait(install) == 0 && spawn_wait({"mv", b, kept}) == 0;
    std::vector<double> cp_ns, setup_ns;
    for (auto _ : state) {
        if (!ok) break;
        state.PauseTiming();
        ok = fresh(b) && fresh(c);
        state.ResumeTiming();
        double t0 = now_ns();
        int copied = spawn_wait(copy);
        double t1 = now_ns();
        int installed = spawn_wait(install);
        double t2 = now_ns();
        ok = ok && copied == 0 && installed == 0;
        cp_ns.push_back(t1 - t0);
        setup_ns.push_back(t2 - t1);
    }
    spawn_wait({"rm", "-rf", root});
    if (!ok || cp_ns.empty()) {
        state.SkipWithError("the installer or the copy did not end with status 0");
        return;
    }
    std::sort(cp_ns.begin(), cp_ns.end());
    std::sort(setup_ns.begin(), setup_ns.end());
    double cp = cp_ns[cp_ns.size() / 2], setup = setup_ns[setup_ns.size() / 2];
    state.counters["cp_ms"] = cp / 1e6;
    state.counters["setup_ms"] = setup / 1e6;
    state.counters["ratio"] = setup / cp;
}

BENCHMARK(BM_installer_vs_cp)->UseRealTime()->Iterations(40)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
