// Shared ground of the image tests: shell commands (the outside tools), images that mkfs.fat
// and mcopy make, containers put around a volume by code of the tests' own, an image mapped as
// drive B of a fresh machine, and fsck.fat on a volume.
#pragma once
#include <stdint.h>
#include <string>
#include <vector>
#include "tests/support/e2e.h"

// Runs cmd through sh; returns its exit status with its standard output and error in *out.
int sh(const std::string &cmd, std::string *out = nullptr);
// Single-quoted for sh.
std::string shq(const std::string &s);

// A FAT volume made by mkfs.fat: total bytes, sector size, FAT bits (12 or 16), into path.
struct oracle_volume {
    uint32_t bytes, sector, bits, spc;
};
void mkfs_volume(const std::string &path, const oracle_volume &v);
// Copies host file src into the volume at path (offset bytes in) as DOS path dest ("::/X").
void mcopy_in(const std::string &image, uint64_t offset, const std::string &src,
              const std::string &dest);

// Containers around the raw volume bytes vol: an FDI/HDI header (sector size, sectors,
// heads; cylinders from the size), a hard disk with a PC-9801 partition table and the volume
// at cylinder 1, and a D88 of the given sectors per track with each track's sectors stored
// in reverse record order.
std::string wrap_fdi(const std::string &vol, uint32_t sector, uint32_t spt, uint32_t heads);
std::string wrap_partitioned(const std::string &vol, uint32_t sector, uint32_t spt, uint32_t heads,
                             uint64_t *volume_offset);
std::string wrap_d88(const std::string &vol, uint32_t sector, uint32_t spt);
// The volume bytes of a D88 image (the tests' own reading, tracks in table order, sectors by
// record number).
std::string unwrap_d88(const std::string &d88);

// A fresh machine with drive A on a temp folder and drive B the image at path (partition,
// read-only as asked). Returns the temp folder.
std::string map_image_b(const std::string &path, int partition = 0, int read_only = 0);
// Every file below the DOS folder dir ("B:\"), "PATH=bytes" by DOS path, read through the DOS
// layer; directories recursed.
std::vector<std::pair<std::string, std::string>> dos_tree(const std::string &dir);
// fsck.fat -n on the bytes vol; returns its exit status, its output in *out.
int fsck_bytes(const std::string &vol, std::string *out);
