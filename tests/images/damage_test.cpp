// Damaged images are refused or read without a byte outside them (a table of damages, each
// on a small volume that mkfs.fat made); a change cut off at any write, the process killed
// there, leaves a volume fsck.fat finds clean once the next run attached it, the file old or
// new and never a mix; a second run on an image in use is refused.
#include <gtest/gtest.h>
#include <errno.h>
#include <fcntl.h>
#include <map>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include "machine/dos_image.h"
#include "machine/dos_errors.h"
#include "machine/host_calls.h"
#include "machine/machine.h"
#include "machine/platform.h"
#include "tests/images/image_support.h"

// A 2HD volume (1,024-byte sectors, FAT12, one sector a cluster) with BIG.BIN (5 clusters)
// and SUB\IN.TXT, made by mkfs.fat and mcopy.
static std::string base_volume() {
    static std::string cached;
    if (!cached.empty()) return cached;
    std::string dir = temp_dir(), vol = dir + "/vol";
    mkfs_volume(vol, {1232 * 1024, 1024, 12, 1});
    write_file(dir + "/big", std::string(5 * 1024, 'b'));
    mcopy_in(vol, 0, dir + "/big", "::/BIG.BIN");
    sh("MTOOLS_SKIP_CHECK=1 mmd -i " + shq(vol) + " ::/SUB");
    write_file(dir + "/in", "inner");
    mcopy_in(vol, 0, dir + "/in", "::/SUB/IN.TXT");
    cached = read_file(vol);
    return cached;
}

// Field helpers on a 2HD volume: FAT12 entries in the first FAT (sector 1), root entries
// (sector 5 on: 1 reserved + 2 x 2 FAT sectors).
static uint32_t fat12_get(const std::string &v, uint32_t c) {
    size_t at = 1024 + c + c / 2;
    uint32_t w = (uint8_t)v[at] | (uint8_t)v[at + 1] << 8;
    return c & 1 ? w >> 4 : w & 0xFFF;
}
static void fat12_set(std::string &v, uint32_t c, uint32_t value) {
    for (size_t fat = 0; fat < 2; fat++) {
        size_t at = 1024 + fat * 2048 + c + c / 2;
        uint32_t w = (uint8_t)v[at] | (uint8_t)v[at + 1] << 8;
        w = c & 1 ? (w & 0xF) | value << 4 : (w & 0xF000) | value;
        v[at] = (char)w;
        v[at + 1] = (char)(w >> 8);
    }
}
static size_t root_entry(const std::string &v, const char *name11) {
    for (size_t at = 5 * 1024; at < 5 * 1024 + 192 * 32; at += 32)
        if (v.compare(at, 11, name11) == 0) return at;
    return std::string::npos;
}
static uint32_t first_cluster(const std::string &v, const char *name11) {
    size_t e = root_entry(v, name11);
    return (uint8_t)v[e + 26] | (uint8_t)v[e + 27] << 8;
}

struct damage {
    const char *name;
    void (*apply)(std::string &image);
    const char *refused;      // the message of a refused image, or nullptr when it attaches
    const char *unreadable;   // a DOS path that must fail to open, or nullptr
    int sound_chain = 0;      // 1: its chain is sound, so it may be deleted or rewritten
};

static const damage damages[] = {
    {"looping_chain",
     [](std::string &v) {
         uint32_t c = first_cluster(v, "BIG     BIN");
         fat12_set(v, fat12_get(v, c), c);   // the second cluster leads back to the first
     },
     nullptr, "B:\\BIG.BIN"},
    {"chain_into_a_free_cluster",
     [](std::string &v) { fat12_set(v, first_cluster(v, "BIG     BIN"), 1200); }, nullptr,
     "B:\\BIG.BIN"},
    {"size_past_the_chain", [](std::string &v) { v[root_entry(v, "BIG     BIN") + 30] = 0x40; },
     nullptr, "B:\\BIG.BIN", 1},
    {"entry_past_the_last_cluster",
     [](std::string &v) {
         size_t e = root_entry(v, "BIG     BIN");
         v[e + 26] = (char)0xF0;   // cluster 0xFF0: beyond the disk's 1,221
         v[e + 27] = 0x0F;
     },
     nullptr, "B:\\BIG.BIN"},
    {"looping_directory",
     [](std::string &v) {
         uint32_t c = first_cluster(v, "SUB        ");
         fat12_set(v, c, c);
     },
     nullptr, "B:\\SUB\\IN.TXT"},
    {"fat_shorter_than_the_data", [](std::string &v) { v[22] = 1; },
     "its FAT is shorter than its data area", nullptr},
    {"file_system_larger_than_the_image", [](std::string &v) { v.resize(v.size() / 2); },
     "does not fit the image", nullptr},
    {"no_file_system", [](std::string &v) { v.assign(v.size(), '\0'); }, "no FAT file system",
     nullptr},
    {"fdi_header_larger_than_the_file",
     [](std::string &v) {
         v = wrap_fdi(v, 1024, 8, 2);
         v.resize(v.size() - 1024);
     },
     "header does not fit its size", nullptr},
    {"d88_track_table_outside_the_file",
     [](std::string &v) {
         v = wrap_d88(v, 1024, 8);
         uint32_t past = (uint32_t)v.size() + 4096;
         for (int i = 0; i < 4; i++) v[0x20 + 40 * 4 + i] = (char)(past >> (8 * i));
     },
     "D88 header does not fit", nullptr},
    {"d88_sector_past_the_end",
     [](std::string &v) {
         v = wrap_d88(v, 1024, 8);
         v.resize(v.size() - 100);
         for (int i = 0; i < 4; i++) v[0x1C + i] = (char)(v.size() >> (8 * i));
     },
     "past the image's end", nullptr},
};

class Damaged : public ::testing::TestWithParam<damage> {};

TEST_P(Damaged, RefusedOrReadWithinBounds) {
    const damage &d = GetParam();
    std::string image = base_volume();
    d.apply(image);
    std::string dir = temp_dir();
    bool d88 = strstr(d.name, "d88") != nullptr, fdi = strstr(d.name, "fdi") != nullptr;
    std::string path = dir + (d88 ? "/bad.d88" : fdi ? "/bad.fdi" : "/bad.img");
    write_file(path, image);
    run_result r = run_pc98({"run", "--headless", "--drive", "A=" + std::string(PC98_DRIVE_A_DIR),
                             "--drive", "B=" + path, "COMMAND.COM", "/C", "DIR B:\\"});
    if (d.refused) {
        EXPECT_EQ(r.status, 2) << r.out << r.err;
        EXPECT_NE(r.err.find("drive B: " + path), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(d.refused), std::string::npos) << r.err;
        return;
    }
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    map_image_b(path);
    dos_tree("B:\\");   // every listing and read ends, within the image
    EXPECT_EQ(dos_fopen(d.unreadable, "rb"), nullptr) << d.unreadable;
    // a change through a damaged chain is refused and leaves the image as it was
    int attrib;
    if (!d.sound_chain && dos_getattr(d.unreadable, &attrib) == 0) {
        EXPECT_EQ(dos_remove(d.unreadable), -1);
        dos_file *f = dos_fopen(d.unreadable, "wb");
        if (f) {
            dos_fputs("new", f);
            EXPECT_EQ(dos_fclose(f), -1);
        }
    }
    if (!d.sound_chain) { EXPECT_TRUE(read_file(path) == image) << "the image changed"; }
    dos_file *f = dos_fopen("B:\\FRESH.TXT", "wb");   // the sound part takes changes still
    ASSERT_NE(f, nullptr);
    dos_fputs("fresh", f);
    EXPECT_EQ(dos_fclose(f), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, Damaged, ::testing::ValuesIn(damages),
                         [](const ::testing::TestParamInfo<damage> &i) {
                             return std::string(i.param.name);
                         });

// --- changes cut off at every write ---

static int kill_at, writes_seen;
static ssize_t (*real_write)(int, const void *, size_t);
static ssize_t (*real_pwrite)(int, const void *, size_t, off_t);

static void count_write() {
    if (++writes_seen == kill_at) raise(SIGKILL);
}
static ssize_t killing_write(int fd, const void *b, size_t n) {
    count_write();
    return real_write(fd, b, n);
}
static ssize_t killing_pwrite(int fd, const void *b, size_t n, off_t off) {
    count_write();
    return real_pwrite(fd, b, n, off);
}

// The changes a run makes: F.TXT rewritten larger, G.TXT made, OLD.TXT renamed, a folder.
static void changes() {
    dos_file *f = dos_fopen("B:\\F.TXT", "wb");
    std::string now(7 * 1024 + 3, 'n');
    dos_fwrite(now.data(), 1, now.size(), f);
    dos_fclose(f);
    f = dos_fopen("B:\\G.TXT", "wb");
    dos_fputs("gee", f);
    dos_fclose(f);
    dos_rename("B:\\OLD.TXT", "B:\\NEW.TXT");
    dos_mkdir("B:\\DIR");
}

TEST(Cutoff, KilledAtEveryWriteLeavesAWholeVolume) {
    std::string dir = temp_dir(), image = dir + "/cut.img";
    ASSERT_EQ(run_pc98({"image", "new", "raw-2hd", image}).status, 0);
    map_image_b(image);
    dos_file *f = dos_fopen("B:\\F.TXT", "wb");
    std::string was(3 * 1024 + 1, 'o');
    dos_fwrite(was.data(), 1, was.size(), f);
    ASSERT_EQ(dos_fclose(f), 0);
    f = dos_fopen("B:\\OLD.TXT", "wb");
    ASSERT_EQ(dos_fclose(f), 0);
    std::string before = read_file(image);
    int outcomes_old = 0, outcomes_new = 0;
    for (kill_at = 1;; kill_at++) {
        write_file(image, before);
        map_image_b(image);
        pid_t pid = fork();
        if (pid == 0) {
            writes_seen = 0;
            real_write = host.write;
            real_pwrite = host.pwrite;
            host.write = killing_write;
            host.pwrite = killing_pwrite;
            changes();
            _exit(0);
        }
        int status;
        waitpid(pid, &status, 0);
        bool killed = WIFSIGNALED(status);
        map_image_b(image);   // the next run attaches it
        std::map<std::string, std::string> seen;
        for (auto &e : dos_tree("B:\\")) seen[e.first] = e.second;
        std::string out;
        int fsck = fsck_bytes(read_file(image), &out);
        ASSERT_EQ(fsck, 0) << "killed at write " << kill_at << ":\n" << out;
        ASSERT_EQ(out.find("lost"), std::string::npos) << out;
        const std::string &now = seen["B:\\F.TXT"];
        ASSERT_TRUE(now == was || now == std::string(7 * 1024 + 3, 'n'))
            << "killed at write " << kill_at << ": F.TXT of " << now.size() << " bytes";
        (now == was ? outcomes_old : outcomes_new)++;
        EXPECT_EQ(seen.count("B:\\OLD.TXT") + seen.count("B:\\NEW.TXT"), 1u) << kill_at;
        if (!killed) {
            EXPECT_TRUE(seen.count("B:\\NEW.TXT") && seen["B:\\G.TXT"] == "gee");
            break;
        }
        ASSERT_LT(kill_at, 400) << "the changes never ended";
    }
    EXPECT_GT(outcomes_old, 0);
    EXPECT_GT(outcomes_new, 1);
    EXPECT_FALSE(file_exists(image + ".journal"));
}

// A failed write of the journal or of the image: the change is refused, the file stays as
// it was, and an image write that failed after the journal was whole is completed at the
// next attach.
TEST(Cutoff, FailedWritesReportAndKeepTheFile) {
    std::string dir = temp_dir(), image = dir + "/fail.img";
    ASSERT_EQ(run_pc98({"image", "new", "fdi-2hd", image}).status, 0);
    struct row {
        int kind;
        unsigned at;
        const char *expect;   // F.TXT after the next attach
    } rows[] = {
        {HOST_WRITE, 2, "old"},       // the journal's write (the stream's own is the first)
        {HOST_FDATASYNC, 2, "old"},   // the journal's sync
        {HOST_PWRITE, 2, "new"},      // the image in place, after the journal was whole
    };
    for (const row &r : rows) {
        map_image_b(image);
        dos_file *f = dos_fopen("B:\\F.TXT", "wb");
        dos_fputs("old", f);
        ASSERT_EQ(dos_fclose(f), 0);
        f = dos_fopen("B:\\F.TXT", "wb");
        dos_fputs("new", f);
        host_fail_call(r.kind, r.at, EIO, 0);
        EXPECT_EQ(dos_fclose(f), -1) << r.kind;
        map_image_b(image);
        f = dos_fopen("B:\\F.TXT", "rb");
        char buf[8] = "";
        ASSERT_NE(f, nullptr);
        dos_fread(buf, 1, 3, f);
        dos_fclose(f);
        EXPECT_STREQ(buf, r.expect) << r.kind;
        std::string out, vol = read_file(image).substr(4096);
        EXPECT_EQ(fsck_bytes(vol, &out), 0) << out;
    }
}

TEST(Lock, SecondRunOnAnImageInUseIsRefusedReadersShare) {
    std::string dir = temp_dir(), image = dir + "/busy.fdi";
    ASSERT_EQ(run_pc98({"image", "new", "fdi-2hd", image}).status, 0);
    int fd = open(image.c_str(), O_RDONLY);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);   // as the first run holds it
    run_result r = run_pc98({"run", "--headless", "--drive", "A=" + std::string(PC98_DRIVE_A_DIR),
                             "--drive", "B=" + image, "COMMAND.COM", "/C", "DIR B:\\"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("is in use by another run"), std::string::npos) << r.err;
    run_result put = run_pc98({"image", "put", image, PC98_BIN});
    EXPECT_EQ(put.status, 2);
    EXPECT_NE(put.err.find("is in use by another run"), std::string::npos) << put.err;
    // a run that only reads shares the image with other readers, never with a writer
    ASSERT_EQ(flock(fd, LOCK_SH | LOCK_NB), 0);
    run_result reader = run_pc98({"image", "dir", image});
    EXPECT_EQ(reader.status, 0) << reader.err;
    run_result ro = run_pc98({"run", "--headless", "--drive", "A=" + std::string(PC98_DRIVE_A_DIR),
                              "--drive", "B=" + image + ":ro", "COMMAND.COM", "/C", "DIR B:\\"});
    EXPECT_NE(ro.status, 2) << ro.err;
    put = run_pc98({"image", "put", image, PC98_BIN});
    EXPECT_EQ(put.status, 2);
    EXPECT_NE(put.err.find("is in use by another run"), std::string::npos) << put.err;
    close(fd);
    r = run_pc98({"run", "--headless", "--drive", "A=" + std::string(PC98_DRIVE_A_DIR), "--drive",
                  "B=" + image, "COMMAND.COM", "/C", "DIR B:\\"});
    EXPECT_NE(r.status, 2) << r.err;
    EXPECT_NE(r.out.find("Directory of  B:\\"), std::string::npos) << r.out;
}

// A stream open on a drive whose disk is taken out (or changed for another) fails at its
// close (not ready), and the file keeps the content it had.
TEST(Eject, OpenStreamFailsAndKeepsTheFile) {
    std::string dir = temp_dir(), image = dir + "/e.fdi";
    ASSERT_EQ(run_pc98({"image", "new", "fdi-2hd", image}).status, 0);
    map_image_b(image);
    dos_file *f = dos_fopen("B:\\KEEP.TXT", "wb");
    dos_fputs("before", f);
    ASSERT_EQ(dos_fclose(f), 0);
    f = dos_fopen("B:\\KEEP.TXT", "wb");
    dos_fputs("after", f);
    machine_map_nomedium(1);
    EXPECT_EQ(dos_fclose(f), -1);
    EXPECT_EQ(dos_errno, DOSERR_NOT_READY);
    char real[4096];
    ASSERT_NE(realpath(image.c_str(), real), nullptr);
    machine_map_image(1, real, 0, 0);
    f = dos_fopen("B:\\KEEP.TXT", "rb");
    char buf[16] = "";
    ASSERT_NE(f, nullptr);
    dos_fread(buf, 1, sizeof buf - 1, f);
    dos_fclose(f);
    EXPECT_STREQ(buf, "before");
    // another disk in the drive by the close: the stream does not write to it
    std::string other = dir + "/other.fdi";
    write_file(other, read_file(image));
    f = dos_fopen("B:\\KEEP.TXT", "wb");
    dos_fputs("after", f);
    char other_real[4096];
    ASSERT_NE(realpath(other.c_str(), other_real), nullptr);
    machine_map_image(1, other_real, 0, 0);
    std::string other_before = read_file(other);
    EXPECT_EQ(dos_fclose(f), -1);
    EXPECT_EQ(dos_errno, DOSERR_NOT_READY);
    EXPECT_TRUE(read_file(other) == other_before) << "the other disk was written";
}
