// The contract with the shell and the group program: the result codes each program leaves in
// the mailbox, and where the installed programs lie.
#pragma once

enum {
    // start menu
    START_NOTHING = 0, START_PROFILE_CHANGED = 2, START_SHUTDOWN = 3, START_RUN_PAYLOAD = 4,
    // computer window
    TOPA_NOTHING = 0, TOPA_CLOSED = 2, TOPA_RUN_PAYLOAD = 4,
    // waste bin
    RUBBLO_NOTHING = 0, RUBBLO_PROFILE_REWRITTEN = 2,
    // icon manager
    NALVOIM_NOTHING = 0, NALVOIM_ICON_ASSIGNED = 1, NALVOIM_ITEM_DELETED = 2,
    // icon editor
    NALVOIE_NOTHING = 0, NALVOIE_SAVED = 1,
};

// Installed programs, relative to the installation directory.
#define PATH_START   "SYSTEM\\START.EXE"
#define PATH_GRP     "SYSTEM\\GRP.EXE"
#define PATH_TOPA    "TOPA.EXE"
#define PATH_RUBBLO  "RUBBLO.EXE"
#define PATH_NALVOIM "SYSTEM\\NALVOIM.EXE"
#define PATH_NALVOIE "PROGRAM\\NALVOIE.EXE"
