// End-to-end tests of pc98 run as a user drives it: the report line, exit statuses (also
// through an exec chain), --slot, --cd, drives, a kept machine, and bad input.
//
// Sections: the report; exit statuses; the mailbox slot; the current directory; drives;
// the kept machine; bad input.
#include "tests/pc98/pc98_support.h"
#include <stddef.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <functional>
#include "machine/machine.h"
#include "machine/state.h"

// --- the report ---

struct report_case {
    const char *what;
    std::vector<std::string> extra;
    std::vector<std::string> args;   // FEMAIL's arguments
    const char *report;
};

TEST(Pc98Report, LineForms) {
    const report_case cases[] = {
        {"fresh machine, no signature", {}, {}, "exit=0 result=none"},
        {"answer with a payload", {}, {"4", "TOPADRV.BAT"}, "exit=0 result=4 payload=TOPADRV.BAT"},
        {"slot left and read back", {"--slot", "3"}, {}, "exit=0 result=3 payload="},
        {"signature cleared", {"--slot", "3"}, {"clear"}, "exit=0 result=none"},
        {"escaped payload",
         {},
         {"200", "a\\x01\"b\\c\\x0Ad\\x0De\\x09f\\xFFg\\x7F~ "},
         "exit=0 result=200 payload=a\\x01\\\"b\\\\c\\nd\\re\\tf\\xFFg\\x7F~ "},
        {"payload up to the first NUL", {}, {"9", "ab\\x00cd"}, "exit=0 result=9 payload=ab"},
    };
    for (const auto &c : cases) {
        run_result r = run_probe(c.extra, "FEMAIL.EXE", c.args);
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
        EXPECT_EQ(report_line(r.out), c.report) << c.what;
    }
}

TEST(Pc98Report, FullPayloadWithoutNul) {
    std::string payload(256, 'z');
    run_result r = run_probe({}, "FEMAIL.EXE", {"1", payload});
    EXPECT_EQ(report_line(r.out), "exit=0 result=1 payload=" + payload);
}

TEST(Pc98Report, OnALineOfItsOwnAfterUnfinishedOutput) {
    run_result r = run_probe({}, "FEEXIT.EXE", {"6", "no line end"});
    EXPECT_EQ(r.status, 6);
    EXPECT_EQ(r.out, "no line end\nexit=6 result=none\n");
}

TEST(Pc98Report, ProgramOutputReachesStandardOutput) {
    run_result r = run_probe({"--slot", "7"}, "FEMAIL.EXE");
    EXPECT_EQ(r.out, "slot=7\nexit=0 result=7 payload=\n");
}

TEST(Pc98Report, NoReportWithoutTheOption) {
    run_result r = run_pc98({"run", "--headless", "--drive", std::string("A=") + PROBE_DRIVE_DIR,
                             "FEEXIT.EXE", "3", "x"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "x");
}

// --- exit statuses ---

TEST(Pc98Status, PassesTheProgramsStatus) {
    for (int status : {0, 1, 42, 125, 255}) {
        run_result r = run_probe({}, "FEEXIT.EXE", {std::to_string(status)});
        EXPECT_EQ(r.status, status) << r.err;
        EXPECT_EQ(report_line(r.out), "exit=" + std::to_string(status) + " result=none");
    }
}

TEST(Pc98Status, ThroughAnExecChain) {
    run_result r = run_probe({}, "FEEXEC.EXE", {"FEEXEC.EXE", "A:\\FEEXIT.EXE", "17"});
    EXPECT_EQ(r.status, 17) << r.out << r.err;
    EXPECT_EQ(report_line(r.out), "exit=17 result=none");
    std::vector<std::string> starts = lines_with(r.out, "feexec argv0=");
    ASSERT_EQ(starts.size(), 2u) << r.out;
    EXPECT_EQ(starts[0], "feexec argv0=A:\\FEEXEC.EXE");
}

TEST(Pc98Status, ArgumentsAndFullDosPathReachTheProgram) {
    // a name without extension is found as exec finds it, and argv[0] is the full DOS path
    run_result r = run_probe({"--cd", "A:\\"}, "feexec", {"FEEXIT", "5"});
    EXPECT_EQ(r.status, 5) << r.err;
    EXPECT_EQ(lines_with(r.out, "feexec argv0="),
              std::vector<std::string>{"feexec argv0=A:\\FEEXEC.EXE"});
}

// --- the mailbox slot ---

TEST(Pc98Slot, ProgramFindsTheSlot) {
    for (int slot : {0, 1, 255}) {
        run_result r = run_probe({"--slot", std::to_string(slot)}, "FEMAIL.EXE");
        EXPECT_EQ(lines_with(r.out, "slot="),
                  std::vector<std::string>{"slot=" + std::to_string(slot)});
    }
}

// --- the current directory ---

struct cd_case {
    const char *cd;         // nullptr: no --cd
    const char *expected;   // FECD's "cwd=" line
};

TEST(Pc98Cd, SetsTheCurrentDriveAndDirectory) {
    std::string b = temp_dir();
    mkdir((b + "/SUB").c_str(), 0755);
    mkdir((b + "/SUB/DEEP").c_str(), 0755);
    const cd_case cases[] = {
        {nullptr, "cwd=A:\\"},      {"A:\\", "cwd=A:\\"},
        {"B:\\SUB", "cwd=B:\\SUB"}, {"b:\\sub\\deep", "cwd=B:\\SUB\\DEEP"},
        {"B:", "cwd=B:\\"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> extra = {"--drive", "B=" + b};
        if (c.cd) {
            extra.push_back("--cd");
            extra.push_back(c.cd);
        }
        run_result r = run_probe(extra, "A:\\FECD.EXE", {"?"});
        EXPECT_EQ(r.status, 0) << (c.cd ? c.cd : "(none)") << "\n" << r.err;
        EXPECT_EQ(lines_with(r.out, "cwd="), std::vector<std::string>{c.expected})
            << (c.cd ? c.cd : "(none)");
    }
}

TEST(Pc98Cd, ProgramResolvedFromTheCurrentDirectory) {
    std::string b = temp_dir();
    mkdir((b + "/BIN").c_str(), 0755);
    copy_tree(PROBE_DRIVE_DIR, b + "/BIN");
    run_result r = run_pc98({"run", "--headless", "--report", "--drive", "B=" + b, "--cd",
                             "B:\\BIN", "FEEXIT.EXE", "12"});
    EXPECT_EQ(r.status, 12) << r.err;
    // no PATH search: from B:\ the program in BIN is not found
    r = run_pc98({"run", "--headless", "--drive", "A=" + b + "/BIN", "--drive", "B=" + b, "--cd",
                  "B:\\", "FEEXIT.EXE"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "pc98: FEEXIT.EXE: program not found\n");
}

// --- drives ---

// Host names that a drive cannot show are counted once per drive on standard error, with one
// of them: names that are no 8.3 names, the second of two names that differ only in case,
// in the drive's folder and the folders below it that DOS sees (not inside one it cannot see).
// A drive whose names DOS all sees says nothing; DIR lists what DOS sees.
TEST(Pc98Drives, HostNamesADriveCannotShowAreCountedOncePerDrive) {
    std::string b = temp_dir(), c = temp_dir();
    for (const char *f :
         {"GOOD.TXT", "long file name.text", "x.markdown", "notes.txt", "NOTES.TXT",
          "SUB/another long.name", "SUB/OK.DAT", "node_modules/inside a hidden folder.js"}) {
        std::string path = b + "/" + f;
        mkdir(path.substr(0, path.rfind('/')).c_str(), 0755);
        write_file(path, "x");
    }
    write_file(c + "/ONLY.TXT", "x");
    run_result r =
        run_pc98({"run", "--headless", "--drive", "A=" + std::string(PC98_DRIVE_A_DIR), "--drive",
                  "B=" + b, "--drive", "C=" + c, "COMMAND.COM", "/C", "DIR B:\\"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines = lines_with(r.err, "pc98: ");
    ASSERT_EQ(1u, lines.size()) << r.err;
    const std::string head =
        "pc98: drive B: 5 host names DOS cannot show (no 8.3 name, or one name in two cases), e.g. ";
    EXPECT_EQ(0u, lines[0].rfind(head, 0)) << lines[0];
    std::string one = lines[0].substr(head.size());
    EXPECT_TRUE(one == "long file name.text" || one == "x.markdown" || one == "notes.txt" ||
                one == "NOTES.TXT" || one == "node_modules" || one == "another long.name")
        << one;
    // DIR: the names DOS sees, one of the two notes
    EXPECT_NE(std::string::npos, r.out.find("GOOD     TXT")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("NOTES    TXT")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("SUB ")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find(" 3 File(s)")) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("markdown")) << r.out;
}

TEST(Pc98Drives, ReadOnlyFolderRefusesWrites) {
    std::string b = temp_dir();
    run_result r = run_probe({"--drive", "B=" + b + ":ro", "--cd", "B:\\"}, "A:\\FEFILE.EXE",
                             {"create", "X.TXT", "4"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_FALSE(file_exists(b + "/X.TXT"));
    r = run_probe({"--drive", "B=" + b, "--cd", "B:\\"}, "A:\\FEFILE.EXE",
                  {"create", "X.TXT", "4"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_file(b + "/X.TXT"), "xxxx");
}

TEST(Pc98Drives, DefaultDriveAIsTheCurrentFolder) {
    std::string dir = temp_dir();
    copy_tree(PROBE_DRIVE_DIR, dir);
    EXPECT_EQ(shell_status("cd '" + dir + "' && " + PC98_BIN + " run --headless FEEXIT.EXE 4"), 4);
    EXPECT_EQ(shell_status("cd '" + dir + "' && " + PC98_BIN + " run --headless A:\\FEEXIT.EXE 5"),
              5);
    // drive B given, A still the current folder
    EXPECT_EQ(shell_status("cd '" + dir + "' && " + PC98_BIN + " run --headless --drive B=/tmp " +
                           "FEEXIT.EXE 6"),
              6);
}

TEST(Pc98Drives, ProgramOnADriveWithoutMediumIsNotFoundWithoutHanging) {
    run_result r = run_probe({"--drive", "B=nodisk"}, "B:\\X.EXE");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "pc98: B:\\X.EXE: program not found\n");
}

// --- the kept machine ---

TEST(Pc98Machine, KeepsCurrentDirectoriesAcrossRuns) {
    std::string b = temp_dir(), c = temp_dir(), m = temp_dir() + "/kept.m98";
    mkdir((b + "/SUB").c_str(), 0755);
    mkdir((c + "/DIR2").c_str(), 0755);
    std::vector<std::string> drives = {"--machine", m, "--drive", "B=" + b, "--drive", "C=" + c};
    std::vector<std::string> first = drives;
    first.push_back("--cd");
    first.push_back("B:\\SUB");
    run_result r = run_probe(first, "A:\\FECD.EXE", {"C:", "DIR2", "?"});
    EXPECT_EQ(lines_with(r.out, "cwd="), std::vector<std::string>{"cwd=C:\\DIR2"}) << r.err;
    ASSERT_TRUE(file_exists(m));
    // the same drives again, no --cd: drive C stays current, each drive keeps its directory
    r = run_probe(drives, "A:\\FECD.EXE", {"?", "B:", "?"});
    EXPECT_EQ(lines_with(r.out, "cwd="), (std::vector<std::string>{"cwd=C:\\DIR2", "cwd=B:\\SUB"}))
        << r.err;
    // no --drive at all: the kept drives stay as they were
    r = run_pc98({"run", "--headless", "--machine", m, "A:\\FECD.EXE", "?"});
    EXPECT_EQ(lines_with(r.out, "cwd="), std::vector<std::string>{"cwd=B:\\SUB"}) << r.err;
}

TEST(Pc98Machine, RejectsAFileThatIsNotAMachine) {
    std::string dir = temp_dir();
    std::string junk(5000, 'j');
    struct {
        const char *name;
        std::string bytes;
    } files[] = {{"junk.m98", junk}, {"empty.m98", ""}, {"notes.txt", "my notes\n"}};
    for (auto &f : files) {
        std::string path = dir + "/" + f.name;
        write_file(path, f.bytes);
        run_result r = run_probe({"--machine", path}, "FEEXIT.EXE");
        EXPECT_EQ(r.status, 2) << f.name;
        EXPECT_NE(r.err.find("pc98: " + path + ": not a machine file"), std::string::npos)
            << f.name << ": " << r.err;
        EXPECT_EQ(read_file(path), f.bytes) << f.name << " was changed";
        r = run_pc98({"shot", "--machine", path, dir + "/out.png"});
        EXPECT_EQ(r.status, 2) << f.name;
        EXPECT_FALSE(file_exists(dir + "/out.png"));
    }
}

TEST(Pc98Machine, RejectsAMachineOfAnotherLayout) {
    std::string dir = temp_dir(), m = dir + "/old.m98";
    ASSERT_EQ(run_probe({"--machine", m}, "FEEXIT.EXE").status, 0);
    std::string bytes = read_file(m);
    ASSERT_GT(bytes.size(), 8u);
    bytes[4] = (char)(bytes[4] + 1);   // the layout version
    write_file(m, bytes);
    run_result r = run_probe({"--machine", m}, "FEEXIT.EXE");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("another layout"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(m), bytes);
}

TEST(Pc98Machine, RefusesADamagedMachineAndLeavesItAsItIs) {
    // a sound header over a damaged body: pc98 run (whatever the program would do with it:
    // write to the console, search a directory) and pc98 shot refuse it with status 2
    std::string dir = temp_dir(), m = dir + "/kept.m98";
    ASSERT_EQ(run_probe({"--machine", m}, "FEEXIT.EXE").status, 0);
    const std::string sound = read_file(m);
    struct damage {
        const char *what;
        size_t offset;
        std::string put;
        const char *program;
    };
    const damage cases[] = {
        {"cursor row", offsetof(machine_state, cursor_row), "\xc8", "FEEXIT.EXE"},
        {"escape length", offsetof(machine_state, esc_len), "\xc8", "FEEXIT.EXE"},
        {"current directory", offsetof(machine_state, drives[0].cwd), std::string(DOS_DIR_MAX, 'A'),
         "COMMAND.COM"},
        {"current drive", offsetof(machine_state, current_drive), "\xc8", "COMMAND.COM"},
        {"drive folder", offsetof(machine_state, drives[1].kind), "\x01", "FEEXIT.EXE"},
    };
    for (const damage &c : cases) {
        std::string bytes = sound;
        bytes.replace(c.offset, c.put.size(), c.put);
        write_file(m, bytes);
        run_result r = run_probe({"--machine", m}, c.program, {"/C", "DIR"});
        EXPECT_EQ(r.status, 2) << c.what << "\n" << r.out << r.err;
        EXPECT_NE(r.err.find("is damaged"), std::string::npos) << c.what << ": " << r.err;
        EXPECT_EQ(report_line(r.out), "") << c.what;
        EXPECT_TRUE(read_file(m) == bytes) << c.what << ": the file was changed";
        r = run_pc98({"shot", "--machine", m, dir + "/out.png"});
        EXPECT_EQ(r.status, 2) << c.what;
        EXPECT_FALSE(file_exists(dir + "/out.png")) << c.what;
    }
}

TEST(Pc98Machine, AKeptMachineIsOneRunsAtATime) {
    // run 1 keeps the machine busy through an exec chain (FEEXEC replaces itself by FEPOLL,
    // which polls in real time); run 2 on the same file fails at once and touches nothing of
    // run 1's machine; pc98 shot still reads it; when run 1 is killed outright the machine is
    // free again (the program dies with pc98) and the next run has it
    std::string dir = temp_dir(), m = dir + "/kept.m98", b1 = temp_dir(), b2 = temp_dir();
    write_file(dir + "/s.txt", "idle 100000000\n");
    std::vector<std::string> first = {"--realtime",
                                      "--input",
                                      dir + "/s.txt",
                                      "--machine",
                                      m,
                                      "--drive",
                                      std::string("A=") + PROBE_DRIVE_DIR,
                                      "--drive",
                                      "B=" + b1,
                                      "FEEXEC.EXE",
                                      "A:\\FEPOLL.EXE",
                                      "mouse"};
    pid_t run1 = pc98_start(first, dir + "/out1", dir + "/err1");
    for (int n = 0; n < 2000 && read_file(dir + "/out1").find("P: ") == std::string::npos; n++)
        usleep(10000);
    ASSERT_NE(read_file(dir + "/out1").find("P: "), std::string::npos) << read_file(dir + "/err1");

    run_result r =
        run_probe({"--machine", m, "--drive", "B=" + b2}, "FEEXIT.EXE", {"0"}, "key a\n");
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("pc98: " + m + ": the machine is in use by another run"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(report_line(r.out), "");
    char err[512], real_b1[PATH_MAX];
    ASSERT_EQ(machine_attach_file(m.c_str(), err, sizeof err), 1) << err;
    ASSERT_NE(realpath(b1.c_str(), real_b1), nullptr);
    EXPECT_STREQ(machine->drives[1].host_path, real_b1);   // run 2's drive B did not land
    EXPECT_GT(machine->idle_left, 0u);                     // nor did its input
    EXPECT_EQ(machine->key_count, 0);
    EXPECT_STREQ(machine->program, "A:\\FEPOLL.EXE");
    r = run_pc98({"shot", "--machine", m, dir + "/busy.png"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_png(dir + "/busy.png").size(), 640u * 400u);

    kill(run1, SIGKILL);
    int status = 0;
    waitpid(run1, &status, 0);
    // waits (it cannot fail) until the last process of run 1 has let go of the lock
    EXPECT_EQ(shell_status("flock -w 60 '" + m + "' true"), 0);
    r = run_probe({"--machine", m, "--drive", "B=" + b2}, "FEEXIT.EXE", {"5"});
    EXPECT_EQ(r.status, 5) << r.err;
}

// However pc98 ends (killed outright, or stopped by a terminal's SIGINT, SIGTERM or SIGHUP),
// its program ends with it, the program's own children too, and the private machine goes.
TEST(Pc98Machine, APc98KilledOrInterruptedLeavesNoProgramAndNoPrivateMachine) {
    struct end_case {
        int sig, status;
    };
    static const end_case cases[] = {
        {SIGKILL, 128 + SIGKILL},
        {SIGINT, 128 + SIGINT},
        {SIGTERM, 128 + SIGTERM},
        {SIGHUP, 128 + SIGHUP},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(strsignal(c.sig));
        // the command interpreter runs FEPOLL as its child, so the program has a process of
        // its own below it; pc98's private machine is in TMPDIR
        std::string tmp = temp_dir(), dir = temp_dir();
        write_file(dir + "/s.txt", "idle 100000000\n");
        setenv("TMPDIR", tmp.c_str(), 1);
        pid_t run = pc98_start({"--realtime", "--input", dir + "/s.txt", "--drive",
                                std::string("A=") + PROBE_DRIVE_DIR, "--drive",
                                std::string("C=") + PC98_DRIVE_A_DIR + ":ro", "C:\\COMMAND.COM",
                                "/C", "A:\\FEPOLL.EXE mouse"},
                               dir + "/out", dir + "/err");
        unsetenv("TMPDIR");
        ASSERT_TRUE(eventually([&]() {
            return read_file(dir + "/out").find("P: ") != std::string::npos;
        })) << read_file(dir + "/err");
        EXPECT_EQ(programs_in(tmp).size(), 2u);      // the interpreter and FEPOLL
        EXPECT_EQ(folder_entries(tmp).size(), 1u);   // pc98's private folder
        kill(run, c.sig);
        int status = 0;
        waitpid(run, &status, 0);
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), c.status);
        EXPECT_TRUE(eventually([&]() { return programs_in(tmp).empty(); }))
            << programs_in(tmp).size() << " programs left";
        EXPECT_TRUE(eventually([&]() { return folder_entries(tmp).empty(); }))
            << folder_entries(tmp).size() << " entries left in " << tmp;
    }
}

// A pc98 killed outright at any moment of its first milliseconds leaves nothing behind: a new
// --machine FILE is whole or not there, with never a temporary name beside it (the file has no
// name until it is linked into place), and a private machine's folder never outlives pc98 (the
// warden makes it). Each run has a private location of its own (TMPDIR), so runs of other
// tests are not seen.
TEST(Pc98Machine, AKillInTheFirstMillisecondsLeavesNothingBehind) {
    struct kill_case {
        const char *what;
        bool kept;   // --machine FILE, else a private machine
    };
    static const kill_case cases[] = {{"a new kept machine", true}, {"a private machine", false}};
    std::string out = temp_dir();
    for (const auto &c : cases)
        for (int i = 0; i < 40; i++) {
            SCOPED_TRACE(std::string(c.what) + ", killed after " + std::to_string(i * 250) + " us");
            std::string dir = temp_dir(), tmp = temp_dir();
            std::vector<std::string> args = {"--drive", std::string("A=") + PROBE_DRIVE_DIR,
                                             "FEEXIT.EXE", "0"};
            if (c.kept) args.insert(args.begin(), {"--machine", dir + "/new.m98"});
            setenv("TMPDIR", tmp.c_str(), 1);
            pid_t run = pc98_start(args, out + "/out", out + "/err");
            unsetenv("TMPDIR");
            usleep((useconds_t)(i * 250));
            kill(run, SIGKILL);
            waitpid(run, nullptr, 0);
            for (auto &e : folder_entries(dir)) EXPECT_EQ(e, "new.m98");
            // the warden, whose end is not waited for, may still be removing it
            EXPECT_TRUE(eventually([&]() { return folder_entries(tmp).empty(); }))
                << folder_entries(tmp).size() << " entries left in " << tmp;
        }
}

TEST(Pc98Machine, RunsStartingTogetherOnANewFileNeverShareIt) {
    // eight runs start at once on a machine file that does not exist yet: each either has the
    // machine to itself or is turned away, and the file left is one sound machine
    std::string dir = temp_dir(), m = dir + "/new.m98";
    std::vector<pid_t> runs;
    for (int i = 0; i < 8; i++) {
        std::string n = std::to_string(i);
        runs.push_back(
            pc98_start({"--realtime", "--machine", m, "--drive",
                        std::string("A=") + PROBE_DRIVE_DIR, "FEPOLL.EXE", "mouse", "2000"},
                       dir + "/out" + n, dir + "/err" + n));
    }
    int had_it = 0;
    for (int i = 0; i < 8; i++) {
        int status = 0;
        waitpid(runs[i], &status, 0);
        std::string err = read_file(dir + "/err" + std::to_string(i));
        int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (code == 0) {
            had_it++;
            EXPECT_EQ(err, "") << "run " << i;
        } else {
            EXPECT_EQ(code, 2) << "run " << i << ": " << err;
            EXPECT_EQ(err, "pc98: " + m + ": the machine is in use by another run\n")
                << "run " << i;
        }
    }
    EXPECT_GE(had_it, 1);
    char err[512];
    EXPECT_EQ(machine_attach_file(m.c_str(), err, sizeof err), 1) << err;
    EXPECT_EQ(std::vector<std::string>{"new.m98"}, [&] {
        std::vector<std::string> names;
        for (auto &e : std::filesystem::directory_iterator(dir))
            if (e.path().filename().string().rfind("new.m98", 0) == 0)
                names.push_back(e.path().filename());
        return names;
    }()) << "a temporary machine file was left";
}

TEST(Pc98Machine, PrivateMachineIsRemoved) {
    std::string tmp = temp_dir();
    EXPECT_EQ(shell_status("TMPDIR=" + tmp + " " + PC98_BIN +
                           " run --headless --drive A=" + PROBE_DRIVE_DIR + " FEEXIT.EXE 3"),
              3);
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
}

// pc98 started with standard input closed: its own pipes and files take that number, and the
// run keeps its machine while it runs and removes it at the end (the warden once put
// /dev/null over its pipe on descriptor 0, took that for pc98's end and removed the machine
// while the program was starting or running).
TEST(Pc98Machine, ARunStartedWithStandardInputClosedKeepsItsMachine) {
    std::string tmp = temp_dir(), dir = temp_dir();
    write_file(dir + "/s.txt", "idle 100000000\n");
    pid_t run = fork();
    if (run == 0) {
        child_redirect(dir + "/out", dir + "/err");
        close(0);
        setenv("TMPDIR", tmp.c_str(), 1);
        unsetenv("PC98_MACHINE");
        std::string drive = std::string("A=") + PROBE_DRIVE_DIR, script = dir + "/s.txt";
        execl(PC98_BIN, PC98_BIN, "run", "--headless", "--realtime", "--input", script.c_str(),
              "--drive", drive.c_str(), "FEPOLL.EXE", "mouse", (char *)nullptr);
        _exit(127);
    }
    ASSERT_TRUE(eventually([&]() {
        return read_file(dir + "/out").find("P: ") != std::string::npos;
    })) << read_file(dir + "/err");
    usleep(100000);   // the program has polled: a warden that took the run for ended has acted
    EXPECT_EQ(folder_entries(tmp).size(), 1u) << "the private machine went while the program runs";
    kill(run, SIGTERM);
    int status = 0;
    waitpid(run, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status;
    EXPECT_TRUE(eventually([&]() { return folder_entries(tmp).empty(); }));
}

TEST(Pc98Machine, TerminatedRunEndsTheProgramAndRemovesThePrivateMachine) {
    // pc98 gets SIGTERM while its program waits in real-time idle polls: the program is ended
    // with it, pc98 passes the status on and still removes its private machine file
    std::string tmp = temp_dir(), dir = temp_dir();
    write_file(dir + "/s.txt", "idle 100000000\n");
    std::string cmd = "cd '" + dir + "' && TMPDIR='" + tmp + "' " + PC98_BIN +
        " run --headless --realtime --input s.txt --drive A=" + PROBE_DRIVE_DIR +
        " FEPOLL.EXE mouse >out 2>&1 & pid=$!; "
        "n=0; while [ ! -s '" +
        dir +
        "/out' ] && [ $n -lt 1000 ]; do sleep 0.01; n=$((n+1)); done; "
        "kill -TERM $pid; wait $pid; exit $?";
    EXPECT_EQ(shell_status(cmd), 128 + 15);
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
}

// --- bad input ---

struct bad_case {
    std::vector<std::string> args;   // after "run --headless"
    const char *message;             // expected in standard error
};

TEST(Pc98BadInput, ClearMessageAndStatus2) {
    std::string probes = PROBE_DRIVE_DIR;
    const bad_case cases[] = {
        {{"--bogus", "FEEXIT.EXE"}, "--bogus"},
        {{"--drive", "A=/no/such/folder", "FEEXIT.EXE"},
         "drive A: /no/such/folder is not a folder"},
        {{"--drive", "1=" + probes, "FEEXIT.EXE"}, "--drive 1="},
        {{"--drive", "A=" + probes, "--drive", "a=" + probes, "FEEXIT.EXE"}, "given twice"},
        {{"--drive", "A=" + probes, "--cd", "A:\\NOPE", "FEEXIT.EXE"},
         "--cd A:\\NOPE: no such directory"},
        {{"--drive", "A=" + probes, "--cd", "Q:\\", "FEEXIT.EXE"}, "drive Q: is not mapped"},
        {{"--drive", "A=" + probes, "NOPE.EXE"}, "pc98: NOPE.EXE: program not found"},
        {{"--drive", "A=" + probes}, "PROGRAM is missing"},
        {{"--drive", "A=" + probes, "--input", "/no/such/script", "FEEXIT.EXE"}, "/no/such/script"},
        {{"--drive", "A=" + probes, "--fault", "open:0", "FEEXIT.EXE"}, "--fault open:0"},
        {{"--drive", "A=" + probes, "--fault", "jump:1", "FEEXIT.EXE"}, "--fault jump:1"},
        {{"--drive", "A=" + probes, "--fault", "read:2x", "FEEXIT.EXE"}, "--fault read:2x"},
        {{"--drive", "A=" + probes, "--period", "10", "FEEXIT.EXE"}, "--period"},
        {{"--drive", "A=" + probes, "--slot", "256", "FEEXIT.EXE"}, "--slot"},
        {{"--drive", "A=" + probes, "--space", "-5", "FEEXIT.EXE"}, "--space"},
        {{"--drive", "A=" + probes, "--machine", "/no/such/folder/m", "FEEXIT.EXE"},
         "/no/such/folder/m"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"run", "--headless"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        run_result r = run_pc98(args);
        std::string joined;
        for (auto &a : c.args) joined += a + " ";
        EXPECT_EQ(r.status, 2) << joined << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos)
            << joined << "\nexpected in stderr: " << c.message << "\nstderr: " << r.err;
        EXPECT_EQ(0u, r.err.rfind("pc98: ", 0)) << r.err;
        EXPECT_EQ(r.err.size() - 1, r.err.find('\n')) << "more than one line: " << r.err;
    }
}

// The command line outside pc98 run: one line of pc98's for each mistake, the version.
TEST(Pc98BadInput, CommandsAndTheVersion) {
    const struct {
        std::vector<std::string> args;
        int status;
        const char *out, *err;
    } cases[] = {
        {{"frob"}, 2, "", "pc98: frob: unknown command; the commands are run and shot"},
        {{}, 2, "", "pc98: a command is wanted: run or shot"},
        {{"--bogus"}, 2, "", "pc98: "},
        {{"shot"}, 2, "", "pc98: --machine is required"},
        {{"--version"}, 0, "pc98 " PC98_VERSION_TEXT "\n", ""},
    };
    for (const auto &c : cases) {
        run_result r = run_pc98(c.args);
        std::string joined;
        for (auto &a : c.args) joined += a + " ";
        EXPECT_EQ(c.status, r.status) << joined << r.err;
        EXPECT_EQ(c.out, r.out) << joined;
        EXPECT_EQ(0u, r.err.rfind(c.err, 0)) << joined << r.err;
        EXPECT_TRUE(r.err.empty() || r.err.find('\n') == r.err.size() - 1) << r.err;
    }
}

TEST(Pc98BadInput, ProgramFileThatCannotRun) {
    // a file of a program's name that is not a program of this machine, whatever its mode: a
    // clear message and status 2, and nothing of it runs on the host
    std::string b = temp_dir();
    const std::string script = "#!/bin/sh\necho ran > RAN.TXT\nexit 0\n";
    struct {
        const char *name, *program;
        std::string bytes;
    } files[] = {
        {"JUNK.EXE", "JUNK.EXE", "these bytes are no program\n"},
        {"EVIL.COM", "EVIL", script},
        {"GO.BAT", "GO.BAT", script},
    };
    for (auto &f : files) {
        write_file(b + "/" + f.name, f.bytes);
        chmod((b + "/" + f.name).c_str(), 0755);
        run_result r = run_pc98({"run", "--headless", "--report", "--drive", "A=" + b, f.program});
        EXPECT_EQ(r.status, 2) << f.name;
        EXPECT_EQ(r.err,
                  "pc98: A:\\" + std::string(f.name) +
                      ": cannot run the program: not a program of this machine (invalid "
                      "format)\n")
            << f.name;
        EXPECT_EQ(report_line(r.out), "") << f.name;
        EXPECT_FALSE(file_exists(b + "/RAN.TXT")) << f.name << " ran on the host";
    }
}

TEST(Pc98BadInput, UnknownSubcommandAndShotWithoutMachine) {
    EXPECT_EQ(run_pc98({"jump"}).status, 2);
    EXPECT_EQ(run_pc98({}).status, 2);
    run_result r = run_pc98({"shot", "--machine", temp_dir() + "/none.m98", temp_dir() + "/x.png"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("none.m98"), std::string::npos) << r.err;
}

TEST(Pc98Help, DocumentsEveryOption) {
    run_result r = run_pc98({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char *opt : {"--drive", "--cd", "--slot", "--input", "--headless", "--realtime",
                            "--shot", "--machine", "--report", "--fault", "--space", "--period",
                            "click [left|right|both] X Y", "shot --machine FILE OUT.png"})
        EXPECT_NE(r.out.find(opt), std::string::npos) << "missing in --help: " << opt;
}

// --- the mailbox hint ---

// A program of the suite started without --slot finds no mailbox and says "This Program needs
// Ek Nalvo System": pc98 adds a hint on a line of its own. With a slot, or other output, no
// hint.
TEST(Pc98Hint, TheFatalPathWithoutASlotGetsAHint) {
    struct hint_case {
        const char *what;
        std::vector<std::string> extra;
        std::string text;
        bool hint;
    };
    const std::string fatal = "This Program needs Ek Nalvo System\n";
    const hint_case cases[] = {
        {"the message, no slot", {}, fatal, true},
        {"the message after other text",
         {},
         "xThis Program\nThis Program needs Ek Nalvo System",
         true},
        {"the message with a slot", {"--slot", "0"}, fatal, false},
        {"the message with a slot and no profile", {"--slot", "0"}, fatal, true},
        {"other output", {}, "This Program needs a mouse\n", false},
    };
    const std::string hint = "pc98: hint: the suite's programs expect the shell's mailbox slot: "
                             "run with --slot N\n";
    const std::string no_profile =
        "pc98: hint: the profile NO.INI, which the program's argument names, cannot be read "
        "from A:\\\n";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"run", "--headless"};
        for (auto &a : probe_drive_args()) args.push_back(a);
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        // the probe's first argument, its status, is a file of the probe drive but for one case
        bool slot = !c.extra.empty(), missing = slot && c.hint;
        args.insert(args.end(), {"FEEXIT.EXE", missing ? "NO.INI" : "FEEXIT.EXE", c.text});
        run_result r = run_pc98(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.text);
        EXPECT_EQ(r.err, !c.hint ? "" : missing ? no_profile : hint);
    }
    // the waste bin itself, as a new user first starts it
    std::string drive = temp_dir() + "/a";
    copy_tree(PC98_DRIVE_A_DIR, drive);
    run_result r = run_pc98({"run", "--headless", "--drive", "A=" + drive, "--cd", "A:\\NALVO",
                             "RUBBLO.EXE", "NALVO.INI"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, fatal);
    EXPECT_EQ(r.err, hint);
    // ... and with its slot but a profile that is not there
    r = run_pc98({"run", "--headless", "--drive", "A=" + drive, "--cd", "A:\\NALVO", "--slot", "0",
                  "RUBBLO.EXE", "MY.INI"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, fatal);
    EXPECT_EQ(r.err,
              "pc98: hint: the profile MY.INI, which the program's argument names, cannot "
              "be read from A:\\NALVO\n");
}
