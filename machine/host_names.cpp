// Host names and DOS names through iconv; see host_names.h.
//
// The two converters are opened at the first use and kept for the process (a directory
// listing converts every name in it).
#include "machine/host_names.h"
#include <errno.h>
#include <iconv.h>
#include <stdint.h>
#include <string.h>

// Whether s is all ASCII.
static int ascii(const char *s) {
    for (; *s; s++)
        if ((uint8_t)*s >= 0x80) return 0;
    return 1;
}

// Whether s is well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
static int utf8_valid(const char *text) {
    const uint8_t *s = (const uint8_t *)text;
    while (*s) {
        int n = *s < 0x80         ? 0
            : (*s & 0xE0) == 0xC0 ? 1
            : (*s & 0xF0) == 0xE0 ? 2
            : (*s & 0xF8) == 0xF0 ? 3
                                  : -1;
        if (n < 0 || (n == 1 && *s < 0xC2) || (n == 3 && *s > 0xF4)) return 0;
        uint32_t u = n ? *s & (0x3F >> n) : *s;
        for (int i = 1; i <= n; i++) {
            if ((s[i] & 0xC0) != 0x80) return 0;
            u = u << 6 | (s[i] & 0x3F);
        }
        if ((n == 2 && (u < 0x800 || (u >= 0xD800 && u <= 0xDFFF))) || (n == 3 && u < 0x10000))
            return 0;
        s += n + 1;
    }
    return 1;
}

// Converts in through cd into out (n bytes with the NUL). Returns 1, or 0.
static int convert(iconv_t cd, const char *in, char *out, size_t n) {
    if (cd == (iconv_t)-1 || n == 0) return 0;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char *src = (char *)in, *dst = out;
    size_t left = strlen(in), room = n - 1;
    if (iconv(cd, &src, &left, &dst, &room) == (size_t)-1 || left) return 0;
    if (iconv(cd, nullptr, nullptr, &dst, &room) == (size_t)-1) return 0;
    *dst = 0;
    return 1;
}

static int copy(const char *in, char *out, size_t n) {
    size_t len = strlen(in);
    if (len >= n) return 0;
    memcpy(out, in, len + 1);
    return 1;
}

int host_name_to_dos(const char *host, char *out, size_t n) {
    if (ascii(host) || !utf8_valid(host)) return copy(host, out, n);
    static iconv_t to_dos = iconv_open("CP932", "UTF-8");
    return convert(to_dos, host, out, n);
}

int dos_name_to_host(const char *dos, char *out, size_t n) {
    if (ascii(dos)) return copy(dos, out, n);
    static iconv_t to_host = iconv_open("UTF-8", "CP932");
    return convert(to_host, dos, out, n);
}
