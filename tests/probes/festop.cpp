// FESTOP.EXE MODE ARG...: programs for the tests of a stop from outside (a signal to pc98, the
// window's close), each printing "go" once it is under way:
//   rewrite NAME BACKUP BYTES  changes NAME through the kit's backup (kit/backup.h) again and
//                              again, its content turn by turn BYTES bytes of 'A' and of 'B'
//                              (binary, 4 KB a write), each change beginning with a look at
//                              NAME ("round N: A", "round N: B" or "round N: ?" for neither)
//   write NAME                 writes 4 KB blocks to NAME, made anew, for ever (no change held)
//   spin                       loops for ever with no DOS call and no wait
// Exits 100 on a bad mode, 1 when a change fails.
#include "kit/backup.h"
#include "machine/platform.h"
#include <stdlib.h>
#include <string.h>

enum { BLOCK = 4096 };

static char block[BLOCK];

// 'A' or 'B' when NAME holds bytes bytes of that letter, else '?'.
static char content_of(const char *name, long bytes) {
    dos_file *f = dos_fopen(name, "rb");
    if (!f) return '?';
    char got[BLOCK];
    long seen = 0;
    int letter = 0;
    for (size_t n; (n = dos_fread(got, 1, sizeof got, f)) > 0; seen += (long)n)
        for (size_t i = 0; i < n; i++) {
            if (!letter) letter = got[i];
            if (got[i] != letter) letter = -1;
        }
    dos_fclose(f);
    return seen == bytes && (letter == 'A' || letter == 'B') ? (char)letter : '?';
}

// Writes bytes bytes of letter through the backup. 1 when name holds them.
static int change(const char *name, const char *backup, long bytes, char letter) {
    dos_file *f = backup_begin(name, backup, "wb");
    memset(block, letter, sizeof block);
    int ok = f != nullptr;
    for (long done = 0; ok && done < bytes; done += BLOCK) {
        size_t n = bytes - done < BLOCK ? (size_t)(bytes - done) : (size_t)BLOCK;
        ok = dos_fwrite(block, 1, n, f) == n;
    }
    return backup_end(name, backup, f, ok);
}

static int rewrite(const char *name, const char *backup, long bytes) {
    con_printf("go\n");
    for (long round = 0;; round++) {
        char now = content_of(name, bytes);
        con_printf("round %ld: %c\n", round, now);
        if (!change(name, backup, bytes, now == 'A' ? 'B' : 'A')) return 1;
    }
}

static int write_forever(const char *name) {
    dos_file *f = dos_fopen(name, "wb");
    if (!f) return 1;
    memset(block, 'W', sizeof block);
    con_printf("go\n");
    for (;;)
        if (dos_fwrite(block, 1, sizeof block, f) != sizeof block) return 1;
}

static int spin(void) {
    con_printf("go\n");
    volatile unsigned long turns = 0;
    for (;;) turns = turns + 1;
}

int dos_main(int argc, char **argv) {
    if (argc == 5 && strcmp(argv[1], "rewrite") == 0)
        return rewrite(argv[2], argv[3], atol(argv[4]));
    if (argc == 3 && strcmp(argv[1], "write") == 0) return write_forever(argv[2]);
    if (argc == 2 && strcmp(argv[1], "spin") == 0) return spin();
    con_printf("bad mode\n");
    return 100;
}
