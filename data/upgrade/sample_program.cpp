// The upgrade's sample programs (QUINTREL.COM, QUOR.EXE, KIRVANE.EXE): each
// prints its own name and ends. SAMPLE_NAME is given by the build.
#include "machine/platform.h"

int dos_main(int, char **) {
    con_printf("%s: a sample program of the upgrade.\n", SAMPLE_NAME);
    return 0;
}
