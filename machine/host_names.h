// The names of host files and folders as DOS sees them, for every kind of drive that keeps its
// files under host names. A host name in UTF-8 with characters beyond ASCII is shown to DOS in
// Shift-JIS (iconv's code page 932), and a DOS name with Shift-JIS characters is made on the
// host in UTF-8, so a host file 日本語.TXT is the DOS file of that name in kanji. An ASCII
// name, and a host name that is not UTF-8 (bytes some other program made), are the same bytes
// on both sides.
#pragma once
#include <stddef.h>

// The DOS form of the host name host into out (n bytes with the NUL). Returns 1, or 0 when a
// character of it has no Shift-JIS form or the form does not fit.
int host_name_to_dos(const char *host, char *out, size_t n);

// The host form of the DOS name dos into out (n bytes with the NUL). Returns 1, or 0 when dos
// is not Shift-JIS that code page 932 knows or the form does not fit.
int dos_name_to_host(const char *dos, char *out, size_t n);
