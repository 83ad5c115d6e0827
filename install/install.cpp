// The shared routines of the text-screen tools (see install.h): start-up in the program's
// directory and the banner, the picture screen and the .GRP loader, the page copies, text at
// a cell, the drive readiness test, and the colour bar with its palette cycling.
//
// Pictures and page copies go through the kit's one 8 KiB transfer buffer, in chunks of
// 8,192, 8,192, 8,192 and 7,424 bytes a plane (32,000 bytes).
#include "install/install.h"
#include "kit/kit.h"
#include "machine/platform.h"
#include <string.h>

char program_dir[PROGRAM_DIR_MAX + 1];

// ---------------------------------------------------------------- start-up

void install_reset(void) {
    memset(program_dir, 0, sizeof program_dir);
    memset(transfer_buffer, 0, sizeof transfer_buffer);
}

void find_program_dir(const char *arg0) {
    size_t n = strnlen(arg0, PROGRAM_DIR_MAX);
    memcpy(program_dir, arg0, n);
    while (n > 0 && program_dir[n - 1] != '\\') n--;
    program_dir[n > 0 ? n - 1 : 0] = 0;
}

void goto_program_dir(void) {
    dos_setdrive(program_dir[0] - 'A');
    dos_chdir("\\");
    dos_chdir(program_dir);
}

enum { BANNER_TEXT = 47 };

static const char *const banner_lines[3] = {
    "Ek Nalvo 98 Desktop System",
    "Written by the Nalvo workshop",
    "In development since April 1992",
};

// "+", 47 dashes, "+" and a line end, written as one piece.
static void banner_border(void) {
    char line[BANNER_TEXT + 4];
    line[0] = '+';
    memset(line + 1, '-', BANNER_TEXT);
    memcpy(line + 1 + BANNER_TEXT, "+\n", 3);
    con_puts(line);
}

void print_banner(void) {
    con_puts(TOOL_SCREEN_START);
    banner_border();
    for (const char *text : banner_lines) {
        int len = (int)strlen(text);
        int left = (BANNER_TEXT - len) / 2;
        con_printf("|%*s%s%*s|\n", left, "", text, BANNER_TEXT - len - left, "");
    }
    banner_border();
    con_puts("\n");
}

// ---------------------------------------------------------------- pictures

void picture_display_on(void) {
    bios_display(0x40, 0);
    bios_display(0x42, 0xC0);
}

void clear_picture_planes(void) {
    for (int p = 0; p < PLANES; p++) mem_fill(plane_segments[p], 0, 0, PICTURE_PLANE_BYTES);
}

void open_picture_screen(const char *name) {
    picture_display_on();
    graphics_off();
    port_out(PORT_COLOUR_MODE, 1);
    palette_default();
    clear_picture_planes();
    load_picture(name);
}

// Reads up to n bytes of f into the transfer buffer and zeroes the rest of those n bytes,
// so that a short or missing file never passes on what an earlier copy left in the buffer.
// 1 when all n bytes came from the file.
static int read_chunk(dos_file *f, uint16_t n) {
    size_t got = f ? dos_fread(transfer_buffer, 1, n, f) : 0;
    memset(transfer_buffer + got, 0, n - got);
    return got == n;
}

int load_picture_whole(const char *name) {
    dos_file *f = dos_fopen(name, "rb");
    int whole = read_chunk(f, PICTURE_HEADER_BYTES);
    for (int p = 0; p < PICTURE_PLANES; p++)
        for (int c = 0; c < PICTURE_CHUNKS; c++) {
            if (!read_chunk(f, picture_chunk_sizes[c])) whole = 0;
            mem_write(plane_segments[p], picture_chunk_offsets[c], transfer_buffer,
                      picture_chunk_sizes[c]);
        }
    if (f) dos_fclose(f);
    return whole;
}

int load_picture(const char *name) {
    load_picture_whole(name);
    return 1;
}

// The kit's guard-free page copy: the installer's pictures are shown without the kit's
// start-up, so its flags say nothing about them.
void backup_picture(void) {
    page_copy(0, 1);
}

void restore_picture(void) {
    page_copy(1, 0);
}

// ---------------------------------------------------------------- text

enum { TEXT_SEG = 0xA000, TEXT_CELLS = 80 * 25 };

void put_text(int16_t col, int16_t row, const char *text) {
    long cell = (long)row * 80 + col;
    for (; *text; text++, cell++) {
        if (cell < 0 || cell >= TEXT_CELLS) continue;
        mem_writeb(TEXT_SEG, (uint16_t)(cell * 2), (uint8_t)*text);
        mem_writeb(TEXT_SEG, (uint16_t)(cell * 2 + 1), 0);
    }
}

// ---------------------------------------------------------------- drives

int drive_ready(int16_t drive) {
    critical_hook_install();
    critical_error = 0;
    dos_setdrive(drive);
    int current = dos_getdrive();
    struct dos_diskfree info;
    dos_getdiskfree(drive + 1, &info);
    int ready = critical_error == 0 && current == drive;
    critical_error = 0;
    return ready;
}

// ---------------------------------------------------------------- colours

const uint8_t gradient_table[GRADIENT_ENTRIES][3] = {
    {0, 0, 10},   {0, 0, 15},  {0, 10, 15}, {0, 15, 15},
    {10, 15, 15}, {0, 15, 15}, {0, 10, 15}, {0, 0, 15},
};

void draw_colour_bar(void) {
    for (int i = 0; i < COLOUR_BAR_BLOCKS; i++)
        fill_cells((int16_t)(5 * i), COLOUR_BAR_Y0, (int16_t)(5 * i + 4), COLOUR_BAR_Y1,
                   (int16_t)(8 + i % 8));
}

void cycle_palette(int16_t step) {
    int s = ((step % GRADIENT_ENTRIES) + GRADIENT_ENTRIES) % GRADIENT_ENTRIES;
    for (int k = 0; k < GRADIENT_ENTRIES; k++)
        palette_set((int16_t)(8 + (k + s) % GRADIENT_ENTRIES), gradient_table[k][0],
                    gradient_table[k][1], gradient_table[k][2]);
}
