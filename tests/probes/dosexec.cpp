// DOSEXEC.EXE: a probe of the DOS layer's program calls, driven by its arguments.
//   DOSEXEC ARGS [A...]            writes "argc" and each argument to ARGS.TXT; status 7
//   DOSEXEC EXEC PATH [A...]       dos_exec(PATH, {PATH, A...}); status 99 if it returns
//   DOSEXEC SYSTEM CMD [A...]      dos_system("CMD A..."), its status written to SYSTEM.TXT
//   DOSEXEC WRITE NAME TEXT        writes TEXT to NAME through a stream left open at exit
//   DOSEXEC FAIL                   opens B:\X.TXT (a drive without a medium, no handler)
//   DOSEXEC SPAWN PATH [A...]      dos_spawn(PATH, {PATH, A...}), then waits for a key (INT 18h
//                                  00h); status: the child's
#include <stdio.h>
#include <string.h>
#include "machine/platform.h"

static int write_args(int argc, char **argv) {
    dos_file *f = dos_fopen("ARGS.TXT", "w");
    if (!f) return 98;
    dos_fprintf(f, "%d\n", argc);
    for (int i = 0; i < argc; i++) dos_fprintf(f, "%s\n", argv[i]);
    return dos_fclose(f) == 0 ? 7 : 97;
}

int dos_main(int argc, char **argv) {
    if (argc < 2) return 2;
    if (strcmp(argv[1], "ARGS") == 0) return write_args(argc, argv);
    if (strcmp(argv[1], "EXEC") == 0 && argc > 2) {
        dos_exec(argv[2], argv + 2);
        dos_file *f = dos_fopen("EXEC.TXT", "w");
        if (f) dos_fprintf(f, "failed %d\n", dos_errno), dos_fclose(f);
        return 99;
    }
    if (strcmp(argv[1], "SYSTEM") == 0 && argc > 2) {
        char line[256] = "";
        for (int i = 2; i < argc; i++)
            snprintf(line + strlen(line), sizeof line - strlen(line), "%s%s", i > 2 ? " " : "",
                     argv[i]);
        int status = dos_system(line);
        dos_file *f = dos_fopen("SYSTEM.TXT", "w");
        if (f) dos_fprintf(f, "%d\n", status), dos_fclose(f);
        return 0;
    }
    if (strcmp(argv[1], "WRITE") == 0 && argc > 3) {
        dos_file *f = dos_fopen(argv[2], "w");
        if (!f) return 96;
        dos_fputs(argv[3], f);
        return 0;   // left open: the exit must flush it
    }
    if (strcmp(argv[1], "SPAWN") == 0 && argc > 2) {
        int status = dos_spawn(argv[2], argv + 2);
        struct cpu_regs r = {};
        r.ax = 0x0000;
        int86(0x18, &r);
        return status;
    }
    if (strcmp(argv[1], "FAIL") == 0) {
        dos_file *f = dos_fopen("B:\\X.TXT", "r");
        return f ? 0 : 50 + dos_errno;
    }
    return 2;
}
