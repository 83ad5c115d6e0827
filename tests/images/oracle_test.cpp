// Image drives against tools nobody here wrote: volumes that mkfs.fat made and mcopy filled,
// in every container, read through the DOS layer file by file; and volumes our machine made
// and changed, checked clean by fsck.fat -n and read back by mcopy and mattrib.
#include <gtest/gtest.h>
#include <algorithm>
#include <map>
#include "machine/dos_image.h"
#include "machine/platform.h"
#include "tests/images/image_support.h"

// Bytes that differ from cluster to cluster, so a cluster read out of order shows.
static std::string pattern_bytes(size_t n, unsigned seed) {
    std::string s(n, '\0');
    // The odd multiplier sets neighbouring seeds far apart, so each file of a test gets its own
    // bytes.
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        // The low byte of this generator repeats every 256 steps, which would make all clusters
        // alike; bits 16 to 23 repeat only after 2^24 bytes, far beyond the largest file here.
        s[i] = (char)(x >> 16);
    }
    return s;
}

struct read_case {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char *name;
    oracle_volume volume;
    const char *container;         // "raw", "fdi", "d88", "hdi" (partitioned)
    uint32_t sector, spt, heads;   // the container's geometry
};

class OracleRead : public ::testing::TestWithParam<read_case> {};

TEST_P(OracleRead, FilesAsMcopyPutThem) {
    const read_case &c = GetParam();
    std::string dir = temp_dir(), vol_path = dir + "/vol";
    mkfs_volume(vol_path, c.volume);
    // The sizes sit at cluster edges: with 1024-byte clusters BIG.BIN takes 69, the last holding
    // 369 bytes, and INNER.DAT is one byte over a cluster, so its second cluster holds a single
    // byte.
    std::map<std::string, std::string> files = {
        {"HELLO.TXT", "hello, world\r\n"},
        {"EMPTY.DAT", ""},
        {"BIG.BIN", pattern_bytes(70001, 1)},
        {"SUB/INNER.DAT", pattern_bytes(c.volume.sector * c.volume.spc + 1, 2)},
        {"SUB/DEEP/LAST.TXT", "last"},
    };
    // The folders must exist before the loop copies into them, and SUB comes before SUB/DEEP for
    // the same reason.
    sh("MTOOLS_SKIP_CHECK=1 mmd -i " + shq(vol_path) + " ::/SUB ::/SUB/DEEP");
    for (auto &f : files) {
        std::string host = dir + "/src";
        write_file(host, f.second);
        mcopy_in(vol_path, 0, host, "::/" + f.first);
    }
    write_file(dir + "/src", "a long name");
    mcopy_in(vol_path, 0, dir + "/src", "::/A Long Name.text");
    write_file(dir + "/src", "hidden");
    mcopy_in(vol_path, 0, dir + "/src", "::/HIDDEN.SYS");
    ASSERT_EQ(sh("MTOOLS_SKIP_CHECK=1 mattrib -i " + shq(vol_path) + " +h +s ::/HIDDEN.SYS"), 0);

    // Read only once mtools has made its last change, since the container wraps this copy of the
    // bytes.
    std::string vol = read_file(vol_path), image_path = dir + "/image." + c.container;
    if (!strcmp(c.container, "fdi"))
        write_file(image_path, wrap_fdi(vol, c.sector, c.spt, c.heads));
    else if (!strcmp(c.container, "d88")) write_file(image_path, wrap_d88(vol, c.sector, c.spt));
    else if (!strcmp(c.container, "hdi")) {
        // Not used afterwards: the machine gets only the image's path and has to find the
        // partition by itself.
        uint64_t off;
        write_file(image_path, wrap_partitioned(vol, c.sector, c.spt, c.heads, &off));
    } else write_file(image_path, vol);

    map_image_b(image_path);
    std::map<std::string, std::string> seen;
    for (auto &e : dos_tree("B:\\")) seen[e.first] = e.second;
    for (auto &f : files) {
        std::string dos = "B:\\" + f.first;
        std::replace(dos.begin(), dos.end(), '/', '\\');
        // Checked before the lookup, because seen[dos] would add an empty entry for a missing
        // name, and EMPTY.DAT would then pass.
        ASSERT_TRUE(seen.count(dos)) << dos << " missing";
        EXPECT_EQ(seen[dos], f.second) << dos;
    }
    EXPECT_EQ(seen["B:\\HIDDEN.SYS"], "hidden");
    int longs = 0;
    // Matches the start of the path only, leaving the digit after the tilde open, and adds 1 for
    // each match.
    for (auto &e : seen) longs += e.first.rfind("B:\\ALONGN~", 0) == 0 && e.second == "a long name";
    EXPECT_EQ(longs, 1) << "the long name's short alias";
    // Five files from the map, the long name and the hidden file make 7; the two folders are not
    // counted.
    EXPECT_EQ(seen.size(), files.size() + 2);

    // attributes as FAT keeps them; an ordinary search passes the hidden system file over
    int attrib = 0;
    ASSERT_EQ(dos_getattr("B:\\HIDDEN.SYS", &attrib), 0);
    // Masked, since the file may carry other bits too, such as archive.
    EXPECT_EQ(attrib & (DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM), DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM);
    struct dos_find f;
    EXPECT_EQ(dos_findfirst("B:\\HIDDEN.SYS", 0, &f), -1);
    ASSERT_EQ(dos_findfirst("B:\\*.*", DOS_ATTR_VOLUME, &f), 0);
    EXPECT_STREQ(f.name, "ORACLE");
    struct dos_diskfree df;
    // Drives count from 1 here, so 2 is B, while dos_setdrive counts from 0 and takes 1 for B.
    ASSERT_EQ(dos_getdiskfree(2, &df), 0);
    // The volume's own sector size, not the container's: the 256-byte hdi case must still report
    // 1024.
    EXPECT_EQ(df.bytes_per_sector, c.volume.sector);
    EXPECT_EQ(df.sectors_per_cluster, c.volume.spc);
}

// The floppy geometries fill whole cylinders: 1232 sectors at 8 per track and 2 heads give 77, and
// 640K in 512-byte sectors gives 80.
INSTANTIATE_TEST_SUITE_P(
    Containers, OracleRead,
    ::testing::Values(
        read_case{"raw2hd", {1232 * 1024, 1024, 12, 1}, "raw", 1024, 8, 2},
        read_case{"fdi2hd", {1232 * 1024, 1024, 12, 1}, "fdi", 1024, 8, 2},
        read_case{"d88_2hd", {1232 * 1024, 1024, 12, 1}, "d88", 1024, 8, 2},
        read_case{"d88_2dd_512", {640 * 1024, 512, 12, 2}, "d88", 512, 8, 2},
        read_case{"hdi_fat16_512", {20 * 1024 * 1024, 512, 16, 4}, "hdi", 512, 17, 8},
        read_case{"hdi_256_byte_sectors", {10 * 1024 * 1024, 1024, 16, 1}, "hdi", 256, 33, 8}),
    [](const ::testing::TestParamInfo<read_case> &i) { return std::string(i.param.name); });

// --- what our machine writes ---

struct write_case {
    const char *kind;         // pc98 image new KIND
    // For hdi-40m this is 4096 + 69632 = 73728 bytes.
    uint64_t volume_offset;   // where the volume lies in the file (d88: unwrapped)
};

class OracleWrite : public ::testing::TestWithParam<write_case> {};

// The volume bytes of our image at path.
static std::string volume_of(const std::string &path, const write_case &c) {
    std::string bytes = read_file(path);
    // A D88 keeps a header before each sector, so no single offset yields the volume; another d88
    // kind would have to be matched here too.
    if (!strcmp(c.kind, "d88-2hd")) return unwrap_d88(bytes);
    return bytes.substr(c.volume_offset);
}

TEST_P(OracleWrite, FsckCleanAndMcopyReadsBack) {
    const write_case &c = GetParam();
    std::string dir = temp_dir(), image = dir + "/made.img";
    run_result made = run_pc98({"image", "new", c.kind, image});
    ASSERT_EQ(made.status, 0) << made.err;
    map_image_b(image);
    // The state after all the steps below, not the order of writing.
    std::map<std::string, std::string> want = {
        {"KEEP.TXT", "kept\r\n"},
        {"LARGE.BIN", pattern_bytes(150000, 3)},
        {"SUB/NESTED.DAT", pattern_bytes(3000, 4)},
        {"MOVED.TXT", "moved"},
        {"SHORTER.TXT", "short"},
        {"APPEND.TXT", "one two"},
        {"H.TXT", "hidden"},
    };
    // A failed ASSERT inside the lambda leaves only the lambda; the test itself goes on.
    auto put = [](const char *path, const std::string &bytes, const char *mode) {
        dos_file *f = dos_fopen(path, mode);
        ASSERT_NE(f, nullptr) << path;
        EXPECT_EQ(dos_fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        EXPECT_EQ(dos_fclose(f), 0) << path;
    };
    // Five bytes go in and fwrite must count five, though the file ends up with six, as "\n" is
    // stored as "\r\n".
    put("B:\\KEEP.TXT", "kept\n", "w");   // text mode
    put("B:\\LARGE.BIN", want["LARGE.BIN"], "wb");
    ASSERT_EQ(dos_mkdir("B:\\SUB"), 0);
    // the drive's current directory, as on a folder drive
    dos_setdrive(1);
    ASSERT_EQ(dos_chdir("SUB"), 0);
    char cwd[64];
    ASSERT_NE(dos_getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_STREQ(cwd, "B:\\SUB");
    // The failed change must leave SUB current, or the relative NESTED.DAT below would land
    // elsewhere.
    EXPECT_EQ(dos_chdir("NOWHERE"), -1);
    put("NESTED.DAT", want["SUB/NESTED.DAT"], "wb");
    ASSERT_EQ(dos_chdir("\\"), 0);
    put("B:\\TEMP.TXT", "moved", "wb");
    ASSERT_EQ(dos_rename("B:\\TEMP.TXT", "B:\\MOVED.TXT"), 0);
    put("B:\\GONE.TXT", pattern_bytes(9000, 5), "wb");
    ASSERT_EQ(dos_remove("B:\\GONE.TXT"), 0);
    // Rewriting 20000 bytes as 5 must free the rest of the chain, or fsck.fat would find clusters
    // that don't fit the size.
    put("B:\\SHORTER.TXT", pattern_bytes(20000, 6), "wb");
    put("B:\\SHORTER.TXT", "short", "wb");
    put("B:\\APPEND.TXT", "one", "wb");
    put("B:\\APPEND.TXT", " two", "ab");
    put("B:\\H.TXT", "hidden", "wb");
    ASSERT_EQ(dos_setattr("B:\\H.TXT", DOS_ATTR_HIDDEN), 0);
    ASSERT_EQ(dos_mkdir("B:\\EMPTYDIR"), 0);

    std::string vol_path = dir + "/volume", out;
    write_file(vol_path, volume_of(image, c));
    EXPECT_EQ(sh("/usr/sbin/fsck.fat -n " + shq(vol_path), &out), 0) << out;
    EXPECT_EQ(out.find("lost"), std::string::npos) << out;
    for (auto &w : want) {
        std::string copy = dir + "/copy";
        // Removed first, so a copy left from the previous file can't pass for this one.
        unlink(copy.c_str());
        ASSERT_EQ(sh("MTOOLS_SKIP_CHECK=1 mcopy -n -i " + shq(vol_path) + " " +
                         shq("::/" + w.first) + " " + shq(copy),
                     &out),
                  0)
            << w.first << ": " << out;
        EXPECT_EQ(read_file(copy), w.second) << w.first;
    }
    ASSERT_EQ(sh("MTOOLS_SKIP_CHECK=1 mdir -a -b -/ -i " + shq(vol_path) + " ::", &out), 0);
    EXPECT_EQ(out.find("GONE"), std::string::npos) << out;
    EXPECT_EQ(out.find("TEMP"), std::string::npos) << out;
    EXPECT_NE(out.find("EMPTYDIR"), std::string::npos) << out;
    ASSERT_EQ(sh("MTOOLS_SKIP_CHECK=1 mattrib -i " + shq(vol_path) + " ::/H.TXT", &out), 0);
    // Cut before the path, as the H in H.TXT would otherwise satisfy the check for the hidden
    // flag.
    std::string flags = out.substr(0, out.find("::"));   // "  A   H      "
    EXPECT_NE(flags.find('H'), std::string::npos) << out;
    EXPECT_EQ(flags.find('A'), std::string::npos) << "set as hidden alone: " << out;
}

INSTANTIATE_TEST_SUITE_P(Kinds, OracleWrite,
                         ::testing::Values(write_case{"raw-2hd", 0}, write_case{"fdi-2hd", 4096},
                                           write_case{"d88-2hd", 0},
                                           write_case{"hdi-40m", 4096 + 8 * 17 * 512}),
                         [](const ::testing::TestParamInfo<write_case> &i) {
                             std::string n = i.param.kind;
                             // Test names allow no hyphens, so "raw-2hd" becomes "raw_2hd".
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });
