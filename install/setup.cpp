// SETUP.EXE, the installer: installs the system from its own directory (the distribution)
// into the directory the user types, with the four subdirectories, and writes the first
// profile NALVO.INI of the installation from the template NALVOP.INI. Any argument lets it
// go on when files of its list are missing.
#include "install/installer.h"

static const struct list_source setup_files[] = {
    {"Nalvo start program", "NALVOA.BAT", ""},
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
    {"Nalvo Profile", "NALVOP.INI", ""},     // the template: written as NALVO.INI
};

static const struct installer_program setup_program = {
    "Install Program started.",
    setup_files,
    (int16_t)(sizeof setup_files / sizeof setup_files[0]),
    1,
    "SETUP.GRP",
    "SetUp missing some files.",
    {"Installation terminated.", "Please modify the AutoExec.BAT.", "Please press any key."},
};

int dos_main(int argc, char **argv) {
    installer_reset();
    return installer_main(&setup_program, argc, argv);
}
