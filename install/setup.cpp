// SETUP.EXE, the installer: installs the system from its own directory (the distribution)
// into the directory the user types, with the four subdirectories, and writes the first
// profile NALVO.INI of the installation from the template NALVOP.INI. Any argument lets it
// go on when files of its list are missing.
#include "install/installer.h"

int dos_main(int argc, char **argv) {
    installer_reset();
    return installer_main(&setup_program, argc, argv);
}
