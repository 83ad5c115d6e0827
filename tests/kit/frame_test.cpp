// Tests of the program frame: the mailbox's read and write forms, the test switch, and the
// kit's entry point run in-process with a body that records what the frame set up for it.
#include <gtest/gtest.h>
#include <string.h>
#include "kit/kit.h"
#include "tests/kit/frame_support.h"

// --- mailbox ---

struct mailbox_case {
    const char *name;
    // The five bytes are copied by index, not by string length, so the row made of NULs works like
    // the others.
    const char *signature;   // the 5 bytes left in the mailbox
    uint8_t slot;
    // 255 is also the answer when there is no message, so a good signature with slot 255 cannot be
    // told from an empty mailbox; 254 is the highest slot that gets through.
    int16_t answer;
    const char *after;   // the 5 signature bytes after the read ('.' = 0)
};

// The last column shows how far the read came: matching bytes are zeroed one after another and the
// first mismatch ends it. For "NAxyz" the N and A match and become 0, the x does not, so "..xyz"
// is left and the answer is 255.
static const mailbox_case mailbox_cases[] = {
    {"valid", "NALVO", 7, 7, "....."},
    {"slot 0", "NALVO", 0, 0, "....."},
    {"slot 254", "NALVO", 254, 254, "....."},
    {"slot 255 refused", "NALVO", 255, 255, "....."},
    {"first two letters only", "NAxyz", 3, 255, "..xyz"},
    {"last letter wrong", "NALVo", 3, 255, "....o"},
    {"nothing there", "\0\0\0\0\0", 3, 255, "....."},
    {"lower case", "nalvo", 3, 255, "nalvo"},
};

TEST(Mailbox, ReadConsumesTheSignatureByteByByte) {
    for (const mailbox_case &c : mailbox_cases) {
        fresh_machine();
        mailbox_leave(c.signature, c.slot);
        // The 256 payload bytes all get different values, so a read that shifted or overwrote part
        // of the payload would show in the loop at the end.
        for (int i = 0; i < 256; i++) mailbox_bytes()[6 + i] = (uint8_t)(i ^ 0x5A);
        EXPECT_EQ(c.answer, mailbox_read()) << c.name;
        std::string after((const char *)mailbox_bytes(), 5);
        // The string is built with an explicit length of 5 because it may start with NULs; turning
        // them into dots makes it comparable with the table's text.
        for (char &ch : after)
            if (ch == 0) ch = '.';
        EXPECT_EQ(c.after, after) << c.name;
        EXPECT_EQ(c.slot, mailbox_bytes()[5]) << c.name << ": the slot byte stays";
        for (int i = 0; i < 256; i++)
            ASSERT_EQ((uint8_t)(i ^ 0x5A), mailbox_bytes()[6 + i]) << c.name << " payload " << i;
    }
}

// The first read zeroes the signature, so the second finds no message although the slot byte 12 is
// still in place.
TEST(Mailbox, SecondReadAnswersNone) {
    fresh_machine();
    mailbox_leave("NALVO", 12);
    EXPECT_EQ(12, mailbox_read());
    EXPECT_EQ(MAILBOX_NONE, mailbox_read());
}

TEST(Mailbox, ReadAndWriteUsePageZeroWhateverPageIsOpen) {
    fresh_machine();
    mailbox_leave("NALVO", 5);
    page_select(1);
    EXPECT_EQ(5, mailbox_read());
    // Page 1 is opened again so that the write, too, starts from the wrong page, whatever page the
    // read left open.
    page_select(1);
    mailbox_write(9);
    EXPECT_EQ(9, mailbox_bytes()[5]);
    // 0x7D05 is the slot byte's offset, 0x7D00 + 5. Page 1 is zero on a fresh machine, so a 9 here
    // would mean the write went to the open page.
    EXPECT_EQ(0, machine->gvram[1][0][0x7D05]) << "nothing written into page 1";
    EXPECT_EQ(1, machine->display_page) << "the displayed page is not changed";
}

TEST(Mailbox, WriteStoresSignatureLowByteAndPayload) {
    fresh_machine();
    for (int i = 0; i < MAILBOX_PAYLOAD; i++) mailbox_payload[i] = (uint8_t)(255 - i);
    mailbox_write(260);
    EXPECT_EQ(0, memcmp(mailbox_bytes(), "NALVO", 5));
    EXPECT_EQ(4, mailbox_bytes()[5]) << "260 is written as its low 8 bits";
    for (int i = 0; i < MAILBOX_PAYLOAD; i++)
        ASSERT_EQ((uint8_t)(255 - i), mailbox_bytes()[6 + i]) << "payload byte " << i;
    // The record is 5 signature bytes, 1 slot byte and 256 payload bytes, 262 in all, so this is
    // the first byte after it.
    EXPECT_EQ(0, machine->gvram[0][0][0x7D00 + 262]) << "nothing past the record";
}

TEST(Mailbox, ResultOnlyWriteKeepsTheStartersPayload) {
    fresh_machine();
    mailbox_leave("NALVO", 3);
    memcpy(mailbox_bytes() + 6, "STARTER PAYLOAD", 16);
    // The kit's own payload buffer is filled with x, so a result write that copied it out would
    // destroy the starter's text and fail the last check.
    memset(mailbox_payload, 'x', sizeof mailbox_payload);
    EXPECT_EQ(3, mailbox_read());
    // 0x102 has the low byte 2, which is what the slot byte must hold. The signature, consumed by
    // the read just before, has to be written again as well.
    mailbox_write_result(0x102);
    EXPECT_EQ(0, memcmp(mailbox_bytes(), "NALVO", 5));
    EXPECT_EQ(2, mailbox_bytes()[5]);
    EXPECT_STREQ("STARTER PAYLOAD", (const char *)mailbox_bytes() + 6);
}

TEST(Frame, ResetZeroesTheStateButTheTestFlag) {
    strcpy(profile_name, "P");
    strcpy(wallpaper_file, "W");
    strcpy(drive_kinds, "D");
    strcpy(font_file, "F");
    strcpy(icon_file, "I");
    mailbox_slot = 7;
    test_mode = 1;
    memset(mailbox_payload, 1, sizeof mailbox_payload);
    memset(font_table, 1, sizeof font_table);
    kit_reset();
    for (const char *s : {profile_name, wallpaper_file, drive_kinds, font_file, icon_file})
        for (int i = 0; i < KIT_STRING; i++) ASSERT_EQ(0, s[i]);
    for (uint8_t b : mailbox_payload) ASSERT_EQ(0, b);
    for (uint8_t b : font_table) ASSERT_EQ(0, b);
    EXPECT_EQ(0, mailbox_slot);
    EXPECT_EQ(1, test_mode);
    // kit_reset leaves this flag alone, so it is cleared by hand; otherwise later tests in the
    // same process would start in test mode.
    test_mode = 0;
}

// A hyphen followed by t or T is enough and the rest is ignored, so "-TEST.INI" counts as the
// switch and cannot be passed as a profile name. The one-character and empty arguments must answer
// 0 too.
TEST(Frame, TestSwitchLooksAtTwoCharacters) {
    struct {
        const char *arg;
        int test;
    } cases[] = {
        {"-t", 1}, {"-T", 1}, {"-tx", 1}, {"-TEST.INI", 1}, {"-x", 0},
        {"t", 0},  {"/t", 0}, {"-", 0},   {"", 0},          {"NALVO.INI", 0},
    };
    for (auto &c : cases) EXPECT_EQ(c.test, is_test_switch(c.arg)) << c.arg;
}

// --- the entry point, in-process ---

// What the body saw when the frame called it.
static struct {
    int called;
    int16_t slot, test;
    std::string profile, wallpaper, kinds, font0, signature;
    int16_t colour16, saved;
    int vector_set, page1_is_shell, cursor_shown, fkey_shown, text_blank, palette8;
    uint8_t cursor_row0;
} seen;
// Set by a test before it runs the frame. The frame puts the low byte of this value in the
// mailbox's slot byte, not in its own return value.
static int16_t body_result;

// The kit's entry point calls this function as the program's body. It copies what it finds into
// seen, because the exit steps undo much of it, such as the STOP vector and the picture, before
// the test can look.
int16_t program_main(void) {
    seen.called++;
    seen.slot = mailbox_slot;
    seen.test = test_mode;
    seen.profile = profile_name;
    seen.wallpaper = wallpaper_file;
    seen.kinds = drive_kinds;
    seen.font0 = std::string((const char *)font_table, 4);
    seen.signature = std::string((const char *)mailbox_bytes(), 5);
    seen.colour16 = colour16_on;
    seen.saved = screen_saved;
    seen.vector_set = vector_get(0x06) != nullptr;
    // Must run before the body paints. The frame is expected to have copied the shell's picture
    // from page 0 to page 1 by now.
    seen.page1_is_shell = picture_diff(1, 0).empty();
    seen.cursor_shown = machine->cursor_shown;
    seen.fkey_shown = machine->fkey_shown;
    seen.text_blank = 1;
    // Text cells are two bytes apart, and the first byte of a cell must be a space or 0. The
    // fixture printed text beforehand, so a screen that was not cleared is noticed.
    for (int i = 0; i < 80 * 25; i++)
        if (machine->tvram_chars[2 * i] != ' ' && machine->tvram_chars[2 * i] != 0)
            seen.text_blank = 0;
    seen.palette8 = machine->palette[8][0] == 7 && machine->palette[8][1] == 7;
    seen.cursor_row0 = machine->cursor_block[0];
    picture_paint(0, 1);   // the body draws over the shell's picture
    strcpy((char *)mailbox_payload, "BODY PAYLOAD");
    return body_result;
}

// A machine with a profile, a font and the shell's picture in page 0.
static void frame_fixture(const char *profile_text) {
    std::string dir = fresh_machine();
    // The same text is stored under the names the tests reach: NALVO.INI is used with the test
    // switch, USER.INI is passed by name, and -X serves the argument "-x".
    write_file(dir + "/NALVO.INI", profile_text);
    write_file(dir + "/USER.INI", profile_text);
    write_file(dir + "/-X", profile_text);
    write_file(dir + "/FONT.FTT", font_bytes());
    picture_paint(0, 0);
    con_puts("SHELL TEXT");
    // Clears the record of an earlier run, so that called counts the body's calls in this run
    // alone.
    seen = {};
}

static int run_frame(std::initializer_list<const char *> args) {
    // argv needs writable strings, so the literals are copied here. There is room for eight
    // arguments of at most 63 characters.
    static char store[8][64];
    char *argv[8];
    int argc = 0;
    for (const char *a : args) {
        strcpy(store[argc], a);
        argv[argc] = store[argc];
        argc++;
    }
    return kit_main(argc, argv);
}

// Of the files named here only FONT.FTT is created by the fixture. The frame still starts, so the
// wallpaper and icon names are merely passed on to the body.
static const char frame_profile[] = "-FFONT.FTT\r\n-BWALL.GRP\r\n-DHHFR\r\n-IICON.ICN\r\n";

TEST(Frame, RunsTheBodyBetweenStartUpAndExit) {
    frame_fixture(frame_profile);
    mailbox_leave("NALVO", 9);
    body_result = 260;
    // The return value is 0 although the body answers 260; the body's result travels through the
    // mailbox as its low byte, 260 - 256 = 4.
    EXPECT_EQ(0, run_frame({"TOPA.EXE", "USER.INI"}));
    ASSERT_EQ(1, seen.called);
    EXPECT_EQ(9, seen.slot);
    EXPECT_EQ(0, seen.test);
    EXPECT_EQ("USER.INI", seen.profile);
    EXPECT_EQ("WALL.GRP", seen.wallpaper);
    EXPECT_EQ("HHFR", seen.kinds);
    EXPECT_EQ(font_bytes().substr(0, 4), seen.font0);
    EXPECT_EQ(std::string(5, '\0'), seen.signature) << "the mailbox was consumed";
    EXPECT_EQ(1, seen.colour16);
    EXPECT_EQ(1, seen.saved);
    EXPECT_EQ(1, seen.vector_set) << "STOP key caught during the body";
    EXPECT_EQ(1, seen.page1_is_shell) << "page 1 holds the shell's picture";
    EXPECT_EQ(0, seen.cursor_shown);
    EXPECT_EQ(0, seen.fkey_shown);
    EXPECT_EQ(1, seen.text_blank) << "text screen cleared";
    EXPECT_EQ(1, seen.palette8) << "default palette";
    EXPECT_EQ(0xC0, seen.cursor_row0) << "arrow cursor given to the driver";
    // after the exit steps
    EXPECT_EQ("", picture_diff(0, 0)) << "the shell's picture is back in page 0";
    EXPECT_EQ(0, memcmp(mailbox_bytes(), "NALVO", 5));
    EXPECT_EQ(4, mailbox_bytes()[5]);
    EXPECT_STREQ("BODY PAYLOAD", (const char *)mailbox_bytes() + 6);
    EXPECT_TRUE(vector_get(0x06) == nullptr) << "STOP vector put back";
    EXPECT_EQ(0, machine->access_page);
    EXPECT_EQ(0, machine->display_page);
}

TEST(Frame, TestSwitchLeavesTheMailboxUnread) {
    for (const char *arg : {"-t", "-T", "-tanything"}) {
        // The machine is rebuilt for each spelling, since a run overwrites the slot byte and the
        // picture.
        frame_fixture(frame_profile);
        mailbox_leave("NALVO", 9);
        body_result = 1;
        EXPECT_EQ(0, run_frame({"RUBBLO.EXE", arg}));
        EXPECT_EQ(0, seen.slot) << arg;
        EXPECT_EQ(1, seen.test) << arg;
        EXPECT_EQ("NALVO.INI", seen.profile) << arg;
        EXPECT_EQ("NALVO", seen.signature) << arg << ": the mailbox is not read";
        EXPECT_EQ(1, mailbox_bytes()[5]) << arg << ": the result is written all the same";
    }
}

TEST(Frame, OtherHyphenArgumentIsAProfileName) {
    frame_fixture(frame_profile);
    mailbox_leave("NALVO", 2);
    body_result = 0;
    EXPECT_EQ(0, run_frame({"RUBBLO.EXE", "-x"}));
    EXPECT_EQ("-x", seen.profile);
    EXPECT_EQ(0, seen.test);
    EXPECT_EQ(2, seen.slot);
}

// Each row spoils one condition for starting and leaves the others good. The frame runs in a child
// process, so its exit with code 1 does not end the test program, and the empty pattern accepts
// whatever it prints.
TEST(FrameDeathTest, StartUpFailuresTakeTheFatalPath) {
    struct {
        const char *name;
        const char *profile;
        const char *signature;
        uint8_t slot;
        std::initializer_list<const char *> args;
    } cases[] = {
        {"no argument", frame_profile, "NALVO", 1, {"TOPA.EXE"}},
        {"partial signature", frame_profile, "NAxxx", 1, {"TOPA.EXE", "USER.INI"}},
        {"slot 255", frame_profile, "NALVO", 255, {"TOPA.EXE", "USER.INI"}},
        {"no profile", frame_profile, "NALVO", 1, {"TOPA.EXE", "NONE.INI"}},
        {"no -F line", "-BWALL.GRP\r\n", "NALVO", 1, {"TOPA.EXE", "USER.INI"}},
        {"no font file", "-FNONE.FTT\r\n", "NALVO", 1, {"TOPA.EXE", "USER.INI"}},
    };
    for (auto &c : cases) {
        frame_fixture(c.profile);
        mailbox_leave(c.signature, c.slot);
        auto args = c.args;
        EXPECT_EXIT(run_frame(args), testing::ExitedWithCode(1), "") << c.name;
    }
}
