// The DOS layer as the host side sees it: what the front end, the machine core and the tests
// call beside the DOS programs' own API (dos.h). Nothing of the suite includes this header.
//
// Sections: process-local state; fault injection; program lookup.
#pragma once
#include <stddef.h>
#include <stdint.h>

// --- process-local state ---
// Forgets everything this process's DOS layer holds: closes the open streams without
// flushing them, clears the critical-error handler, dos_errno and the host-call failure
// injection (host_calls.h), and zeroes the fault counters and the space limit of the
// attached machine (faults[] counts and points, the count of all calls and the kill point;
// space_left -1). Called by
// machine_test_reset before each test.
void dos_layer_reset(void);

// --- fault injection ---
// Makes the at-th DOS call of kind (enum dos_fault_kind) fail on the attached machine, and
// with sticky every call after it too, beside the faults of that kind already set (a call
// fails when any of them says so). kind FAULT_KILL instead ends the program with its process
// group at the at-th DOS call of any kind (one such point, never sticky). Returns 1, or 0
// when kind or at (from 1) is out of range or the kind already has FAULTS_PER_KIND faults.
int dos_fault_add(int kind, uint32_t at, int sticky);

// --- program lookup ---
// Resolves a DOS program path as dos_exec does (no PATH search; no extension: .COM, then .EXE)
// on the attached machine's drives. Returns 1 when the program file exists and is a program
// of this machine's format, with its host path in host_path and its full DOS path
// ("A:\NALVO\SYSTEM\GRP.EXE") in dos_full; 0 otherwise (dos_errno tells why:
// DOSERR_BAD_FORMAT for a file that is no program, with host_path and dos_full filled).
// A:\COMMAND.COM, or a bare COMMAND.COM that the current directory and then drive A lack, is
// the machine's own command interpreter (machine_set_interpreter) when it has one.
int dos_program_lookup(const char *dos_path, char *host_path, size_t host_len, char *dos_full,
                       size_t dos_len);

// --- names DOS does not see ---
enum { UNSHOWN_WALK_DEPTH = 8, UNSHOWN_WALK_ENTRIES = 100000 };
// The host names in drive's folder and the folders below it that DOS sees which DOS does not
// see, as a directory listing leaves them out (names that are no 8.3 names, a name that
// differs from another only in case): the count, and the first found into one (one_len bytes).
// Looks UNSHOWN_WALK_DEPTH levels down at most and through UNSHOWN_WALK_ENTRIES entries at
// most. 0 for a drive that is no folder.
size_t dos_drive_unshown(int drive, char *one, size_t one_len);
