// Fuzz target: attaching a machine file with a valid header and any body. Attach either
// refuses the file or gives a sound machine: every index and count the machine and pc98 use
// within its bounds and every string terminated. A sound machine is then put through the
// parts that use them (the console, frames, memory and ports, the key buffer and the input
// queue, the mouse, the DOS layer's drives and directory search, pc98's report), which must
// keep it sound.
//
// Input: patches over a powered-on machine with a drive, queued events and a program name:
// each a selector byte, a length byte (1-16) and the bytes. A selector below 0xC0 picks a
// field of the table below; from 0xC0 on the next three bytes give any offset past the
// header.
#include "tests/fuzz/fuzz_support.h"
#include "machine/dos_host.h"
#include "machine/machine.h"
#include "machine/platform.h"
#include "pc98/pc98.h"
#include <fcntl.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <vector>

#define FIELD(f) offsetof(machine_state, f)
static const size_t fields[] = {
    FIELD(cursor_row),
    FIELD(cursor_col),
    FIELD(fkey_shown),
    FIELD(esc_len),
    FIELD(esc_buf),
    FIELD(kanji_lead),
    FIELD(graph_mode),
    FIELD(key_head),
    FIELD(key_count),
    FIELD(keybuf),
    FIELD(queue_head),
    FIELD(queue_tail),
    FIELD(queue_head) + 3,
    FIELD(queue_tail) + 3,
    FIELD(idle_left),
    FIELD(scripted),
    FIELD(input_closed),
    FIELD(realtime),
    FIELD(strings_used),
    FIELD(empty_polls),
    FIELD(queue),
    FIELD(input_strings),
    FIELD(current_drive),
    FIELD(drives[0].kind),
    FIELD(drives[0].host_path) + HOST_PATH_MAX - 8,
    FIELD(drives[0].cwd),
    FIELD(drives[0].cwd) + DOS_DIR_MAX - 8,
    FIELD(drives[1].kind),
    FIELD(drives[3].kind),
    FIELD(drives[25].cwd) + DOS_DIR_MAX - 8,
    FIELD(program),
    FIELD(program) + DOS_DIR_MAX + 8,
    FIELD(display_page),
    FIELD(access_page),
    FIELD(palette_index),
    FIELD(mouse_x),
    FIELD(mouse_show_count),
    FIELD(hot_x),
    FIELD(buttons),
    FIELD(poll_period_us),
    FIELD(space_left),
    FIELD(faults),
    FIELD(exit_status),
    FIELD(gvram[0][0]) + MAILBOX_OFFSET,
    FIELD(graphics_shown),
    FIELD(cursor_shown),
    FIELD(attr),
};
#undef FIELD
enum { FIELDS = sizeof fields / sizeof fields[0], HEADER = 16 };

static struct machine_state *base;
static std::string file, drive;

static void noop_stop(void) {}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_quiet_stdout();
    return 0;
}
static int fail_critical(int, int) {
    return CRIT_FAIL;
}

static void set_up(void) {
    drive = fuzz_folder("machine_attach");
    fuzz_write(drive + "/A.TXT", "a");
    fuzz_folder("machine_attach/SUB");
    machine_test_reset(drive.c_str());
    machine_map_nomedium(1);
    machine->scripted = 1;
    machine->input_closed = 0;
    input_push_key(0x1C0D, 0);
    input_push_move(100, 50);
    input_push_idle(2);
    mailbox_leave_slot(machine, 3);
    base = (struct machine_state *)malloc(sizeof *base);
    memcpy(base, machine, sizeof *base);
    file = fuzz_temp() + "/machine_attach.m";
}

static int terminated(const char *s, size_t n) {
    return memchr(s, 0, n) != nullptr;
}

// Every index and count within its bounds, every string terminated.
static void check_sound(const struct machine_state *m, const char *when) {
    std::string w = when;
    FUZZ_CHECK(m->cursor_row < TEXT_ROWS && m->cursor_col <= TEXT_COLS, w + ": cursor");
    FUZZ_CHECK(m->esc_len < sizeof m->esc_buf, w + ": escape length");
    FUZZ_CHECK(m->key_head < KEYBUF_WORDS && m->key_count <= KEYBUF_WORDS, w + ": key buffer");
    FUZZ_CHECK(m->queue_tail - m->queue_head <= INPUT_QUEUE_EVENTS, w + ": input queue");
    FUZZ_CHECK(m->strings_used <= INPUT_STRINGS_BYTES, w + ": strings used");
    FUZZ_CHECK(m->current_drive < DRIVE_COUNT, w + ": current drive");
    for (int d = 0; d < DRIVE_COUNT; d++) {
        const struct machine_drive &md = m->drives[d];
        FUZZ_CHECK(md.kind <= DRIVE_IMAGE && terminated(md.host_path, HOST_PATH_MAX) &&
                       terminated(md.cwd, DOS_DIR_MAX),
                   w + ": drive " + std::to_string(d));
    }
    FUZZ_CHECK(terminated(m->program, sizeof m->program), w + ": program name");
}

// The parts of the machine that a program and pc98 use, on the attached machine. Nothing
// here may write a host file: the drives of a damaged file can name any folder.
static void exercise(void) {
    struct machine_state *m = machine;
    con_puts("A\r\nB\x1b[3;4HC\x1b[>1h\x1b[>5l\t\b\x1b*");
    static std::vector<uint32_t> pixels((size_t)FRAME_W * FRAME_H);
    static const uint16_t segments[] = {0xA000, 0xA200, 0xA800, 0xB000, 0xB800, 0xE000};
    for (uint16_t seg : segments) {
        mem_writeb(seg, 0x7FFF, (uint8_t)(mem_readb(seg, 0) + 1));
        uint8_t span[64];
        mem_read(seg, 0xFFF0, span, sizeof span);
    }
    port_out(0xA8, 0x0F);
    port_out(0xAA, 7);
    vector_set(0x06, noop_stop);
    dos_set_critical_handler(fail_critical);
    // Polls, while the next one cannot end the process or write a screenshot.
    for (int i = 0; i < 8 && m->scripted && !m->realtime && m->queue_head != m->queue_tail; i++) {
        uint8_t kind = m->queue[m->queue_head & (INPUT_QUEUE_EVENTS - 1)].kind;
        if (m->idle_left == 0 && (kind == EV_STOP || kind == EV_SHOT)) break;
        struct cpu_regs r = {};
        r.ax = 0x0100;
        int86(0x18, &r);
    }
    struct cpu_regs r = {};
    r.ax = 1;
    int86(0x33, &r);
    r.ax = 4;
    r.cx = 700;
    r.dx = 0xFFFF;
    int86(0x33, &r);
    frame_compose(m, pixels.data());
    char cwd[200];
    dos_getcwd(cwd, sizeof cwd);
    struct dos_find f;
    for (int found = dos_findfirst("*.*", DOS_ATTR_DIRECTORY, &f) == 0, n = 0; found && n < 8; n++)
        found = dos_findnext(&f) == 0;
    dos_file *in = dos_fopen("A.TXT", "rb");
    if (in) dos_fclose(in);
    int attrib;
    dos_getattr("SUB\\..\\A.TXT", &attrib);
    char report[REPORT_MAX];
    report_format(m, 0, report);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!base) set_up();
    static struct machine_state *image = (struct machine_state *)malloc(sizeof *image);
    memcpy(image, base, sizeof *image);
    uint8_t *bytes = (uint8_t *)image;
    for (size_t i = 0; i + 1 < size;) {
        uint8_t sel = data[i];
        size_t len = data[i + 1] % 16 + 1;
        i += 2;
        size_t at;
        if (sel < 0xC0) {
            at = fields[sel % FIELDS];
        } else {
            if (i + 3 > size) break;
            at = HEADER +
                ((size_t)data[i] << 16 | (size_t)data[i + 1] << 8 | data[i + 2]) %
                    (sizeof *image - HEADER);
            i += 3;
        }
        for (size_t k = 0; k < len && i < size && at + k < sizeof *image; k++, i++)
            bytes[at + k] = data[i];
    }
    // Written over the same file in place: a truncation would free and refill its pages.
    int fd = open(file.c_str(), O_RDWR | O_CREAT, 0644);
    if (fd < 0 || pwrite(fd, image, sizeof *image, 0) != (ssize_t)sizeof *image)
        fuzz_fail("set-up", "cannot write the machine file " + file);
    close(fd);
    char err[512];
    if (!machine_attach_file(file.c_str(), err, sizeof err)) return 0;
    dos_layer_reset();
    check_sound(machine, "after attach");
    exercise();
    check_sound(machine, "after use");
    return 0;
}
