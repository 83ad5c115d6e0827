// Files by name: find-first with attributes and wildcards, attributes kept in the host's
// permissions and the user.dos.attrib xattr, rename onto an existing file, delete, mkdir and
// a read-only drive that refuses every change.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include "tests/machine/dos_test_util.h"

// Runs the DOS file calls on a real host folder and checks both sides: the result and dos_errno
// the program gets, and the bytes, mode or name left on the host. find_fixture prepares the drive
// through host calls, and find_all flattens a search into one string that a table row can match
// whole. A file has to exist before set_xattr marks it, and the host file system must take user
// xattrs. Names resolve against the drive the test has just set up, so that comes first.
static void set_xattr(const std::string &path, uint8_t attrib) {
    ASSERT_EQ(setxattr(path.c_str(), "user.dos.attrib", &attrib, 1, 0), 0) << path;
}

// All names that a search finds, "NAME:attrib:size" joined by spaces.
static std::string find_all(const char *pattern, int attrib) {
    std::string out;
    struct dos_find f;
    // A nonzero result ends the loop whatever the reason, so a missing directory and a search
    // without matches both give an empty string.
    for (int r = dos_findfirst(pattern, attrib, &f); r == 0; r = dos_findnext(&f)) {
        if (!out.empty()) out += " ";
        out += std::string(f.name) + ":" + std::to_string(f.attrib) + ":" + std::to_string(f.size);
    }
    return out;
}

// A folder of files of every kind, with SUB/INNER.TXT below.
static std::string find_fixture() {
    std::string dir = dos_fresh_drive();
    write_file(dir + "/plain.txt", "12345");
    write_file(dir + "/HIDDEN.TXT", "h");
    write_file(dir + "/SYSTEM.SYS", "ss");
    write_file(dir + "/RO.TXT", "rrr");
    write_file(dir + "/NOEXT", "n");
    write_file(dir + "/LongHostName.txt", "invisible");
    mkdir((dir + "/SUB").c_str(), 0755);
    write_file(dir + "/SUB/INNER.TXT", "in");
    set_xattr(dir + "/HIDDEN.TXT", DOS_ATTR_HIDDEN);
    // 04h + 20h = 36, the number the search table expects for SYSTEM.SYS.
    set_xattr(dir + "/SYSTEM.SYS", DOS_ATTR_SYSTEM | DOS_ATTR_ARCHIVE);
    // No xattr here: the read-only bit, 1 in the listings, comes from the missing write permission
    // alone.
    chmod((dir + "/RO.TXT").c_str(), 0444);
    return dir;
}

TEST(DosFind, AttributesAndWildcardsTable) {
    find_fixture();
    struct row {
        const char *pattern;
        int attrib;
        const char *expected;
    };
    const row rows[] = {
        {"*.*", 0, "NOEXT:0:1 PLAIN.TXT:0:5 RO.TXT:1:3"},
        {"*.*", DOS_ATTR_HIDDEN, "HIDDEN.TXT:2:1 NOEXT:0:1 PLAIN.TXT:0:5 RO.TXT:1:3"},
        {"*.*", DOS_ATTR_SYSTEM, "NOEXT:0:1 PLAIN.TXT:0:5 RO.TXT:1:3 SYSTEM.SYS:36:2"},
        {"*.*", DOS_ATTR_DIRECTORY, "NOEXT:0:1 PLAIN.TXT:0:5 RO.TXT:1:3 SUB:16:0"},
        {"*", 0, "NOEXT:0:1"},   // 8.3 form: no extension
        {"*.TXT", 0x16, "HIDDEN.TXT:2:1 PLAIN.TXT:0:5 RO.TXT:1:3"},
        {"?????.*", 0, "NOEXT:0:1 PLAIN.TXT:0:5 RO.TXT:1:3"},
        {"??.TXT", 0, "RO.TXT:1:3"},
        {"P*.T?T", 0, "PLAIN.TXT:0:5"},
        {"plain.txt", 0, "PLAIN.TXT:0:5"},
        {"HIDDEN.TXT", 0, ""},   // attribute 0: ordinary files only
        {"SUB", 0, ""},
        {"SUB\\*.*", 0, "INNER.TXT:0:2"},
        {"SUB\\*.*", DOS_ATTR_DIRECTORY, ".:16:0 ..:16:0 INNER.TXT:0:2"},
        {"LONGHO*.*", 0, ""},   // host names that are no 8.3 names
        {"NONE\\*.*", 0, ""},
    };
    for (const row &r : rows)
        EXPECT_EQ(find_all(r.pattern, r.attrib), r.expected) << r.pattern << " " << r.attrib;
}

TEST(DosFind, NothingFoundSetsNoMoreFiles) {
    find_fixture();
    struct dos_find f;
    EXPECT_EQ(dos_findfirst("*.XYZ", 0, &f), -1);
    EXPECT_EQ(dos_errno, DOSERR_NO_MORE_FILES);
    // The directory itself is missing here, which is a different error from a directory without a
    // match.
    EXPECT_EQ(dos_findfirst("NONE\\*.*", 0, &f), -1);
    EXPECT_EQ(dos_errno, DOSERR_PATH_NOT_FOUND);
}

TEST(DosFind, SearchSurvivesAChangeOfDirectory) {
    find_fixture();
    struct dos_find f;
    ASSERT_EQ(dos_findfirst("*.TXT", 0, &f), 0);
    // PLAIN.TXT was the first match. SUB holds INNER.TXT, which also matches *.TXT, so a search
    // that followed the current directory would not give RO.TXT next.
    EXPECT_EQ(dos_chdir("SUB"), 0);
    ASSERT_EQ(dos_findnext(&f), 0);
    EXPECT_STREQ(f.name, "RO.TXT");
}

TEST(DosAttrib, GetAndSet) {
    std::string dir = find_fixture();
    // A value no attribute byte can have, so a call that leaves it unset shows up.
    int a = -1;
    EXPECT_EQ(dos_getattr("HIDDEN.TXT", &a), 0);
    EXPECT_EQ(a, DOS_ATTR_HIDDEN);
    EXPECT_EQ(dos_getattr("SUB", &a), 0);
    EXPECT_EQ(a, DOS_ATTR_DIRECTORY);
    EXPECT_EQ(dos_getattr("\\", &a), 0);
    EXPECT_EQ(a, DOS_ATTR_DIRECTORY);
    EXPECT_EQ(dos_getattr("NONE.TXT", &a), -1);
    EXPECT_EQ(dos_errno, DOSERR_FILE_NOT_FOUND);

    EXPECT_EQ(dos_setattr("PLAIN.TXT", DOS_ATTR_READONLY | DOS_ATTR_SYSTEM), 0);
    EXPECT_EQ(dos_getattr("PLAIN.TXT", &a), 0);
    EXPECT_EQ(a, DOS_ATTR_READONLY | DOS_ATTR_SYSTEM);
    struct stat st;
    stat((dir + "/plain.txt").c_str(), &st);
    // None of owner, group and others may keep write permission.
    EXPECT_EQ(st.st_mode & 0222, 0u);
    // The system bit hides it from this search; read-only alone would not.
    EXPECT_EQ(find_all("PLAIN.*", 0), "");
    EXPECT_EQ(dos_fopen("PLAIN.TXT", "a"), nullptr);   // read-only now
    // The host would allow this, since unlinking depends on the folder's permission and not the
    // file's, so the refusal has to come from the DOS layer.
    EXPECT_EQ(dos_remove("PLAIN.TXT"), -1);
    EXPECT_EQ(dos_errno, DOSERR_ACCESS_DENIED);
    // Clearing the bits must also give write permission back, or the delete at the end would be
    // refused.
    EXPECT_EQ(dos_setattr("PLAIN.TXT", 0), 0);
    EXPECT_EQ(dos_getattr("PLAIN.TXT", &a), 0);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(dos_setattr("PLAIN.TXT", DOS_ATTR_VOLUME), -1);
    EXPECT_EQ(dos_remove("PLAIN.TXT"), 0);
    EXPECT_FALSE(file_exists(dir + "/plain.txt"));
}

TEST(DosRename, OntoAnExistingFileFailsAndLosesNothing) {
    std::string dir = dos_fresh_drive();
    write_file(dir + "/NALVO.INI", "profile");
    write_file(dir + "/nalvo.pbk", "backup");
    // On a case-sensitive host NALVO.PBK and nalvo.pbk are two names, and a plain host rename
    // would succeed. The existing file must be found by its DOS name.
    EXPECT_EQ(dos_rename("NALVO.INI", "NALVO.PBK"), -1);
    EXPECT_EQ(dos_errno, DOSERR_ACCESS_DENIED);
    EXPECT_EQ(host_bytes(dir + "/NALVO.INI"), "profile");
    EXPECT_EQ(host_bytes(dir + "/nalvo.pbk"), "backup");
    EXPECT_EQ(dos_rename("NALVO.INI", "NALVO.INI"), -1);   // onto itself: it exists
    EXPECT_EQ(host_bytes(dir + "/NALVO.INI"), "profile");
}

TEST(DosRename, CasesTable) {
    std::string dir = dos_fresh_drive();
    std::string other = temp_dir();
    // Drive 1 is B:, mapped so that the move to B:\X.TXT meets a real second drive.
    machine_map_folder(1, other.c_str(), 0);
    mkdir((dir + "/SUB").c_str(), 0755);
    struct row {
        const char *from, *to;
        int result, error;
        const char *host_after;
    };
    // host_after is where the data must be afterwards, with nullptr for no check. New names are
    // made in upper case and cut to 8.3: LongerName.Text becomes LONGERNA.TEX. Targets stay on the
    // drive between rows, so a new row needs a target not used before.
    const row rows[] = {
        {"old.txt", "new.txt", 0, 0, "/NEW.TXT"},
        {"old.txt", "SUB\\MOVED.TXT", 0, 0, "/SUB/MOVED.TXT"},
        {"old.txt", "LongerName.Text", 0, 0, "/LONGERNA.TEX"},
        {"none.txt", "x.txt", -1, DOSERR_FILE_NOT_FOUND, nullptr},
        {"old.txt", "B:\\X.TXT", -1, DOSERR_NOT_SAME_DEVICE, "/old.txt"},
        {"old.txt", "NODIR\\X.TXT", -1, DOSERR_PATH_NOT_FOUND, "/old.txt"},
    };
    for (const row &r : rows) {
        // A successful row has moved the file away, so it is made again for the next.
        write_file(dir + "/old.txt", "data");
        EXPECT_EQ(dos_rename(r.from, r.to), r.result) << r.from << " -> " << r.to;
        if (r.result) {
            EXPECT_EQ(dos_errno, r.error) << r.from << " -> " << r.to;
        } else {
            EXPECT_FALSE(file_exists(dir + "/old.txt")) << r.to;
        }
        if (r.host_after) { EXPECT_EQ(host_bytes(dir + r.host_after), "data") << r.to; }
    }
}

TEST(DosDelete, FilesOnlyAndMissingOnes) {
    std::string dir = dos_fresh_drive();
    mkdir((dir + "/SUB").c_str(), 0755);
    write_file(dir + "/a.txt", "a");
    EXPECT_EQ(dos_remove("A.TXT"), 0);
    EXPECT_FALSE(file_exists(dir + "/a.txt"));
    EXPECT_EQ(dos_remove("A.TXT"), -1);
    EXPECT_EQ(dos_errno, DOSERR_FILE_NOT_FOUND);
    EXPECT_EQ(dos_remove("SUB"), -1);
    EXPECT_EQ(dos_errno, DOSERR_ACCESS_DENIED);
    EXPECT_EQ(dos_mkdir("SUB"), -1);
    EXPECT_EQ(dos_errno, DOSERR_ACCESS_DENIED);
    // SUB exists but DEEP does not: mkdir makes one level and no missing parents.
    EXPECT_EQ(dos_mkdir("SUB\\DEEP\\ER"), -1);
    EXPECT_EQ(dos_errno, DOSERR_PATH_NOT_FOUND);
}

TEST(DosReadOnlyDrive, RefusesEveryChange) {
    std::string dir = temp_dir();
    machine_test_reset(nullptr);
    write_file(dir + "/KEEP.TXT", "keep");
    mkdir((dir + "/SUB").c_str(), 0755);
    // The last argument makes the mapping read-only. The host folder stays writable, so the
    // refusals below come from the mapping and not from host permissions.
    ASSERT_TRUE(machine_map_folder(0, dir.c_str(), 1));
    EXPECT_EQ(dos_fopen("NEW.TXT", "w"), nullptr);
    EXPECT_EQ(dos_errno, DOSERR_ACCESS_DENIED);
    EXPECT_EQ(dos_fopen("KEEP.TXT", "r+"), nullptr);
    EXPECT_EQ(dos_fopen("KEEP.TXT", "a"), nullptr);
    EXPECT_EQ(dos_rename("KEEP.TXT", "OTHER.TXT"), -1);
    EXPECT_EQ(dos_remove("KEEP.TXT"), -1);
    EXPECT_EQ(dos_mkdir("NEWDIR"), -1);
    EXPECT_EQ(dos_setattr("KEEP.TXT", DOS_ATTR_HIDDEN), -1);
    EXPECT_EQ(dos_errno, DOSERR_ACCESS_DENIED);
    EXPECT_EQ(host_bytes(dir + "/KEEP.TXT"), "keep");
    EXPECT_FALSE(file_exists(dir + "/NEW.TXT"));
    EXPECT_FALSE(file_exists(dir + "/NEWDIR"));
    // reading, finding and changing directory still work
    dos_file *f = dos_fopen("KEEP.TXT", "r");
    ASSERT_NE(f, nullptr);
    dos_fclose(f);
    // Attribute 0 shows that the refused setattr left no hidden bit, and that a read-only drive
    // does not mark its files read-only.
    EXPECT_EQ(find_all("*.*", 0), "KEEP.TXT:0:4");
    EXPECT_EQ(dos_chdir("SUB"), 0);
}
