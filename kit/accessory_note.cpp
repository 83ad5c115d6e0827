// The accessory note (kit/shell.h): the program note that tells a starter that a program is
// an accessory built with the kit. It is in the kit's library but no code refers to it, so
// only a program linked with the kit's build function, which asks the linker for the symbol
// kit_accessory_note, carries it; the suite's own programs do not.
#include "kit/shell.h"
#include "machine/program_note.h"

struct accessory_note {
    uint32_t namesz, descsz, type;
    char name[sizeof PROGRAM_NOTE_NAME];
    char desc[(sizeof ACCESSORY_NOTE_DESC + 3) & ~3u];
};
static_assert(sizeof PROGRAM_NOTE_NAME % 4 == 0, "the note's name needs no padding");

extern "C" {
extern const struct accessory_note kit_accessory_note;
__attribute__((section(".note.pc98.accessory"), used, aligned(4)))
const struct accessory_note kit_accessory_note = {
    sizeof PROGRAM_NOTE_NAME, sizeof ACCESSORY_NOTE_DESC, ACCESSORY_NOTE_TYPE,
    PROGRAM_NOTE_NAME,        ACCESSORY_NOTE_DESC,
};
}
