// Shared set-up of the DOS layer's tests: a fresh machine with drive A on a temp folder, and
// host-side file reads that look past the DOS layer.
#pragma once
#include <string>
#include "machine/dos_host.h"
#include "machine/host_calls.h"
#include "machine/machine.h"
#include "machine/platform.h"
#include "tests/support/e2e.h"

// A fresh machine whose drive A is a new empty temp folder; returns the folder.
std::string dos_fresh_drive();
// The host file's bytes, or "<missing>".
std::string host_bytes(const std::string &path);
// What dos_fopen(path, "rb") reads (up to 64 bytes), or "<error N>" with DOS's error code.
std::string dos_read(const std::string &path);
