// Tests of the computer window's data, run in this process on a fresh machine: the drive map
// reader, the item store's load, set and move rules, and every change that writes (the save
// of an edit, the move to the end across the profile and the icon table, the batch file)
// under each kind of failing DOS call, once or from then on, and under a full disk.
#include <gtest/gtest.h>
#include <filesystem>
#include <set>
#include <string>
#include <vector>
#include "computer/store.h"
#include "computer/window.h"
#include "icons/icon_file.h"
#include "kit/kit.h"
#include "machine/dos_host.h"
#include "tests/kit/frame_support.h"

namespace {

// --- fixture ---

std::string profile_text(int desk, int bin, int moved = -1) {
    std::vector<std::string> d, w;
    for (int i = 0; i < desk; i++)
        d.push_back("-MI" + std::to_string(i) + "\r\nC" + std::to_string(i) + ".EXE\r\n");
    for (int i = 0; i < bin; i++)
        w.push_back("*MW" + std::to_string(i) + "\r\nW" + std::to_string(i) + ".EXE\r\n");
    if (moved >= 0) {
        std::string keep = d[(size_t)moved];
        d.erase(d.begin() + moved);
        d.push_back(keep);
    }
    std::string s = "; test\r\n-DHF\r\n-INALVO.ICN\r\n";
    for (auto &x : d) s += x;
    for (auto &x : w) s += x;
    return s;
}

// Every table entry and every record different.
std::string icon_bytes() {
    std::string s;
    for (int i = 0; i < ICON_FILE_BYTES; i++) s += (char)((i * 7 + i / 640) & 0xFF);
    return s;
}

std::string rotated(std::string s, int a, int last) {
    char v = s[(size_t)a];
    s.erase((size_t)a, 1);
    s.insert((size_t)last, 1, v);
    return s;
}

struct store_dir {
    std::string dir;
    std::string path(const char *n) const {
        return dir + "/" + n;
    }
    std::string file(const char *n) const {
        return read_file(path(n));
    }
    // The names in the folder that are not among `allowed`.
    std::string strangers(const std::set<std::string> &allowed) const {
        std::string s;
        for (auto &e : std::filesystem::directory_iterator(dir))
            if (!allowed.count(e.path().filename().string()))
                s += e.path().filename().string() + " ";
        return s;
    }
};

// A fresh machine on a folder with the profile NALVO.INI and the icon file NALVO.ICN, the
// kit's names set as the frame would, the store loaded.
store_dir store_fixture(const std::string &profile, const std::string &icons = icon_bytes()) {
    store_dir d{fresh_machine()};
    write_file(d.path("NALVO.INI"), profile);
    if (!icons.empty()) write_file(d.path("NALVO.ICN"), icons);
    kit_reset();
    strcpy(profile_name, "NALVO.INI");
    strcpy(icon_file, "NALVO.ICN");
    store_reset();
    store_backup_names();
    EXPECT_EQ(1, item_store_load());
    return d;
}

void faults_clear() {
    for (int k = 0; k < FAULT_KINDS; k++) machine->faults[k] = dos_fault{};
    machine->space_left = -1;
}

// --- drive map ---

TEST(DriveMap, ReadsTheFirst26LettersAndCountsTheRestPresent) {
    struct {
        const char *name;
        const char *file;
        std::string want;
    } cases[] = {
        {"missing", nullptr, std::string(26, 'o')},
        {"whole", "xoxxxxxxxxxxxxxxxxxxxxxxxo\r\n", "xoxxxxxxxxxxxxxxxxxxxxxxxo"},
        {"longer", "xxxxxxxxxxxxxxxxxxxxxxxxxxxx\r\n", std::string(26, 'x')},
        {"three letters", "xxo", "xxo" + std::string(23, 'o')},
        {"a line end early", "xx\r\nxxxxxxxxxx", "xx" + std::string(24, 'o')},
        {"empty", "", std::string(26, 'o')},
        {"other letters kept", "XO?x", "XO?x" + std::string(22, 'o')},
    };
    for (auto &c : cases) {
        std::string dir = fresh_machine();
        if (c.file) write_file(dir + "/NALVO.DSK", c.file);
        memset(drive_map, 0, sizeof drive_map);
        drive_map_read();
        EXPECT_EQ(std::string(drive_map), c.want) << c.name;
    }
}

TEST(DriveLook, TableRowsInOrder) {
    struct {
        char kind, map;
        int icon, hot;
    } cases[] = {
        {'H', 'o', 2, HOT_DRIVE},    {'H', 'x', 7, HOT_NO_DRIVE}, {'F', 'x', 3, HOT_DRIVE},
        {'R', 'o', 4, HOT_DRIVE},    {'R', 'x', 7, HOT_NO_DRIVE}, {'?', 'x', 5, HOT_DRIVE},
        {'C', 'o', 6, HOT_DRIVE},    {'X', 'o', 7, HOT_NO_DRIVE}, {0, 'o', 7, HOT_NO_DRIVE},
        {'r', 'o', 7, HOT_NO_DRIVE},
    };
    for (auto &c : cases) {
        drive_look l = drive_look_of(c.kind, c.map);
        EXPECT_EQ(l.icon, c.icon) << c.kind << c.map;
        EXPECT_EQ(l.kind, c.hot) << c.kind << c.map;
    }
}

// --- store rules ---

TEST(ItemStore, CountsAndSpareEntry) {
    struct {
        int desk, bin, count, spare, waste;
    } cases[] = {
        {10, 3, 11, 1, 3}, {2, 0, 3, 1, 0},   {0, 2, 1, 1, 2},
        {35, 2, 36, 1, 1}, {36, 4, 36, 0, 0}, {40, 1, 36, 0, 0},
    };
    for (auto &c : cases) {
        store_fixture(profile_text(c.desk, c.bin));
        EXPECT_EQ(store.desktop_count, c.count) << c.desk << "+" << c.bin;
        EXPECT_EQ(store.spare, c.spare) << c.desk << "+" << c.bin;
        EXPECT_EQ(store.waste_count, c.waste) << c.desk << "+" << c.bin;
        if (c.spare) { EXPECT_EQ(store.desktop[c.count - 1].in_use, 0); }
    }
    fresh_machine();
    kit_reset();
    strcpy(profile_name, "NALVO.INI");
    EXPECT_EQ(0, item_store_load()) << "no profile";
}

TEST(ItemStore, SetCutsTitlesAndCreatesOnlyWithATitle) {
    store_fixture(profile_text(4, 0));
    EXPECT_EQ(1, item_store_set(2, "Editor", "E.EXE"));
    EXPECT_STREQ(store.desktop[2].title, "Edit");
    EXPECT_EQ(0, item_store_set(2, "Edit", "E.EXE")) << "the same again changes nothing";
    EXPECT_EQ(0, item_store_set(4, "", "X.EXE")) << "an empty title on the spare entry";
    EXPECT_EQ(store.desktop[4].in_use, 0);
    EXPECT_EQ(1, item_store_set(3, "", "C3.EXE")) << "an item keeps its place with no title";
    EXPECT_EQ(store.desktop[3].in_use, 1);
    EXPECT_EQ(1, item_store_set(4, "N", "N.EXE"));
    EXPECT_EQ(store.desktop[4].in_use, 1);
    EXPECT_EQ(0, item_store_set(5, "Z", "Z.EXE")) << "past the counted entries";
    std::string long_command(200, 'c');
    EXPECT_EQ(1, item_store_set(2, "Edit", long_command.c_str()));
    EXPECT_EQ(strlen(store.desktop[2].command), (size_t)ITEM_COMMAND_MAX);
}

TEST(ItemStore, MoveToEndRefusesTheLastAndTheSpare) {
    struct {
        int desk, a, result;
    } cases[] = {
        {10, 3, 1},  {10, 8, 1},  {10, 9, 0},  {10, 10, 0}, {10, 11, 0},
        {10, -1, 0}, {36, 35, 0}, {36, 34, 1}, {36, 0, 1},  {1, 0, 0},
    };
    for (auto &c : cases) {
        store_fixture(profile_text(c.desk, 0));
        struct item_store before = store;
        EXPECT_EQ(item_store_move_to_end(c.a), c.result) << c.a << " of " << c.desk;
        if (!c.result) {
            EXPECT_EQ(0, memcmp(&before, &store, sizeof store)) << c.a << " of " << c.desk;
        } else {
            EXPECT_STREQ(store.desktop[c.desk - 1].title, ("I" + std::to_string(c.a)).c_str());
        }
    }
}

// --- writes under faults ---

const int fault_kinds[] = {FAULT_OPEN,  FAULT_CREATE, FAULT_READ,  FAULT_WRITE,
                           FAULT_CLOSE, FAULT_RENAME, FAULT_DELETE};

// Runs change on a fresh fixture with each kind of fault at each call (once and from then
// on), and with the disk running out after each of spaces; check gets the answer and the
// folder. Returns how many runs answered 1 and 0.
template <class Fixture, class Change, class Check>
void fault_matrix(Fixture fixture, Change change, Check check, const std::vector<int64_t> &spaces,
                  int *ones, int *zeros) {
    *ones = *zeros = 0;
    for (int kind : fault_kinds)
        for (uint32_t at = 1; at <= 40; at++)
            for (bool sticky : {false, true}) {
                store_dir d = fixture();
                dos_fault_add(kind, at, sticky);
                int ok = change();
                faults_clear();
                std::string where = "fault kind " + std::to_string(kind) + " at " +
                    std::to_string(at) + (sticky ? "+" : "");
                check(d, ok, where);
                (ok ? *ones : *zeros)++;
            }
    for (int64_t space : spaces) {
        store_dir d = fixture();
        machine->space_left = space;
        int ok = change();
        faults_clear();
        check(d, ok, "space " + std::to_string(space));
        (ok ? *ones : *zeros)++;
    }
}

// A move changes both files or neither: the profile and the icon table stay matched, the
// answer says which, and no name but the two backups is added.
TEST(StoreFaults, MoveKeepsProfileAndTableMatched) {
    std::string old_p = profile_text(10, 3), new_p = profile_text(10, 3, 3);
    std::string old_i = icon_bytes(), new_i = rotated(old_i, 3, 9);
    int ones, zeros;
    fault_matrix(
        [&] { return store_fixture(old_p); }, [] { return item_move_to_end(3); },
        [&](const store_dir &d, int ok, const std::string &where) {
            std::string p = d.file("NALVO.INI"), i = d.file("NALVO.ICN");
            EXPECT_TRUE(p == (ok ? new_p : old_p)) << where << ": the profile, answer " << ok;
            EXPECT_TRUE(i == (ok ? new_i : old_i)) << where << ": the icon file, answer " << ok;
            EXPECT_EQ(d.strangers({"NALVO.INI", "NALVO.ICN", "NALVO.PBK", "NALVO.IBK"}), "")
                << where;
        },
        {0, 1, 50, 100, 200, (int64_t)old_p.size(), (int64_t)old_p.size() + 100,
         (int64_t)old_p.size() + 6500, (int64_t)old_p.size() + 64099},
        &ones, &zeros);
    EXPECT_GT(zeros, 30) << "the faults were reached";
    EXPECT_GT(ones, 30) << "calls past the last change nothing";
}

// The same when the table's rotation fails on its own: the profile is put back from its
// backup, also when an old spare name lies about and when the backups already exist.
TEST(StoreFaults, ProfilePutBackWhenTheTableCannotFollow) {
    std::string old_p = profile_text(6, 1);
    struct {
        const char *name;
        std::string icons;
        const char *stale;
    } cases[] = {
        {"no icon file", "", nullptr},
        {"a short icon file", icon_bytes().substr(0, 64000), nullptr},
        {"a short icon file, a stale spare", icon_bytes().substr(0, 64000), "NALVO.$NI"},
        {"a short icon file, an old backup", icon_bytes().substr(0, 64000), "NALVO.PBK"},
    };
    for (auto &c : cases) {
        store_dir d = store_fixture(old_p, c.icons);
        if (c.stale) write_file(d.path(c.stale), "stale\r\n");
        EXPECT_EQ(0, item_move_to_end(2)) << c.name;
        EXPECT_EQ(d.file("NALVO.INI"), old_p) << c.name;
        EXPECT_TRUE(d.file("NALVO.ICN") == c.icons) << c.name;
        EXPECT_FALSE(file_exists(d.path("NALVO.$NI"))) << c.name;
    }
}

// An edit's save: the profile holds its old or its new content and the answer says which.
TEST(StoreFaults, SaveIsOldOrNew) {
    std::string old_p = profile_text(5, 2);
    std::string new_p = old_p;
    new_p.replace(new_p.find("-MI3\r\nC3.EXE"), 12, "-MNew\r\nN.EXE");
    int ones, zeros;
    fault_matrix([&] { return store_fixture(old_p); },
                 [] {
                     item_store_set(3, "New", "N.EXE");
                     return item_store_save();
                 },
                 [&](const store_dir &d, int ok, const std::string &where) {
                     EXPECT_EQ(d.file("NALVO.INI"), ok ? new_p : old_p)
                         << where << ", answer " << ok;
                     EXPECT_EQ(d.strangers({"NALVO.INI", "NALVO.ICN", "NALVO.PBK"}), "") << where;
                 },
                 {0, 1, 30, 60, (int64_t)old_p.size() - 1}, &ones, &zeros);
    EXPECT_GT(zeros, 20);
    EXPECT_GT(ones, 20);
}

// TOPADRV.BAT holds its old bytes (or is absent as before) or the new ones, and the answer
// says which; only its backup is added.
TEST(StoreFaults, BatchFileIsOldOrNew) {
    const std::string new_b =
        "@ECHO OFF\r\nECHO Type 'EXIT' to return to the Nalvo.\r\nC:\r\nCOMMAND.COM\r\n";
    for (bool old : {false, true}) {
        std::string old_b = old ? "@ECHO OFF\r\nD:\r\n" : "";
        int ones, zeros;
        fault_matrix(
            [&] {
                store_dir d{fresh_machine()};
                if (old) write_file(d.path("TOPADRV.BAT"), old_b);
                return d;
            },
            [] { return prompt_batch_write('C'); },
            [&](const store_dir &d, int ok, const std::string &where) {
                std::string got = d.file("TOPADRV.BAT");
                EXPECT_EQ(got, ok ? new_b : old_b)
                    << where << ", answer " << ok << (old ? ", over an old file" : "");
                EXPECT_EQ(file_exists(d.path("TOPADRV.BAT")), ok || old) << where;
                EXPECT_EQ(d.strangers({"TOPADRV.BAT", "TOPADRV.BAK"}), "") << where;
            },
            {0, 1, 10, (int64_t)new_b.size() - 1}, &ones, &zeros);
        EXPECT_GT(zeros, 5);
        EXPECT_GT(ones, 20);
    }
}

}   // namespace
