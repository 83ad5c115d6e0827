// The platform the suite is written against: what a DOS C compiler's run-time and the
// PC-9801 hardware offer a program. The suite includes this header and nothing of Linux.
//
//   hw.h          memory by segment and offset, I/O ports, software interrupts (INT 18h
//                 keyboard and display BIOS, INT 33h mouse driver), interrupt vectors
//   dos.h         the DOS run-time: files and streams, directories, drives, exec, the
//                 command interpreter, the critical-error hook, delays, console output, exit
//   dos_errors.h  DOS error codes
//
// A DOS program supplies dos_main(); the machine's start-up code (crt0) attaches the process
// to the machine and calls it.
#pragma once
#include "machine/hw.h"
#include "machine/dos.h"
#include "machine/dos_errors.h"
