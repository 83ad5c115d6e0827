// FEEXIT.EXE [STATUS [TEXT]]: prints TEXT (no line end added) and ends at once with STATUS
// (default 0). The front end's trivial program: exit status passing, the start-up benchmark,
// the end of an exec chain, a program whose output does not end a line.
#include "machine/platform.h"
#include <stdlib.h>

int dos_main(int argc, char **argv) {
    if (argc > 2) con_puts(argv[2]);
    return argc > 1 ? atoi(argv[1]) : 0;
}
