// scripts/run as a newcomer runs it: two boots at once, each in a folder of its own with
// screenshots that open and show a picture, pc98's status as its own, options after -- passed
// on, --help, and no build lines when nothing is rebuilt. The script builds in build/ of the
// source tree, so these tests run only on that build (any other is skipped).
#include "tests/pc98/pc98_support.h"
#include <limits.h>
#include <set>
#include <stdlib.h>

namespace {

std::string source_root() {
    char real[PATH_MAX];
    return realpath(TEST_SOURCE_DIR "/..", real) ? real : "";
}

bool on_the_scripts_build() {
    char a[PATH_MAX], b[PATH_MAX];
    return realpath(PC98_BIN, a) && realpath((source_root() + "/build/pc98/pc98").c_str(), b) &&
        std::string(a) == b;
}

struct script_run {
    int status;
    std::string out, err;
};

// Runs scripts/run ARGS from the source root with no display and TMPDIR a fresh folder; n
// runs at once when n > 1.
std::vector<script_run> run_script(const std::string &args, int n = 1) {
    std::string dir = temp_dir(), line;
    for (int i = 0; i < n; i++) {
        std::string k = dir + "/" + std::to_string(i);
        line += "(env -u DISPLAY TMPDIR='" + dir + "' scripts/run " + args + " >'" + k +
            ".out' 2>'" + k + ".err' </dev/null; echo $? >'" + k + ".status') & ";
    }
    int status = system(("cd '" + source_root() + "' && { " + line + "wait; }").c_str());
    EXPECT_EQ(0, status);
    std::vector<script_run> runs;
    for (int i = 0; i < n; i++) {
        std::string k = dir + "/" + std::to_string(i);
        runs.push_back(
            {atoi(read_file(k + ".status").c_str()), read_file(k + ".out"), read_file(k + ".err")});
    }
    return runs;
}

// The lines of out after the line "Its screenshots:", each a path.
std::vector<std::string> listed_shots(const std::string &out) {
    std::vector<std::string> shots;
    bool on = false;
    for (const std::string &l : output_lines(out)) {
        if (on && l.rfind("    /", 0) == 0) shots.push_back(l.substr(4));
        else on = l == "Its screenshots:";
    }
    return shots;
}

}   // namespace

TEST(ScriptsRun, TwoBootsAtOnceEachInItsOwnFolderWithPicturesThatShowSomething) {
    if (!on_the_scripts_build()) GTEST_SKIP() << "scripts/run builds in build/, not this build";
    std::vector<script_run> runs = run_script("--headless", 2);
    std::set<std::string> folders;
    for (const script_run &r : runs) {
        EXPECT_EQ(0, r.status) << r.out << r.err;
        EXPECT_EQ("", r.err);
        EXPECT_EQ(std::string::npos, r.out.find("Built target")) << r.out;
        EXPECT_NE(std::string::npos, r.out.find("The system was shut down")) << r.out;
        std::vector<std::string> shots = listed_shots(r.out);
        EXPECT_EQ(3u, shots.size()) << r.out;
        for (const std::string &shot : shots) {
            folders.insert(shot.substr(0, shot.rfind('/')));
            std::vector<uint32_t> px = read_png(shot);
            ASSERT_EQ(640u * 400u, px.size()) << shot;
            std::set<uint32_t> colours(px.begin(), px.end());
            EXPECT_GT(colours.size(), 4u) << shot << " shows next to nothing";
        }
    }
    EXPECT_EQ(2u, folders.size()) << "the two runs shared a folder";
}

// pc98's status is the script's: the waste bin's 0, a bad option's 2; --help and a wrong
// word of the script's own.
TEST(ScriptsRun, ExitsWithPc98sStatusAndSaysHowItIsUsed) {
    if (!on_the_scripts_build()) GTEST_SKIP() << "scripts/run builds in build/, not this build";
    const struct {
        const char *args;
        int status;
        const char *out, *err;
    } cases[] = {
        {"--headless rubblo", 0, "left the result 2 in the mailbox", ""},
        {"--headless rubblo -- --no-such-option", 2, "pc98 ended with status 2", "pc98: "},
        {"--headless nalvoim -- --shot end.png", 1, "/end.png", ""},
        {"--help", 0, "Usage: scripts/run", ""},
        {"frobnicate", 2, "", "frobnicate is no option or program"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        script_run r = run_script(c.args)[0];
        EXPECT_EQ(c.status, r.status) << r.out << r.err;
        EXPECT_NE(std::string::npos, r.out.find(c.out)) << r.out;
        EXPECT_NE(std::string::npos, r.err.find(c.err)) << r.err;
    }
}
