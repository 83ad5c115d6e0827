// Helpers for tests: temporary folders and files, running pc98 as a user would, reading PNGs.
#pragma once
#include <stdint.h>
#include <string>
#include <vector>

// A fresh empty folder under the test temp root; removed at process exit.
std::string temp_dir();
std::string read_file(const std::string &path);   // whole file; "" when missing
void write_file(const std::string &path, const std::string &bytes);
bool file_exists(const std::string &path);
// Copies the tree src into dst (created), keeping modes.
void copy_tree(const std::string &src, const std::string &dst);

struct run_result {
    int status;        // exit status of pc98 (128 + signal when killed)
    std::string out;   // its standard output
    std::string err;   // its standard error
};
// In a forked child about to exec: standard input from /dev/null, standard output and error
// into the files out_path and err_path (made anew).
void child_redirect(const std::string &out_path, const std::string &err_path);

// Runs the front end with args (e.g. {"run", "--headless", "--drive", "A=" + dir, "X.EXE"});
// when script is not empty it is written to a file and "--input FILE" is put right after
// "run". Never hangs: pc98 is killed after 60 s.
run_result run_pc98(const std::vector<std::string> &args, const std::string &script = "");
// The last line of out that starts with "exit=" (the --report line), or "".
std::string report_line(const std::string &out);

// A 640x400 PNG read as 0x00RRGGBB pixels; empty when it cannot be read.
std::vector<uint32_t> read_png(const std::string &path, int *width = nullptr,
                               int *height = nullptr);
