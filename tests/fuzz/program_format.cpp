// Fuzz target: the machine's program format on any file. A file written through DOS under a
// program's name (.EXE, .COM) is made executable exactly when it is a program of this machine
// (an ELF executable for this host with the program note), anything else loses the execute
// bits; exec's lookup starts exactly such files, whatever the name or mode; and no file is
// taken for a program without the ELF magic and the note's bytes.
//
// Input: byte 0 picks the file name (bit 0-1) and whether the host file had execute bits
// before DOS wrote it (bit 2); the rest is what is written.
#include "tests/fuzz/fuzz_support.h"
#include "machine/dos_host.h"
#include "machine/dos_internal.h"
#include "machine/platform.h"
#include "machine/program_note.h"
#include <ctype.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static const char *const names[] = {"PROG.EXE", "PROG.COM", "PROG.TXT", "prog.exe"};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::string dir = fuzz_folder("program_format");
    fuzz_machine(dir);
    if (size < 1) return 0;
    const char *name = names[data[0] & 3];
    int existed = (data[0] & 4) != 0;
    // DOS makes a new name in upper case and writes an existing file under its host name,
    // which the host file that was there before has in lower case.
    std::string host_name = name;
    for (char &c : host_name) c = existed ? (char)tolower(c) : (char)toupper(c);
    std::string host = dir + "/" + host_name;
    std::string bytes((const char *)data + 1, size - 1);
    for (const char *n : {"PROG.EXE", "PROG.COM", "PROG.TXT", "prog.exe", "prog.com", "prog.txt"})
        unlink((dir + "/" + n).c_str());
    if (existed) {
        fuzz_write(host, "#!/bin/sh\n");
        chmod(host.c_str(), 0755);
    }

    dos_file *f = dos_fopen(name, "wb");
    FUZZ_CHECK(f != nullptr, std::string("cannot create ") + name);
    FUZZ_CHECK(dos_fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && dos_fclose(f) == 0,
               std::string("cannot write ") + name);
    int fd = open(host.c_str(), O_RDONLY);
    FUZZ_CHECK(fd >= 0, "the host file " + host + " is missing");
    int program = dos_program_check(fd);
    FUZZ_CHECK(dos_program_check(fd) == program, "the check changed its mind");
    struct stat st;
    fstat(fd, &st);
    close(fd);

    static const char note[] = PROGRAM_NOTE_NAME "\0" PROGRAM_NOTE_DESC;
    if (program)
        FUZZ_CHECK(bytes.compare(0, 4,
                                 "\x7f"
                                 "ELF") == 0 &&
                       bytes.find(std::string(note, sizeof note)) != std::string::npos,
                   "a program without the ELF magic or the note:\n" + shown(bytes.substr(0, 256)));
    int executable = (st.st_mode & 0111) != 0;
    int program_name = dos_program_name(name);
    FUZZ_CHECK(executable == (program_name ? program : existed),
               std::string(name) + (program ? " (a program)" : " (no program)") + " has mode " +
                   std::to_string(st.st_mode & 07777));

    char host_path[HOST_PATH_MAX + 256], dos_full[200];
    int found = dos_program_lookup(name, host_path, sizeof host_path, dos_full, sizeof dos_full);
    FUZZ_CHECK(found == program,
               std::string("exec's lookup of ") + name + " said " + std::to_string(found) +
                   ", the check " + std::to_string(program));
    return 0;
}
