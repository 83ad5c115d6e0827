// CARELESS.EXE PROFILE: a rewrite done the careless way, for the fault matrix's check of
// itself. On the kit's entry point it reads the profile whole, keeps a scratch copy in
// CARELESS.TMP, writes the profile over in place with a line added, ignoring every error,
// removes the scratch copy and answers 2 ("profile changed"), or 0 when the scratch copy's
// close failed. So a full disk or a failed write leaves the profile neither old nor new with
// success reported, a failed delete leaves CARELESS.TMP behind, and a failed close of the
// scratch copy answers failure with the new bytes in place: one of each thing the matrix
// must find.
#include "kit/kit.h"
#include "machine/platform.h"

enum { PROFILE_MAX = 8192 };

static const char scratch[] = "CARELESS.TMP";

int16_t program_main(void) {
    static char bytes[PROFILE_MAX];
    dos_file *in = dos_fopen(profile_name, "rb");
    if (!in) return 0;
    size_t n = dos_fread(bytes, 1, sizeof bytes, in);
    dos_fclose(in);

    int16_t answer = 2;
    dos_file *copy = dos_fopen(scratch, "wb");
    if (copy) {
        dos_fwrite(bytes, 1, n, copy);
        if (dos_fclose(copy) != 0) answer = 0;
    }
    dos_file *out = dos_fopen(profile_name, "wb");
    if (out) {
        dos_fwrite(bytes, 1, n, out);
        dos_fputs("; rewritten\r\n", out);
        dos_fclose(out);
    }
    dos_remove(scratch);
    return answer;
}

int dos_main(int argc, char **argv) {
    return kit_main(argc, argv);
}
