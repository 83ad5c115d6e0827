// FECD.EXE ARG...: works on the current drive and directories, so that --cd and a kept
// machine's directories can be seen. Each ARG in turn: "L:" selects drive L, "?" prints
// "cwd=A:\..." for the current drive, anything else is a dos_chdir (prints "chdir failed X"
// when it fails).
#include "machine/platform.h"
#include <string.h>

int dos_main(int argc, char **argv) {
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (strcmp(a, "?") == 0) {
            char cwd[160];
            con_printf("cwd=%s\n", dos_getcwd(cwd, sizeof cwd) ? cwd : "(none)");
        } else if (strlen(a) == 2 && a[1] == ':') {
            dos_setdrive((a[0] | 0x20) - 'a');
        } else if (dos_chdir(a) != 0) {
            con_printf("chdir failed %s\n", a);
        }
    }
    return 0;
}
