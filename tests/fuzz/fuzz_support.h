// What the fuzz targets share: a private machine whose drive A is a temporary folder made once
// per process, the per-input reset, host-side file access, the DOS text view of a file, and
// the check that reports a broken property and aborts (so that libFuzzer keeps the input).
//
// Every target defines LLVMFuzzerTestOneInput and may define LLVMFuzzerInitialize. In the
// fuzz build (PC98_FUZZ) libFuzzer drives them; in the normal build replay_main.cpp runs them
// over their seed corpus as a test.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string>
#include <vector>

// The temporary folder of this process (made on first use, removed at exit unless
// PC98_KEEP_TEMP is set): targets make their drive folders in it.
const std::string &fuzz_temp(void);
// A fresh folder "NAME" in fuzz_temp (emptied when it exists); its path.
std::string fuzz_folder(const char *name);
// Attaches a private scripted machine with drive A on folder (once per process; later calls
// only reset the DOS layer, the current drive and directories and the kit state), A:\ current.
void fuzz_machine(const std::string &folder);

// Sends standard output to /dev/null (the console passes every byte to it as well).
void fuzz_quiet_stdout(void);

// Host file access.
void fuzz_write(const std::string &path, const void *bytes, size_t n);
void fuzz_write(const std::string &path, const std::string &bytes);
// The file's bytes, or "<missing>" when it cannot be read.
std::string fuzz_read(const std::string &path);
int fuzz_exists(const std::string &path);

// The file as a DOS program reads it in text mode (CR LF as LF, Ctrl-Z ends it), through the
// DOS layer; "<missing>" when it cannot be opened.
std::string dos_text(const char *dos_path);
// The lines of text, each without its line feed (the last one may have had none).
std::vector<std::string> text_lines(const std::string &text);
// Text as a DOS text-mode write leaves it on disk: every LF as CR LF.
std::string crlf(const std::string &text);
// Bytes with control and high bytes as \xHH, for messages.
std::string shown(const std::string &bytes);

// Reports "property failed: WHAT" with the details and aborts.
[[noreturn]] void fuzz_fail(const char *what, const std::string &details);
#define FUZZ_CHECK(cond, details)                                                                  \
    do {                                                                                           \
        if (!(cond)) fuzz_fail(#cond, (details));                                                  \
    } while (0)
// Expected and actual for a failed equality.
std::string expected_actual(const std::string &expected, const std::string &actual);
