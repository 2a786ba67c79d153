#include "run/signal_mask.h"

namespace {

// Adds every catchable signal to the mask; the previous mask goes to
// `saved` unless it is null.
void block_all(sigset_t* saved) {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, saved);
}

}  // namespace

void block_signals() { block_all(nullptr); }

SignalsBlocked::SignalsBlocked() { block_all(&saved_); }

SignalsBlocked::~SignalsBlocked() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
