// TOPA.EXE's entry: the kit's start-up and exit steps around the computer window's body.
#include "kit/frame.h"
#include "machine/platform.h"

int dos_main(int argc, char **argv) {
    return kit_main(argc, argv);
}
