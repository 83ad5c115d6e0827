// The stand-in group program GRP.EXE. The real group program lies outside the suite; this one
// does only what following a group launch needs: it starts on the kit's entry point like every
// accessory (the profile name as its argument, the group number in the mailbox slot), shows
// the group it was given, that group's name from START.INI and the profile name in a window of
// its own, waits for a key and ends with result 0, the same three in the mailbox's payload
// ("group=2 name=Graphics profile=NALVO.INI", which the shell does not read and a run's report
// shows). It writes nothing on the text screen, which would show over the shell's picture.
#include "kit/kit.h"
#include "start/groups.h"
#include "machine/platform.h"
#include <stdio.h>

enum { LINE_BYTES = 160 };

int16_t program_main(void) {
    int valid = mailbox_slot >= 0 && mailbox_slot < GROUP_COUNT;
    if (group_names_load() != 1) group_names_default();
    const char *name = valid ? group_names[mailbox_slot] : "(no such group)";

    char lines[3][LINE_BYTES];
    snprintf(lines[0], LINE_BYTES, "Group %d", mailbox_slot);
    snprintf(lines[1], LINE_BYTES, "Name %s", name);
    snprintf(lines[2], LINE_BYTES, "Profile %s", profile_name);
    snprintf((char *)mailbox_payload, MAILBOX_PAYLOAD, "group=%d name=%s profile=%s", mailbox_slot,
             name, profile_name);

    window_titled(160, 140, 479, 239);
    draw_string(21, 140, "Group Program", 15);
    for (int i = 0; i < 3; i++) draw_string(22, 164 + 16 * i, lines[i], 0);
    draw_string(22, 220, "Press any key", 8);
    key_read();
    return 0;
}

int dos_main(int argc, char **argv) {
    return kit_main(argc, argv);
}
