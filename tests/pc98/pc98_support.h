// What the front end's end-to-end tests share: the probe drive, runs of pc98 with the probes on
// drive A, and splitting output into lines.
//
// The probes (tests/probes/fe*.cpp) are built into build/probe_drive, which is drive A of
// these runs; folders a test writes into are drives B and C, made fresh by temp_dir().
#pragma once
#include "tests/support/e2e.h"
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>
#include <functional>
#include <string>
#include <vector>

// "--drive", "A=<probe drive>"
inline std::vector<std::string> probe_drive_args() {
    return {"--drive", std::string("A=") + PROBE_DRIVE_DIR};
}

// pc98 run --headless --report --drive A=<probes> EXTRA... -- PROGRAM ARGS...
inline run_result run_probe(const std::vector<std::string> &extra, const std::string &program,
                            const std::vector<std::string> &args = {},
                            const std::string &script = "") {
    std::vector<std::string> all = {"run", "--headless", "--report"};
    for (auto &a : probe_drive_args()) all.push_back(a);
    for (auto &a : extra) all.push_back(a);
    all.push_back("--");
    all.push_back(program);
    for (auto &a : args) all.push_back(a);
    return run_pc98(all, script);
}

// The lines of text (without their line ends; CR dropped), the report line left out.
inline std::vector<std::string> output_lines(const std::string &text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("exit=", 0) != 0) lines.push_back(line);
        pos = end + 1;
    }
    return lines;
}

// The lines of text that start with prefix.
inline std::vector<std::string> lines_with(const std::string &text, const std::string &prefix) {
    std::vector<std::string> found;
    for (auto &l : output_lines(text))
        if (l.rfind(prefix, 0) == 0) found.push_back(l);
    return found;
}

// Runs a shell command line with its output thrown away; returns its exit status.
inline int shell_status(const std::string &command) {
    int status = system((command + " >/dev/null 2>&1 </dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The pids of the live processes whose PC98_MACHINE lies in the folder dir (the programs of
// runs whose private machine is there: run them with TMPDIR=dir).
inline std::vector<int> programs_in(const std::string &dir) {
    std::vector<int> pids;
    std::string want = "PC98_MACHINE=" + dir + "/";
    DIR *d = opendir("/proc");
    for (struct dirent *e; d && (e = readdir(d));) {
        int pid = atoi(e->d_name);
        if (pid <= 0) continue;
        std::string env = read_file("/proc/" + std::string(e->d_name) + "/environ");
        for (size_t at = 0; at < env.size(); at = env.find('\0', at) + 1) {
            if (env.compare(at, want.size(), want) == 0) pids.push_back(pid);
            if (env.find('\0', at) == std::string::npos) break;
        }
    }
    if (d) closedir(d);
    return pids;
}

// The entries of the folder dir ("." and ".." left out).
inline std::vector<std::string> folder_entries(const std::string &dir) {
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    for (struct dirent *e; d && (e = readdir(d));)
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    if (d) closedir(d);
    return names;
}

// What FESTOP.EXE rewrite NAME BACKUP BYTES (tests/probes/festop.cpp) left in the folder dir,
// where it changed X.DAT through X.BAK: "" when X.DAT holds a whole content (bytes bytes of A or
// of B), X.BAK, when there, the whole other one, and no other name is left (a spare, a temporary
// file); else what is wrong.
inline std::string stop_files_wrong(const std::string &dir, size_t bytes) {
    auto whole = [&](const std::string &name) -> char {
        std::string b = read_file(dir + "/" + name);
        if (b.size() != bytes || (b[0] != 'A' && b[0] != 'B')) return '?';
        return b.find_first_not_of(b[0]) == std::string::npos ? b[0] : '?';
    };
    std::string wrong;
    char now = whole("X.DAT");
    if (now == '?')
        wrong +=
            "X.DAT is not whole (" + std::to_string(read_file(dir + "/X.DAT").size()) + " bytes); ";
    if (file_exists(dir + "/X.BAK") && whole("X.BAK") == '?')
        wrong +=
            "X.BAK is not whole (" + std::to_string(read_file(dir + "/X.BAK").size()) + " bytes); ";
    for (auto &e : folder_entries(dir))
        if (e != "X.DAT" && e != "X.BAK") wrong += "a name " + e + " is left; ";
    return wrong;
}

// Starts pc98 run --headless ARGS in the background with its output in out and err; returns
// its pid.
inline pid_t pc98_start(const std::vector<std::string> &args, const std::string &out,
                        const std::string &err) {
    pid_t pid = fork();
    if (pid == 0) {
        child_redirect(out, err);
        std::vector<std::string> all = {PC98_BIN, "run", "--headless"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (auto &a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        unsetenv("PC98_MACHINE");
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Waits up to 20 s for condition, looking every 10 ms. Returns whether it came.
inline bool eventually(const std::function<bool()> &condition) {
    for (int n = 0; n < 2000; n++) {
        if (condition()) return true;
        usleep(10000);
    }
    return condition();
}
