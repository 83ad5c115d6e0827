// Programs on the machine: exec in place with the full DOS path as argv[0], only programs of
// the machine's format started, children through the command interpreter, COMMAND.COM's
// prompt, internal commands and batch files, the mode of program files written through DOS,
// and the flushing of open streams at exit. Each test runs the probe DOSEXEC.EXE and COMMAND.COM of
// the probe drive as host processes on a machine file, as pc98 would.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include "tests/machine/dos_test_util.h"

// A machine file with drive A on a copy of the probe drive (COMMAND.COM at the root and
// DOSEXEC.EXE also in A:\SUB), attached to this process, in scripted mode.
struct probe_machine {
    std::string drive;
    std::string file;
};

static probe_machine probe_machine_make() {
    probe_machine pm;
    std::string dir = temp_dir();
    pm.drive = dir + "/drive";
    copy_tree(PROBE_DRIVE_DIR, pm.drive);
    copy_tree(PROBE_DRIVE_DIR, pm.drive + "/sub");
    pm.file = dir + "/machine";
    char err[256];
    EXPECT_TRUE(machine_create_file(pm.file.c_str(), err, sizeof err)) << err;
    machine->scripted = 1;
    machine_map_folder(0, pm.drive.c_str(), 0);
    return pm;
}

// Runs the host program with the arguments on the machine file (PC98_MACHINE) and waits.
// Returns its exit status.
static int run_on(const probe_machine &pm, const std::string &program,
                  const std::vector<std::string> &args) {
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    pid_t pid = fork();
    if (pid == 0) {
        setenv("PC98_MACHINE", pm.file.c_str(), 1);
        std::vector<char *> argv;
        for (std::string &a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(126);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Text row r of the text screen, trailing blanks cut.
static std::string screen_row(int r) {
    std::string s;
    for (int c = 0; c < TEXT_COLS; c++) s += (char)machine->tvram_chars[(r * TEXT_COLS + c) * 2];
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

static std::string screen_text() {
    std::string all;
    for (int r = 0; r < TEXT_ROWS; r++) all += screen_row(r) + "\n";
    return all;
}

// Queues the typed text as key words (character in the low byte).
static void type_keys(const std::string &text) {
    for (char c : text) input_push_key((uint16_t)(unsigned char)c, 0);
}

// Queues the typed text and RETURN.
static void type_line(const std::string &text) {
    type_keys(text);
    input_push_key(0x1C0D, 0);
}

TEST(DosProgram, ExecReplacesTheProcessWithFullPathAndArguments) {
    probe_machine pm = probe_machine_make();
    // DOSEXEC EXEC SUB\dosexec ARGS one two: the probe replaces itself by A:\SUB\DOSEXEC.EXE
    int status =
        run_on(pm, pm.drive + "/DOSEXEC.EXE", {"EXEC", "sub\\dosexec", "ARGS", "one", "two"});
    EXPECT_EQ(status, 7);   // the new program's status: the old one did not come back
    EXPECT_EQ(host_bytes(pm.drive + "/ARGS.TXT"),
              "4\r\nA:\\SUB\\DOSEXEC.EXE\r\nARGS\r\none\r\ntwo\r\n");
    EXPECT_FALSE(file_exists(pm.drive + "/EXEC.TXT"));
}

TEST(DosProgram, ExecOfAMissingProgramReturns) {
    probe_machine pm = probe_machine_make();
    EXPECT_EQ(run_on(pm, pm.drive + "/DOSEXEC.EXE", {"EXEC", "NOPROG", "ARGS"}), 99);
    EXPECT_EQ(host_bytes(pm.drive + "/EXEC.TXT"), "failed 2\r\n");
}

// The bytes of a program of the machine (a probe), and the same with its program note
// spoilt: an executable of this host that is no DOS program.
static std::string program_bytes() {
    return read_file(std::string(PROBE_DRIVE_DIR) + "/DOSEXEC.EXE");
}

static std::string unmarked_program_bytes() {
    std::string bytes = program_bytes();
    size_t at = bytes.find("PC98DOS");
    EXPECT_NE(at, std::string::npos) << "the probe carries no program note";
    if (at != std::string::npos) bytes[at + 4] = 'X';
    return bytes;
}

TEST(DosProgram, ProgramLookupTriesComThenExe) {
    std::string dir = dos_fresh_drive();
    mkdir((dir + "/sys").c_str(), 0755);
    std::string program = program_bytes();
    write_file(dir + "/sys/grp.exe", program);
    write_file(dir + "/sys/GRP.COM", program);
    write_file(dir + "/sys/ONLY.EXE", program);
    mkdir((dir + "/sys/DIR.EXE").c_str(), 0755);
    struct row {
        const char *path;
        int found;
        const char *full;
        const char *host;
    };
    const row rows[] = {
        {"SYS\\GRP", 1, "A:\\SYS\\GRP.COM", "/sys/GRP.COM"},
        {"sys/grp.exe", 1, "A:\\SYS\\GRP.EXE", "/sys/grp.exe"},
        {"A:\\SYS\\ONLY", 1, "A:\\SYS\\ONLY.EXE", "/sys/ONLY.EXE"},
        {"ONLY", 0, "", ""},   // no PATH search
        {"SYS\\DIR.EXE", 0, "", ""},
        {"SYS\\DIR", 0, "", ""},
    };
    for (const row &r : rows) {
        char host_path[2048] = "", full[160] = "";
        EXPECT_EQ(dos_program_lookup(r.path, host_path, sizeof host_path, full, sizeof full),
                  r.found)
            << r.path;
        if (!r.found) continue;
        EXPECT_STREQ(full, r.full) << r.path;
        EXPECT_EQ(std::string(host_path), dir + r.host) << r.path;
    }
}

// Exec, spawn and the command interpreter start a file only when it is a program of the
// machine's format, whatever its name and mode bits: a byte copy of a program runs, anything
// else (a host script with its execute bit, a data file, a bare ELF header, an executable of
// this host without the program note, a batch file) is refused with error 11, invalid format,
// and never reaches the host.
TEST(DosProgram, OnlyProgramsOfTheMachineAreStarted) {
    probe_machine pm = probe_machine_make();
    const std::string script = "#!/bin/sh\necho ran > RAN.TXT\n";
    struct file_case {
        const char *name;
        std::string bytes;
        int runs;
    };
    const file_case cases[] = {
        {"COPY.EXE", program_bytes(), 1},
        {"EVIL.COM", script, 0},
        {"DATA.EXE", "[Desktop]\r\nitem=1\r\n", 0},
        {"EMPTY.COM", "", 0},
        {"HEAD.EXE", program_bytes().substr(0, 64), 0},
        {"HOST.EXE", unmarked_program_bytes(), 0},
        {"GO.BAT", script, 0},
    };
    for (const file_case &c : cases) {
        std::string host = pm.drive + "/" + c.name;
        write_file(host, c.bytes);
        chmod(host.c_str(), 0755);
        unlink((pm.drive + "/ARGS.TXT").c_str());
        int status = run_on(pm, pm.drive + "/DOSEXEC.EXE", {"EXEC", c.name, "ARGS", "x"});
        if (c.runs) {
            EXPECT_EQ(status, 7) << c.name;
            EXPECT_EQ(host_bytes(pm.drive + "/ARGS.TXT"),
                      "3\r\nA:\\" + std::string(c.name) + "\r\nARGS\r\nx\r\n")
                << c.name;
            continue;
        }
        EXPECT_EQ(status, 99) << c.name;
        EXPECT_EQ(host_bytes(pm.drive + "/EXEC.TXT"), "failed 11\r\n") << c.name;
        EXPECT_FALSE(file_exists(pm.drive + "/RAN.TXT")) << c.name << " ran on the host";
        EXPECT_FALSE(file_exists(pm.drive + "/ARGS.TXT")) << c.name;
        char *argv[] = {(char *)c.name, nullptr};
        EXPECT_EQ(dos_spawn(c.name, argv), -1) << c.name;
        EXPECT_EQ(dos_errno, DOSERR_BAD_FORMAT) << c.name;
        EXPECT_FALSE(file_exists(pm.drive + "/RAN.TXT")) << c.name << " ran on the host";
    }
    // the interpreter refuses the script named as a program, and reads the batch file as text
    EXPECT_EQ(run_on(pm, pm.drive + "/COMMAND.COM", {"/C", "EVIL"}), 1);
    EXPECT_NE(screen_text().find("Invalid program format"), std::string::npos) << screen_text();
    EXPECT_EQ(run_on(pm, pm.drive + "/COMMAND.COM", {"/C", "GO"}), 0);
    EXPECT_NE(screen_text().find("ran > RAN.TXT"), std::string::npos) << screen_text();
    EXPECT_FALSE(file_exists(pm.drive + "/RAN.TXT"));
}

// A file written through DOS under a program's name is executable exactly when it holds a
// program of the machine: a byte copy of one (as an installer makes) runs; data under such a
// name, even over a host file that had its execute bit, is not executable.
TEST(DosProgram, WrittenProgramFilesAreExecutableOnlyWhenTheyHoldAProgram) {
    std::string dir = dos_fresh_drive();
    ASSERT_EQ(machine_map_folder(1, PROBE_DRIVE_DIR, 1), 1);
    write_file(dir + "/OLD.COM", "#!/bin/sh\nexit 0\n");
    chmod((dir + "/OLD.COM").c_str(), 0755);
    write_file(dir + "/tool.exe", "");   // an existing host name in lower case
    std::string program = read_file(std::string(PROBE_DRIVE_DIR) + "/FEEXIT.EXE");
    struct write_case {
        const char *name;
        const char *from;
        const char *text;
        bool executable;
    };
    const write_case cases[] = {
        {"COPY.EXE", "B:\\FEEXIT.EXE", nullptr, true},
        {"TOOL.EXE", "B:\\FEEXIT.EXE", nullptr, true},
        {"COPY.TXT", "B:\\FEEXIT.EXE", nullptr, false},
        {"EVIL.COM", nullptr, "[Desktop]\r\n", false},
        {"OLD.COM", nullptr, "data over a script\r\n", false},
    };
    for (const write_case &c : cases) {
        dos_file *out = dos_fopen(c.name, "wb");
        ASSERT_NE(out, nullptr) << c.name;
        if (c.from) {
            dos_file *in = dos_fopen(c.from, "rb");
            ASSERT_NE(in, nullptr) << c.from;
            char buf[4096];
            size_t n;
            while ((n = dos_fread(buf, 1, sizeof buf, in)) > 0)
                ASSERT_EQ(dos_fwrite(buf, 1, n, out), n);
            dos_fclose(in);
        } else {
            dos_fputs(c.text, out);
        }
        ASSERT_EQ(dos_fclose(out), 0) << c.name;
        std::string host = dir + "/" + (strcmp(c.name, "TOOL.EXE") == 0 ? "tool.exe" : c.name);
        EXPECT_EQ(access(host.c_str(), X_OK) == 0, c.executable) << c.name;
    }
    EXPECT_TRUE(read_file(dir + "/COPY.EXE") == program);
    run_result r = run_pc98({"run", "--headless", "--drive", "A=" + dir, "COPY.EXE", "4"});
    EXPECT_EQ(r.status, 4) << r.err;
}

TEST(DosProgram, SystemRunsTheInterpreterAsAChild) {
    probe_machine pm = probe_machine_make();
    EXPECT_EQ(run_on(pm, pm.drive + "/DOSEXEC.EXE", {"SYSTEM", "DOSEXEC", "ARGS", "x"}), 0);
    EXPECT_EQ(host_bytes(pm.drive + "/SYSTEM.TXT"), "7\r\n");
    EXPECT_EQ(host_bytes(pm.drive + "/ARGS.TXT"), "3\r\nA:\\DOSEXEC.EXE\r\nARGS\r\nx\r\n");
    EXPECT_EQ(run_on(pm, pm.drive + "/DOSEXEC.EXE", {"SYSTEM", "NOSUCH"}), 0);
    EXPECT_EQ(host_bytes(pm.drive + "/SYSTEM.TXT"), "1\r\n");
    EXPECT_NE(screen_text().find("Bad command or file name"), std::string::npos) << screen_text();
}

// The machine's own command interpreter answers for A:\COMMAND.COM and a bare COMMAND(.COM)
// that neither the current directory nor drive A holds, and for nothing else; a COMMAND.COM
// of the current directory, then of drive A, comes first, and one that is no program is not
// replaced. No drive shows the machine's own.
TEST(DosProgram, TheMachinesOwnInterpreterStandsInForAMissingOne) {
    std::string own_dir = temp_dir();
    std::string own = own_dir + "/COMMAND.COM";
    write_file(own, program_bytes());
    std::string dir = dos_fresh_drive();
    ASSERT_EQ(0, machine_set_interpreter((own_dir + "/none").c_str()));
    write_file(own_dir + "/DATA.COM", "no program");
    ASSERT_EQ(0, machine_set_interpreter((own_dir + "/DATA.COM").c_str()));
    ASSERT_EQ(1, machine_set_interpreter(own.c_str()));
    mkdir((dir + "/NALVO").c_str(), 0755);
    mkdir((dir + "/OTHER").c_str(), 0755);
    write_file(dir + "/OTHER/COMMAND.COM", program_bytes());
    struct row {
        const char *drive_a;   // drive A's COMMAND.COM: "" none, "program", "data"
        const char *cwd;
        const char *path;
        int found;
        const char *host;   // "own", or beneath drive A
    };
    const row rows[] = {
        {"", "A:\\NALVO", "A:\\COMMAND.COM", 1, "own"},
        {"", "A:\\NALVO", "a:\\command", 1, "own"},
        {"", "A:\\NALVO", "COMMAND.COM", 1, "own"},
        {"", "A:\\NALVO", "command", 1, "own"},
        {"", "A:\\OTHER", "COMMAND.COM", 1, "/OTHER/COMMAND.COM"},
        {"", "A:\\NALVO", "\\COMMAND.COM", 0, ""},
        {"", "A:\\NALVO", "A:\\NALVO\\COMMAND.COM", 0, ""},
        {"", "A:\\NALVO", "B:\\COMMAND.COM", 0, ""},
        {"", "A:\\NALVO", "COMMAND.EXE", 0, ""},
        {"program", "A:\\NALVO", "A:\\COMMAND.COM", 1, "/COMMAND.COM"},
        {"program", "A:\\NALVO", "COMMAND", 1, "/COMMAND.COM"},
        {"data", "A:\\NALVO", "A:\\COMMAND.COM", 0, ""},
        {"data", "A:\\NALVO", "COMMAND.COM", 0, ""},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.path) + " from " + r.cwd + ", drive A's: " + r.drive_a);
        std::remove((dir + "/COMMAND.COM").c_str());
        if (!strcmp(r.drive_a, "program")) write_file(dir + "/COMMAND.COM", program_bytes());
        if (!strcmp(r.drive_a, "data")) write_file(dir + "/COMMAND.COM", "no program");
        ASSERT_EQ(0, dos_chdir(r.cwd));
        char host_path[2048] = "", full[160] = "";
        EXPECT_EQ(r.found,
                  dos_program_lookup(r.path, host_path, sizeof host_path, full, sizeof full));
        if (!r.found) continue;
        std::string want = strcmp(r.host, "own") == 0 ? own : dir + r.host;
        EXPECT_EQ(want, std::string(host_path));
        EXPECT_STREQ(strcmp(r.host, "/OTHER/COMMAND.COM") ? "A:\\COMMAND.COM"
                                                          : "A:\\OTHER\\COMMAND.COM",
                     full);
    }
    std::remove((dir + "/COMMAND.COM").c_str());
    EXPECT_EQ(dos_system(nullptr), 1);
    int attrib = 0;
    EXPECT_EQ(-1, dos_getattr("A:\\COMMAND.COM", &attrib)) << "a drive shows the machine's own";
    machine_set_interpreter(nullptr);
    EXPECT_EQ(dos_system(nullptr), 0);
}

TEST(DosProgram, SystemWithoutInterpreter) {
    std::string dir = dos_fresh_drive();
    EXPECT_EQ(dos_system(nullptr), 0);
    EXPECT_EQ(dos_system("DIR"), -1);
    EXPECT_EQ(dos_errno, DOSERR_FILE_NOT_FOUND);
}

TEST(DosProgram, InterpreterPromptCommandsAndExit) {
    probe_machine pm = probe_machine_make();
    mkdir((pm.drive + "/NALVO").c_str(), 0755);
    write_file(pm.drive + "/NALVO/NOTE.TXT", "hello there\r\n\x1azzz");
    type_line("cd nalvo");
    type_keys("TYPX");   // typed wrong, then taken back with BS
    input_push_key(0x0E08, 0);
    input_push_key(0x0E08, 0);
    type_line("PE NOTE.TXT");
    type_line("echo done");
    type_line("echo.dotted");
    type_line("EXIT");
    input_close();
    int status = run_on(pm, pm.drive + "/COMMAND.COM", {});
    EXPECT_EQ(status, 0);
    std::string text = screen_text();
    EXPECT_NE(text.find("A:\\>cd nalvo\n"), std::string::npos) << text;
    EXPECT_NE(text.find("A:\\NALVO>TYPE NOTE.TXT\nhello there\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("zzz"), std::string::npos) << text;
    EXPECT_NE(text.find("A:\\NALVO>echo done\ndone\n"), std::string::npos) << text;
    EXPECT_NE(text.find("A:\\NALVO>echo.dotted\ndotted\n"), std::string::npos) << text;
    EXPECT_NE(text.find("A:\\NALVO>EXIT"), std::string::npos) << text;
    EXPECT_STREQ(machine->drives[0].cwd, "NALVO");   // the directory stays with the machine
}

TEST(DosProgram, InterpreterRunsProgramsAndReportsUnknownOnes) {
    probe_machine pm = probe_machine_make();
    type_line("dosexec ARGS a b");
    type_line("frobnicate");
    type_line("B:");
    type_line("exit");
    input_close();
    EXPECT_EQ(run_on(pm, pm.drive + "/COMMAND.COM", {}), 0);
    EXPECT_EQ(host_bytes(pm.drive + "/ARGS.TXT"), "4\r\nA:\\DOSEXEC.EXE\r\nARGS\r\na\r\nb\r\n");
    std::string text = screen_text();
    EXPECT_NE(text.find("A:\\>frobnicate\nBad command or file name\n"), std::string::npos) << text;
    EXPECT_NE(text.find("A:\\>B:\nInvalid drive\n"), std::string::npos) << text;
}

TEST(DosProgram, BatchFileRunsEachLine) {
    probe_machine pm = probe_machine_make();
    write_file(pm.drive + "/GO.BAT",
               "@ECHO OFF\r\nECHO first\r\nCD SUB\r\nDOSEXEC ARGS batch\r\nECHO last\r\n");
    EXPECT_EQ(run_on(pm, pm.drive + "/COMMAND.COM", {"/C", "GO"}), 0);
    EXPECT_EQ(host_bytes(pm.drive + "/sub/ARGS.TXT"),
              "3\r\nA:\\SUB\\DOSEXEC.EXE\r\nARGS\r\nbatch\r\n");
    std::string text = screen_text();
    EXPECT_NE(text.find("first\nlast\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("ECHO"), std::string::npos) << text;   // echo off: no line shown
}

TEST(DosProgram, InterpreterStatusIsTheCommandsStatus) {
    probe_machine pm = probe_machine_make();
    EXPECT_EQ(run_on(pm, pm.drive + "/COMMAND.COM", {"/C", "DOSEXEC", "ARGS"}), 7);
    EXPECT_EQ(run_on(pm, pm.drive + "/COMMAND.COM", {"/c", "NOSUCH.EXE"}), 1);
}

TEST(DosProgram, ExitFlushesOpenStreams) {
    probe_machine pm = probe_machine_make();
    EXPECT_EQ(run_on(pm, pm.drive + "/DOSEXEC.EXE", {"WRITE", "LEFT.TXT", "kept"}), 0);
    EXPECT_EQ(host_bytes(pm.drive + "/LEFT.TXT"), "kept");
}

TEST(DosProgram, CriticalAbortEndsTheProgram) {
    probe_machine pm = probe_machine_make();
    machine_map_nomedium(1);
    input_push_key(0x1E61, 0);   // "a"
    input_close();
    EXPECT_EQ(run_on(pm, pm.drive + "/DOSEXEC.EXE", {"FAIL"}), 1);
    EXPECT_NE(screen_text().find("Abort, Retry, Fail?A"), std::string::npos) << screen_text();
}
