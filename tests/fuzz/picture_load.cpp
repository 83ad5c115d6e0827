// Fuzz target: the picture loader on short, long, damaged and missing files. The three
// colour planes of the open page hold the file's planes (the bytes after its 8-byte header),
// zeros where the file ends short, never what an earlier load left; plane E000h, the mailbox
// bytes behind the picture and the other page are untouched.
//
// Input: byte 0 the shape (bit 0 a whole 96,008-byte file with the input's bytes laid over
// it, bit 1 bytes past its end, bit 2 no file, bit 3 page 1 open), then the bytes (a whole
// file: the first two give where they lie).
#include "tests/fuzz/fuzz_support.h"
#include "install/install.h"
#include "kit/kit.h"
#include "machine/machine.h"
#include "machine/platform.h"
#include <string.h>
#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::string dir = fuzz_folder("picture_load");
    fuzz_machine(dir);
    install_reset();
    if (size < 1) return 0;
    int shape = data[0];
    data++;
    size--;
    std::string file;
    if (shape & 1) {
        file.resize(PICTURE_FILE_BYTES);
        for (size_t i = 0; i < file.size(); i++) file[i] = (char)(i * 13 + (i >> 9));
        if (shape & 2) file += "TAIL";
        size_t at = size >= 2 ? ((size_t)data[0] << 8 | data[1]) * 97 % file.size() : 0;
        for (size_t i = 2; i < size && at + i - 2 < file.size(); i++)
            file[at + i - 2] = (char)data[i];
    } else {
        file.assign((const char *)data, size);
    }
    remove((dir + "/PIC.GRP").c_str());
    if (!(shape & 4)) fuzz_write(dir + "/PIC.GRP", file);
    else file.clear();
    int page = (shape >> 3) & 1;
    port_out(0xA6, (uint8_t)page);
    // What an earlier load would have left: every byte of both pages set.
    memset(machine->gvram, 0xC3, sizeof machine->gvram);
    memset(transfer_buffer, 0x3C, TRANSFER_BYTES);

    FUZZ_CHECK(load_picture("PIC.GRP") == 1, "load_picture said 0");
    static uint8_t expected[GVRAM_PLANE_BYTES];
    for (int pg = 0; pg < 2; pg++)
        for (int p = 0; p < 4; p++) {
            memset(expected, 0xC3, sizeof expected);
            if (pg == page && p < PICTURE_PLANES) {
                size_t from = PICTURE_HEADER_BYTES + (size_t)p * PICTURE_PLANE_BYTES;
                size_t n = file.size() > from
                    ? std::min(file.size() - from, (size_t)PICTURE_PLANE_BYTES)
                    : 0;
                memcpy(expected, file.data() + from, n);
                memset(expected + n, 0, PICTURE_PLANE_BYTES - n);
            }
            const uint8_t *got = machine->gvram[pg][p];
            if (memcmp(got, expected, sizeof expected) == 0) continue;
            size_t off = std::mismatch(got, got + sizeof expected, expected).first - got;
            fuzz_fail("the planes hold the picture",
                      "page " + std::to_string(pg) + " plane " + std::to_string(p) + " byte " +
                          std::to_string(off) + ": " + std::to_string(got[off]) + ", expected " +
                          std::to_string(expected[off]) + " (a file of " +
                          std::to_string(file.size()) + " bytes)");
        }
    return 0;
}
