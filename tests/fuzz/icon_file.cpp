// Fuzz target: the icon file's operations on short, damaged, long and missing files, with or
// without one failing host call, and the record codec. A rewrite of a whole file leaves
// exactly the change it names (a record, a table entry, an entry dropped with ICON_DEFAULT
// last) in the first 64,100 bytes, the backup the old bytes; a rewrite that says 0 leaves the
// old bytes (or no file, when there was none); a short file is refused unchanged; nothing but
// the file and its backup is left. icon_read gives a record exactly when the file holds all of
// it. Decoding an encoded decoded record gives the same pixels, each 0-15 or through (16).
//
// Input: byte 0 the operation, byte 1 the record or item (less 4, so that some are negative),
// byte 2 the icon, byte 3 the file's shape (bit 0 a whole file with the input's bytes laid
// over it, bit 1 bytes past its end, bit 2 no file), bytes 4 and 5 the host call to fail and
// which one, then the bytes (a whole file: the first two give where they lie).
#include "tests/fuzz/fuzz_support.h"
#include "icons/icon_file.h"
#include "machine/host_calls.h"
#include <dirent.h>
#include <errno.h>
#include <string.h>
#include <algorithm>

enum { OP_READ, OP_WRITE, OP_SET, OP_REMOVE, OP_CODEC, OPS, HEAD = 6 };
static const int fault_kinds[] = {HOST_READ,    HOST_WRITE, HOST_RENAMEAT2, HOST_UNLINKAT,
                                  HOST_OPENAT2, HOST_CLOSE, HOST_LSEEK,     HOST_FSTAT};
enum { FAULT_KINDS = sizeof fault_kinds / sizeof fault_kinds[0] };

static std::string dir, blank;

static std::string strays(void) {
    std::string out;
    DIR *d = opendir(dir.c_str());
    while (struct dirent *e = d ? readdir(d) : nullptr) {
        std::string n = e->d_name;
        if (n != "." && n != ".." && n != "ICONS.ICN" && n != "ICONS.BAK") out += n + " ";
    }
    if (d) closedir(d);
    return out;
}

static void check_codec(const uint8_t *data, size_t size) {
    struct icon_record rec = {}, again;
    memcpy(rec.b, data, std::min(size, sizeof rec.b));
    struct icon_pixels px, px2;
    icon_decode(&rec, &px);
    for (int y = 0; y < ICON_SIDE; y++)
        for (int x = 0; x < ICON_SIDE; x++)
            FUZZ_CHECK(px.p[y][x] <= ICON_THROUGH, "decoded pixel " + std::to_string(px.p[y][x]));
    icon_encode(&px, &again);
    icon_decode(&again, &px2);
    FUZZ_CHECK(memcmp(&px, &px2, sizeof px) == 0, "a decoded record encoded decodes otherwise");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (dir.empty()) {
        dir = fuzz_folder("icon_file");
        fuzz_machine(dir);
        if (!icon_file_create("BLANK.ICN")) fuzz_fail("set-up", "cannot make a blank icon file");
        blank = fuzz_read(dir + "/BLANK.ICN");
        remove((dir + "/BLANK.ICN").c_str());
    }
    fuzz_machine(dir);
    uint8_t head[HEAD] = {};
    size_t used = std::min(size, (size_t)HEAD);
    memcpy(head, data, used);
    data += used;
    size -= used;
    int op = head[0] % OPS, n = (int)head[1] - 4, icon = head[2], shape = head[3];
    if (op == OP_CODEC) {
        check_codec(data, size);
        return 0;
    }
    int fault = head[4] < 2 * FAULT_KINDS ? fault_kinds[head[4] % FAULT_KINDS] : -1;
    unsigned fault_at = head[5] % 32 + 1;

    int exists = !(shape & 4);
    std::string old;
    if (shape & 1) {
        old = blank;
        if (shape & 2) old += std::string(50, '\x5A');
        size_t at = size >= 2 ? ((size_t)data[0] << 8 | data[1]) * 61 % old.size() : 0;
        for (size_t i = 2; i < size && at + i - 2 < old.size(); i++)
            old[at + i - 2] = (char)data[i];
    } else {
        old.assign((const char *)data, size);
    }
    remove((dir + "/ICONS.BAK").c_str());
    remove((dir + "/ICONS.ICN").c_str());
    if (exists) fuzz_write(dir + "/ICONS.ICN", old);
    struct icon_record rec;
    for (int i = 0; i < ICON_RECORD_BYTES; i++) rec.b[i] = (uint8_t)(i * 5 + n * 3 + 1);

    if (fault >= 0) host_fail_call(fault, fault_at, fault == HOST_WRITE ? ENOSPC : EIO, 0);
    struct icon_record got;
    int ok = 0;
    switch (op) {
    case OP_READ: ok = icon_read("ICONS.ICN", n, &got); break;
    case OP_WRITE: ok = icon_write("ICONS.ICN", "ICONS.BAK", n, &rec); break;
    case OP_SET: ok = item_icon_set("ICONS.ICN", "ICONS.BAK", n, icon); break;
    default: ok = item_icon_remove("ICONS.ICN", "ICONS.BAK", n); break;
    }
    host_calls_reset();
    std::string what = "operation " + std::to_string(op) + " n " + std::to_string(n) + " icon " +
        std::to_string(icon) + " on " +
        (exists ? std::to_string(old.size()) + " bytes" : "no file") +
        (fault < 0 ? ""
                   : " with host call " + std::to_string(fault) + " number " +
                 std::to_string(fault_at) + " failing");
    std::string now = exists || ok ? fuzz_read(dir + "/ICONS.ICN") : "";
    if (!exists && !ok) FUZZ_CHECK(!fuzz_exists(dir + "/ICONS.ICN"), what + " left a file");

    if (op == OP_READ) {
        int whole = exists && n >= 0 && n < ICON_COUNT &&
            old.size() >= (size_t)ICON_TABLE_BYTES + (size_t)(n + 1) * ICON_RECORD_BYTES;
        FUZZ_CHECK(ok == whole || (fault >= 0 && !ok), what + " said " + std::to_string(ok));
        if (ok)
            FUZZ_CHECK(memcmp(got.b, old.data() + ICON_TABLE_BYTES + n * ICON_RECORD_BYTES,
                              ICON_RECORD_BYTES) == 0,
                       what + ": the record read");
        FUZZ_CHECK(now == (exists ? old : ""), what + " changed the file");
        return 0;
    }
    std::string left = strays();
    FUZZ_CHECK(left.empty(), what + " left " + left);

    // What the rewrite should make of the file, and whether it can.
    std::string want = exists ? old.substr(0, ICON_FILE_BYTES) : blank;
    int can = exists ? old.size() >= ICON_FILE_BYTES : op == OP_WRITE;
    if (op == OP_WRITE) {
        can = can && n >= 0 && n < ICON_COUNT;
        if (can)
            want.replace(ICON_TABLE_BYTES + n * ICON_RECORD_BYTES, ICON_RECORD_BYTES,
                         (const char *)rec.b, ICON_RECORD_BYTES);
    } else if (op == OP_SET) {
        can = can && icon < ICON_COUNT;
        if (can && n >= 0 && n < ICON_TABLE_BYTES) want[n] = (char)icon;
    } else if (can) {
        int item = std::clamp(n, 0, ICON_TABLE_BYTES - 1);
        want.erase(item, 1);
        want.insert(ICON_TABLE_BYTES - 1, 1, (char)ICON_DEFAULT);
    }
    if (!ok) {
        FUZZ_CHECK(!can || fault >= 0, what + " failed");
        FUZZ_CHECK(now == (exists ? old : ""), what + " said 0\n" + expected_actual(old, now));
        return 0;
    }
    FUZZ_CHECK(can, what + " said 1");
    FUZZ_CHECK(
        now == want,
        what + ": the new file differs at byte " +
            std::to_string(std::mismatch(want.begin(), want.end(), now.begin(), now.end()).first -
                           want.begin()));
    if (exists) {
        std::string backup = fuzz_read(dir + "/ICONS.BAK");
        FUZZ_CHECK(backup == old, what + ": the backup is not the old file");
    }
    return 0;
}
