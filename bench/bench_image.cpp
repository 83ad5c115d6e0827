// A 1 MB file on an image drive next to the same file on a folder drive: written with
// dos_fwrite in 4 KB pieces and closed, then read back the same way, in the same iteration on
// each drive; the ratio counters are image time over folder time. The image is a 40 MB hard
// disk image (FAT16, 2 KB clusters) in the same temporary folder as the folder drive.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include "machine/disk_image.h"
#include "machine/dos_image.h"
#include "machine/fat.h"
#include "machine/machine.h"
#include "machine/platform.h"

static double now_ns(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e9 + ts.tv_nsec;
}

static const size_t FILE_BYTES = 1 << 20, PIECE = 4096;

// A temporary folder holding the folder drive's folder and the image; made once.
static std::string workspace(void) {
    static std::string dir;
    if (!dir.empty()) return dir;
    const char *tmp = getenv("TMPDIR");
    std::string t = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench_image.XXXXXX";
    if (!mkdtemp(&t[0])) abort();
    dir = t;
    mkdir((dir + "/folder").c_str(), 0755);
    std::string image = dir + "/disk.hdi";
    int fd = open(image.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    struct disk_image img;
    char err[256];
    uint64_t base, bytes;
    if (fd < 0 || !image_create_fd(fd, IMAGE_HDI, &image_geometry_40m) ||
        !image_open_fd(fd, 1, IMAGE_HDI, &img, err, sizeof err) ||
        !fat_partition_disk(&img, &base, &bytes) ||
        !fat_format(&img, base, bytes, 512, 17, 8, 17 * 8, ""))
        abort();
    image_close(&img);
    return dir;
}

static void set_up(void) {
    std::string dir = workspace();
    machine_test_reset((dir + "/folder").c_str());
    machine_map_image(1, (dir + "/disk.hdi").c_str(), 0, 0);
}

static double write_file(const char *path, const char *bytes) {
    double t0 = now_ns();
    dos_file *f = dos_fopen(path, "wb");
    for (size_t at = 0; f && at < FILE_BYTES; at += PIECE) dos_fwrite(bytes + at, 1, PIECE, f);
    if (!f || dos_fclose(f) != 0) abort();
    return now_ns() - t0;
}

static double read_file(const char *path, char *bytes) {
    double t0 = now_ns();
    dos_file *f = dos_fopen(path, "rb");
    size_t got = 0;
    while (f && got < FILE_BYTES) got += dos_fread(bytes + got, 1, PIECE, f);
    if (!f || got != FILE_BYTES) abort();
    dos_fclose(f);
    return now_ns() - t0;
}

static void BM_file_1mb(benchmark::State &state) {
    set_up();
    static char out[FILE_BYTES], in[FILE_BYTES];
    for (size_t i = 0; i < FILE_BYTES; i++) out[i] = (char)(i * 7 + (i >> 12));
    double folder_w = 0, image_w = 0, folder_r = 0, image_r = 0;
    for (auto _ : state) {
        folder_w += write_file("A:\\BIG.BIN", out);
        image_w += write_file("B:\\BIG.BIN", out);
        folder_r += read_file("A:\\BIG.BIN", in);
        image_r += read_file("B:\\BIG.BIN", in);
        if (memcmp(in, out, FILE_BYTES) != 0) abort();
    }
    double n = (double)state.iterations();
    state.counters["folder_write_ms"] = folder_w / n / 1e6;
    state.counters["image_write_ms"] = image_w / n / 1e6;
    state.counters["folder_read_ms"] = folder_r / n / 1e6;
    state.counters["image_read_ms"] = image_r / n / 1e6;
    state.counters["write_ratio"] = image_w / folder_w;
    state.counters["read_ratio"] = image_r / folder_r;
}
BENCHMARK(BM_file_1mb)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::string dir = workspace();
    unlink((dir + "/folder/BIG.BIN").c_str());
    rmdir((dir + "/folder").c_str());
    unlink((dir + "/disk.hdi").c_str());
    rmdir(dir.c_str());
    return 0;
}
