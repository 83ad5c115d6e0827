// MENDER.EXE, the upgrade installer: copies an upgrade's files from its own directory into
// an existing installation, each into the installation directory or one of its four
// subdirectories. It writes no profile. Any argument lets it go on when files are missing.
#include "install/installer.h"

int dos_main(int argc, char **argv) {
    installer_reset();
    return installer_main(&mender_program, argc, argv);
}
