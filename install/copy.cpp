// The installers' copies (see installer.h): a file copied whole under a temporary name in
// its destination's folder, then put in place of the old file; the first profile written
// from the template the same way, and the boot file from its template with the installation's
// drive and directory.
//
// Putting a file in place, with an old file there, takes three steps, because DOS renames
// only onto a free name: the old file steps aside under NALVOOLD.ext, the new one takes the
// name from NALVOTMP.ext, the old one is deleted. Each step's failure is undone by the steps
// before it, so that one kind of DOS call failing, once or from then on, leaves the old or
// the new bytes under the name and no temporary file, with one exception: deletes that fail
// from the moment the old file has stepped aside on leave the old bytes under NALVOOLD.ext
// beside the new file (a name can go only by a delete). The next copy into that folder
// removes it.
//
// Sections: names; byte copies; putting a file in place; the template profile and the boot
// file.
#include "install/installer.h"
#include "kit/kit.h"
#include "kit/backup.h"
#include "machine/platform.h"
#include <stdio.h>
#include <string.h>

// ---------------------------------------------------------------- names

void path_join(char *out, int n, const char *dir, const char *name) {
    size_t len = strlen(dir);
    const char *sep = len > 0 && dir[len - 1] == '\\' ? "" : "\\";
    snprintf(out, (size_t)n, "%s%s%s", dir, sep, name);
}

void temp_names(const char *dst, char *tmp, char *old, int n) {
    const char *slash = strrchr(dst, '\\');
    const char *base = slash ? slash + 1 : dst;
    if (!slash && dst[0] && dst[1] == ':') base = dst + 2;
    const char *dot = strrchr(base, '.');
    const char *ext = dot ? dot : "";
    int folder = (int)(base - dst);
    snprintf(tmp, (size_t)n, "%.*sNALVOTMP%s", folder, dst, ext);
    snprintf(old, (size_t)n, "%.*sNALVOOLD%s", folder, dst, ext);
}

// ---------------------------------------------------------------- byte copies

// The copies' own buffer: a file moves in pieces of COPY_PIECE_BYTES, each one DOS read and
// one DOS write.
static uint8_t copy_piece[COPY_PIECE_BYTES];

int copy_bytes(const char *src, const char *dst, int32_t size) {
    dos_file *in = dos_fopen(src, "rb");
    if (!in) return 0;
    dos_file *out = dos_fopen(dst, "wb");
    if (!out) {
        dos_fclose(in);
        return 0;
    }
    int ok = 1;
    for (int32_t left = size; ok && left > 0;) {
        size_t n = left < (int32_t)COPY_PIECE_BYTES ? (size_t)left : (size_t)COPY_PIECE_BYTES;
        ok = dos_fread(copy_piece, 1, n, in) == n && dos_fwrite(copy_piece, 1, n, out) == n;
        left -= (int32_t)n;
    }
    ok = dos_fclose(in) == 0 && ok;
    ok = dos_fclose(out) == 0 && ok;
    return ok;
}

// ---------------------------------------------------------------- putting a file in place

// A delete that is tried twice, so that one failing call does not leave the file.
static int remove_twice(const char *name) {
    return dos_remove(name) == 0 || dos_remove(name) == 0;
}

// Clears the temporary and step-aside names of a copy (left by an earlier run, or by a copy
// whose deletes failed) before anything is written. 1 when both are free; 0 when one cannot
// be cleared, and the copy must not begin: its temporary file could not be removed either.
static int copy_names_free(const char *tmp, const char *old) {
    int attrib;
    dos_remove(tmp);
    dos_remove(old);
    return dos_getattr(tmp, &attrib) != 0 && dos_getattr(old, &attrib) != 0;
}

int commit_copy(const char *tmp, const char *old, const char *dst) {
    int attrib;
    if (dos_getattr(dst, &attrib) != 0) {   // no old file: the name is free
        if (dos_rename(tmp, dst) == 0) return 1;
        dos_remove(tmp);
        return 0;
    }
    // a folder, or a file that may not be written, stays as it is, as DOS would not let a
    // create replace it either
    if (attrib & (DOS_ATTR_DIRECTORY | DOS_ATTR_READONLY)) {
        dos_remove(tmp);
        return 0;
    }
    dos_remove(old);   // left by an earlier copy
    if (dos_rename(dst, old) != 0) {
        dos_remove(tmp);
        return 0;
    }
    if (dos_rename(tmp, dst) == 0) {
        remove_twice(old);
        return 1;
    }
    if (dos_rename(old, dst) == 0) {   // the old file back
        dos_remove(tmp);
        return 0;
    }
    // Renames are refused from here on and the name is free: the new bytes are written
    // under it directly, from the complete temporary file.
    if (file_copy(tmp, dst)) {
        dos_remove(tmp);
        remove_twice(old);
        return 1;
    }
    dos_remove(dst);
    return 0;
}

int install_file(const char *src, const char *dst, int32_t size) {
    char tmp[DIR_BYTES], old[DIR_BYTES];
    temp_names(dst, tmp, old, sizeof tmp);
    if (!copy_names_free(tmp, old)) return 0;
    if (!copy_bytes(src, tmp, size)) {
        dos_remove(tmp);
        return 0;
    }
    return commit_copy(tmp, old, dst);
}

// ---------------------------------------------------------------- the template profile

const char default_drive_kinds[] = "HHFRXXXXXXXXXXXXXXXXXXXXXX";

// Writes line as a format: "%s" is value, "%%" is "%", "%d" is drive when drive is not
// nullptr; any other "%" is written as it stands. Returns 1 when written.
static int write_values(dos_file *out, const char *line, const char *value, const char *drive) {
    for (const char *c = line; *c; c++) {
        int ok;
        if (c[0] == '%' && c[1] == 's') ok = dos_fputs(value, out) >= 0, c++;
        else if (c[0] == '%' && c[1] == 'd' && drive) ok = dos_fputs(drive, out) >= 0, c++;
        else if (c[0] == '%' && c[1] == '%') ok = dos_fputc('%', out) >= 0, c++;
        else ok = dos_fputc((uint8_t)*c, out) >= 0;
        if (!ok) return 0;
    }
    return 1;
}

int write_format(dos_file *out, const char *line, const char *value) {
    return write_values(out, line, value, nullptr);
}

// How each template line is written, by position.
enum line_rule { AS_IS, WITH_DIR, WITH_KINDS };
static const enum line_rule template_rules[] = {
    AS_IS,                                                          // T1
    WITH_DIR,   WITH_DIR, WITH_DIR, WITH_DIR, WITH_DIR,             // T2
    WITH_KINDS,                                                     // T3
    AS_IS,                                                          // T4
    AS_IS,      WITH_DIR, AS_IS,    WITH_DIR, AS_IS,    WITH_DIR,   // T5
    AS_IS,      AS_IS,                                              // T6
};

// The template's lines through the rules until its end or the last rule. 0 on a read or a
// write error.
static int template_copy(dos_file *in, dos_file *out, const char *dir) {
    char line[COPY_TEXT_MAX];
    for (enum line_rule rule : template_rules) {
        int got = dos_fgetline(line, sizeof line, in);
        if (got < 0) return 0;
        if (got == 0) return 1;   // the end: nothing is invented
        const char *value = rule == WITH_DIR ? dir : default_drive_kinds;
        int ok = rule == AS_IS ? dos_fputs(line, out) >= 0 : write_format(out, line, value);
        if (!ok) return 0;
    }
    return 1;
}

// Every line of the boot file's template as a format with the directory and its drive. 0 on
// a read or a write error.
static int boot_copy(dos_file *in, dos_file *out, const char *dir) {
    char line[COPY_TEXT_MAX], drive[3] = {dir[0], ':', 0};
    for (;;) {
        int got = dos_fgetline(line, sizeof line, in);
        if (got <= 0) return got == 0;
        if (!write_values(out, line, dir, drive)) return 0;
    }
}

// The text file dst written from the template src by fill, through a temporary name as
// install_file. Returns 1 when dst holds the whole new text.
static int write_filled(const char *src, const char *dst, const char *dir,
                        int (*fill)(dos_file *in, dos_file *out, const char *dir)) {
    char tmp[DIR_BYTES], old[DIR_BYTES];
    temp_names(dst, tmp, old, sizeof tmp);
    if (!copy_names_free(tmp, old)) return 0;
    dos_file *in = dos_fopen(src, "r");
    if (!in) return 0;
    dos_file *out = dos_fopen(tmp, "w");
    if (!out) {
        dos_fclose(in);
        return 0;
    }
    int ok = fill(in, out, dir);
    ok = dos_fclose(in) == 0 && ok;
    ok = dos_fclose(out) == 0 && ok;
    if (!ok) {
        dos_remove(tmp);
        return 0;
    }
    return commit_copy(tmp, old, dst);
}

int write_profile(const char *src, const char *dst, const char *dir) {
    return write_filled(src, dst, dir, template_copy);
}

int write_boot_file(const char *src, const char *dst, const char *dir) {
    return write_filled(src, dst, dir, boot_copy);
}
