// FEFILE.EXE STEP...: DOS file calls whose results it prints, so that the front end's --fault
// and --space can be seen reaching the DOS layer. Steps:
//   create NAME SIZE   fopen "wb", write SIZE bytes, fclose: "create NAME: ok", "create NAME:
//                      open failed", or "create NAME: write failed" when a write or the
//                      close (which flushes the stream's buffer) failed
//   mkdir NAME         "mkdir NAME: ok" or "mkdir NAME: failed"
// Exits with the number of steps that failed.
#include "machine/platform.h"
#include <stdlib.h>
#include <string.h>

// Returns 1 when every call of the step went through.
static int create_step(const char *name, long size) {
    dos_file *f = dos_fopen(name, "wb");
    if (!f) {
        con_printf("create %s: open failed\n", name);
        return 0;
    }
    static char block[4096];
    memset(block, 'x', sizeof block);
    long done = 0;
    while (done < size) {
        size_t n = size - done < (long)sizeof block ? (size_t)(size - done) : sizeof block;
        size_t w = dos_fwrite(block, 1, n, f);
        done += (long)w;
        if (w < n) break;
    }
    int closed = dos_fclose(f);
    if (done < size || closed != 0) {
        con_printf("create %s: write failed\n", name);
        return 0;
    }
    con_printf("create %s: ok\n", name);
    return 1;
}

int dos_main(int argc, char **argv) {
    int failed = 0;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "create") == 0 && i + 2 < argc) {
            failed += !create_step(argv[i + 1], atol(argv[i + 2]));
            i += 2;
        } else if (strcmp(argv[i], "mkdir") == 0 && i + 1 < argc) {
            int ok = dos_mkdir(argv[i + 1]) == 0;
            con_printf("mkdir %s: %s\n", argv[i + 1], ok ? "ok" : "failed");
            failed += !ok;
            i += 1;
        } else {
            con_printf("bad step %s\n", argv[i]);
            return 100;
        }
    }
    return failed;
}
