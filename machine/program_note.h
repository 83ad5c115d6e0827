// The mark of a program of this machine: an ELF note that the start-up code (crt0.cpp) puts
// in every DOS program and that exec looks for before it starts a file (dos_exec.cpp). A
// program of this machine is an ELF executable for this host carrying this note; nothing
// else is started, whatever its name or mode bits.
#pragma once
#include <stdint.h>

#define PROGRAM_NOTE_NAME "PC98DOS"   // the note's owner, 8 bytes with its NUL
#define PROGRAM_NOTE_DESC "program"   // its descriptor, 8 bytes with its NUL
enum { PROGRAM_NOTE_TYPE = 0x9801 };
// A program may carry further notes of the same owner and other types, saying something
// about itself to the programs that start it (dos_program_note in dos.h); this machine gives
// them no meaning.

// The note as it lies in the file: the ELF note header, then the name and the descriptor,
// each padded to 4 bytes (both are 8 here).
struct program_note {
    uint32_t namesz, descsz, type;
    char name[8];
    char desc[8];
};
