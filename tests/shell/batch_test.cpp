// End-to-end tests of the batch language of COMMAND.COM that the boot relies on: arguments
// (%0-%9, %%), labels and GOTO, IF ERRORLEVEL / EXIST / ==, with and without NOT, and a batch
// file started from another taking its place. Each case writes its batch files onto a copy
// of the probe drive (COMMAND.COM and FEEXIT.EXE, which ends with the status it is given) and
// runs COMMAND.COM /C on it.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "tests/support/e2e.h"

namespace {

struct batch_case {
    const char *name;
    std::vector<std::pair<std::string, std::string>> files;   // name, lines joined by \n
    std::string command;                                      // after COMMAND.COM /C
    // Substrings of standard output, each searched for from the start, so the order of the entries
    // is not checked. Where order matters, the lines are joined by \r\n inside one string. A
    // forbidden string must not occur inside wanted output: the errorlevel case prints
    // "below-four", so it forbids "four\r\nthree" rather than a bare "four".
    std::vector<std::string> shown, not_shown;
};

// Turns each \n into the CR LF pair that ends a DOS text line: "A\nB\n", 4 bytes, becomes 6.
std::string dos_text(const std::string &lines) {
    std::string s;
    for (char c : lines) s += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return s;
}

// Runs COMMAND.COM /C command on a copy of the probe drive with files written onto it.
run_result batch_run(const std::vector<std::pair<std::string, std::string>> &files,
                     const std::string &command, const std::string &script = "") {
    std::string drive = temp_dir();
    copy_tree(PROBE_DRIVE_DIR, drive);
    for (const auto &f : files) write_file(drive + "/" + f.first, dos_text(f.second));
    return run_pc98({"run", "--headless", "--drive", "A=" + drive, "COMMAND.COM", "/C", command},
                    script);
}

// Every text of shown is in out, none of not_shown.
void expect_shown(const char *name, const std::string &out, const std::vector<std::string> &shown,
                  const std::vector<std::string> &not_shown) {
    for (const auto &s : shown)
        EXPECT_NE(std::string::npos, out.find(s)) << name << ": no [" << s << "] in\n" << out;
    for (const auto &s : not_shown)
        EXPECT_EQ(std::string::npos, out.find(s)) << name << ": [" << s << "] in\n" << out;
}

TEST(Batch, LanguageOfTheBootFiles) {
    const batch_case cases[] = {
        {"arguments",
         {{"T.BAT", "@ECHO OFF\nECHO [%1] [%2] [%3] %%x 100%% %0\n"}},
         "T.BAT one two",
         {"[one] [two] [] %x 100% T.BAT"},
         {}},
        {"arguments of a batch named without .BAT",
         {{"T.BAT", "@ECHO OFF\nECHO got %1\n"}},
         "T x",
         {"got x"},
         {}},
        {"errorlevel is the status or more",
         {{"T.BAT",
           "@ECHO OFF\nFEEXIT 3\nIF ERRORLEVEL 4 ECHO four\nIF ERRORLEVEL 3 ECHO three\n"
           "IF ERRORLEVEL 1 ECHO one\nIF NOT ERRORLEVEL 4 ECHO below-four\n"
           "IF NOT ERRORLEVEL 3 ECHO below-three\n"}},
         "T.BAT",
         {"three\r\none\r\nbelow-four\r\n"},
         {"four\r\nthree", "below-three"}},
        {"internal commands and failed starts keep the level",
         {{"T.BAT",
           "@ECHO OFF\nFEEXIT 2\nECHO x\nREM y\nNOSUCH\nIF ERRORLEVEL 2 ECHO kept\n"
           "FEEXIT 0\nIF ERRORLEVEL 1 ECHO not-cleared\n"}},
         "T.BAT",
         {"kept", "Bad command or file name"},
         {"not-cleared"}},
        {"exit with a status: the level a child interpreter leaves",
         {{"T.BAT",
           "@ECHO OFF\nCOMMAND /C EXIT 255\nIF ERRORLEVEL 255 ECHO level-255\nCOMMAND /C EXIT\n"
           "IF NOT ERRORLEVEL 1 ECHO level-0\nEXIT 256\nEXIT 2x\nECHO still-here\nEXIT 7\n"
           "ECHO after-exit\n"}},
         "T.BAT",
         {"level-255\r\nlevel-0\r\nSyntax error\r\nSyntax error\r\nstill-here\r\n"},
         {"after-exit"}},
        {"goto forward and back, labels case folded",
         {{"T.BAT",
           "@ECHO OFF\nGOTO second\n:FIRST\nECHO in-first\nGOTO End\n:Second\n"
           "ECHO in-second\nGOTO :first\n:END\nECHO at-end\n"}},
         "T.BAT",
         {"in-second\r\nin-first\r\nat-end"},
         {}},
        {"a loop ended by a status",
         {{"T.BAT",
           "@ECHO OFF\n:LOOP\nFEEXIT %1\nIF ERRORLEVEL 3 GOTO END\nECHO again\nT.BAT 3\n"
           ":END\nECHO done\n"}},
         "T.BAT 1",
         {"again\r\ndone"},
         {"again\r\nagain", "done\r\ndone"}},
        {"labels count their first 8 characters",
         {{"T.BAT",
           "@ECHO OFF\nGOTO LONGLABEL1\nECHO skipped\n:LONGLABEL2 with words\nECHO hit\n"}},
         "T.BAT",
         {"hit"},
         {"skipped"}},
        {"a missing label ends the batch",
         {{"T.BAT", "@ECHO OFF\nGOTO NOWHERE\nECHO after\n"}},
         "T.BAT",
         {"Label not found"},
         {"after"}},
        {"a label line is not run",
         {{"T.BAT", "@ECHO OFF\n:ECHO label-run\nECHO after\n"}},
         "T.BAT",
         {"after"},
         {"label-run"}},
        {"a batch from a batch takes its place",
         {{"A.BAT", "@ECHO OFF\nB.BAT from-a\nECHO back-in-a\n"}, {"B.BAT", "ECHO in-b %1\n"}},
         "A.BAT",
         {"in-b from-a"},
         {"back-in-a"}},
        {"exist and ==",
         {{"T.BAT",
           "@ECHO OFF\nIF EXIST FEEXIT.EXE ECHO is-there\nIF EXIST NONE.EXE ECHO none\n"
           "IF NOT EXIST NONE.EXE ECHO not-there\nIF %1==yes ECHO said-yes\n"
           "IF NOT %1==no ECHO not-no\nIF %1==no ECHO said-no\n"}},
         "T.BAT yes",
         {"is-there", "not-there", "said-yes", "not-no"},
         {"none\r", "said-no"}},
        {"syntax errors",
         {{"T.BAT",
           "@ECHO OFF\nIF ERRORLEVEL x ECHO bad-number\nIF ERRORLEVEL 1\nIF nothing ECHO n\n"
           "ECHO end\n"}},
         "T.BAT",
         {"Syntax error\r\nSyntax error\r\nSyntax error\r\nend"},
         {"bad-number"}},
        {"echo shows expanded lines",
         {{"T.BAT", "ECHO OFF\nECHO ON\nREM %1\n"}},
         "T.BAT shown",
         {"REM shown"},
         {}},
    };
    for (const auto &c : cases) {
        run_result r = batch_run(c.files, c.command);
        EXPECT_EQ("", r.err) << c.name;
        expect_shown(c.name, r.out, c.shown, c.not_shown);
    }
}

// Long lines, loops that must be stopped, and batches that start batches: a line past the
// interpreter's 255 bytes is cut (its tail is never a command nor a label); a batch started
// from a batch takes its place, so a chain of 25 never runs out of open files; STOP or CTRL+C
// between two lines asks "Terminate batch job (Y/N)?" (Y ends the batch, N goes on), and a
// loop whose input script has ended ends as a run that waits for input (status 125).
TEST(Batch, LongLinesChainsAndStops) {
    const std::string x251(251, 'x');
    std::vector<std::pair<std::string, std::string>> chain;
    for (int i = 1; i < 25; i++)
        chain.push_back({"C" + std::to_string(i) + ".BAT",
                         "@ECHO OFF\nC" + std::to_string(i + 1) + ".BAT\nECHO back-in-" +
                             std::to_string(i) + "\n"});
    chain.push_back({"C25.BAT", "ECHO chain-end\n"});
    const std::string loop = "@ECHO OFF\n:LOOP\nGOTO LOOP\n";
    const struct {
        const char *name;
        std::vector<std::pair<std::string, std::string>> files;
        std::string command, script;
        int status;
        std::vector<std::string> shown, not_shown;
    } cases[] = {
        {"the tail of a long REM line is no command",
         {{"T.BAT", "@ECHO OFF\nREM " + x251 + "ECHO tail-ran\nECHO after\n"}},
         "T.BAT",
         "",
         0,
         {"after"},
         {"tail-ran"}},
        {"no label inside a long line",
         {{"T.BAT", "@ECHO OFF\nGOTO INSIDE\nECHO " + x251 + ":INSIDE\nECHO label-hit\n"}},
         "T.BAT",
         "",
         1,
         {"Label not found"},
         {"label-hit"}},
        {"a chain of 25 batches",
         chain,
         "C1.BAT",
         "",
         0,
         {"chain-end"},
         {"back-in", "Bad command"}},
        {"CTRL+C and Y end a loop",
         {{"T.BAT", loop}},
         "T.BAT",
         "key c ctrl\nkey x\nkey y\n",
         0,
         {"Terminate batch job (Y/N)?Y\r\n"},
         {"(Y/N)?X"}},
        {"STOP and N go on until the input ends",
         {{"T.BAT", loop}},
         "T.BAT",
         "stop\nkey n\n",
         125,
         {"Terminate batch job (Y/N)?N\r\n"},
         {}},
        {"a batch that starts itself runs until it is stopped",
         {{"T.BAT", "@ECHO OFF\nT.BAT\n"}},
         "T.BAT",
         "",
         125,
         {},
         {"Bad command"}},
    };
    for (const auto &c : cases) {
        run_result r = batch_run(c.files, c.command, c.script);
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.err;
        expect_shown(c.name, r.out, c.shown, c.not_shown);
    }
}

}   // namespace
