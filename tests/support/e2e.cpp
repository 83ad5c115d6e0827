// Running pc98 from tests: a child process with its output captured through files, and a
// time limit so that no test can hang.
#include "tests/support/e2e.h"
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// Each run gets its own temp folder for the script and the captured streams. The parent forks, the
// child points its standard streams at files and execs, and the parent polls for its end against a
// monotonic clock before reading the files back. Since output goes to files, a child that prints a
// lot cannot stall on a full pipe while nobody reads.
void child_redirect(const std::string &out_path, const std::string &err_path) {
    int in = open("/dev/null", O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
}

run_result run_pc98(const std::vector<std::string> &args, const std::string &script) {
    std::string dir = temp_dir();
    std::vector<std::string> full = {PC98_BIN};
    for (size_t i = 0; i < args.size(); i++) {
        full.push_back(args[i]);
        // {"run", "--headless"} thus becomes run --input FILE --headless.
        if (i == 0 && args[0] == "run" && !script.empty()) {
            write_file(dir + "/input.txt", script);
            full.push_back("--input");
            full.push_back(dir + "/input.txt");
        }
    }
    std::string out_path = dir + "/stdout", err_path = dir + "/stderr";
    pid_t pid = fork();
    if (pid == 0) {
        child_redirect(out_path, err_path);
        // Its own process group lets the kill(-pid) at the time limit also reach processes the
        // child has started.
        setpgid(0, 0);
        std::vector<char *> argv;
        for (auto &a : full) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        unsetenv("PC98_MACHINE");
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the atexit handlers inherited through fork,
        // one of which would delete the parent's temp folders.
        _exit(127);
    }
    int status = 0;
    struct timespec start, now;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        clock_gettime(CLOCK_MONOTONIC, &now);
        // Whole seconds are compared, so the limit strikes between 60 and 61 s after the start.
        if (now.tv_sec - start.tv_sec > 60) {
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        usleep(1000);
    }
    run_result r;
    // A child ended by SIGKILL gives 128 + 9 = 137.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = read_file(out_path);
    r.err = read_file(err_path);
    return r;
}

std::string report_line(const std::string &out) {
    std::string found;
    size_t pos = 0;
    while (pos < out.size()) {
        size_t end = out.find('\n', pos);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(pos, end - pos);
        // A later match replaces an earlier one, so the last wins.
        if (line.rfind("exit=", 0) == 0) found = line;
        pos = end + 1;
    }
    return found;
}
