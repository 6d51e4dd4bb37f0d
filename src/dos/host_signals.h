// The signals that end the program by default and arrive from outside it (not a fault of its
// own): a front end restores what it changed before one of them ends the run, and threads other
// than the main one keep them blocked so that they always reach the main thread's handlers.
#pragma once

#include <csignal>

namespace dos {

// Calls `f` with each such signal other than the quit signals (SIGINT, SIGTERM, SIGHUP), which
// a front end turns into an orderly end of the game.
template <class F> void for_each_ending_signal(F f) {
    for (int sig : {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO}) f(sig);
#ifdef SIGPWR
    f(SIGPWR);
#endif
#ifdef SIGSTKFLT
    f(SIGSTKFLT);
#endif
    // The real-time signals end the program too when nothing handles them.
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) f(sig);
}

} // namespace dos
