// Memory by segment and offset, and the page and palette ports: aliases of one byte, wrap
// within the segment, unmapped memory, page selection, port masking.
#include <gtest/gtest.h>
#include <string.h>
#include "machine/hw.h"
#include "machine/machine.h"

namespace {

struct hw_memory : ::testing::Test {
    void SetUp() override {
        machine_test_reset(nullptr);
    }
};

// Each row: an address written as seg:off and the byte of the state it must reach.
struct alias_case {
    uint16_t seg, off;
    int page;
    int plane;
    uint16_t byte;
};

TEST_F(hw_memory, segment_offset_pairs_reach_the_right_plane_byte) {
    const alias_case cases[] = {
        {0xA800, 0x7D00, 0, 0, 0x7D00},   // the mailbox
        {0xAFD0, 0x0000, 0, 0, 0x7D00},   // the same byte
        {0xA000, 0x8000, 0, 0, 0x0000},   // A8000h through the text segment
        {0xB000, 0x0001, 0, 1, 0x0001}, {0xB800, 0x7FFF, 0, 2, 0x7FFF},
        {0xE000, 0x1234, 0, 3, 0x1234}, {0xDFFF, 0x0010, 0, 3, 0x0000},   // E0000h from below
    };
    for (const alias_case &c : cases) {
        machine_test_reset(nullptr);
        mem_writeb(c.seg, c.off, 0x5A);
        EXPECT_EQ(0x5A, machine->gvram[c.page][c.plane][c.byte])
            << std::hex << c.seg << ":" << c.off;
        EXPECT_EQ(0x5A, mem_readb(c.seg, c.off));
    }
}

TEST_F(hw_memory, text_characters_and_attributes) {
    mem_writeb(0xA000, 162, 'Q');
    mem_writeb(0xA200, 162, 0x45);
    EXPECT_EQ('Q', machine->tvram_chars[162]);
    EXPECT_EQ(0x45, machine->tvram_attrs[162]);
    EXPECT_EQ(0x45, mem_readb(0xA000, 0x2000 + 162));   // A2000h is also A000h:2000h
}

TEST_F(hw_memory, unmapped_memory_reads_ff_and_ignores_writes) {
    const uint16_t segs[][2] = {{0x0000, 0x0000}, {0x9FFF, 0x000F}, {0xA400, 0x0000},
                                {0xC000, 0x0000}, {0xE800, 0x0000}, {0xFFFF, 0x000F}};
    for (auto &s : segs) {
        mem_writeb(s[0], s[1], 0x12);
        EXPECT_EQ(0xFF, mem_readb(s[0], s[1])) << std::hex << s[0] << ":" << s[1];
    }
    // FFFFh:0010h wraps to linear 0 (unmapped); FFFFh:8010h wraps to 8000h (unmapped too).
    EXPECT_EQ(0xFF, mem_readb(0xFFFF, 0x0010));
    // A span that runs from a plane into the gap reads the plane's bytes, then FFh.
    machine->gvram[0][2][0x7FFF] = 0x77;
    uint8_t buf[3];
    mem_read(0xB800, 0x7FFF, buf, 3);
    EXPECT_EQ(0x77, buf[0]);
    EXPECT_EQ(0xFF, buf[1]);   // C0000h
    EXPECT_EQ(0xFF, buf[2]);
}

TEST_F(hw_memory, span_offsets_wrap_within_the_segment) {
    uint8_t src[4] = {1, 2, 3, 4};
    mem_write(0xA800, 0xFFFE, src, 4);   // FFFEh, FFFFh lie in B000h's plane; then 0, 1 of A800h
    EXPECT_EQ(1, machine->gvram[0][1][0x7FFE]);
    EXPECT_EQ(2, machine->gvram[0][1][0x7FFF]);
    EXPECT_EQ(3, machine->gvram[0][0][0]);
    EXPECT_EQ(4, machine->gvram[0][0][1]);
    uint8_t back[4];
    mem_read(0xA800, 0xFFFE, back, 4);
    EXPECT_EQ(0, memcmp(src, back, 4));
    mem_fill(0xE000, 0x7FFE, 0xAB, 4);   // into the unmapped E8000h: only two bytes land
    EXPECT_EQ(0xAB, machine->gvram[0][3][0x7FFE]);
    EXPECT_EQ(0xAB, machine->gvram[0][3][0x7FFF]);
    EXPECT_EQ(0, machine->gvram[0][3][0]);
}

TEST_F(hw_memory, port_a6_selects_the_accessed_page_and_a4_the_displayed) {
    port_out(0xA6, 1);
    mem_writeb(0xAFD0, 0, 0x99);
    EXPECT_EQ(0x99, machine->gvram[1][0][0x7D00]);
    EXPECT_EQ(0, machine->gvram[0][0][0x7D00]);
    port_out(0xA6, 0);
    EXPECT_EQ(0, mem_readb(0xAFD0, 0));
    port_out(0xA6, 0xFF);   // only bit 0 counts
    EXPECT_EQ(0x99, mem_readb(0xAFD0, 0));
    port_out(0xA4, 3);
    EXPECT_EQ(1, machine->display_page);
}

TEST_F(hw_memory, writes_to_the_displayed_page_change_the_screen_sequence) {
    uint32_t seq = machine->screen_seq;
    port_out(0xA6, 1);   // hidden page
    mem_writeb(0xA800, 0, 1);
    mem_fill(0xA800, 0, 2, 100);
    EXPECT_EQ(seq, machine->screen_seq);
    port_out(0xA6, 0);
    mem_fill(0xA800, 0, 2, 100);
    EXPECT_NE(seq, machine->screen_seq);
    seq = machine->screen_seq;
    mem_writeb(0xA000, 0, 'x');   // the text screen is always shown
    EXPECT_NE(seq, machine->screen_seq);
}

TEST_F(hw_memory, palette_ports_keep_the_low_four_bits) {
    port_out(0xA8, 0x13);   // entry 3
    port_out(0xAA, 20);     // green
    port_out(0xAC, 17);     // red
    port_out(0xAE, 31);     // blue
    EXPECT_EQ(3, machine->palette_index);
    EXPECT_EQ(4, machine->palette[3][0]);
    EXPECT_EQ(1, machine->palette[3][1]);
    EXPECT_EQ(15, machine->palette[3][2]);
    for (int i = 0; i < 16; i++) {
        if (i == 3) continue;
        EXPECT_EQ(0, machine->palette[i][0] | machine->palette[i][1] | machine->palette[i][2]);
    }
}

TEST_F(hw_memory, colour_mode_port) {
    port_out(0x6A, 1);
    EXPECT_EQ(1, machine->colour_mode);
    port_out(0x6A, 0x41);   // another setting of the mode register: the colour mode stays
    EXPECT_EQ(1, machine->colour_mode);
    port_out(0x6A, 0);
    EXPECT_EQ(0, machine->colour_mode);
    EXPECT_EQ(0xFF, port_in(0x6A));
}

}   // namespace
