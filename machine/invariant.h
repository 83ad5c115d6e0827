// Invariants of the machine state, checked where the state is changed, in the sanitizer build
// only (PC98_INVARIANTS, set with PC98_SANITIZE); elsewhere a check costs nothing and its
// condition is not evaluated. A broken invariant names itself and aborts the process.
#pragma once
#include <stdio.h>
#include <stdlib.h>

#if PC98_INVARIANTS
[[noreturn]] static inline void machine_invariant_broken(const char *what, const char *file,
                                                         int line) {
    fprintf(stderr, "%s:%d: machine invariant broken: %s\n", file, line, what);
    abort();
}
#define MACHINE_INVARIANT(cond)                                                                    \
    ((cond) ? (void)0 : machine_invariant_broken(#cond, __FILE__, __LINE__))
#else
#define MACHINE_INVARIANT(cond) ((void)sizeof(cond))
#endif
