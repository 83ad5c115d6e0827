// FEEXEC.EXE PROGRAM [ARG...]: prints its own argv[0] and replaces itself with PROGRAM ARG...
// through dos_exec, so the front end's status passing through an exec chain can be seen.
// Exits with 99 when the exec fails.
#include "machine/platform.h"

int dos_main(int argc, char **argv) {
    con_printf("feexec argv0=%s\n", argv[0]);
    if (argc < 2) return 98;
    dos_exec(argv[1], argv + 1);
    con_printf("feexec: cannot exec %s\n", argv[1]);
    return 99;
}
