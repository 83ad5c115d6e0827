// Fault injection: each DOS-level fault kind once and sticky, several of one kind together,
// the space limit with its short write and failing close, and the host call table failing
// the Nth host call.
#include <gtest/gtest.h>
#include <vector>
#include <errno.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include "tests/machine/dos_test_util.h"

static void set_fault(int kind, uint32_t fail_at, int sticky) {
    machine->faults[kind] = dos_fault{};
    ASSERT_TRUE(dos_fault_add(kind, fail_at, sticky));
}

static std::string drive_dir;

// Call n of a kind on a fresh drive holding A.TXT and the directory D; 1 when it worked.
static int call_of_kind(int kind, int n) {
    std::string name = "N" + std::to_string(n);
    switch (kind) {
    case FAULT_OPEN: {
        dos_file *f = dos_fopen("A.TXT", "r");
        return f ? (dos_fclose(f), 1) : 0;
    }
    case FAULT_CREATE: {
        dos_file *f = dos_fopen((name + ".TXT").c_str(), "w");
        return f ? (dos_fclose(f), 1) : 0;
    }
    case FAULT_READ: {
        static dos_file *f;
        if (n == 1) f = dos_fopen("A.TXT", "r");
        char buf[8];
        return dos_fgets(buf, sizeof buf, f) != nullptr;
    }
    case FAULT_WRITE: {
        static dos_file *f;
        if (n == 1) f = dos_fopen("W.TXT", "w");
        return dos_fputs("x\n", f) >= 0;
    }
    case FAULT_CLOSE: {
        dos_file *f = dos_fopen("A.TXT", "r");
        return dos_fclose(f) == 0;
    }
    case FAULT_RENAME: {
        write_file(drive_dir + "/S" + name + ".TXT", "s");
        return dos_rename(("S" + name + ".TXT").c_str(), ("T" + name + ".TXT").c_str()) == 0;
    }
    case FAULT_DELETE: {
        dos_file *f = dos_fopen((name + ".DEL").c_str(), "w");
        dos_fclose(f);
        return dos_remove((name + ".DEL").c_str()) == 0;
    }
    case FAULT_MKDIR: return dos_mkdir(name.c_str()) == 0;
    case FAULT_CHDIR: return dos_chdir(n % 2 ? "\\D" : "\\") == 0;
    }
    return 0;
}

TEST(DosFault, EachKindOnceAndSticky) {
    const char *names[] = {"open",   "create", "read",  "write", "close",
                           "rename", "delete", "mkdir", "chdir"};
    for (int kind = 0; kind < FAULT_KINDS; kind++) {
        for (int sticky = 0; sticky < 2; sticky++) {
            std::string dir = drive_dir = dos_fresh_drive();
            write_file(dir + "/A.TXT", "1\r\n2\r\n3\r\n4\r\n5\r\n");
            mkdir((dir + "/D").c_str(), 0755);
            set_fault(kind, 2, sticky);
            std::string got;
            for (int n = 1; n <= 4; n++) { got += call_of_kind(kind, n) ? "ok " : "fail "; }
            EXPECT_EQ(got, sticky ? "ok fail fail fail " : "ok fail ok ok ")
                << names[kind] << " sticky " << sticky;
            EXPECT_EQ(machine->faults[kind].calls, 4u) << names[kind] << " sticky " << sticky;
        }
    }
}

TEST(DosFault, SeveralFaultsOfOneKindApplyTogether) {
    struct point {
        uint32_t at;
        int sticky;
    };
    const struct {
        std::vector<point> points;
        const char *calls;   // the first eight mkdir calls
    } cases[] = {
        {{{3, 0}, {7, 0}}, "ok ok fail ok ok ok fail ok "},
        {{{5, 1}, {2, 0}}, "ok fail ok ok fail fail fail fail "},
        {{{2, 0}, {2, 0}, {4, 1}, {6, 0}}, "ok fail ok fail fail fail fail fail "},
        {{{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}},
         "fail fail fail fail fail fail fail fail "},
    };
    for (auto &c : cases) {
        std::string dir = drive_dir = dos_fresh_drive();
        std::string given;
        for (auto &p : c.points) {
            EXPECT_TRUE(dos_fault_add(FAULT_MKDIR, p.at, p.sticky));
            given += std::to_string(p.at) + (p.sticky ? "+ " : " ");
        }
        std::string got;
        for (int n = 1; n <= 8; n++) got += call_of_kind(FAULT_MKDIR, n) ? "ok " : "fail ";
        EXPECT_EQ(got, c.calls) << "faults " << given;
        EXPECT_EQ(machine->faults[FAULT_MKDIR].calls, 8u);
    }
    // a kind is full at FAULTS_PER_KIND; other kinds and bad arguments are refused alone
    EXPECT_FALSE(dos_fault_add(FAULT_MKDIR, 9, 0));
    EXPECT_TRUE(dos_fault_add(FAULT_CHDIR, 9, 0));
    EXPECT_FALSE(dos_fault_add(FAULT_CHDIR, 0, 0));
    EXPECT_FALSE(dos_fault_add(FAULT_KILL + 1, 1, 0));
    EXPECT_FALSE(dos_fault_add(-1, 1, 0));
    // one kill point, never sticky (no DOS call is made before the reset clears it)
    EXPECT_FALSE(dos_fault_add(FAULT_KILL, 1000, 1));
    EXPECT_TRUE(dos_fault_add(FAULT_KILL, 1000, 0));
    EXPECT_FALSE(dos_fault_add(FAULT_KILL, 2000, 0));
    dos_layer_reset();
    EXPECT_EQ(machine->kill_at, 0u);
    EXPECT_TRUE(dos_fault_add(FAULT_MKDIR, 9, 0));
}

TEST(DosFault, ReadFaultSetsTheErrorFlag) {
    std::string dir = dos_fresh_drive();
    write_file(dir + "/A.TXT", "line\r\n");
    set_fault(FAULT_READ, 1, 0);
    dos_file *f = dos_fopen("A.TXT", "r");
    char buf[16];
    EXPECT_EQ(dos_fgets(buf, sizeof buf, f), nullptr);
    EXPECT_TRUE(dos_ferror(f));
    EXPECT_FALSE(dos_feof(f));
    EXPECT_EQ(dos_errno, DOSERR_READ_FAULT);
    EXPECT_EQ(dos_fread(buf, 1, 4, f), 4u);   // the next read works, the flag stays
    EXPECT_TRUE(dos_ferror(f));
    dos_fclose(f);
}

TEST(DosFault, WriteFaultMakesCloseFail) {
    std::string dir = dos_fresh_drive();
    set_fault(FAULT_WRITE, 2, 0);
    dos_file *f = dos_fopen("OUT.TXT", "w");
    EXPECT_EQ(dos_fputs("one\n", f), 0);
    EXPECT_EQ(dos_fputs("two\n", f), -1);
    EXPECT_EQ(dos_fputs("three\n", f), 0);
    EXPECT_TRUE(dos_ferror(f));
    EXPECT_EQ(dos_fflush(f), -1);
    EXPECT_EQ(dos_fclose(f), -1);
}

TEST(DosFault, CloseFaultReportsAfterWriting) {
    std::string dir = dos_fresh_drive();
    set_fault(FAULT_CLOSE, 1, 0);
    dos_file *f = dos_fopen("OUT.TXT", "w");
    dos_fputs("data\n", f);
    EXPECT_EQ(dos_fclose(f), -1);
    EXPECT_EQ(host_bytes(dir + "/OUT.TXT"), "data\r\n");   // written; the close says -1
}

TEST(DosSpace, ShortWriteAndFailingClose) {
    struct row {
        int64_t space;
        const char *mode;
        size_t items;
        const char *host;
        int close;
    };
    const row rows[] = {
        {5, "wb", 10, "01234", -1},
        {10, "wb", 10, "0123456789", 0},
        {0, "wb", 10, "", -1},
        {6, "w", 10, "0123\r\n", -1},   // text mode counts the CR too
    };
    for (const row &r : rows) {
        std::string dir = dos_fresh_drive();
        machine->space_left = r.space;
        dos_file *f = dos_fopen("OUT.BIN", r.mode);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(dos_fwrite("0123\n56789", 1, r.items, f), r.items);   // buffered
        EXPECT_EQ(dos_fclose(f), r.close) << r.space;
        std::string expected = r.host;
        if (std::string(r.mode) == "wb" && r.space >= 10) expected = "0123\n56789";
        if (std::string(r.mode) == "wb" && r.space == 5) expected = "0123\n";
        EXPECT_EQ(host_bytes(dir + "/OUT.BIN"), expected) << r.space;
        EXPECT_EQ(machine->space_left, r.space - (int64_t)expected.size());
    }
}

TEST(DosSpace, LargeWriteReturnsFewerItems) {
    std::string dir = dos_fresh_drive();
    machine->space_left = 10000;
    std::string block(20000, 'z');
    dos_file *f = dos_fopen("BIG.BIN", "wb");
    size_t n = dos_fwrite(block.data(), 1000, 20, f);
    EXPECT_LT(n, 20u);
    EXPECT_TRUE(dos_ferror(f));
    EXPECT_EQ(dos_fclose(f), -1);
    EXPECT_EQ(host_bytes(dir + "/BIG.BIN").size(), 10000u);
}

// The disk runs out inside a piece written straight to the host and inside one written
// through the buffer: the file ends at the same byte, and the call or the close says so.
TEST(DosSpace, LimitInsideALargePieceEndsTheFileAtThatByte) {
    struct row {
        int64_t space;
        std::vector<size_t> writes;
    };
    const row rows[] = {
        {6000, {100, 8192}},
        {6000, {8192}},
        {8192, {8192, 1}},
        {4096, {4095, 2, 8192}},
    };
    for (const row &r : rows) {
        std::string dir = dos_fresh_drive();
        machine->space_left = r.space;
        dos_file *f = dos_fopen("BIG.BIN", "wb");
        ASSERT_NE(f, nullptr);
        std::string all;
        int short_write = 0;
        for (size_t n : r.writes) {
            std::string piece(n, (char)('a' + all.size() % 26));
            if (dos_fwrite(piece.data(), 1, n, f) != n) short_write = 1;
            all += piece;
        }
        int closed = dos_fclose(f);
        EXPECT_TRUE(short_write || closed == -1) << r.space;
        EXPECT_EQ(host_bytes(dir + "/BIG.BIN"), all.substr(0, (size_t)r.space)) << r.space;
        EXPECT_EQ(machine->space_left, 0) << r.space;
    }
}

TEST(DosHostCalls, NthHostCallFailsWithTheChosenErrno) {
    // after_open: the failure is set once the stream is open, so it hits the close's calls
    struct row {
        int kind;
        unsigned n;
        int err;
        int after_open;
        int dos_error;
    };
    // OUT.TXT is new: the first openat2 looks for the name itself and, failing, leaves it to
    // the directory's listing, whose open is the second
    const row rows[] = {
        {HOST_OPENAT2, 2, EACCES, 0, DOSERR_ACCESS_DENIED},
        {HOST_OPEN, 1, ENOENT, 0, DOSERR_FILE_NOT_FOUND},
        {HOST_GETDENTS64, 1, EIO, 0, DOSERR_GENERAL_FAILURE},
        {HOST_WRITE, 1, ENOSPC, 1, DOSERR_WRITE_FAULT},
        {HOST_CLOSE, 1, EIO, 1, DOSERR_GENERAL_FAILURE},
        {HOST_RENAMEAT2, 1, EXDEV, 0, DOSERR_ACCESS_DENIED},
    };
    for (const row &r : rows) {
        std::string dir = dos_fresh_drive();
        write_file(dir + "/KEEP.TXT", "keep");
        if (!r.after_open) host_fail_call(r.kind, r.n, r.err, 0);
        int ok = 1;
        dos_file *f = dos_fopen("OUT.TXT", "w");
        if (!f) ok = 0;
        else {
            if (r.after_open) host_fail_call(r.kind, r.n, r.err, 0);
            dos_fputs("x", f);
            if (dos_fclose(f) != 0) ok = 0;
        }
        if (ok && dos_rename("KEEP.TXT", "MOVED.TXT") != 0) ok = 0;
        EXPECT_EQ(ok, 0) << "host call " << r.kind;
        EXPECT_EQ(dos_errno, r.dos_error) << "host call " << r.kind;
        EXPECT_GE(host_call_count(r.kind), r.n) << "host call " << r.kind;
        host_calls_reset();
        EXPECT_EQ(dos_rename("KEEP.TXT", "KEPT.TXT") == 0 || file_exists(dir + "/MOVED.TXT"), true);
    }
}

// An open for writing that fails after the host open (the look at what was opened, or the
// truncation) leaves the drive as it was: a file it created is removed, an old one keeps its
// bytes.
TEST(DosHostCalls, FailedOpenForWritingLeavesNoNewFile) {
    struct row {
        const char *mode;
        int kind;
        int existed;
    };
    const row rows[] = {
        {"w", HOST_FSTAT, 0}, {"a", HOST_FSTAT, 0},     {"w+b", HOST_FSTAT, 0},
        {"w", HOST_FSTAT, 1}, {"w", HOST_FTRUNCATE, 1},
    };
    for (const row &r : rows) {
        std::string dir = dos_fresh_drive();
        if (r.existed) write_file(dir + "/OLD.TXT", "old bytes");
        const char *name = r.existed ? "OLD.TXT" : "NEW.TXT";
        host_fail_call(r.kind, 1, EIO, 0);
        EXPECT_EQ(dos_fopen(name, r.mode), nullptr) << r.mode << " host call " << r.kind;
        host_calls_reset();
        EXPECT_EQ(host_bytes(dir + "/" + name), r.existed ? "old bytes" : "<missing>")
            << r.mode << " host call " << r.kind;
    }
}

TEST(DosHostCalls, StickyAndReplacedEntries) {
    std::string dir = dos_fresh_drive();
    write_file(dir + "/A.TXT", "a");
    host_fail_call(HOST_READ, 1, EIO, 1);
    dos_file *f = dos_fopen("A.TXT", "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(dos_fgetc(f), -1);
    EXPECT_TRUE(dos_ferror(f));
    EXPECT_EQ(dos_fgetc(f), -1);   // still failing
    dos_fclose(f);
    // an entry replaced by the test: a child that cannot be made
    host_calls_reset();
    host.spawn = [](const char *, char *const *, char *const *) -> pid_t {
        errno = EAGAIN;
        return -1;
    };
    std::string probe = std::string(PROBE_DRIVE_DIR) + "/COMMAND.COM";
    write_file(dir + "/COMMAND.COM", read_file(probe));
    chmod((dir + "/COMMAND.COM").c_str(), 0755);
    EXPECT_EQ(dos_system("ECHO x"), -1);
    EXPECT_EQ(dos_errno, DOSERR_GENERAL_FAILURE);
    dos_layer_reset();   // the real calls are back
    EXPECT_NE(host.spawn, nullptr);
    EXPECT_EQ(host_call_count(HOST_READ), 0u);
}

// A child that cannot be started reports the DOS error of the host's errno, whether the start
// itself fails (no process, no memory) or the program's exec does; nothing is left running
// or unreaped, and the next start works.
TEST(DosHostCalls, AFailedSpawnReportsTheDosErrorOfItsErrno) {
    std::string dir = dos_fresh_drive();
    std::string probe = std::string(PROBE_DRIVE_DIR) + "/COMMAND.COM";
    write_file(dir + "/COMMAND.COM", read_file(probe));
    chmod((dir + "/COMMAND.COM").c_str(), 0755);
    struct row {
        int err, dos;
    };
    const row rows[] = {
        {EAGAIN, DOSERR_GENERAL_FAILURE}, {ENOMEM, DOSERR_NO_MEMORY},
        {EACCES, DOSERR_ACCESS_DENIED},   {ENOEXEC, DOSERR_BAD_FORMAT},
        {ENOENT, DOSERR_FILE_NOT_FOUND},  {ETXTBSY, DOSERR_ACCESS_DENIED},
    };
    for (const row &r : rows) {
        host_calls_reset();
        host_fail_call(HOST_SPAWN, 1, r.err, 0);
        EXPECT_EQ(dos_system("EXIT"), -1) << "errno " << r.err;
        EXPECT_EQ(dos_errno, r.dos) << "errno " << r.err;
        EXPECT_EQ(host_call_count(HOST_SPAWN), 1u) << "errno " << r.err;
        EXPECT_EQ(host_call_count(HOST_WAITPID), 0u) << "errno " << r.err;
    }
    // the exec itself refused: a program file without execute permission
    host_calls_reset();
    chmod((dir + "/COMMAND.COM").c_str(), 0644);
    EXPECT_EQ(dos_system("EXIT"), -1);
    EXPECT_EQ(dos_errno, DOSERR_ACCESS_DENIED);
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a failed child left behind";
    EXPECT_EQ(errno, ECHILD);
    chmod((dir + "/COMMAND.COM").c_str(), 0755);
    EXPECT_EQ(dos_system("EXIT"), 0);
    EXPECT_EQ(host_call_count(HOST_WAITPID), 1u);
}
