// Buffered DOS streams: text-mode line ends both ways, Ctrl-Z, line limits, binary bytes,
// seek and tell, flags and the stream table.
#include <gtest/gtest.h>
#include <errno.h>
#include <sys/stat.h>
#include <vector>
#include "tests/machine/dos_test_util.h"

TEST(DosStream, TextWriteTurnsLfIntoCrLf) {
    std::string dir = dos_fresh_drive();
    dos_file *f = dos_fopen("OUT.TXT", "w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(dos_fputs("one\ntwo", f), 0);
    EXPECT_EQ(dos_fprintf(f, " %d\n", 42), 4);
    EXPECT_EQ(dos_fputc('\n', f), '\n');
    EXPECT_EQ(dos_fclose(f), 0);
    EXPECT_EQ(host_bytes(dir + "/OUT.TXT"), "one\r\ntwo 42\r\n\r\n");
}

TEST(DosStream, BinaryWritePassesBytes) {
    std::string dir = dos_fresh_drive();
    dos_file *f = dos_fopen("OUT.BIN", "wb");
    ASSERT_NE(f, nullptr);
    const char bytes[] = "a\nb\r\n\x1a"
                         "c";
    EXPECT_EQ(dos_fwrite(bytes, 1, 7, f), 7u);
    EXPECT_EQ(dos_fclose(f), 0);
    EXPECT_EQ(host_bytes(dir + "/OUT.BIN"), std::string(bytes, 7));
}

// Reads the whole stream with dos_fgets in pieces of n, joined with '|' between the pieces.
static std::string read_pieces(const char *mode, int n) {
    dos_file *f = dos_fopen("IN.TXT", mode);
    if (!f) return "<no open>";
    std::string out;
    char buf[300];
    while (dos_fgets(buf, n, f)) out += std::string(buf) + "|";
    EXPECT_TRUE(dos_feof(f));
    EXPECT_FALSE(dos_ferror(f));
    dos_fclose(f);
    return out;
}

TEST(DosStream, LineReadsTable) {
    struct row {
        const char *content, *mode;
        int n;
        const char *expected;
    };
    const row rows[] = {
        {"ab\r\ncd\r\n", "r", 80, "ab\n|cd\n|"},
        {"ab\r\ncd", "r", 80, "ab\n|cd|"},              // last line without a line end
        {"ab\r\ncd\r\n", "rb", 80, "ab\r\n|cd\r\n|"},   // binary keeps CR
        {"abcdef\r\n", "r", 4, "abc|def|\n|"},          // n - 1 bytes a piece, LF kept
        {"abc\r\n", "r", 4, "abc|\n|"},
        {"a\rb\r\n", "r", 80, "a\rb\n|"},   // a lone CR stays
        {"ab\r\n\x1a"
         "cd\r\n",
         "r", 80, "ab\n|"},   // Ctrl-Z ends the text
        {"ab\x1a"
         "cd",
         "rb", 80,
         "ab\x1a"
         "cd|"},   // not in binary mode
        {"", "r", 80, ""},
    };
    for (const row &r : rows) {
        std::string dir = dos_fresh_drive();
        write_file(dir + "/IN.TXT", r.content);
        EXPECT_EQ(read_pieces(r.mode, r.n), r.expected) << "content " << r.content << " n " << r.n;
    }
}

// dos_fgetline: a piece is its bytes, NUL bytes included, and its count tells where it ends;
// a read error mid-way through the file (an injected fault or a failing host read, at the
// first piece or after some) is -1, never 0, the end of the file.
TEST(DosStream, LineReaderCountsNulBytesAndTellsErrorsFromTheEnd) {
    struct row {
        std::string content;
        int n;
        int fault_at;           // the DOS read call that fails (0: none)
        int host_read_fails;    // every host read fails from the second on
        std::string expected;   // the pieces joined by '|', then "E" (end) or "X" (error)
    };
    const row rows[] = {
        {std::string("a\0b\r\ncd\r\n", 9), 80, 0, 0, std::string("a\0b\n|cd\n|E", 10)},
        {std::string("\0\r\n\0", 4), 80, 0, 0, std::string("\0\n|\0|E", 6)},
        {std::string("ab\0cdef\r\n", 9), 4, 0, 0, std::string("ab\0|cde|f\n|E", 12)},
        {"ab\r\ncd\r\nef\r\n", 80, 2, 0, "ab\n|X"},
        {"ab\r\ncd\r\n", 80, 1, 0, "X"},
        {std::string(5000, 'x') + "\r\nend\r\n", 80, 0, 1, std::string(79, 'x') + "|X"},
    };
    for (const row &r : rows) {
        std::string dir = dos_fresh_drive();
        write_file(dir + "/IN.TXT", r.content);
        machine->faults[FAULT_READ] = {};
        dos_fault_add(FAULT_READ, (uint32_t)r.fault_at, 0);
        dos_file *f = dos_fopen("IN.TXT", "r");
        ASSERT_NE(f, nullptr);
        // the first host read fills the buffer with 4096 bytes; the next one fails
        if (r.host_read_fails) host_fail_call(HOST_READ, 2, EIO, 1);
        std::string got;
        char buf[100];
        int count;
        int pieces = 0;
        while ((count = dos_fgetline(buf, r.n, f)) > 0) {
            EXPECT_EQ(buf[count], 0);
            // a 5000-byte line: keep the first piece and read on to where the host fails
            if (!r.host_read_fails || pieces++ == 0) got += std::string(buf, (size_t)count) + "|";
        }
        got += count == 0 ? "E" : "X";
        EXPECT_EQ(count < 0, dos_ferror(f) != 0);
        EXPECT_EQ(count == 0, dos_feof(f) != 0);
        host_calls_reset();
        dos_fclose(f);
        EXPECT_EQ(got, r.expected) << "n " << r.n << " fault " << r.fault_at;
    }
}

// A FIFO is no file DOS can use (as a device name would be): every open refuses it at once,
// never waiting for the other end, and it cannot be deleted or have its attributes read.
TEST(DosStream, FifoIsRefusedWithoutBlocking) {
    std::string dir = dos_fresh_drive();
    ASSERT_EQ(mkfifo((dir + "/PIPE.INI").c_str(), 0644), 0);
    for (const char *mode : {"r", "rb", "w", "a", "r+", "w+"}) {
        dos_errno = 0;
        EXPECT_EQ(dos_fopen("PIPE.INI", mode), nullptr) << mode;
        EXPECT_EQ(dos_errno, DOSERR_ACCESS_DENIED) << mode;
    }
    int attrib;
    EXPECT_EQ(dos_getattr("PIPE.INI", &attrib), -1);
    EXPECT_EQ(dos_errno, DOSERR_ACCESS_DENIED);
    EXPECT_EQ(dos_remove("PIPE.INI"), -1);
    struct stat st;
    EXPECT_EQ(stat((dir + "/PIPE.INI").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(DosStream, CrLfSplitAcrossTheBufferIsOneLineEnd) {
    std::string dir = dos_fresh_drive();
    std::string content(4095, 'x');
    content += "\r\nend";   // CR is the buffer's last byte, LF the next buffer's first
    write_file(dir + "/IN.TXT", content);
    dos_file *f = dos_fopen("IN.TXT", "r");
    ASSERT_NE(f, nullptr);
    std::string got;
    int c;
    while ((c = dos_fgetc(f)) >= 0) got += (char)c;
    dos_fclose(f);
    EXPECT_EQ(got, std::string(4095, 'x') + "\nend");
}

TEST(DosStream, SeekTellAndRewrite) {
    std::string dir = dos_fresh_drive();
    write_file(dir + "/DATA.BIN", "0123456789");
    dos_file *f = dos_fopen("DATA.BIN", "r+b");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(dos_fgetc(f), '0');
    EXPECT_EQ(dos_ftell(f), 1);
    EXPECT_EQ(dos_fseek(f, 4, 0), 0);
    EXPECT_EQ(dos_fputc('X', f), 'X');
    EXPECT_EQ(dos_ftell(f), 5);
    EXPECT_EQ(dos_fgetc(f), '5');   // a read after a write goes on after it
    EXPECT_EQ(dos_fseek(f, -2, 2), 0);
    EXPECT_EQ(dos_ftell(f), 8);
    char buf[4] = {};
    EXPECT_EQ(dos_fread(buf, 1, 4, f), 2u);
    EXPECT_STREQ(buf, "89");
    EXPECT_TRUE(dos_feof(f));
    EXPECT_EQ(dos_fseek(f, -1, 1), 0);   // a seek clears end of file
    EXPECT_FALSE(dos_feof(f));
    EXPECT_EQ(dos_fseek(f, -100, 0), -1);
    EXPECT_EQ(dos_ftell(f), 9);
    EXPECT_EQ(dos_fclose(f), 0);
    EXPECT_EQ(host_bytes(dir + "/DATA.BIN"), "0123X56789");
}

TEST(DosStream, TextTellCountsFileBytes) {
    std::string dir = dos_fresh_drive();
    write_file(dir + "/IN.TXT", "ab\r\ncd\r\n");
    dos_file *f = dos_fopen("IN.TXT", "r");
    ASSERT_NE(f, nullptr);
    char buf[10];
    ASSERT_NE(dos_fgets(buf, sizeof buf, f), nullptr);
    EXPECT_EQ(dos_ftell(f), 4);
    dos_fclose(f);
}

TEST(DosStream, AppendWritesAtTheEnd) {
    std::string dir = dos_fresh_drive();
    write_file(dir + "/LOG.TXT", "a\r\n");
    dos_file *f = dos_fopen("LOG.TXT", "a");
    ASSERT_NE(f, nullptr);
    dos_fputs("b\n", f);
    EXPECT_EQ(dos_ftell(f), 6);
    EXPECT_EQ(dos_fclose(f), 0);
    EXPECT_EQ(host_bytes(dir + "/LOG.TXT"), "a\r\nb\r\n");
}

TEST(DosStream, LargeBinaryRoundTrip) {
    std::string dir = dos_fresh_drive();
    std::string data;
    for (int i = 0; i < 64100; i++) data += (char)(i * 7 + i / 256);
    dos_file *f = dos_fopen("ICON.ICN", "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(dos_fwrite(data.data(), 641, 100, f), 100u);
    EXPECT_EQ(dos_fclose(f), 0);
    EXPECT_EQ(host_bytes(dir + "/ICON.ICN"), data);
    f = dos_fopen("icon.icn", "rb");
    ASSERT_NE(f, nullptr);
    std::string back(64100, 0);
    EXPECT_EQ(dos_fread(back.data(), 1, 70000, f), 64100u);
    dos_fclose(f);
    EXPECT_EQ(back, data);
}

// Pieces smaller and larger than a buffer, mixed, so that some go through the buffer and some
// straight to the host: the file, the positions and a read back in other pieces all agree.
TEST(DosStream, PiecesAroundTheBufferSizeKeepBytesAndPositions) {
    struct row {
        const char *mode;
        std::vector<size_t> writes, reads;
    };
    const row rows[] = {
        {"w+b", {1, 4095, 8192, 3, 10000, 4096, 4097}, {5000, 1, 8191, 4096, 20000}},
        {"w+b", {8192, 8192, 1}, {4096, 4096, 12000}},
        {"w+", {2, 9000, 4094, 1, 5000}, {10, 8000, 30000}},
    };
    for (const row &r : rows) {
        std::string dir = dos_fresh_drive();
        int text = std::string(r.mode).find('b') == std::string::npos;
        std::string all, host;
        dos_file *f = dos_fopen("MIX.BIN", r.mode);
        ASSERT_NE(f, nullptr);
        for (size_t n : r.writes) {
            std::string piece;
            for (size_t i = 0; i < n; i++)
                piece += (char)(text && i % 97 == 5 ? '\n' : 'a' + (all.size() + i) % 23);
            EXPECT_EQ(dos_fwrite(piece.data(), 1, n, f), n) << r.mode << " " << n;
            all += piece;
            for (char c : piece) host += text && c == '\n' ? "\r\n" : std::string(1, c);
            EXPECT_EQ(dos_ftell(f), (long)host.size()) << r.mode << " after " << n;
        }
        EXPECT_EQ(dos_fseek(f, 0, 0), 0);
        std::string back;
        for (size_t n : r.reads) {
            std::string piece(n, 0);
            size_t got = dos_fread(piece.data(), 1, n, f);
            back += piece.substr(0, got);
        }
        EXPECT_TRUE(dos_feof(f));
        EXPECT_EQ(dos_fclose(f), 0);
        EXPECT_EQ(host_bytes(dir + "/MIX.BIN"), host) << r.mode;
        EXPECT_EQ(back, all) << r.mode;
    }
}

TEST(DosStream, OpenFailuresTable) {
    std::string dir = dos_fresh_drive();
    write_file(dir + "/RO.TXT", "keep");
    chmod((dir + "/RO.TXT").c_str(), 0444);
    mkdir((dir + "/SUB").c_str(), 0755);
    struct row {
        const char *path, *mode;
        int error;
    };
    const row rows[] = {
        {"NONE.TXT", "r", DOSERR_FILE_NOT_FOUND}, {"NODIR\\X.TXT", "w", DOSERR_PATH_NOT_FOUND},
        {"RO.TXT", "w", DOSERR_ACCESS_DENIED},    {"RO.TXT", "r+", DOSERR_ACCESS_DENIED},
        {"RO.TXT", "a", DOSERR_ACCESS_DENIED},    {"SUB", "r", DOSERR_ACCESS_DENIED},
        {"\\", "w", DOSERR_ACCESS_DENIED},        {"A*.TXT", "w", DOSERR_FILE_NOT_FOUND},
        {"X.TXT", "q", DOSERR_INVALID_FUNCTION},  {"Q:X.TXT", "w", DOSERR_INVALID_DRIVE},
    };
    for (const row &r : rows) {
        dos_errno = 0;
        EXPECT_EQ(dos_fopen(r.path, r.mode), nullptr) << r.path << " " << r.mode;
        EXPECT_EQ(dos_errno, r.error) << r.path << " " << r.mode;
    }
    EXPECT_EQ(host_bytes(dir + "/RO.TXT"), "keep");
    dos_file *f = dos_fopen("RO.TXT", "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(dos_fputc('x', f), -1);   // a read stream refuses writes
    dos_fclose(f);
}

TEST(DosStream, TableOfTwentyStreams) {
    std::string dir = dos_fresh_drive();
    dos_file *open_files[20];
    for (int i = 0; i < 20; i++) {
        char name[16];
        snprintf(name, sizeof name, "F%d.TXT", i);
        open_files[i] = dos_fopen(name, "w");
        ASSERT_NE(open_files[i], nullptr) << i;
    }
    EXPECT_EQ(dos_fopen("MORE.TXT", "w"), nullptr);
    EXPECT_EQ(dos_errno, DOSERR_TOO_MANY_OPEN);
    for (dos_file *f : open_files) EXPECT_EQ(dos_fclose(f), 0);
    EXPECT_NE(dos_fopen("MORE.TXT", "w"), nullptr);
}

TEST(DosStream, ProgramFilesAreExecutable) {
    // a name is not enough: a file is executable only when it holds a program of the machine
    // (dos_program_test.cpp writes byte copies of programs)
    std::string dir = dos_fresh_drive();
    for (const char *name : {"TOOL.EXE", "TOOL.COM", "TOOL.TXT"}) {
        dos_file *f = dos_fopen(name, "wb");
        ASSERT_NE(f, nullptr);
        dos_fclose(f);
        bool executable = access((dir + "/" + name).c_str(), X_OK) == 0;
        EXPECT_FALSE(executable) << name;
    }
}
