// Keeping the program's own signals away from the threads it starts: while one of these lives,
// the signals the terminal host handles are blocked in this thread, and every thread started
// meanwhile (ours, or SDL's from inside it) inherits that, so those signals always reach the
// main thread, whose handlers give the terminal back before anything ends the process.
#pragma once

#include <csignal>
#include <pthread.h>

#include "dos/host_signals.h"

namespace audio {

class AsyncSignalsBlocked {
  public:
    AsyncSignalsBlocked() {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH})
            sigaddset(&set, sig);
        dos::for_each_ending_signal([&set](int sig) { sigaddset(&set, sig); });
        pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~AsyncSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    AsyncSignalsBlocked(const AsyncSignalsBlocked&) = delete;
    AsyncSignalsBlocked& operator=(const AsyncSignalsBlocked&) = delete;

  private:
    sigset_t old_;
};

} // namespace audio
