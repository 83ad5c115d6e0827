// The stop of a run's program from outside: a SIGINT, SIGTERM or SIGHUP that reaches pc98, or
// the window's close. The program is not killed at once, which could cut a change of its files
// in the middle: pc98 asks the machine (machine_stop_ask), and the program ends itself at its
// next safe point (its next wait for input, delay or DOS call outside a change held whole:
// dos.h's stops), with status 128 + the signal. One that has not ended STOP_GRACE_MS after the
// ask (a loop with no DOS call and no wait, or a change that takes longer) is killed with its
// process group, as a power cut would end it.
//
// The grace is timed by an alarm set in the ask itself, so that it holds whatever pc98 does
// meanwhile (the headless wait sleeps in waitpid, the window draws) and whichever of pc98's
// threads took the signal.
//
// Sections: the state; asking; the end of the wait.
#include "pc98/pc98.h"
#include "machine/machine.h"
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

// --- the state ---

// One run's stop. All zero: no program, nothing asked.
struct stop_state {
    volatile sig_atomic_t program;   // the program's pid, the leader of its group; 0: none runs
    volatile sig_atomic_t signal;    // the signal of the first ask, 0: none
    volatile sig_atomic_t killed;    // 1: the grace ran out and the group was killed
    volatile sig_atomic_t said;      // 1: pc98 has said why it ends the program (stop_ask_said)
    struct sigaction old_alarm;      // SIGALRM's handler before stop_watch
};

static struct stop_state stop;

// --- asking ---

static void grace_over(int sig) {
    (void)sig;
    if (stop.program <= 0) return;
    stop.killed = 1;
    kill(-(pid_t)stop.program, SIGKILL);
}

void stop_watch(pid_t program) {
    memset(&stop, 0, sizeof stop);
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = grace_over;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGALRM, &sa, &stop.old_alarm);
    stop.program = program;
}

void stop_ask(int sig) {
    if (stop.program <= 0 || !machine) return;
    machine_stop_ask(machine, sig);
    if (stop.signal) return;
    stop.signal = sig;
    alarm(STOP_GRACE_MS / 1000);
}

void stop_ask_said(int sig) {
    stop.said = 1;
    stop_ask(sig);
}

// --- the end of the wait ---

int stop_end(int status, const char *program) {
    alarm(0);
    sigaction(SIGALRM, &stop.old_alarm, nullptr);
    int sig = stop.signal, killed = stop.killed;
    stop.program = 0;
    if (!sig || (stop.said && !killed)) return status;
    host_message_line();
    if (killed)
        fprintf(stderr,
                "pc98: stopped by SIG%s: %s reached no safe point within %d s and was killed\n",
                sigabbrev_np(sig) ? sigabbrev_np(sig) : "?", program, STOP_GRACE_MS / 1000);
    else
        fprintf(stderr, "pc98: stopped by SIG%s: %s ended at a safe point for its files\n",
                sigabbrev_np(sig) ? sigabbrev_np(sig) : "?", program);
    return status;
}
