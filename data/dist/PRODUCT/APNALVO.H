/* APNALVO.H - the sample accessory of the Nalvo desktop system.
 *
 * An accessory is a DOS program started by the shell with the profile's name as its only
 * argument. It links the application kit, whose entry point kit_main does the start-up
 * (mailbox, profile, font, mouse, 16-colour graphics, the shell's screen saved) and the end
 * (screen restored, result code into the mailbox). The accessory supplies program_main.
 */
#ifndef APNALVO_H
#define APNALVO_H

#include "kit/kit.h"

/* The window of the sample, in pixels. */
#define AP_X0 160
#define AP_Y0 120
#define AP_X1 479
#define AP_Y1 279

/* The result codes the sample leaves for the shell. */
#define AP_NOTHING 0

#endif
