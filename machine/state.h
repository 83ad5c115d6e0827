// The whole state of the simulated PC-9801, as one fixed-layout plain struct.
//
// Every process that runs on the machine (the front end, each DOS program, the command
// interpreter's children) maps the same file MAP_SHARED and sees this struct at offset 0,
// so VRAM, the text screen, the palette, the key buffer, the input queue and DOS's drive
// table survive exec and are shared with the front end. There is no pointer in it: what a
// process owns (its interrupt handlers, its open files) lives in that process.
//
// All-zero is a valid (powered-off) start; machine_power_on() in machine.h fills the
// defaults. The parts, in order: header, graphics, text, ports and display, console,
// keyboard, mouse, input queue and time, DOS, fault injection, the running program.
#pragma once
#include <stdint.h>

#define MACHINE_MAGIC 0x38394350u /* "PC98" */
#define MACHINE_LAYOUT 6u

enum {
    GVRAM_PLANE_BYTES = 32768,   // one plane of one page (the picture is the first 32000)
    GVRAM_PICTURE_BYTES = 32000,
    TVRAM_BYTES = 8192,   // A000h:0000-1FFFh characters, A200h:0000-1FFFh attributes
    TEXT_COLS = 80,
    TEXT_ROWS = 25,
    KEYBUF_WORDS = 16,
    INPUT_QUEUE_EVENTS = 65536,    // a power of two
    INPUT_STRINGS_BYTES = 65536,   // file names of `shot` events
    DRIVE_COUNT = 26,
    HOST_PATH_MAX = 1024,
    DOS_DIR_MAX = 128,   // a drive's current directory, "NALVO\SYSTEM" (no drive, no leading \)
    SCREEN_ROWS = 400,   // pixel rows of the display
};

// Input events, queued by the front end, applied one per poll by the machine.
enum input_kind {
    EV_NONE = 0,
    EV_KEY,     // key: key word, shift: BIOS shift state to hold while the key is read
    EV_MOVE,    // x, y
    EV_DOWN,    // button: 0 left, 1 right, 2 both at once
    EV_UP,      // button
    EV_STOP,    // the STOP key
    EV_IDLE,    // count polls with no change
    EV_SHOT,    // arg: offset of a NUL-terminated host path in input_strings
    EV_MEDIA,   // key: drive; arg: offset of the image's absolute path (x: partition, shift:
                // read-only), or EV_MEDIA_EJECT to take the medium out
};
enum { EV_MEDIA_EJECT = 0xFFFFFFFFu };

struct input_event {
    uint8_t kind;
    uint8_t button;
    uint8_t shift;
    uint8_t pad;
    uint16_t key;
    int16_t x, y;
    uint16_t pad2;
    uint32_t arg;   // EV_IDLE: count; EV_SHOT: string offset
};

// A drive letter's medium.
enum drive_kind {
    DRIVE_ABSENT = 0,   // DOS does not know the letter
    DRIVE_FOLDER,       // a host folder
    DRIVE_NOMEDIUM,     // a removable drive with no disk: every access is a critical error
    DRIVE_IMAGE,        // a FAT volume in a disk image file (dos_image.h)
};

struct machine_drive {
    uint8_t kind;   // enum drive_kind
    uint8_t read_only;
    uint8_t partition;   // DRIVE_IMAGE: 0 the first FAT volume, N the Nth partition
    uint8_t pad_drive;
    uint32_t media_seq;              // counts changes of an image drive's medium and content
    char host_path[HOST_PATH_MAX];   // absolute host folder (DRIVE_FOLDER) or image file
    char cwd[DOS_DIR_MAX];           // current directory below the root, upper case, '\' separated
};

// Kinds of DOS call that a test can make fail (fault injection).
enum dos_fault_kind {
    FAULT_OPEN = 0,
    FAULT_CREATE,
    FAULT_READ,
    FAULT_WRITE,
    FAULT_CLOSE,
    FAULT_RENAME,
    FAULT_DELETE,
    FAULT_MKDIR,
    FAULT_CHDIR,
    FAULT_KINDS
};

// Not a kind that fails but a power cut: `--fault kill:N` ends the program, with its process
// group, at the Nth DOS call of any of the kinds above.
enum { FAULT_KILL = FAULT_KINDS };

// Faults of one kind that apply together: a call fails when any of them says so.
enum { FAULTS_PER_KIND = 8 };

struct dos_fault_point {
    uint32_t at;       // 0: unused; N: the Nth call fails
    uint32_t sticky;   // 1: every call from the Nth on fails
};

struct dos_fault {
    uint32_t calls;                                   // calls of this kind counted so far
    struct dos_fault_point points[FAULTS_PER_KIND];   // the used ones in any order
};

struct machine_state {
    // --- header: checked on attach ---
    uint32_t magic;     // MACHINE_MAGIC
    uint32_t layout;    // MACHINE_LAYOUT
    uint32_t size;      // sizeof(struct machine_state)
    uint32_t powered;   // 1 once machine_power_on() has run

    // --- graphics VRAM: [page][plane][offset]; plane 0 A800h, 1 B000h, 2 B800h, 3 E000h ---
    uint8_t gvram[2][4][GVRAM_PLANE_BYTES];

    // --- text VRAM ---
    uint8_t tvram_chars[TVRAM_BYTES];   // A000h: cell words, character code first
    uint8_t tvram_attrs[TVRAM_BYTES];   // A200h: attribute byte, then an unused byte

    // --- ports and display ---
    uint8_t colour_mode;      // port 6Ah: 1 = 16-colour mode
    uint8_t display_page;     // port A4h
    uint8_t access_page;      // port A6h
    uint8_t palette_index;    // port A8h latch
    uint8_t palette[16][3];   // [entry][0 green, 1 red, 2 blue], 4-bit levels (AAh, ACh, AEh)
    uint8_t graphics_shown;   // INT 18h 40h / 41h
    uint8_t display_area;     // INT 18h 42h, CH
    uint8_t pad_display;
    // 1: every row shows something new (a change of the palette, the page shown or a mode),
    // one mark for the 400 rows; taken by the composer as the row marks are.
    uint8_t dirty_screen;
    uint32_t screen_seq;   // incremented when a change marks a row not marked yet
    // The screen_seq that a live program last came back to wait with (a poll, a delay): what
    // it has drawn up to then is a finished step, which the window shows at once. Also the
    // futex word a window's watcher sleeps on (screen_settled_wait in machine.h).
    uint32_t screen_settled;
    uint32_t screen_watchers;   // watchers sleeping (or about to) on screen_settled
    // Pixel rows changed since the incremental composition last took them: 1 for a changed
    // row. Set by every write that changes what a row shows, before screen_seq counts it;
    // taken and cleared (an exchange per marked row) by the composer.
    uint8_t dirty_rows[SCREEN_ROWS];

    // --- console (DOS standard output on the text screen) ---
    uint8_t cursor_row, cursor_col;
    uint8_t cursor_shown;   // ESC [>5l shows, ESC [>5h hides
    uint8_t fkey_shown;     // ESC [>1l shows, ESC [>1h hides
    uint8_t attr;           // attribute of written characters
    uint8_t esc_len;        // bytes held of an unfinished escape sequence
    char esc_buf[28];
    uint8_t kanji_lead;    // a Shift-JIS lead byte written, waiting for its trail byte (0: none)
    uint8_t graph_mode;    // ESC ")3": lead bytes are single-byte graphic characters (ESC ")0": 0)
    uint32_t bell_count;   // BEL characters written

    // --- keyboard ---
    uint16_t keybuf[KEYBUF_WORDS];   // BIOS key buffer, a ring
    uint8_t key_head, key_count;
    uint8_t shift_state;   // INT 18h 02h: bit 0 SHIFT, 2 KANA, 3 GRPH, 4 CTRL (last key read)
    uint8_t pad_kbd;
    uint8_t key_shift[KEYBUF_WORDS];   // shift state that goes with each buffered key

    // --- mouse ---
    uint8_t mouse_present;   // the driver answers INT 33h
    uint8_t buttons;         // bit 0 left, bit 1 right (the port and the driver)
    int16_t mouse_x, mouse_y;
    int16_t mouse_show_count;   // shown while > 0 (function 1 raises, 2 lowers)
    int16_t hot_x, hot_y;
    uint8_t cursor_block[64];   // function 9: 32 bytes screen mask, 32 bytes cursor mask

    // --- input queue and time ---
    uint32_t queue_head;       // next event to apply (consumer: the polling program)
    uint32_t queue_tail;       // next free place (producer: the front end); also the futex word
    uint32_t queue_sleepers;   // programs sleeping (or about to) on the futex: a push wakes them
    uint32_t idle_left;        // polls still to spend on the current EV_IDLE
    uint8_t scripted;          // 1: the queue is preloaded, time is virtual, nothing sleeps
    uint8_t input_closed;      // 1: no more events will come (end of the script)
    uint8_t realtime;          // 1: pace polls and delays to real time even when scripted
    uint8_t shot_failed;       // 1: a script's shot could not be written (pc98 then fails)
    uint32_t poll_period_us;   // virtual time a poll costs (live pacing), 25-250
    uint64_t poll_count;
    uint64_t clock_us;           // virtual clock
    uint64_t realtime_base_ns;   // live pacing: host monotonic time at which clock_us was 0
    uint64_t last_apply_ns;      // live pacing: host monotonic time the last event was applied
    uint32_t strings_used;
    uint32_t empty_polls;    // polls in a row that found the queue empty
    uint32_t button_wait;    // polls a scripted button change has waited to be seen
    uint8_t button_unseen;   // 1: a scripted button change waits for a poll that reads them
    uint8_t script_given;    // 1: the run's events come from an input script (its messages)
    uint8_t pad_input[2];
    struct input_event queue[INPUT_QUEUE_EVENTS];
    char input_strings[INPUT_STRINGS_BYTES];

    // --- DOS ---
    struct machine_drive drives[DRIVE_COUNT];
    uint8_t current_drive;   // 0 = A
    uint8_t pad_dos[7];
    // The command interpreter the machine always has, as DOS has it through COMSPEC: the host
    // file (absolute) that runs for A:\COMMAND.COM when drive A holds none; "" for none.
    char interpreter[HOST_PATH_MAX];

    // --- fault injection (tests) ---
    struct dos_fault faults[FAULT_KINDS];
    int64_t space_left;   // bytes that may still be written; < 0: unlimited
    uint32_t calls_all;   // DOS calls of every kind counted so far
    uint32_t kill_at;     // 0: none; N: the program is killed at the Nth of them (FAULT_KILL)

    // --- the running program ---
    char program[DOS_DIR_MAX + 16];   // DOS path of the program now running, for messages
    int32_t exit_status;              // status of the last program that ended
    uint8_t host_line_open;           // 1: what a terminal shows of the console ends mid-line, so a
        // message of pc98's starts with a line end (host_message_line)
    uint8_t pad_host[3];
    // 0, or the signal (SIGINT, SIGTERM, SIGHUP) for which the front end asks the programs of
    // the run to end at their next safe point: a wait for input, a delay, or the start of a
    // DOS call with no change of files held (dos_stop_hold). Set by pc98 only, cleared at the
    // run's start.
    uint32_t stop_signal;
};

// One layout number, one size: a change of the struct does not build until MACHINE_LAYOUT is
// raised (a kept machine file of the old layout is then turned away on attach, not misread)
// and the new size is written here with it.
static_assert(MACHINE_LAYOUT == 6u && sizeof(struct machine_state) == 1425352,
              "the machine state changed: raise MACHINE_LAYOUT and write the new size here");
