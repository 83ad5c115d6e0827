// Machine files and start-up: a file of another layout or no machine at all is refused with
// a message; a DOS program attached through PC98_MACHINE reads the keys the file's queue
// holds and is ended with status 125 when it waits after the script; without PC98_MACHINE it
// runs on a private machine.
#include <gtest/gtest.h>
#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>
#include "machine/hw.h"
#include "machine/machine.h"
#include "tests/support/e2e.h"

namespace {

struct child_result {
    int status;
    std::string out, err;
};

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
        execl(exe.c_str(), dos_name, (char *)nullptr);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), read_file(out),
            read_file(err)};
}

struct hw_attach : ::testing::Test {
    void TearDown() override {
        machine_test_reset(nullptr);
    }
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
    struct {
        const char *name;
        std::string content;
        const char *message;
    } cases[] = {
        {"text", "hello, this is not a machine", "is not a machine file"},
        {"empty", "", "is not a machine file"},
        {"layout", bytes, "another layout"},
        {"short", bytes.substr(0, bytes.size() - 4096), "damaged"},
    };
    cases[2].content[4] = 99;   // layout field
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

// A machine file with a sound header and a damaged body: every index and count the machine
// uses is checked, so each damage below is refused with what is wrong, and the values at the
// edge of their range still attach.
TEST_F(hw_attach, a_damaged_body_is_refused_and_edge_values_attach) {
    std::string dir = temp_dir(), good = dir + "/good";
    char err[512] = "";
    ASSERT_EQ(1, machine_create_file(good.c_str(), err, sizeof err)) << err;
    ASSERT_EQ(1, machine_map_folder(0, dir.c_str(), 0));
    const std::string bytes = read_file(good);
    const std::string no_end(HOST_PATH_MAX, 'Q');
    struct damage {
        const char *what;
        size_t offset;
        std::string put;
        const char *message;
    };
#define AT(field) offsetof(struct machine_state, field)
    static_assert(sizeof machine->esc_buf == 28, "the escape lengths below are for 28 bytes");
    const damage cases[] = {
        {"power flag", AT(powered), "\x07", "power flag 7"},
        {"page", AT(access_page), "\x02", "accessed page 2"},
        {"page shown", AT(display_page), "\xff", "displayed page 255"},
        {"palette index", AT(palette_index), "\x10", "palette index 16"},
        {"palette level", AT(palette[15][2]), "\x10", "palette entry 15"},
        {"cursor row", AT(cursor_row), "\x19", "cursor row 25"},
        {"cursor column", AT(cursor_col), "\x51", "cursor column 81"},
        {"escape length", AT(esc_len), "\x1c", "escape sequence length 28"},
        {"key head", AT(key_head), "\x10", "key buffer head 16"},
        {"key count", AT(key_count), "\x11", "key buffer count 17"},
        {"pointer", AT(mouse_x), std::string("\x80\x02", 2), "pointer at (640, 0)"},
        {"pointer above", AT(mouse_y), std::string("\xff\xff", 2), "pointer at (0, -1)"},
        {"queue", AT(queue_tail), std::string("\x01\x00\x01\x00", 4), "input queue"},
        {"shot names", AT(strings_used), std::string("\x01\x00\x01\x00", 4),
         "shot names length 65537"},
        {"poll period", AT(poll_period_us), std::string("\xfb\x00\x00\x00", 4), "poll period 251"},
        {"current drive", AT(current_drive), "\x1a", "current drive 26"},
        {"drive kind", AT(drives[3].kind), "\x04", "drive D: of kind 4"},
        {"read-only flag", AT(drives[0].read_only), "\x02", "read-only 2"},
        {"host path end", AT(drives[0].host_path), no_end, "drive A:'s folder has no end"},
        {"relative folder", AT(drives[0].host_path), std::string("tmp/x\0", 6),
         "not an absolute path"},
        {"folder kind, no path", AT(drives[4].kind), "\x01",
         "drive E:'s folder is not an absolute"},
        {"image kind, no path", AT(drives[5].kind), "\x03", "drive F:'s folder is not an absolute"},
        {"cwd end", AT(drives[25].cwd), std::string(DOS_DIR_MAX, 'C'),
         "drive Z:'s current directory has no end"},
        {"program", AT(program), std::string(DOS_DIR_MAX + 16, 'P'), "program's name has no end"},
    };
    // the last value each field may hold, and a queue of one shot event ending on its name
    std::string edge = bytes;
    auto put = [](std::string &b, size_t at, const std::string &v) { b.replace(at, v.size(), v); };
    put(edge, AT(cursor_row), "\x18");
    put(edge, AT(cursor_col), "\x50");
    put(edge, AT(esc_len), "\x1b");
    put(edge, AT(key_head), "\x0f");
    put(edge, AT(key_count), "\x10");
    put(edge, AT(current_drive), "\x19");
    put(edge, AT(mouse_x), std::string("\x7f\x02\x8f\x01", 4));
    put(edge, AT(palette_index), "\x0f");
    put(edge, AT(poll_period_us), std::string("\xfa\x00\x00\x00", 4));
    put(edge, AT(strings_used), std::string("\x02\x00\x00\x00", 4));
    put(edge, AT(input_strings), std::string("x\0", 2));
    put(edge, AT(queue[0].kind), std::string(1, (char)EV_SHOT));
    put(edge, AT(queue_tail), std::string("\x01\x00\x00\x00", 4));
#undef AT
    std::string path = dir + "/m";
    write_file(path, edge);
    EXPECT_EQ(1, machine_attach_file(path.c_str(), err, sizeof err)) << "edge values: " << err;
    for (const damage &c : cases) {
        std::string b = bytes;
        put(b, c.offset, c.put);
        write_file(path, b);
        err[0] = 0;
        EXPECT_EQ(0, machine_attach_file(path.c_str(), err, sizeof err)) << c.what;
        EXPECT_NE(nullptr, strstr(err, "is damaged")) << c.what << ": " << err;
        EXPECT_NE(nullptr, strstr(err, c.message))
            << c.what << ": expected \"" << c.message << "\" in: " << err;
        EXPECT_TRUE(b == read_file(path)) << c.what << ": the file was changed";
    }
}

// 1 when no byte of [off, off + n) of the file holds data (the file system reports holes).
static int file_hole(const std::string &path, size_t off, size_t n) {
    int fd = open(path.c_str(), O_RDONLY);
    off_t data = lseek(fd, (off_t)off, SEEK_DATA);
    int err = errno;
    close(fd);
    return data < 0 ? err == ENXIO : (size_t)data >= off + n;
}

// A span that reads a page of the file no one has written gets zeros, and zeros written over
// such a page leave it unwritten; anything else is written, and data another process has put
// in a page is read whatever this process saw there before.
TEST_F(hw_attach, spans_over_pages_never_written_read_zero_and_leave_them_unwritten) {
    std::string path = temp_dir() + "/m";
    char err[256] = "";
    ASSERT_EQ(1, machine_create_file(path.c_str(), err, sizeof err)) << err;
    ASSERT_EQ(1, machine_attach_file(path.c_str(), err, sizeof err)) << err;
    const size_t plane = offsetof(machine_state, gvram[1][1]);   // B000h on the hidden page
    if (!file_hole(path, plane, GVRAM_PLANE_BYTES)) GTEST_SKIP() << "no holes on this file system";
    port_out(0xA6, 1);
    std::vector<uint8_t> got(8192, 0xEE), zeros(8192, 0);
    mem_read(0xB000, 0, got.data(), 8192);
    EXPECT_EQ(zeros, got);
    mem_fill(0xB000, 0, 0, 8192);
    mem_write(0xB000, 8192, zeros.data(), 8192);
    EXPECT_EQ(1, file_hole(path, plane, GVRAM_PLANE_BYTES)) << "zeros over zeros were written";

    std::vector<uint8_t> pattern(5000);
    for (size_t i = 0; i < pattern.size(); i++) pattern[i] = (uint8_t)(i * 7 + 1);
    pattern[0] = 0;   // not all zero, though it starts with one
    mem_write(0xB000, 3000, pattern.data(), (uint16_t)pattern.size());
    mem_fill(0xB000, 12288, 0x5A, 10);
    std::vector<uint8_t> back(pattern.size());
    mem_read(0xB000, 3000, back.data(), (uint16_t)back.size());
    EXPECT_EQ(pattern, back);
    EXPECT_EQ(0x5A, mem_readb(0xB000, 12297));
    mem_fill(0xB000, 3000, 0, 5000);   // zeros over written pages are written
    mem_read(0xB000, 3000, back.data(), (uint16_t)back.size());
    EXPECT_EQ(std::vector<uint8_t>(5000, 0), back);

    // another process writes a page this one has read as a hole
    int fd = open(path.c_str(), O_WRONLY);
    uint8_t byte = 0xC3;
    ASSERT_EQ(1, pwrite(fd, &byte, 1, (off_t)(plane + 20000)));
    close(fd);
    EXPECT_EQ(0xC3, mem_readb(0xB000, 20000));
    mem_read(0xB000, 19999, got.data(), 3);
    EXPECT_EQ(0xC3, got[1]) << "a span read the page as a hole";
}

TEST_F(hw_attach, a_program_waiting_after_the_script_ends_with_status_125) {
    std::string path = scripted_machine();
    char err[256];
    machine->script_given = 1;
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
    EXPECT_EQ(2, machine->cursor_row);   // the console wrote the same lines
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
    EXPECT_EQ("pc98: the headless run has no input, and A:\\HWKEYS.EXE waits for input\n", r.err);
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

}   // namespace
