// Machine files and start-up: a file of another layout or no machine at all is refused with
// a message; a DOS program attached through PC98_MACHINE reads the keys the file's queue
// holds and is ended with status 125 when it waits after the script; without PC98_MACHINE it
// runs on a private machine.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include "machine/machine.h"
#include "tests/support/e2e.h"

namespace {

struct child_result { int status; std::string out, err; };

// Runs the probe HWKEYS.EXE with argv[0] dos_name and PC98_MACHINE = machine_file ("" unset).
child_result run_probe(const std::string &machine_file, const char *dos_name) {
    std::string dir = temp_dir();
    std::string out = dir + "/out", err = dir + "/err";
    std::string exe = std::string(PROBE_DRIVE_DIR) + "/HWKEYS.EXE";
    pid_t pid = fork();
    if (pid == 0) {
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(o, 1);
        dup2(e, 2);
        if (chdir(dir.c_str()) != 0) _exit(126);
        if (machine_file.empty()) unsetenv("PC98_MACHINE");
        else setenv("PC98_MACHINE", machine_file.c_str(), 1);
        execl(exe.c_str(), dos_name, (char *)NULL);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), read_file(out),
            read_file(err)};
}

struct hw_attach : ::testing::Test {
    void TearDown() override { machine_test_reset(NULL); }
    // A new scripted machine file, attached; its path.
    std::string scripted_machine() {
        std::string path = temp_dir() + "/m";
        char err[256] = "";
        EXPECT_EQ(1, machine_create_file(path.c_str(), err, sizeof err)) << err;
        machine->scripted = 1;
        return path;
    }
};

TEST_F(hw_attach, created_file_is_attached_and_powered_on) {
    std::string path = temp_dir() + "/m";
    char err[256] = "";
    ASSERT_EQ(1, machine_create_file(path.c_str(), err, sizeof err)) << err;
    EXPECT_EQ(1u, machine->powered);
    EXPECT_EQ(0xE1, machine->tvram_attrs[0]);
    machine->bell_count = 77;
    ASSERT_EQ(1, machine_attach_file(path.c_str(), err, sizeof err)) << err;
    EXPECT_EQ(77u, machine->bell_count);   // the same shared state
}

TEST_F(hw_attach, files_that_are_no_machine_of_this_layout_are_refused) {
    std::string dir = temp_dir();
    std::string good = dir + "/good";
    char err[256] = "";
    ASSERT_EQ(1, machine_create_file(good.c_str(), err, sizeof err));
    std::string bytes = read_file(good);
    struct { const char *name; std::string content; const char *message; } cases[] = {
        {"text", "hello, this is not a machine", "is not a machine file"},
        {"empty", "", "is not a machine file"},
        {"layout", bytes, "another layout"},
        {"short", bytes.substr(0, bytes.size() - 4096), "damaged"},
    };
    cases[2].content[4] = 99;    // layout field
    for (auto &c : cases) {
        std::string path = dir + "/" + c.name;
        write_file(path, c.content);
        err[0] = 0;
        EXPECT_EQ(0, machine_attach_file(path.c_str(), err, sizeof err)) << c.name;
        EXPECT_NE(nullptr, strstr(err, c.message)) << c.name << ": " << err;
        EXPECT_NE(nullptr, strstr(err, path.c_str())) << c.name << ": " << err;
    }
    EXPECT_EQ(0, machine_attach_file((dir + "/missing").c_str(), err, sizeof err));
    EXPECT_NE(nullptr, strstr(err, "cannot open")) << err;
}

TEST_F(hw_attach, a_program_waiting_after_the_script_ends_with_status_125) {
    std::string path = scripted_machine();
    char err[256];
    input_push_key(0x1D61, 0x00);
    input_push_idle(5);
    input_push_key(0x0121, 0x01);
    input_close();
    child_result r = run_probe(path, "A:\\HWKEYS.EXE");
    EXPECT_EQ(125, r.status);
    EXPECT_EQ("key 1D61 shift 00\nkey 0121 shift 01\n", r.out);
    EXPECT_EQ("pc98: input script ended while A:\\HWKEYS.EXE waits for input\n", r.err);
    ASSERT_EQ(1, machine_attach_file(path.c_str(), err, sizeof err));
    EXPECT_EQ(125, machine->exit_status);
    EXPECT_STREQ("A:\\HWKEYS.EXE", machine->program);
    EXPECT_EQ(2, machine->cursor_row);     // the console wrote the same lines
}

TEST_F(hw_attach, a_program_that_gets_its_last_key_ends_normally) {
    std::string path = scripted_machine();
    input_push_key(0x001B, 0);
    input_close();
    child_result r = run_probe(path, "A:\\HWKEYS.EXE");
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("key 001B shift 00\ndone\n", r.out);
}

TEST_F(hw_attach, a_bad_machine_file_stops_the_program_with_status_2) {
    std::string path = temp_dir() + "/not-a-machine";
    write_file(path, "nothing here");
    child_result r = run_probe(path, "A:\\HWKEYS.EXE");
    EXPECT_EQ(2, r.status);
    EXPECT_NE(std::string::npos, r.err.find("is not a machine file")) << r.err;
    EXPECT_EQ("", r.out);
}

TEST_F(hw_attach, without_a_machine_file_the_program_runs_on_a_private_machine) {
    child_result r = run_probe("", "/some/folder/hwkeys.exe");
    EXPECT_EQ(125, r.status);
    EXPECT_EQ("pc98: input script ended while A:\\HWKEYS.EXE waits for input\n", r.err);
}

TEST(hw_drives, map_folder_records_the_absolute_path) {
    std::string dir = temp_dir();
    machine_test_reset(dir.c_str());
    char real[4096];
    ASSERT_NE(nullptr, realpath(dir.c_str(), real));
    EXPECT_EQ(DRIVE_FOLDER, machine->drives[0].kind);
    EXPECT_STREQ(real, machine->drives[0].host_path);
    EXPECT_EQ(0, machine_map_folder(1, (dir + "/missing").c_str(), 0));
    write_file(dir + "/f", "x");
    EXPECT_EQ(0, machine_map_folder(1, (dir + "/f").c_str(), 0));
    EXPECT_EQ(0, machine_map_folder(26, dir.c_str(), 0));
    EXPECT_EQ(DRIVE_ABSENT, machine->drives[1].kind);
    ASSERT_EQ(1, machine_map_folder(2, (dir + "/.").c_str(), 1));
    EXPECT_EQ(1, machine->drives[2].read_only);
    machine_map_nomedium(2);
    EXPECT_EQ(DRIVE_NOMEDIUM, machine->drives[2].kind);
    machine_unmap(2);
    EXPECT_EQ(DRIVE_ABSENT, machine->drives[2].kind);
}

}  // namespace
