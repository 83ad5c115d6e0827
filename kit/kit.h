// The application kit: everything a program of the suite links. Include this one header.
//
//   frame.h    shared state, mailbox, the entry point and launching another program
//   profile.h  the profile file: settings, item pairs, rewrites through a backup
//   display.h  16-colour display, palette, pages, screen backup, font, mouse set-up, hooks
//   draw.h     plane drawing primitives and bevel frames
//   text.h     text on the planes, the caption label, text-screen cells, console sequences
//   input.h    keys, mouse and buttons, waiting for a click or a key
//   edit.h     the text-screen line editors
//   shell.h    what each program takes from the shell and leaves for it
#pragma once
#include "kit/frame.h"
#include "kit/profile.h"
#include "kit/display.h"
#include "kit/draw.h"
#include "kit/text.h"
#include "kit/input.h"
#include "kit/edit.h"
#include "kit/shell.h"
