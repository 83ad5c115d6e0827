// DOS path resolution on the host folders: case, both separators, . and .., the root clamp,
// 8.3 truncation of new names, drive-relative paths, another drive's current directory, and
// symlinks that would leave the mapped folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include "tests/machine/dos_test_util.h"

// A drive A with NALVO/system/Grp.Ini and README.txt, and a drive B with its own DATA.TXT.
struct two_drives {
    // Host paths of the folders behind drives A and B, used to set up and examine files without
    // going through DOS.
    std::string a, b;
};

static two_drives two_drives_make() {
    two_drives d;
    d.a = dos_fresh_drive();
    d.b = temp_dir();
    mkdir((d.a + "/NALVO").c_str(), 0755);
    mkdir((d.a + "/NALVO/system").c_str(), 0755);
    write_file(d.a + "/NALVO/system/Grp.Ini", "grp");
    write_file(d.a + "/README.txt", "readme");
    mkdir((d.b + "/WORK").c_str(), 0755);
    // The two DATA.TXT files differ in text, so what is read tells whether a path was resolved
    // from B's root or from WORK.
    write_file(d.b + "/DATA.TXT", "b-root");
    write_file(d.b + "/WORK/DATA.TXT", "b-work");
    machine_map_folder(1, d.b.c_str(), 0);
    return d;
}

TEST(DosPath, ExistingFilesTable) {
    two_drives d = two_drives_make();
    ASSERT_EQ(dos_chdir("B:\\WORK"), 0);   // B's directory; A stays current
    struct row {
        const char *path, *expected;
    };
    const row rows[] = {
        {"readme.TXT", "readme"},
        {"A:\\NALVO\\SYSTEM\\GRP.INI", "grp"},
        {"a:/nalvo/system/grp.ini", "grp"},
        {"\\NALVO\\.\\SYSTEM\\..\\SYSTEM\\GRP.INI", "grp"},
        {"..\\..\\README.TXT", "readme"},   // .. at the root stays at the root
        {"\\..\\..\\NALVO\\..\\README.TXT", "readme"},
        {"NALVO//SYSTEM\\\\GRP.INI", "grp"},
        {"B:DATA.TXT", "b-work"},   // drive-relative: B's current directory
        {"B:\\DATA.TXT", "b-root"},
        {"B:..\\DATA.TXT", "b-root"},
        {"README.TXTX", "readme"},   // the extension is cut to 3 on lookup
        {"NALVO\\GRP.INI", "<error 2>"},
        {"NOPE\\GRP.INI", "<error 3>"},
        {"README.TXT\\X", "<error 3>"},
        {"C:\\X", "<error 15>"},
        {"1:\\X", "<error 15>"},
    };
    for (const row &r : rows) EXPECT_EQ(dos_read(r.path), r.expected) << r.path;
    char cwd[64];
    EXPECT_STREQ(dos_getcwd(cwd, sizeof cwd), "A:\\");
}

TEST(DosPath, NewNamesAreUpperCase83) {
    std::string dir = dos_fresh_drive();
    mkdir((dir + "/sub").c_str(), 0755);
    struct row {
        const char *path, *host;
    };
    const row rows[] = {
        {"new.txt", "/NEW.TXT"},
        {"LongFileName.Text", "/LONGFILE.TEX"},
        {"sub\\mixed.c", "/sub/MIXED.C"},
        {"SUB/Trail.", "/sub/TRAIL"},
    };
    for (const row &r : rows) {
        dos_file *f = dos_fopen(r.path, "w");
        ASSERT_NE(f, nullptr) << r.path;
        dos_fputs("x", f);
        dos_fclose(f);
        EXPECT_EQ(host_bytes(dir + r.host), "x") << r.path;
    }
    EXPECT_EQ(dos_mkdir("LowerDirectory.ab"), 0);
    struct stat st;
    EXPECT_EQ(stat((dir + "/LOWERDIR.AB").c_str(), &st), 0);
    for (const char *bad : {"a\"b.txt", "a|b", "a.b.c", ".x", "a<b", "x+y"}) {
        EXPECT_EQ(dos_fopen(bad, "w"), nullptr) << bad;
        EXPECT_EQ(dos_errno, DOSERR_FILE_NOT_FOUND) << bad;
    }
}

TEST(DosPath, ChdirAndGetcwd) {
    two_drives d = two_drives_make();
    char cwd[64];
    EXPECT_EQ(dos_chdir("nalvo\\system"), 0);
    EXPECT_STREQ(dos_getcwd(cwd, sizeof cwd), "A:\\NALVO\\SYSTEM");
    EXPECT_EQ(dos_chdir(".."), 0);
    EXPECT_STREQ(dos_getcwd(cwd, sizeof cwd), "A:\\NALVO");
    EXPECT_EQ(dos_chdir("..\\..\\.."), 0);
    EXPECT_STREQ(dos_getcwd(cwd, sizeof cwd), "A:\\");
    EXPECT_EQ(dos_chdir("README.TXT"), -1);
    EXPECT_EQ(dos_errno, DOSERR_PATH_NOT_FOUND);
    EXPECT_EQ(dos_chdir("NONE"), -1);
    EXPECT_EQ(dos_errno, DOSERR_PATH_NOT_FOUND);
    EXPECT_EQ(dos_chdir("B:WORK"), 0);
    EXPECT_STREQ(dos_getcwd(cwd, sizeof cwd), "A:\\");   // another drive's directory changed
    dos_setdrive(1);
    EXPECT_STREQ(dos_getcwd(cwd, sizeof cwd), "B:\\WORK");
    EXPECT_EQ(dos_getcwd(cwd, 7), nullptr);   // "B:\WORK" and its NUL need 8
    EXPECT_STREQ(dos_getcwd(cwd, 8), "B:\\WORK");
}

TEST(DosPath, SymlinksOutOfTheFolderAreRefused) {
    std::string dir = dos_fresh_drive();
    std::string outside = temp_dir();
    write_file(outside + "/SECRET.TXT", "secret");
    mkdir((dir + "/IN").c_str(), 0755);
    write_file(dir + "/IN/OK.TXT", "inside");
    ASSERT_EQ(symlink((outside + "/SECRET.TXT").c_str(), (dir + "/LINK.TXT").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), (dir + "/OUT").c_str()), 0);
    ASSERT_EQ(symlink("../..", (dir + "/IN/UP").c_str()), 0);
    ASSERT_EQ(symlink("IN/OK.TXT", (dir + "/GOOD.TXT").c_str()), 0);
    EXPECT_EQ(dos_read("LINK.TXT"), "<error 5>");
    EXPECT_EQ(dos_read("OUT\\SECRET.TXT"), "<error 5>");
    EXPECT_EQ(dos_read("IN\\UP\\X.TXT"), "<error 5>");
    EXPECT_EQ(dos_fopen("LINK.TXT", "w"), nullptr);
    EXPECT_EQ(dos_fopen("OUT\\NEW.TXT", "w"), nullptr);
    EXPECT_EQ(dos_chdir("OUT"), -1);
    EXPECT_EQ(host_bytes(outside + "/SECRET.TXT"), "secret");
    EXPECT_FALSE(file_exists(outside + "/NEW.TXT"));
    EXPECT_EQ(dos_read("GOOD.TXT"), "inside");   // a link within the folder works
}

// --- the drive folder within one DOS call ---

// Descriptors this process has open.
static int open_fds() {
    int n = 0;
    for (int fd = 0; fd < 1024; fd++)
        if (fcntl(fd, F_GETFD) != -1) n++;
    return n;
}

// One DOS call opens its drive's folder once, however many names it looks at (an open through
// two directories, a search that looks at each entry), and keeps no descriptor after it.
TEST(DosPathCalls, OneCallOpensTheDriveFolderOnceAndKeepsNothing) {
    std::string dir = dos_fresh_drive();
    mkdir((dir + "/D1").c_str(), 0755);
    mkdir((dir + "/D1/D2").c_str(), 0755);
    write_file(dir + "/D1/D2/F.TXT", "one");
    write_file(dir + "/D1/D2/G.TXT", "two");
    int before = open_fds();
    host_calls_reset();
    EXPECT_EQ(dos_read("D1\\D2\\F.TXT"), "one");
    EXPECT_EQ(host_call_count(HOST_OPEN), 1u);
    host_calls_reset();
    dos_find f;
    ASSERT_EQ(dos_findfirst("D1\\D2\\*.TXT", 0, &f), 0);
    EXPECT_STREQ(f.name, "F.TXT");
    EXPECT_EQ(host_call_count(HOST_OPEN), 1u);
    host_calls_reset();
    ASSERT_EQ(dos_findnext(&f), 0);
    EXPECT_STREQ(f.name, "G.TXT");
    EXPECT_EQ(host_call_count(HOST_OPEN), 1u);
    int attrib = 0;
    EXPECT_EQ(dos_getattr("\\D1\\D2", &attrib), 0);
    EXPECT_EQ(attrib, DOS_ATTR_DIRECTORY);
    EXPECT_EQ(dos_findnext(&f), -1);
    EXPECT_EQ(dos_errno, DOSERR_NO_MORE_FILES);
    EXPECT_EQ(open_fds(), before);
}

// What changes on the drive between two DOS calls, by a host write, another process, a rename
// or a delete, or the drive's whole folder put in another's place, the next call sees; so do
// names the whole-path look cannot find (a host name in lower case, a file taken for a
// directory).
TEST(DosPathCalls, ChangesBetweenTwoCallsAreSeen) {
    std::string dir = dos_fresh_drive();
    mkdir((dir + "/D1").c_str(), 0755);
    mkdir((dir + "/D1/D2").c_str(), 0755);
    write_file(dir + "/D1/D2/F.TXT", "one");
    EXPECT_EQ(dos_read("D1\\D2\\F.TXT"), "one");
    write_file(dir + "/D1/D2/F.TXT", "two");
    EXPECT_EQ(dos_read("D1\\D2\\F.TXT"), "two");
    std::string by_child = "printf three > '" + dir + "/D1/D2/F.TXT'";
    ASSERT_EQ(system(by_child.c_str()), 0);
    EXPECT_EQ(dos_read("D1\\D2\\F.TXT"), "three");
    ASSERT_EQ(rename((dir + "/D1/D2").c_str(), (dir + "/D1/d3").c_str()), 0);
    EXPECT_EQ(dos_read("D1\\D2\\F.TXT"), "<error 3>");
    EXPECT_EQ(dos_read("D1\\D3\\F.TXT"), "three");
    EXPECT_EQ(dos_read("D1\\D3\\F.TXT\\X"), "<error 3>");
    // a search goes on over what another process made after its first call
    dos_find f;
    ASSERT_EQ(dos_findfirst("D1\\D3\\*.*", 0, &f), 0);
    EXPECT_STREQ(f.name, "F.TXT");
    std::string make = "printf g > '" + dir + "/D1/d3/G.TXT'";
    ASSERT_EQ(system(make.c_str()), 0);
    ASSERT_EQ(dos_findnext(&f), 0);
    EXPECT_STREQ(f.name, "G.TXT");
    ASSERT_EQ(unlink((dir + "/D1/d3/F.TXT").c_str()), 0);
    EXPECT_EQ(dos_read("D1\\D3\\F.TXT"), "<error 2>");
    // the drive's folder itself replaced
    ASSERT_EQ(rename(dir.c_str(), (dir + ".old").c_str()), 0);
    mkdir(dir.c_str(), 0755);
    mkdir((dir + "/D1").c_str(), 0755);
    mkdir((dir + "/D1/D3").c_str(), 0755);
    write_file(dir + "/D1/D3/G.TXT", "new");
    EXPECT_EQ(dos_read("D1\\D3\\G.TXT"), "new");
    EXPECT_EQ(dos_read("D1\\D3\\F.TXT"), "<error 2>");
    std::string clean = "rm -rf '" + dir + ".old'";
    EXPECT_EQ(system(clean.c_str()), 0);
}
