// The start-up code of every DOS program: attaches the process to its machine, records the
// running program's DOS path, calls the program's dos_main and ends through dos_exit. It also
// carries the mark of the machine's program format, an ELF note that exec looks for (a file
// without it is no program of this machine, whatever its name and mode: dos_exec.cpp).
//
// The machine is the file named by PC98_MACHINE (set by pc98 and inherited through exec);
// without it the program runs on a private machine with drive A on the host's current
// folder, and its DOS path is A:\ and its host file name in upper case.
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "machine/dos.h"
#include "machine/dos_internal.h"
#include "machine/machine.h"
#include "machine/program_note.h"

// The program note, in a note section of its own that the linker puts in a PT_NOTE segment.
__attribute__((section(".note.pc98.program"), used,
               aligned(4))) static const struct program_note program_mark = {
    sizeof PROGRAM_NOTE_NAME, sizeof PROGRAM_NOTE_DESC, PROGRAM_NOTE_TYPE,
    PROGRAM_NOTE_NAME,        PROGRAM_NOTE_DESC,
};

static void set_program(const char *dos_path) {
    snprintf(machine->program, sizeof machine->program, "%s", dos_path);
}

// "A:\NAME.EXE" from a host path "/x/y/name.exe".
static void private_program_name(const char *host_path, char *out, size_t n) {
    const char *base = strrchr(host_path, '/');
    base = base ? base + 1 : host_path;
    size_t len = snprintf(out, n, "A:\\%s", base);
    for (size_t i = 3; i < len && i < n; i++) out[i] = (char)toupper((unsigned char)out[i]);
}

int main(int argc, char **argv) {
    const char *path = getenv("PC98_MACHINE");
    static char private_name[DOS_DIR_MAX + 16];
    if (path && *path) {
        char err[512];
        if (!machine_attach_file(path, err, sizeof err)) {
            fprintf(stderr, "pc98: cannot run %s: %s\n", argc > 0 ? argv[0] : "the program", err);
            return 2;
        }
        set_program(argc > 0 ? argv[0] : "");
    } else {
        machine_attach_private();
        private_program_name(argc > 0 ? argv[0] : "PROGRAM", private_name, sizeof private_name);
        set_program(private_name);
        if (argc > 0) argv[0] = private_name;
    }
    dos_stop_points_enable();
    dos_exit(dos_main(argc, argv));
}
