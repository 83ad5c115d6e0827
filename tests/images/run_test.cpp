// Image drives end to end: programs run from an image (from memory, nothing left on the host),
// the command interpreter's DIR naming the volume's label, --space and --fault on an image
// drive, and the pc98 image commands (new, dir, get, put, convert between the four forms).
#include <gtest/gtest.h>
#include <dirent.h>
#include <stdlib.h>
#include "tests/images/image_support.h"

static const std::string probes = PROBE_DRIVE_DIR;

// A hard disk image holding COMMAND.COM and FEFILE.EXE, made once per test program.
static std::string program_disk() {
    static std::string made;
    if (!made.empty()) return made;
    std::string dir = temp_dir();
    made = dir + "/programs.hdi";
    EXPECT_EQ(run_pc98({"image", "new", "hdi-40m", made}).status, 0);
    for (const char *p : {"COMMAND.COM", "FEFILE.EXE"}) {
        run_result r = run_pc98({"image", "put", made, probes + "/" + p});
        EXPECT_EQ(r.status, 0) << r.err;
    }
    return made;
}

static std::string copy_of(const std::string &image) {
    std::string copy = temp_dir() + "/disk.hdi";
    write_file(copy, read_file(image));
    return copy;
}

static int fsck_hdi(const std::string &image, std::string *out) {
    return fsck_bytes(read_file(image).substr(4096 + 8 * 17 * 512), out);
}

TEST(ImageRun, ProgramRunsFromTheImageAndLeavesNothingOnTheHost) {
    std::string image = copy_of(program_disk()), tmp = temp_dir();
    const char *old = getenv("TMPDIR");
    std::string saved = old ? old : "";
    setenv("TMPDIR", tmp.c_str(), 1);
    run_result r = run_pc98({"run", "--headless", "--drive", "A=" + image, "FEFILE.EXE", "create",
                             "OUT.TXT", "5000", "mkdir", "SUB", "create", "SUB\\IN.TXT", "7"});
    if (old) setenv("TMPDIR", saved.c_str(), 1);
    else unsetenv("TMPDIR");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("create SUB\\IN.TXT: ok"), std::string::npos) << r.out;
    DIR *d = opendir(tmp.c_str());
    int left = 0;
    for (struct dirent *e; (e = readdir(d));) left += e->d_name[0] != '.';
    closedir(d);
    EXPECT_EQ(left, 0) << "the run left files in " << tmp;
    run_result got = run_pc98({"image", "get", image, "SUB\\IN.TXT", tmp + "/in"});
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(read_file(tmp + "/in"), "xxxxxxx");
    std::string out;
    EXPECT_EQ(fsck_hdi(image, &out), 0) << out;
    EXPECT_FALSE(file_exists(image + ".journal"));
}

TEST(ImageRun, DirNamesTheLabel) {
    std::string dir = temp_dir(), vol = dir + "/labelled.img";
    mkfs_volume(vol, {16 * 1024 * 1024, 512, 16, 4});
    mcopy_in(vol, 0, probes + "/COMMAND.COM", "::/COMMAND.COM");
    run_result r =
        run_pc98({"run", "--headless", "--drive", "A=" + vol, "COMMAND.COM", "/C", "DIR"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(" Volume in drive A is ORACLE"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("COMMAND  COM"), std::string::npos) << r.out;
}

TEST(ImageRun, SpaceAndFaultsReachImageDrives) {
    struct row {
        std::vector<std::string> options;
        const char *said;
    } rows[] = {
        {{"--space", "1000"}, "create BIG.TXT: write failed"},
        {{"--fault", "write:1"}, "create BIG.TXT: write failed"},
        {{"--fault", "create:1"}, "create BIG.TXT: open failed"},
        {{"--fault", "mkdir:1"}, "mkdir D: failed"},
    };
    for (const row &w : rows) {
        std::string image = copy_of(program_disk());
        std::vector<std::string> args = {"run", "--headless", "--drive", "A=" + image};
        args.insert(args.end(), w.options.begin(), w.options.end());
        for (const char *a : {"FEFILE.EXE", "create", "BIG.TXT", "5000", "mkdir", "D"})
            args.push_back(a);
        run_result r = run_pc98(args);
        EXPECT_NE(r.out.find(w.said), std::string::npos) << w.options[1] << ": " << r.out << r.err;
        EXPECT_NE(r.status, 0);
        std::string out;
        EXPECT_EQ(fsck_hdi(image, &out), 0) << w.options[1] << ": " << out;
    }
}

TEST(ImageCommand, ConvertKeepsTheVolumeThroughEveryForm) {
    std::string dir = temp_dir(), raw = dir + "/start.img";
    ASSERT_EQ(run_pc98({"image", "new", "raw-2hd", raw}).status, 0);
    write_file(dir + "/data.bin", std::string(40000, 'q') + "end");
    ASSERT_EQ(run_pc98({"image", "put", raw, dir + "/data.bin", "DATA.BIN"}).status, 0);
    std::string chain[] = {dir + "/a.fdi", dir + "/b.d88", dir + "/c.hdi", dir + "/d.img"};
    std::string from = raw;
    for (const std::string &to : chain) {
        run_result r = run_pc98({"image", "convert", from, to});
        ASSERT_EQ(r.status, 0) << from << " -> " << to << ": " << r.err;
        run_result got = run_pc98({"image", "get", to, "DATA.BIN", dir + "/back"});
        EXPECT_EQ(got.status, 0) << to << ": " << got.err;
        EXPECT_EQ(read_file(dir + "/back"), std::string(40000, 'q') + "end") << to;
        from = to;
    }
    EXPECT_TRUE(read_file(dir + "/d.img") == read_file(raw));
    std::string d88 = read_file(dir + "/b.d88");
    EXPECT_TRUE(unwrap_d88(d88) == read_file(raw)) << "the D88 read by the tests' own reader";
}

TEST(ImageCommand, RefusesWhatItCannotDo) {
    std::string dir = temp_dir(), image = dir + "/x.fdi";
    ASSERT_EQ(run_pc98({"image", "new", "fdi-2hd", image}).status, 0);
    std::string before = read_file(image);
    struct row {
        std::vector<std::string> args;
        const char *message;
    } rows[] = {
        {{"image", "new", "fdi-2hd", image}, "File exists"},
        {{"image", "new", "floppy", dir + "/y.img"}, "is no kind of image"},
        {{"image", "get", image, "NONE.TXT", dir + "/none"}, "not found on the image"},
        {{"image", "dir", image, "NOWHERE"}, "cannot be listed"},
        {{"image", "dir", dir + "/missing.img"}, "is no image file"},
        {{"image", "shrink", image}, "is no image command"},
    };
    for (const row &r : rows) {
        run_result got = run_pc98(r.args);
        EXPECT_EQ(got.status, 2) << r.args[1];
        EXPECT_NE(got.err.find(r.message), std::string::npos) << r.args[1] << ": " << got.err;
    }
    EXPECT_TRUE(read_file(image) == before) << "a refused command leaves the image as it was";
    EXPECT_FALSE(file_exists(dir + "/y.img"));
    // a file larger than the disk: refused, and the name it was to have is gone again
    run_result full = run_pc98({"image", "put", image, PC98_BIN, "BIG.EXE"});
    EXPECT_EQ(full.status, 2);
    EXPECT_NE(full.err.find("the image is full"), std::string::npos) << full.err;
    std::string out;
    EXPECT_EQ(fsck_bytes(read_file(image).substr(4096), &out), 0) << out;
    run_result listing = run_pc98({"image", "dir", image});
    EXPECT_EQ(listing.status, 0);
    EXPECT_NE(listing.out.find("0 file(s)    1250304 bytes free"), std::string::npos)
        << listing.out;
}

// The input script takes a disk out while a program runs (its next access is a critical
// error) and puts another in (a retry then finds it).
TEST(ImageRun, EjectAndInsertFromTheScript) {
    std::string dir = temp_dir(), one = dir + "/one.fdi", two = dir + "/two.fdi";
    for (const std::string &image : {one, two}) {
        ASSERT_EQ(run_pc98({"image", "new", "fdi-2hd", image}).status, 0);
        write_file(dir + "/" + (image == one ? "ONE.TXT" : "TWO.TXT"), "x");
        ASSERT_EQ(
            run_pc98({"image", "put", image, dir + "/" + (image == one ? "ONE.TXT" : "TWO.TXT")})
                .status,
            0);
    }
    std::string script =
        "type DIR B:\\\nkey RETURN\neject B\ntype DIR B:\\\nkey RETURN\ninsert B " + two +
        "\nkey R\ntype EXIT\nkey RETURN\n";
    run_result r = run_pc98({"run", "--headless", "--drive", "A=" + std::string(PC98_DRIVE_A_DIR),
                             "--drive", "B=" + one, "COMMAND.COM"},
                            script);
    EXPECT_EQ(r.status, 0) << r.err;
    size_t first = r.out.find("ONE      TXT"), ask = r.out.find("Not ready error reading drive B"),
           second = r.out.find("TWO      TXT");
    EXPECT_NE(first, std::string::npos) << r.out;
    EXPECT_NE(ask, std::string::npos) << r.out;
    EXPECT_NE(second, std::string::npos) << r.out;
    EXPECT_TRUE(first < ask && ask < second) << r.out;
    // an insert of no image stops the script before the run
    run_result bad = run_pc98(
        {"run", "--headless", "--drive", "A=" + std::string(PC98_DRIVE_A_DIR), "COMMAND.COM"},
        "insert B " + dir + "/none.img\n");
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("is no image file"), std::string::npos) << bad.err;
}

// A child writes a file onto a disk that the interpreter had looked at before; the
// interpreter's next look finds the file and the space it took, not the disk as it had seen
// it: when the disk was taken out and put back twice around the write (its look is not taken
// for the disk put back), and when the child wrote through another drive holding the same
// image.
TEST(ImageRun, ADiskChangedByAnotherProcessIsSeenAfresh) {
    struct way {
        const char *name;
        bool second_drive;   // C holds the image too; the interpreter looks at C
        bool put_back;       // B's disk comes out and goes back in before and after the write
    };
    for (const way &w : {way{"put back", false, true}, way{"two drives", true, false}}) {
        std::string dir = temp_dir(), one = dir + "/one.fdi";
        ASSERT_EQ(run_pc98({"image", "new", "fdi-2hd", one}).status, 0);
        std::string twice = w.put_back ? "eject B\ninsert B " + one + "\n" : "",
                    look = w.second_drive ? "type DIR C:\\\nkey RETURN\n"
                                          : "type DIR B:\\\nkey RETURN\n";
        std::vector<std::string> args = {"run",         "--headless", "--drive",
                                         "A=" + probes, "--drive",    "B=" + one};
        if (w.second_drive) args.insert(args.end(), {"--drive", "C=" + one});
        args.push_back("COMMAND.COM");
        run_result r = run_pc98(args,
                                look + twice + "type FEFILE create B:\\NEW.TXT 3000\nkey RETURN\n" +
                                    twice + look + "type EXIT\nkey RETURN\n");
        EXPECT_EQ(r.status, 0) << w.name << ": " << r.err;
        EXPECT_NE(r.out.find("File not found"), std::string::npos) << w.name << ": " << r.out;
        EXPECT_NE(r.out.find("NEW      TXT      3000\r\n        1 File(s)    1247232 bytes free"),
                  std::string::npos)
            << w.name << ": " << r.out;
    }
}

// The build's distribution image installs the system onto a blank hard disk image, which
// then boots to the desktop and shuts down; fsck.fat finds it clean.
TEST(ImageRun, InstallFromTheDistributionImageAndBoot) {
    std::string dir = temp_dir(), dist = dir + "/dist.hdi", sys = dir + "/system.hdi";
    write_file(dist, read_file(std::string(PC98_DIST_DIR) + ".hdi"));
    ASSERT_EQ(run_pc98({"image", "new", "hdi-40m", sys}).status, 0);
    ASSERT_EQ(
        run_pc98({"image", "put", sys, std::string(PC98_DRIVE_A_DIR) + "/COMMAND.COM"}).status, 0);
    run_result setup = run_pc98({"run", "--headless", "--drive", "A=" + sys, "--drive",
                                 "B=" + dist + ":ro", "--cd", "B:\\", "--report", "SETUP.EXE"},
                                "key RETURN\nkey y\nkey RETURN\n");
    ASSERT_EQ(setup.status, 0) << setup.out << setup.err;
    std::string shot = dir + "/desktop.png";
    run_result boot =
        run_pc98({"run", "--headless", "--drive", "A=" + sys, "--drive", "C=nodisk", "--report",
                  "COMMAND.COM", "/C", "A:\\NALVO\\NALVOA.BAT"},
                 "idle 10\nshot " + shot + "\nkey HELP\nidle 50\nclick 60 374\nidle 50\n");
    EXPECT_EQ(boot.status, 0) << boot.out << boot.err;
    EXPECT_NE(boot.out.find("Starting ... Ek Nalvo 98 now."), std::string::npos) << boot.out;
    int w = 0, h = 0;
    std::vector<uint32_t> px = read_png(shot, &w, &h);
    ASSERT_EQ(w, 640);
    // the desktop: the wallpaper's sky at the top right, the Start button at the bottom left
    EXPECT_NE(px[20 * 640 + 600], 0u);
    EXPECT_NE(px[390 * 640 + 20], px[20 * 640 + 600]);
    std::string out;
    EXPECT_EQ(fsck_hdi(sys, &out), 0) << out;
}
