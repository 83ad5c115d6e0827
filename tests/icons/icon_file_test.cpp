// Tests of the icon file library: the record codec, masked drawing over a background with a
// different bit in each plane, the backup names, the table entry rule, the blank file, the
// reads, the three rewrites through the backup (their cases, short files, a backup name that
// is the file's own) and every rewrite under fault injection, and the work-grid file.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>
#include "icons/icon_file.h"
#include "machine/dos_host.h"
#include "tests/kit/frame_support.h"

namespace {

// --- fixtures ---

// An asymmetric grid with every colour and through: value (x * 3 + y * 5 + x * y) % 17, so
// that no two rows or columns are alike and each plane bit varies on its own.
icon_pixels sample_grid(int salt = 0) {
    icon_pixels px;
    for (int y = 0; y < ICON_SIDE; y++)
        for (int x = 0; x < ICON_SIDE; x++)
            px.p[y][x] = (uint8_t)((x * 3 + y * 5 + x * y + salt) % 17);
    return px;
}

icon_record record_of(const icon_pixels &px) {
    icon_record rec;
    icon_encode(&px, &rec);
    return rec;
}

std::string bytes_of(const icon_record &rec) {
    return std::string((const char *)rec.b, sizeof rec.b);
}

// A 64,100-byte icon file whose table is `table` (the rest 11) and whose record n is
// sample_grid(n): every record different.
std::string icon_file_bytes(const std::vector<uint8_t> &table = {0, 1, 11, 20, 21, 22, 30, 31,
                                                                 32}) {
    std::string s(ICON_TABLE_BYTES, (char)ICON_DEFAULT);
    for (size_t i = 0; i < table.size(); i++) s[i] = (char)table[i];
    for (int n = 0; n < ICON_COUNT; n++) s += bytes_of(record_of(sample_grid(n)));
    return s;
}

struct icon_dir {
    std::string dir;
    std::string path(const char *name = "NALVO.ICN") const {
        return dir + "/" + name;
    }
    std::string file(const char *name = "NALVO.ICN") const {
        return read_file(path(name));
    }
};

icon_dir icon_fixture(const std::string &bytes = icon_file_bytes()) {
    icon_dir d{fresh_machine()};
    if (!bytes.empty()) write_file(d.path(), bytes);
    return d;
}

// The first differing offset of two byte strings, or "" when equal.
std::string first_difference(const std::string &want, const std::string &got) {
    if (want == got) return "";
    size_t i = 0;
    while (i < want.size() && i < got.size() && want[i] == got[i]) i++;
    return "sizes " + std::to_string(want.size()) + "/" + std::to_string(got.size()) +
        ", first difference at " + std::to_string(i);
}

// --- codec ---

TEST(IconCodec, AllThroughRecordAndBack) {
    icon_pixels px;
    memset(px.p, ICON_THROUGH, sizeof px.p);
    icon_record rec = record_of(px);
    EXPECT_EQ(std::string(128, '\xFF') + std::string(512, '\0'), bytes_of(rec));
    // Any value with bit 4 set counts as through, whatever its low bits.
    for (uint8_t v : {0x1F, 0x13, 0x30, 0xFF}) {
        memset(px.p, v, sizeof px.p);
        EXPECT_EQ(bytes_of(rec), bytes_of(record_of(px))) << "value " << (int)v;
    }
    icon_pixels back;
    icon_decode(&rec, &back);
    for (int y = 0; y < ICON_SIDE; y++)
        for (int x = 0; x < ICON_SIDE; x++) ASSERT_EQ(ICON_THROUGH, back.p[y][x]) << x << "," << y;
}

TEST(IconCodec, PixelFiveAtNineZero) {
    icon_pixels px;
    memset(px.p, ICON_THROUGH, sizeof px.p);
    px.p[0][9] = 5;
    icon_record rec = record_of(px);
    std::string want = std::string(128, '\xFF') + std::string(512, '\0');
    want[1] = (char)0xBF;   // mask: bit 6 of byte 1 clear
    want[128 + 1] = 0x40;   // colour bit 0
    want[384 + 1] = 0x40;   // colour bit 2
    EXPECT_EQ(first_difference(want, bytes_of(rec)), "");
}

TEST(IconCodec, RoundTripAndMaskWins) {
    for (int salt : {0, 7}) {
        icon_pixels px = sample_grid(salt), back;
        icon_record rec = record_of(px);
        icon_decode(&rec, &back);
        EXPECT_EQ(0, memcmp(px.p, back.p, sizeof px.p)) << "salt " << salt;
    }
    // Colour bits under a mask bit decode as through.
    icon_record rec;
    memset(rec.b, 0, sizeof rec.b);
    rec.b[0] = 0x80;
    rec.b[128] = 0x80;
    rec.b[512 + 127] = 0x01;
    icon_pixels back;
    icon_decode(&rec, &back);
    EXPECT_EQ(ICON_THROUGH, back.p[0][0]);
    EXPECT_EQ(8, back.p[31][31]);
    EXPECT_EQ(0, back.p[0][1]);
}

// --- drawing ---

// Draws rec at (col, row) over the test picture and checks every byte of every plane of the
// page: inside the icon (screen AND mask) OR colour bits, outside untouched.
void draw_check(const icon_record &rec, int col, int row) {
    picture_paint(0);
    icon_draw((int16_t)col, (int16_t)row, &rec);
    int wrong = 0;
    for (int p = 0; p < 4; p++)
        for (int off = 0; off < GVRAM_PLANE_BYTES; off++) {
            uint8_t want = picture_byte(p, off);
            int y = off / 80, b = off % 80 - col;
            if (off < 32000 && y >= row && y < row + 32 && b >= 0 && b < 4) {
                int i = 4 * (y - row) + b;
                want = (uint8_t)((want & rec.b[i]) | rec.b[128 * (p + 1) + i]);
            }
            if (off >= 32000) want = machine->gvram[0][p][off];   // past the picture
            if (machine->gvram[0][p][off] != want && wrong++ < 3)
                ADD_FAILURE() << "plane " << p << " offset " << off << ": expected " << (int)want
                              << ", got " << (int)machine->gvram[0][p][off];
        }
    EXPECT_EQ(0, wrong) << "icon at column " << col << ", row " << row;
}

TEST(IconDraw, MaskKeepsTheScreenAndColoursReplaceIt) {
    fresh_machine();
    draw_check(record_of(sample_grid()), 13, 101);
    draw_check(record_of(sample_grid(5)), 0, 0);
    draw_check(record_of(sample_grid(9)), 76, 368);
    // Colour bits under a mask bit are ORed into the background.
    icon_record odd = record_of(sample_grid());
    odd.b[0] = 0xFF;
    odd.b[128] = 0x5A;
    draw_check(odd, 40, 200);
}

TEST(IconDraw, IconZeroOfABlankFileChangesNoPixel) {
    icon_dir d = icon_fixture("");
    ASSERT_EQ(1, icon_file_create("NALVO.ICN"));
    icon_record rec;
    ASSERT_EQ(1, icon_read("NALVO.ICN", 0, &rec));
    picture_paint(0);
    icon_draw(20, 150, &rec);
    EXPECT_EQ("", picture_diff(0));
}

// --- names and entries ---

TEST(IconNames, BackupName) {
    std::string long_ok = std::string(123, 'A') + ".ICN", long_bad = std::string(125, 'A') + ".X";
    std::string no_end(130, 'A');
    struct {
        std::string name;
        const char *backup;
    } cases[] = {
        {"NALVO.ICN", "NALVO.BAK"},
        {"A:\\NALVO\\ICONS.ICN", "A:\\NALVO\\ICONS.BAK"},
        {"my.icons.icn", "my.icons.BAK"},
        {"X.", "X.BAK"},
        {"A:\\N.D\\ICONS", "A:\\N.BAK"},   // the last dot, wherever it stands
        {"ICONS", nullptr},
        {".ICN", nullptr},
        {"", nullptr},
        {long_ok, nullptr},    // filled in below
        {long_bad, nullptr},   // "BAK" would not fit 128 bytes
        {no_end, nullptr},     // no terminating zero in 128 characters
    };
    std::string long_ok_backup = std::string(123, 'A') + ".BAK";
    cases[8].backup = long_ok_backup.c_str();
    for (auto &c : cases) {
        char out[ICON_NAME_BYTES + 8];
        memset(out, '#', sizeof out);
        int ok = icon_backup_name(c.name.c_str(), out);
        EXPECT_EQ(c.backup != nullptr, ok) << c.name;
        if (ok && c.backup) { EXPECT_STREQ(c.backup, out) << c.name; }
        EXPECT_EQ('#', out[ICON_NAME_BYTES]) << c.name << ": wrote past the name";
    }
}

TEST(IconNames, TableEntries) {
    struct {
        uint8_t entry;
        int icon;
    } cases[] = {
        {0x00, 0},  {0x05, 5}, {0x63, 99}, {0x64, 11}, {0x70, 11},
        {0x7F, 11}, {0x85, 5}, {0xE3, 99}, {0xE4, 11}, {0xFF, 11},
    };
    for (auto &c : cases) EXPECT_EQ(c.icon, icon_entry(c.entry)) << "entry " << (int)c.entry;
}

// --- reading and the blank file ---

TEST(IconFile, BlankFileAndReads) {
    icon_dir d = icon_fixture("");
    ASSERT_EQ(1, icon_file_create("NALVO.ICN"));
    std::string want = std::string("\x00\x01", 2) + std::string(98, '\x0B');
    for (int n = 0; n < ICON_COUNT; n++) want += std::string(128, '\xFF') + std::string(512, '\0');
    EXPECT_EQ(first_difference(want, d.file()), "");

    write_file(d.path(), icon_file_bytes());
    icon_record rec;
    for (int n : {0, 37, 99}) {
        ASSERT_EQ(1, icon_read("NALVO.ICN", n, &rec)) << n;
        EXPECT_EQ(bytes_of(record_of(sample_grid(n))), bytes_of(rec)) << n;
    }
    icon_record untouched;
    memset(untouched.b, 0x5C, sizeof untouched.b);
    rec = untouched;
    EXPECT_EQ(0, icon_read("NALVO.ICN", 100, &rec));
    EXPECT_EQ(0, icon_read("NALVO.ICN", -1, &rec));
    EXPECT_EQ(0, icon_read("NONE.ICN", 3, &rec));
    // A short file: record 99 lacks its last byte, record 98 is whole.
    write_file(d.path(), icon_file_bytes().substr(0, ICON_FILE_BYTES - 1));
    EXPECT_EQ(0, icon_read("NALVO.ICN", 99, &rec));
    EXPECT_EQ(bytes_of(untouched), bytes_of(rec)) << "a failed read filled the record";
    EXPECT_EQ(1, icon_read("NALVO.ICN", 98, &rec));
}

// --- the three rewrites ---

enum rewrite_op { OP_WRITE, OP_SET, OP_REMOVE };
struct rewrite_case {
    const char *name;
    rewrite_op op;
    int a, b;   // OP_WRITE: record, salt of its grid; OP_SET: item, icon; OP_REMOVE: item
};

int rewrite_apply(const rewrite_case &c, const char *name = "NALVO.ICN",
                  const char *backup = "NALVO.BAK") {
    switch (c.op) {
    case OP_WRITE: {
        icon_record rec = record_of(sample_grid(c.b));
        return icon_write(name, backup, c.a, &rec);
    }
    case OP_SET: return item_icon_set(name, backup, c.a, c.b);
    default: return item_icon_remove(name, backup, c.a);
    }
}

// What the file must hold after the rewrite c of `before`.
std::string rewrite_expected(const rewrite_case &c, std::string before) {
    switch (c.op) {
    case OP_WRITE:
        before.replace(ICON_TABLE_BYTES + ICON_RECORD_BYTES * c.a, ICON_RECORD_BYTES,
                       bytes_of(record_of(sample_grid(c.b))));
        return before;
    case OP_SET:
        if (c.a < ICON_TABLE_BYTES) before[c.a] = (char)c.b;
        return before;
    default: {
        int k = c.a > 99 ? 99 : c.a < 0 ? 0 : c.a;
        before.erase(k, 1);
        before.insert(99, 1, (char)ICON_DEFAULT);
        return before;
    }
    }
}

TEST(IconRewrite, CasesLeaveTheNewFileAndTheOldAsBackup) {
    rewrite_case cases[] = {
        {"record 0", OP_WRITE, 0, 50},
        {"record 15, end of the first block", OP_WRITE, 15, 51},
        {"record 16, start of the second block", OP_WRITE, 16, 52},
        {"record 95, end of the sixth block", OP_WRITE, 95, 53},
        {"record 96, start of the last block", OP_WRITE, 96, 54},
        {"record 99, in the last block", OP_WRITE, 99, 55},
        {"item 3 gets icon 7", OP_SET, 3, 7},
        {"item 0 gets icon 99", OP_SET, 0, 99},
        {"item 99 gets icon 42", OP_SET, 99, 42},
        {"item 120 rewrites unchanged", OP_SET, 120, 7},
        {"drop item 5", OP_REMOVE, 5, 0},
        {"drop item 0", OP_REMOVE, 0, 0},
        {"drop item 99", OP_REMOVE, 99, 0},
        {"drop item 150 drops 99", OP_REMOVE, 150, 0},
    };
    for (auto &c : cases) {
        std::string before = icon_file_bytes();
        icon_dir d = icon_fixture(before);
        write_file(d.path("NALVO.BAK"), "an older backup");
        EXPECT_EQ(1, rewrite_apply(c)) << c.name;
        EXPECT_EQ(first_difference(rewrite_expected(c, before), d.file()), "") << c.name;
        EXPECT_EQ(first_difference(before, d.file("NALVO.BAK")), "") << c.name << ": the backup";
    }
}

TEST(IconRewrite, RecordNinetyNineTouchesOnlyTheLastBytes) {
    std::string before = icon_file_bytes();
    icon_dir d = icon_fixture(before);
    ASSERT_EQ(1, rewrite_apply({"", OP_WRITE, 99, 77}));
    std::string after = d.file();
    EXPECT_EQ(before.substr(0, 63460), after.substr(0, 63460));
    EXPECT_EQ(bytes_of(record_of(sample_grid(77))), after.substr(63460));
    EXPECT_EQ(64100u, after.size());
}

TEST(IconRewrite, DroppingItemFiveShiftsTheTable) {
    std::vector<uint8_t> table = {0, 1, 11, 20, 21, 22, 30, 40, 41};
    for (int i = 9; i < 99; i++) table.push_back((uint8_t)(i % 90 + 10));
    table.push_back(55);
    icon_dir d = icon_fixture(icon_file_bytes(table));
    ASSERT_EQ(1, item_icon_remove("NALVO.ICN", "NALVO.BAK", 5));
    std::string now = d.file();
    std::vector<uint8_t> want = {0, 1, 11, 20, 21, 30, 40, 41};
    for (int i = 9; i < 99; i++) want.push_back((uint8_t)(i % 90 + 10));
    want.push_back(55);
    want.push_back(11);
    ASSERT_EQ(want.size(), 100u);
    for (int i = 0; i < 100; i++) EXPECT_EQ(want[i], (uint8_t)now[i]) << "entry " << i;
}

TEST(IconRewrite, RefusalsLeaveEverythingAsItWas) {
    std::string full = icon_file_bytes();
    struct {
        const char *name;
        std::string file;
        rewrite_case c;
    } cases[] = {
        {"record 100", full, {"", OP_WRITE, 100, 1}},
        {"record -1", full, {"", OP_WRITE, -1, 1}},
        {"icon 100", full, {"", OP_SET, 3, 100}},
        {"icon -1", full, {"", OP_SET, 3, -1}},
        // a file short of its last byte, or of its records, is never padded or cut further
        {"write, short file", full.substr(0, ICON_FILE_BYTES - 1), {"", OP_WRITE, 20, 1}},
        {"set, short file", full.substr(0, ICON_FILE_BYTES - 1), {"", OP_SET, 3, 7}},
        {"remove, short file", full.substr(0, ICON_FILE_BYTES - 1), {"", OP_REMOVE, 3, 0}},
        {"write, table only", full.substr(0, 100), {"", OP_WRITE, 0, 1}},
        {"set, half a table", full.substr(0, 50), {"", OP_SET, 3, 7}},
        {"remove, empty file", "", {"", OP_REMOVE, 3, 0}},
    };
    for (auto &c : cases) {
        icon_dir d = icon_fixture("");
        write_file(d.path(), c.file);
        EXPECT_EQ(0, rewrite_apply(c.c)) << c.name;
        EXPECT_EQ(first_difference(c.file, d.file()), "") << c.name;
        EXPECT_TRUE(file_exists(d.path())) << c.name;
        EXPECT_FALSE(file_exists(d.path("NALVO.BAK")))
            << c.name << ": the backup has its name back";
    }
}

TEST(IconRewrite, MissingFile) {
    // set and remove fail and make no file; write makes the blank file and stores the record
    for (rewrite_case c :
         {rewrite_case{"set", OP_SET, 3, 7}, rewrite_case{"remove", OP_REMOVE, 3, 0}}) {
        icon_dir d = icon_fixture("");
        EXPECT_EQ(0, rewrite_apply(c)) << c.name;
        EXPECT_FALSE(file_exists(d.path())) << c.name;
        EXPECT_FALSE(file_exists(d.path("NALVO.BAK"))) << c.name;
    }
    icon_dir d = icon_fixture("");
    ASSERT_EQ(1, icon_file_create("BLANK.ICN"));
    std::string blank = d.file("BLANK.ICN");
    rewrite_case c = {"write", OP_WRITE, 20, 3};
    EXPECT_EQ(1, rewrite_apply(c));
    EXPECT_EQ(first_difference(rewrite_expected(c, blank), d.file()), "");
    EXPECT_EQ(first_difference(blank, d.file("NALVO.BAK")), "");
}

// An icon file named like its own backup (ICONS.BAK): deleting the backup would delete the
// file, so every rewrite is refused and the file stays.
TEST(IconRewrite, FileNamedLikeItsBackupIsRefused) {
    std::string before = icon_file_bytes();
    for (rewrite_case c :
         {rewrite_case{"write", OP_WRITE, 20, 1}, rewrite_case{"set", OP_SET, 3, 7},
          rewrite_case{"remove", OP_REMOVE, 3, 0}}) {
        icon_dir d = icon_fixture("");
        write_file(d.path("ICONS.BAK"), before);
        char backup[ICON_NAME_BYTES];
        ASSERT_EQ(1, icon_backup_name("icons.bak", backup));
        EXPECT_EQ(0, rewrite_apply(c, "icons.bak", backup)) << c.name;
        EXPECT_EQ(first_difference(before, d.file("ICONS.BAK")), "") << c.name;
    }
}

// --- fault injection ---

// Runs rewrite c of `before` (absent when missing is set) with one fault, then checks that
// the file holds exactly its old or exactly its new content and that the answer says which.
// Returns the answer.
int fault_run(const rewrite_case &c, const std::string &before, bool missing,
              const std::string &after, int kind, uint32_t at, bool sticky, int64_t space) {
    icon_dir d = icon_fixture(missing ? "" : before);
    if (kind >= 0) {
        dos_fault_add(kind, at, sticky);
    } else {
        machine->space_left = space;
    }
    int ok = rewrite_apply(c);
    for (int k = 0; k < FAULT_KINDS; k++) machine->faults[k] = dos_fault{};
    machine->space_left = -1;
    std::string where = std::string(c.name) + ", fault kind " + std::to_string(kind) + " at " +
        std::to_string(kind >= 0 ? (int64_t)at : space) + (sticky ? "+" : "");
    if (ok) {
        EXPECT_EQ(first_difference(after, d.file()), "") << where << ": answered 1";
    } else if (missing) {
        EXPECT_FALSE(file_exists(d.path())) << where << ": answered 0";
    } else {
        EXPECT_EQ(first_difference(before, d.file()), "") << where << ": answered 0";
    }
    return ok;
}

TEST(IconRewriteFaults, EveryFailingCallLeavesOldOrNewContent) {
    const int kinds[] = {FAULT_OPEN,  FAULT_CREATE, FAULT_READ,  FAULT_WRITE,
                         FAULT_CLOSE, FAULT_RENAME, FAULT_DELETE};
    // the calls of a rewrite: a few opens, creates, renames and closes; the blocks' reads and
    // writes; for the drop, one read and one write a byte
    const uint32_t calls[] = {1,  2,  3,   4,   5,   6,    7,     8,     9,     10,    11,   12,
                              50, 99, 100, 101, 102, 1000, 30000, 64099, 64100, 64101, 64102};
    const int64_t spaces[] = {0, 1, 99, 100, 101, 4096, 6400, 10240, 32768, 64099};
    struct {
        rewrite_case c;
        bool missing;
    } cases[] = {
        {{"write record 99", OP_WRITE, 99, 3}, false},
        {{"write into a missing file", OP_WRITE, 40, 3}, true},
        {{"set item 4", OP_SET, 4, 60}, false},
        {{"drop item 6", OP_REMOVE, 6, 0}, false},
    };
    for (auto &cc : cases) {
        std::string before = icon_file_bytes(), blank;
        if (cc.missing) {
            icon_dir d = icon_fixture("");
            ASSERT_EQ(1, icon_file_create("NALVO.ICN"));
            blank = d.file();
        }
        std::string after = rewrite_expected(cc.c, cc.missing ? blank : before);
        int failures = 0, successes = 0;
        for (int kind : kinds)
            for (uint32_t at : calls)
                for (bool sticky : {false, true}) {
                    int ok = fault_run(cc.c, before, cc.missing, after, kind, at, sticky, 0);
                    (ok ? successes : failures)++;
                }
        for (int64_t space : spaces) {
            int ok = fault_run(cc.c, before, cc.missing, after, -1, 0, false, space);
            EXPECT_EQ(0, ok) << cc.c.name << ": the disk ran out after " << space << " bytes";
        }
        EXPECT_GT(failures, 20) << cc.c.name << ": the faults were reached";
        EXPECT_GT(successes, 20) << cc.c.name << ": calls past the last one change nothing";
    }
}

// The blank file is written whole or not at all: a failed write, close or a full disk
// leaves no half-written file behind.
TEST(IconRewriteFaults, BlankFileIsWholeOrAbsent) {
    icon_dir d = icon_fixture("");
    ASSERT_EQ(1, icon_file_create("NALVO.ICN"));
    std::string blank = d.file();
    struct {
        int kind;
        uint32_t at;
        int64_t space;
    } cases[] = {
        {FAULT_CREATE, 1, 0},  {FAULT_WRITE, 1, 0}, {FAULT_WRITE, 2, 0},
        {FAULT_WRITE, 101, 0}, {FAULT_CLOSE, 1, 0}, {-1, 0, 0},
        {-1, 0, 100},          {-1, 0, 4096},       {-1, 0, 64099},
    };
    for (auto &c : cases) {
        icon_dir e = icon_fixture("");
        if (c.kind >= 0) dos_fault_add(c.kind, c.at, 0);
        else machine->space_left = c.space;
        EXPECT_EQ(0, icon_file_create("NALVO.ICN"))
            << c.kind << " at " << c.at << ", space " << c.space;
        EXPECT_FALSE(file_exists(e.path())) << c.kind << " at " << c.at << ", space " << c.space;
    }
    icon_dir f = icon_fixture("");
    machine->space_left = 64100;   // exactly enough
    EXPECT_EQ(1, icon_file_create("NALVO.ICN"));
    EXPECT_EQ(blank, f.file());
}

// --- work grid ---

TEST(WorkGrid, SaveLoadAndShortFile) {
    icon_dir d = icon_fixture("");
    icon_pixels px = sample_grid(4), back;
    ASSERT_EQ(1, work_grid_save(&px));
    std::string bytes = d.file("_EDITING.ICN");
    ASSERT_EQ(1024u, bytes.size());
    EXPECT_EQ(std::string((const char *)px.p, 1024), bytes);
    memset(back.p, 0, sizeof back.p);
    ASSERT_EQ(1, work_grid_load(&back));
    EXPECT_EQ(0, memcmp(px.p, back.p, sizeof px.p));

    icon_pixels untouched = sample_grid(9);
    back = untouched;
    write_file(d.path("_EDITING.ICN"), bytes.substr(0, 1023));
    EXPECT_EQ(0, work_grid_load(&back));
    EXPECT_EQ(0, memcmp(untouched.p, back.p, sizeof back.p)) << "a short file changed the grid";
    std::remove(d.path("_EDITING.ICN").c_str());
    EXPECT_EQ(0, work_grid_load(&back));

    machine->faults[FAULT_WRITE] = dos_fault{0, 1, 0};
    EXPECT_EQ(0, work_grid_save(&px));
    machine->faults[FAULT_WRITE] = dos_fault{};
    machine->space_left = 100;
    EXPECT_EQ(0, work_grid_save(&px)) << "the disk ran out";
    machine->space_left = -1;
}

}   // namespace
