// The image tests' shared ground (image_support.h).
#include "tests/images/image_support.h"
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include "machine/dos_image.h"
#include "machine/machine.h"
#include "machine/platform.h"

// Builds disk images for the tests and reads them back by two routes. Shell tools make and check
// raw FAT volumes, and the wrap functions put container bytes around such a volume held in a
// string. map_image_b attaches an image file as drive B, after which dos_tree reads it through the
// DOS layer. A command's exit status comes back as is, -1 means the pipe could not be opened and
// 128 that the shell did not exit normally.
int sh(const std::string &cmd, std::string *out) {
    // The parentheses make the redirection cover a whole chain such as "a && b", not just its last
    // command.
    std::string full = "(" + cmd + ") 2>&1";
    FILE *p = popen(full.c_str(), "r");
    if (!p) return -1;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    int status = pclose(p);
    if (out) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

std::string shq(const std::string &s) {
    std::string q = "'";
    // A quote cannot be escaped inside single quotes, so it closes the string, adds an escaped
    // quote and reopens: it's becomes 'it'\''s'.
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A failed assertion returns from this helper only; the caller runs on.
void mkfs_volume(const std::string &path, const oracle_volume &v) {
    std::string out;
    int st =
        sh("truncate -s " + std::to_string(v.bytes) + " " + shq(path) +
               " && /usr/sbin/mkfs.fat -S " + std::to_string(v.sector) + " -s " +
               std::to_string(v.spc) + " -F " + std::to_string(v.bits) + " -n ORACLE " + shq(path),
           &out);
    ASSERT_EQ(st, 0) << out;
}

void mcopy_in(const std::string &image, uint64_t offset, const std::string &src,
              const std::string &dest) {
    std::string out;
    // mtools takes the volume's byte offset after "@@"; -o overwrites without asking, which would
    // stall a test.
    int st = sh("MTOOLS_SKIP_CHECK=1 mcopy -o -i " + shq(image + "@@" + std::to_string(offset)) +
                    " " + shq(src) + " " + shq(dest),
                &out);
    ASSERT_EQ(st, 0) << out;
}

static void put32(std::string &s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) s[at + i] = (char)(v >> (8 * i));
}
static uint32_t get32(const std::string &s, size_t at) {
    uint32_t v = 0;
    // Without the uint8_t cast a byte of 0x80 or more could sign-extend and set all higher bits.
    for (int i = 0; i < 4; i++) v |= (uint32_t)(uint8_t)s[at + i] << (8 * i);
    return v;
}

std::string wrap_fdi(const std::string &vol, uint32_t sector, uint32_t spt, uint32_t heads) {
    std::string h(4096, '\0');
    put32(h, 8, 4096);
    put32(h, 12, (uint32_t)vol.size());
    put32(h, 16, sector);
    put32(h, 20, spt);
    put32(h, 24, heads);
    // Rounds down: 1,261,568 bytes at 1024 x 8 x 2 give 77 cylinders.
    put32(h, 28, (uint32_t)(vol.size() / ((uint64_t)sector * spt * heads)));
    return h + vol;
}

std::string wrap_partitioned(const std::string &vol, uint32_t sector, uint32_t spt, uint32_t heads,
                             uint64_t *volume_offset) {
    uint64_t cyl_bytes = (uint64_t)sector * spt * heads;
    std::string disk(cyl_bytes, '\0');
    memcpy(&disk[4], "IPL1", 4);
    std::string entry(32, '\0');
    entry[0] = (char)0xA0;
    entry[1] = (char)0xA1;
    entry[10] = 1;   // start: cylinder 1, head 0, sector 0
    uint32_t cyls = (uint32_t)(vol.size() / cyl_bytes);
    // The end is inclusive and counted from 0; as the volume starts at cylinder 1, its last
    // cylinder equals its cylinder count.
    entry[12] = (char)(spt - 1);
    entry[13] = (char)(heads - 1);
    entry[14] = (char)(cyls & 0xFF);
    entry[15] = (char)(cyls >> 8);
    memcpy(&entry[16], "ORACLE PART     ", 16);
    disk.replace(sector, 32, entry);
    *volume_offset = 4096 + cyl_bytes;
    std::string whole = disk + vol;
    // Padded up to a whole cylinder, so the division in wrap_fdi drops nothing.
    whole.resize((whole.size() + cyl_bytes - 1) / cyl_bytes * cyl_bytes, '\0');
    return wrap_fdi(whole, sector, spt, heads);
}

std::string wrap_d88(const std::string &vol, uint32_t sector, uint32_t spt) {
    uint32_t tracks = (uint32_t)(vol.size() / ((uint64_t)sector * spt));
    // 0x20 bytes, then 164 track offsets of 4 bytes: 0x2B0. More tracks than that would overrun
    // the table.
    std::string img(0x2B0, '\0');
    img[0x1B] = 0x20;
    // Size code n means 128 << n bytes, so 1024 gives 3.
    uint32_t code = 0;
    while ((128u << code) < sector) code++;
    for (uint32_t t = 0; t < tracks; t++) {
        // Taken before the track's sectors are appended, so it points at the first sector header.
        put32(img, 0x20 + 4 * t, (uint32_t)img.size());
        for (uint32_t k = 0; k < spt; k++) {
            uint32_t r = spt - k;   // records stored from the last to the first
            std::string h(16, '\0');
            h[0] = (char)(t / 2);
            h[1] = (char)(t % 2);
            h[2] = (char)r;
            h[3] = (char)code;
            h[4] = (char)spt;
            h[14] = (char)(sector & 0xFF);
            h[15] = (char)(sector >> 8);
            img += h + vol.substr(((uint64_t)t * spt + (r - 1)) * sector, sector);
        }
    }
    put32(img, 0x1C, (uint32_t)img.size());
    return img;
}

std::string unwrap_d88(const std::string &d88) {
    std::string vol;
    for (int t = 0; t < 164; t++) {
        uint32_t off = get32(d88, 0x20 + 4 * t);
        // A zero offset marks a track that is not there.
        if (!off) continue;
        uint32_t n = (uint8_t)d88[off + 4] | (uint8_t)d88[off + 5] << 8;
        std::vector<std::pair<int, std::string>> secs;
        for (uint32_t k = 0; k < n; k++) {
            uint32_t len = (uint8_t)d88[off + 14] | (uint8_t)d88[off + 15] << 8;
            secs.push_back({(uint8_t)d88[off + 2], d88.substr(off + 16, len)});
            off += 16 + len;
        }
        // Sorts by record number, undoing the stored order.
        std::sort(secs.begin(), secs.end());
        for (auto &s : secs) vol += s.second;
    }
    return vol;
}

std::string map_image_b(const std::string &path, int partition, int read_only) {
    std::string dir = temp_dir();
    machine_test_reset(dir.c_str());
    char real[4096];
    // EXPECT, since ASSERT cannot be used in a function that returns a value.
    EXPECT_NE(realpath(path.c_str(), real), nullptr) << path;
    EXPECT_EQ(machine_map_image(1, real, partition, read_only), 1);
    return dir;
}

std::vector<std::pair<std::string, std::string>> dos_tree(const std::string &dir) {
    std::vector<std::pair<std::string, std::string>> out;
    std::vector<std::string> subdirs;
    struct dos_find f;
    std::string pattern = dir + (dir.back() == '\\' ? "" : "\\") + "*.*";
    int attrib = DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_DIRECTORY;
    for (int r = dos_findfirst(pattern.c_str(), attrib, &f); r == 0; r = dos_findnext(&f)) {
        std::string path = dir + (dir.back() == '\\' ? "" : "\\") + f.name;
        if (f.attrib & DOS_ATTR_DIRECTORY) {
            // Following "." or ".." would recurse without end. Subfolders are walked only after
            // this search is over.
            if (strcmp(f.name, ".") && strcmp(f.name, "..")) subdirs.push_back(path);
            continue;
        }
        dos_file *in = dos_fopen(path.c_str(), "rb");
        // An unopenable file stays in the list under this marker.
        std::string bytes = in ? "" : "<cannot open>";
        char buf[4096];
        size_t n;
        while (in && (n = dos_fread(buf, 1, sizeof buf, in)) > 0) bytes.append(buf, n);
        if (in) dos_fclose(in);
        out.push_back({path, bytes});
    }
    for (auto &s : subdirs)
        for (auto &e : dos_tree(s)) out.push_back(e);
    return out;
}

// Works on a copy, and vol must be the bare volume without a container header.
int fsck_bytes(const std::string &vol, std::string *out) {
    std::string path = temp_dir() + "/volume";
    write_file(path, vol);
    return sh("/usr/sbin/fsck.fat -n " + shq(path), out);
}
