// SHSLOT.EXE: stands in for an accessory in the shell's tests. Each run appends what it was
// started with to SHSLOT.LOG in the current directory, one line
// "path=P slot=S argc=N arg1=A cwd=D" (slot "none" without a mailbox), and answers as line i
// of SHSLOT.TXT tells it, i being the number of runs before: "CODE PAYLOAD" (the payload the
// rest of the line; "-rm NAME" instead deletes the file NAME and leaves no payload), "none"
// to end as the fatal path does (status 1, no answer), or "exit STATUS" to end with that
// status and no answer (as the shell's ends, when it stands in for the shell). Past the file's
// last line, or without the file, it answers 3.
#include "kit/frame.h"
#include "machine/platform.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { TEXT = 300 };

// Lines of the file, or 0 when it cannot be read; line n (from 0) into line when it is there.
static int line_of(const char *name, int n, char *line) {
    dos_file *f = dos_fopen(name, "r");
    if (!f) return 0;
    int count = 0;
    char buf[TEXT];
    while (dos_fgets(buf, sizeof buf, f)) {
        if (count == n && line) snprintf(line, TEXT, "%s", buf);
        count++;
    }
    dos_fclose(f);
    return count;
}

int dos_main(int argc, char **argv) {
    kit_reset();
    int slot = mailbox_read();
    char cwd[160] = "";
    dos_getcwd(cwd, sizeof cwd);
    int runs = line_of("SHSLOT.LOG", -1, nullptr);
    dos_file *log = dos_fopen("SHSLOT.LOG", "a");
    if (log) {
        char shown[8] = "none";
        if (slot != MAILBOX_NONE) snprintf(shown, sizeof shown, "%d", slot);
        dos_fprintf(log, "path=%s slot=%s argc=%d arg1=%s cwd=%s\n", argv[0], shown, argc,
                    argc > 1 ? argv[1] : "", cwd);
        dos_fclose(log);
    }
    char answer[TEXT] = "3";
    line_of("SHSLOT.TXT", runs, answer);
    answer[strcspn(answer, "\n")] = 0;
    if (!strncmp(answer, "none", 4)) return 1;
    if (!strncmp(answer, "exit ", 5)) return atoi(answer + 5);
    char *payload = strchr(answer, ' ');
    if (payload && !strncmp(payload + 1, "-rm ", 4)) dos_remove(payload + 5);
    else if (payload) snprintf((char *)mailbox_payload, MAILBOX_PAYLOAD, "%s", payload + 1);
    mailbox_write((int16_t)atoi(answer));
    return 0;
}
