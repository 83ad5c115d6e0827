// Fuzz target: the four profile rewrites on any file, with or without one failing host call.
// A rewrite must leave exactly the profile its change names, worked out from the old file's
// lines: every line it does not name kept byte for byte (as text: CR LF line ends), the
// backup holding the old bytes. Writing the settings or the items just read is idempotent: a
// second rewrite changes nothing. With a failing call the rewrite either succeeds so, or says
// 0 and leaves the old bytes under the profile's name; either way nothing but the profile and
// its backup is left on the drive.
//
// Input: byte 0 the rewrite, byte 1 the item number of a delete, bytes 2 and 3 the lengths of
// an appended item's title and command, byte 4 the kind of host call to fail (none for most
// values), byte 5 which call of that kind fails, then the title and the command, then the
// profile.
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/profile_model.h"
#include "kit/kit.h"
#include "machine/host_calls.h"
#include <errno.h>
#include <dirent.h>
#include <string.h>
#include <algorithm>

enum { OP_SETTINGS, OP_APPEND, OP_ITEMS, OP_DELETE, OPS };

static std::string dir;

static void profile_set(void) {
    kit_reset();
    strcpy(profile_name, "USER.INI");
}

// At most max bytes of a C string up to a line feed, as the rewrite cuts a field.
static std::string field_line(const char *s, size_t max) {
    std::string out;
    for (size_t i = 0; s[i] && s[i] != '\n' && out.size() < max; i++) out += s[i];
    return out;
}

static model_line plain(const std::string &text) {
    return {text, MODEL_OTHER, 0, 0, 0};
}

static std::vector<model_line> expect_settings(const std::vector<model_line> &lines) {
    const char *values[4] = {wallpaper_file, icon_file, font_file, drive_kinds};
    const char order[] = "BIFD";
    std::vector<model_line> out;
    int seen[4] = {0, 0, 0, 0};
    for (const model_line &l : lines) {
        if (l.kind != MODEL_SETTING) {
            out.push_back(l);
            continue;
        }
        int i = (int)(strchr(order, l.letter) - order);
        seen[i] = 1;
        out.push_back(plain(std::string("-") + l.letter + values[i]));
    }
    for (int i = 0; i < 4; i++)
        if (!seen[i]) out.push_back(plain(std::string("-") + order[i] + values[i]));
    return out;
}

static std::vector<model_line> expect_items(const std::vector<model_line> &lines) {
    std::vector<model_line> out;
    std::vector<size_t> at[2];
    for (size_t i = 0; i < lines.size(); i++) {
        if (lines[i].kind == MODEL_DESKTOP || lines[i].kind == MODEL_WASTE)
            at[lines[i].kind == MODEL_WASTE].push_back(i);
        else if (lines[i].kind != MODEL_COMMAND) out.push_back(lines[i]);
    }
    size_t loaded[2];
    loaded[0] = std::min(at[0].size(), (size_t)ITEM_TABLE_MAX);
    loaded[1] = (size_t)ITEM_TABLE_MAX - loaded[0];
    for (int k = 0; k < 2; k++)
        for (size_t n = 0; n < at[k].size(); n++) {
            const model_line &item = lines[at[k][n]], &command = lines[at[k][n] + 1];
            if (n < loaded[k]) {
                out.push_back(plain(std::string(k ? "*M" : "-M") +
                                    model_field(item.text, 2, ITEM_TITLE_MAX)));
                out.push_back(plain(model_field(command.text, 0, ITEM_COMMAND_MAX)));
            } else {
                out.push_back(item);
                out.push_back(command);
            }
        }
    return out;
}

static std::vector<model_line> expect_delete(const std::vector<model_line> &lines, int item) {
    std::vector<model_line> out, moved;
    for (size_t i = 0; i < lines.size(); i++) {
        if (lines[i].kind == MODEL_DESKTOP && lines[i].number == item) {
            moved.push_back(plain("*" + lines[i].text.substr(1)));
            moved.push_back(lines[i + 1]);
            i++;
        } else {
            out.push_back(lines[i]);
        }
    }
    out.insert(out.end(), moved.begin(), moved.end());
    return out;
}

// Reads the profile as the program that makes the change would, and makes it. Returns the
// rewrite's answer (0 too when the reading fails).
static int rewrite(int op, int item, const char *title, const char *command) {
    profile_set();
    struct profile_item table[ITEM_TABLE_MAX], desktop[ITEM_TABLE_MAX], waste[ITEM_TABLE_MAX];
    int nd = 0, nw = 0;
    switch (op) {
    case OP_SETTINGS:
        if (!profile_read()) return 0;
        return profile_write_settings(BACKUP_P1);
    case OP_APPEND: return profile_append_item(BACKUP_P1, title, command);
    case OP_ITEMS: {
        int n = profile_read_items(table);
        if (n < 0) return 0;
        for (int i = 0; i < n; i++) {
            if (table[i].kind == ITEM_DESKTOP) desktop[nd++] = table[i];
            else waste[nw++] = table[i];
        }
        return profile_write_items(BACKUP_P1, desktop, nd, waste, nw);
    }
    default: return profile_delete_item(BACKUP_P1, item);
    }
}

// The host calls a rewrite makes that a fault may hit.
static const int fault_kinds[] = {HOST_READ,    HOST_WRITE, HOST_RENAMEAT2, HOST_UNLINKAT,
                                  HOST_OPENAT2, HOST_CLOSE, HOST_LSEEK,     HOST_FSTAT};
enum { FAULT_KINDS = sizeof fault_kinds / sizeof fault_kinds[0], HEAD = 6 };

// The names in the drive folder but the profile and its backup.
static std::string strays(void) {
    std::string out;
    DIR *d = opendir(dir.c_str());
    while (struct dirent *e = d ? readdir(d) : nullptr) {
        std::string n = e->d_name;
        if (n != "." && n != ".." && n != "USER.INI" && n != "USER.PBK") out += n + " ";
    }
    if (d) closedir(d);
    return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (dir.empty()) dir = fuzz_folder("profile_rewrite");
    fuzz_machine(dir);
    uint8_t head[HEAD] = {};
    size_t used = std::min(size, (size_t)HEAD);
    memcpy(head, data, used);
    int op = head[0] % OPS, n = head[1] % 120;
    size_t tlen = head[2] % 8, clen = head[3] % 160;
    int fault = head[4] < 2 * FAULT_KINDS ? fault_kinds[head[4] % FAULT_KINDS] : -1;
    unsigned fault_at = head[5] % 32 + 1;
    if (tlen > size - used) tlen = size - used;
    std::string title((const char *)data + used, tlen);
    used += tlen;
    if (clen > size - used) clen = size - used;
    std::string command((const char *)data + used, clen);
    used += clen;
    std::string old((const char *)data + used, size - used);

    fuzz_write(dir + "/USER.INI", old);
    remove((dir + "/USER.PBK").c_str());
    std::vector<model_line> lines = model_lines(dos_text("USER.INI"));

    if (fault >= 0) host_fail_call(fault, fault_at, fault == HOST_WRITE ? ENOSPC : EIO, 0);
    int ok = rewrite(op, n, title.c_str(), command.c_str());
    host_calls_reset();
    std::string what = "rewrite " + std::to_string(op) +
        (fault < 0 ? ""
                   : " with host call " + std::to_string(fault) + " number " +
                 std::to_string(fault_at) + " failing");
    std::string left = strays();
    FUZZ_CHECK(left.empty(), what + " left " + left);
    if (!ok) {
        std::string now = fuzz_read(dir + "/USER.INI");
        FUZZ_CHECK(fault >= 0, what + " failed");
        FUZZ_CHECK(now == old, what + " said 0\n" + expected_actual(old, now));
        return 0;
    }
    std::vector<model_line> expected;
    switch (op) {
    case OP_SETTINGS:
        for (char letter : std::string("BDFI")) {
            const char *value = letter == 'B' ? wallpaper_file
                : letter == 'D'               ? drive_kinds
                : letter == 'F'               ? font_file
                                              : icon_file;
            FUZZ_CHECK(model_setting(lines, letter) == value,
                       std::string("setting -") + letter + " as read\n" +
                           expected_actual(model_setting(lines, letter), value));
        }
        expected = expect_settings(lines);
        break;
    case OP_APPEND:
        expected = lines;
        expected.push_back(plain("-M" + field_line(title.c_str(), ITEM_TITLE_MAX)));
        expected.push_back(plain(field_line(command.c_str(), ITEM_COMMAND_MAX)));
        break;
    case OP_ITEMS: expected = expect_items(lines); break;
    default: expected = expect_delete(lines, n > DELETE_ITEM_MAX ? DELETE_ITEM_MAX : n); break;
    }
    std::string want = crlf(model_join(expected)), got = fuzz_read(dir + "/USER.INI");
    FUZZ_CHECK(want == got, what + " of\n" + shown(old) + "\n" + expected_actual(want, got));
    std::string backup = fuzz_read(dir + "/USER.PBK");
    FUZZ_CHECK(backup == old, "the backup\n" + expected_actual(old, backup));

    if (op == OP_SETTINGS || op == OP_ITEMS) {
        FUZZ_CHECK(rewrite(op, n, "", "") == 1, "second rewrite " + std::to_string(op) + " failed");
        std::string again = fuzz_read(dir + "/USER.INI");
        FUZZ_CHECK(again == got,
                   "a second rewrite " + std::to_string(op) + " changed the file\n" +
                       expected_actual(got, again));
    }
    return 0;
}
