// MENDER.EXE, the upgrade installer: copies an upgrade's files from its own directory into
// an existing installation, each into the installation directory or one of its four
// subdirectories. It writes no profile. Any argument lets it go on when files are missing.
#include "install/installer.h"

static const struct list_source mender_files[] = {
    {"Doc file of Quorbel", "QUOR.DOC", "DOCUMENT"},
    {"Doc file of Vantle", "VANTLE.DOC", "DOCUMENT"},
    {"Profile of Quorbel", "QUOR.INI", ""},
    {"Profile of Vantle", "KIRVANE.INI", ""},
    {"Technical Document", "NALVO_TQ.JSW", "DOCUMENT"},
    {"Upgrade Document", "UPGRADE.DOC", "DOCUMENT"},
    {"Quintrel Utility", "QUINTREL.COM", ""},
    {"Backdrop Painter", "BDPAINT.EXE", "PROGRAM"},
    {"Nalvo Topa program", "TOPA.EXE", "SYSTEM"},
    {"Quorbel program", "QUOR.EXE", "PROGRAM"},
    {"Nalvo Vantle program", "KIRVANE.EXE", ""},
    {"Nalvo Start program", "START.EXE", "SYSTEM"},
    {"Nalvo Group program", "GRP.EXE", "SYSTEM"},
};

static const struct installer_program mender_program = {
    "Install Program for Upgrade started.",
    mender_files,
    (int16_t)(sizeof mender_files / sizeof mender_files[0]),
    0,
    "MENDER.GRP",
    "Mender missing some files.",
    {"Installation terminated.", "Please read Documents and Exec.", "Please press any key."},
};

int dos_main(int argc, char **argv) {
    installer_reset();
    return installer_main(&mender_program, argc, argv);
}
