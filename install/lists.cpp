// The two installers' settings: the installer's list of 18 files (the last the template
// profile, written as NALVO.INI) and the upgrade's list of 13 with their destination
// subdirectories, the pictures and the texts of their panels.
#include "install/installer.h"

// Constant data that makes one shared main line behave as two programs: each dos_main hands
// installer_main one of the two settings records, which points at its file list. Order matters in
// this first list, because the record's flags mark the boot template and the profile template by
// position, first and last. Its 18 entries already fill LIST_MAX, so another file needs a larger
// limit.
static const struct list_source setup_files[] = {
    {"Nalvo start program", "NALVOA.BAT", ""},   // the boot file's template: filled in
    {"Nalvo title program", "NALVO_P1.EXE", ""},
    {"Nalvo main loop", "NALVO_P2.BAT", ""},
    {"Nalvo main program", "NALVO.EXE", ""},
    {"Nalvo default font", "NALVO.FTT", ""},
    {"Nalvo Wall paper", "NALVO.GRP", ""},
    {"Nalvo Title graphics", "TITLE.GRP", ""},
    {"Nalvo default icon", "NALVO.ICN", ""},
    {"Nalvo Topa program", "TOPA.EXE", ""},
    {"Nalvo Rubblo program", "RUBBLO.EXE", ""},
    {"Nalvo Start program", "SYSTEM\\START.EXE", ""},
    {"Nalvo Icon Manager", "SYSTEM\\NALVOIM.EXE", ""},
    {"Nalvo Icon Editor", "PROGRAM\\NALVOIE.EXE", ""},
    {"Document File", "DOCUMENT\\NALVO.DOC", ""},
    {"Nalvo Product source", "PRODUCT\\APNALVO.C", ""},
    {"Nalvo Product header", "PRODUCT\\APNALVO.H", ""},
    {"Nalvo Product sample", "PRODUCT\\MAKEFILE.REF", ""},
    {"Nalvo Profile", "NALVOP.INI", ""},   // the template: written as NALVO.INI
};

// The count follows the array by division, so it cannot drift from the list; the two 1s are
// template_last and boot_first, in that order.
const struct installer_program setup_program = {
    "Install Program started.",
    setup_files,
    (int16_t)(sizeof setup_files / sizeof setup_files[0]),
    1,
    1,
    "SETUP.GRP",
    "SetUp missing some files.",
    {"Installation terminated.", "Please modify the AutoExec.BAT.", "Please press any key."},
};

// Source names here are flat and the third string picks the destination folder, so START.EXE goes
// to SYSTEM, whereas the setup list carries the folder inside the source name.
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

// Both flags are 0, so the first and last entries, QUOR.DOC and GRP.EXE, are not treated as
// templates.
const struct installer_program mender_program = {
    "Install Program for Upgrade started.",
    mender_files,
    (int16_t)(sizeof mender_files / sizeof mender_files[0]),
    0,
    0,
    "MENDER.GRP",
    "Mender missing some files.",
    {"Installation terminated.", "Please read Documents and Exec.", "Please press any key."},
};
