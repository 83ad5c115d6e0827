// The mailbox as the front end sees it: leaving a slot before the program starts (--slot) and
// the report line after it ends (--report).
//
// The record lies in graphics plane 0 of page 0 whatever page the program left selected, so
// it is read and written in the state struct directly.
#include "pc98/pc98.h"
#include <stdio.h>
#include <string.h>

static const char mailbox_signature[MAILBOX_SIGNATURE_BYTES] = {'N', 'A', 'L', 'V', 'O'};

static uint8_t *mailbox_bytes(struct machine_state *m) {
    return &m->gvram[0][0][MAILBOX_OFFSET];
}

void mailbox_leave_slot(struct machine_state *m, uint8_t slot) {
    uint8_t *box = mailbox_bytes(m);
    memcpy(box, mailbox_signature, MAILBOX_SIGNATURE_BYTES);
    box[MAILBOX_SIGNATURE_BYTES] = slot;
    m->screen_seq++;
}

// Appends byte c to out at *n, C-escaped: \\ \" \n \r \t, \xHH outside 20h-7Eh.
static void escape_byte(uint8_t c, char *out, size_t *n) {
    const char *named = nullptr;
    switch (c) {
    case '\\': named = "\\\\"; break;
    case '"': named = "\\\""; break;
    case '\n': named = "\\n"; break;
    case '\r': named = "\\r"; break;
    case '\t': named = "\\t"; break;
    }
    if (named) {
        memcpy(out + *n, named, 2);
        *n += 2;
    } else if (c < 0x20 || c > 0x7E) {
        *n += (size_t)sprintf(out + *n, "\\x%02X", c);
    } else {
        out[(*n)++] = (char)c;
    }
}

void report_format(const struct machine_state *m, int status, char *out) {
    const uint8_t *box = &m->gvram[0][0][MAILBOX_OFFSET];
    if (memcmp(box, mailbox_signature, MAILBOX_SIGNATURE_BYTES) != 0) {
        snprintf(out, REPORT_MAX, "exit=%d result=none", status);
        return;
    }
    size_t n = (size_t)snprintf(out, REPORT_MAX, "exit=%d result=%u payload=", status,
                                box[MAILBOX_SIGNATURE_BYTES]);
    const uint8_t *payload = box + MAILBOX_SIGNATURE_BYTES + 1;
    for (int i = 0; i < MAILBOX_PAYLOAD_BYTES && payload[i] != 0; i++)
        escape_byte(payload[i], out, &n);
    out[n] = 0;
}
