// Japanese names on the host folders: host names in UTF-8 seen by DOS in Shift-JIS (when that
// is an 8.3 name), names DOS makes (create, mkdir, rename) made on the host in UTF-8, pairs
// never case-folded, cut apart or taken for a separator (表 ends in 5Ch), and DIR, CD and
// TYPE of the command interpreter on such a folder.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <set>
#include "tests/machine/dos_test_util.h"
#include "tests/pc98/pc98_support.h"

namespace {

// Shift-JIS of the names below.
const std::string sj_nihongo = "\x93\xfa\x96\x7b\x8c\xea", sj_kanji = "\x8a\xbf\x8e\x9a",
                  sj_hyo = "\x95\x5c", sj_kana = "\xb6\xc5";

// A drive with 日本語.TXT, 漢字/表.TXT, ｶﾅ.TXT, and names DOS cannot see: 日本語日本語.TXT
// (too long in Shift-JIS), café.txt (no Shift-JIS form); and a name in Shift-JIS bytes as
// another program may have made it (not UTF-8: DOS sees its bytes).
std::string japanese_drive() {
    std::string a = dos_fresh_drive();
    write_file(a + "/日本語.TXT", "nihongo");
    mkdir((a + "/漢字").c_str(), 0755);
    write_file(a + "/漢字/表.TXT", "hyo");
    write_file(a + "/ｶﾅ.TXT", "kana");
    write_file(a + "/日本語日本語.TXT", "long");
    write_file(a + "/café.txt", "cafe");
    write_file(a + "/\x83\x65.TXT", "raw");   // テ in Shift-JIS
    return a;
}

TEST(DosNames, HostNamesInUtf8AreShiftJisToDos) {
    japanese_drive();
    const struct {
        std::string path, expected;
    } rows[] = {
        {sj_nihongo + ".TXT", "nihongo"},
        {sj_nihongo + ".txt", "nihongo"},
        {sj_kanji + "\\" + sj_hyo + ".TXT", "hyo"},   // 表's trail byte is no separator
        {"\\" + sj_kanji + "/" + sj_hyo + ".txt", "hyo"},
        {sj_kana + ".TXT", "kana"},
        {"\x83\x65.TXT", "raw"},
        {sj_nihongo + sj_nihongo + ".TXT", "<error 2>"},   // cut to 日本語日: no such file
        {"CAF\x82\xe9.TXT", "<error 2>"},
        {sj_hyo + "\\X", "<error 3>"},
    };
    for (const auto &r : rows) EXPECT_EQ(r.expected, dos_read(r.path)) << r.path;

    std::set<std::string> listed;
    struct dos_find f;
    for (int r = dos_findfirst("*.*", DOS_ATTR_DIRECTORY, &f); r == 0; r = dos_findnext(&f))
        listed.insert(f.name);
    EXPECT_EQ(
        (std::set<std::string>{sj_nihongo + ".TXT", sj_kanji, sj_kana + ".TXT", "\x83\x65.TXT"}),
        listed);
    ASSERT_EQ(0, dos_findfirst((sj_kanji + "\\*.TXT").c_str(), 0, &f));
    EXPECT_EQ(sj_hyo + ".TXT", f.name);
    EXPECT_EQ(0, dos_chdir(sj_kanji.c_str()));
    char cwd[64];
    EXPECT_EQ("A:\\" + sj_kanji, std::string(dos_getcwd(cwd, sizeof cwd)));
    EXPECT_EQ("hyo", dos_read(sj_hyo + ".TXT"));
}

// The host's names in a folder.
std::set<std::string> host_names(const std::string &dir) {
    std::set<std::string> names;
    DIR *d = opendir(dir.c_str());
    while (struct dirent *e = d ? readdir(d) : nullptr)
        if (e->d_name[0] != '.') names.insert(e->d_name);
    if (d) closedir(d);
    return names;
}

TEST(DosNames, NamesDosMakesAreUtf8OnTheHost) {
    std::string a = dos_fresh_drive();
    const struct {
        std::string dos, host;
    } made[] = {
        {"\x90\x56\x8b\x4b.txt", "新規.TXT"},
        {"\x83\x61.txt", "ヂ.TXT"},   // trail byte 61h is not upper-cased (83h 41h is ア)
        {"ABCDEFG" + sj_hyo + ".TXT", "ABCDEFG.TXT"},   // a pair is not cut at the 8th byte
        {sj_nihongo + sj_nihongo + ".TEXT", "日本語日.TEX"},
        {sj_kana + "\x81\x5b.DOC", "ｶﾅー.DOC"},
    };
    std::set<std::string> want;
    for (const auto &m : made) {
        dos_file *f = dos_fopen(m.dos.c_str(), "w");
        ASSERT_NE(nullptr, f) << m.dos;
        dos_fputs("x", f);
        dos_fclose(f);
        EXPECT_EQ("x", host_bytes(a + "/" + m.host)) << m.dos;
        want.insert(m.host);
    }
    EXPECT_EQ(want, host_names(a));
    EXPECT_EQ(0, dos_mkdir(sj_kanji.c_str()));
    EXPECT_EQ(0, dos_rename("\x90\x56\x8b\x4b.TXT", (sj_kanji + "\\" + sj_hyo + ".TXT").c_str()));
    EXPECT_EQ("x", host_bytes(a + "/漢字/表.TXT"));
    EXPECT_EQ((std::set<std::string>{"表.TXT"}), host_names(a + "/漢字"));
    for (const char *bad : {"\x88.TXT", "A\x88", "\x88\x2e"}) {   // a lead byte without its trail
        EXPECT_EQ(nullptr, dos_fopen(bad, "w")) << bad;
        EXPECT_EQ(DOSERR_FILE_NOT_FOUND, dos_errno) << bad;
    }
}

// COMMAND.COM on the folder: DIR lists the names in Shift-JIS, and a batch file's CD takes a
// kanji path and its TYPE types a Shift-JIS file named in kanji.
TEST(DosNames, CommandInterpreterListsAndTypesJapaneseNames) {
    std::string a = japanese_drive();
    write_file(a + "/COMMAND.COM", read_file(std::string(PC98_DRIVE_A_DIR) + "/COMMAND.COM"));
    chmod((a + "/COMMAND.COM").c_str(), 0755);
    write_file(a + "/漢字/日本語.TXT",
               "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x95\xb6\r\n");   // 日本語の文
    run_result dir =
        run_pc98({"run", "--headless", "--drive", "A=" + a, "COMMAND.COM", "/C", "DIR"});
    EXPECT_EQ(0, dir.status) << dir.err;
    for (const std::string &line : {sj_nihongo + "   TXT         7", sj_kanji + "           <DIR>",
                                    sj_kana + "       TXT         4"})
        EXPECT_NE(std::string::npos, dir.out.find(line)) << line << " in:\n" << dir.out;
    EXPECT_EQ(std::string::npos, dir.out.find("CAF")) << dir.out;
    write_file(a + "/GO.BAT",
               "@CD " + sj_kanji + "\r\n@TYPE " + sj_nihongo + ".TXT\r\n@DIR\r\n@CD \\\r\n");
    std::string shot = temp_dir() + "/type.png";
    run_result type = run_pc98(
        {"run", "--headless", "--shot", shot, "--drive", "A=" + a, "COMMAND.COM", "/C", "GO.BAT"});
    EXPECT_EQ(0, type.status) << type.err;
    EXPECT_NE(std::string::npos, type.out.find("\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x95\xb6\r\n"))
        << type.out;
    EXPECT_NE(std::string::npos, type.out.find(" Directory of  A:\\" + sj_kanji)) << type.out;
}

}   // namespace
