// Blocking signals around work that a signal handler must not see half done.
// The lock and the run's handler share it; it needs nothing of either.
#pragma once

#include <csignal>

/// Blocks every catchable signal for the rest of the process. The run calls
/// it once it is over, so that no handler runs while static objects are
/// destroyed after main returns.
void block_signals();

/// Blocks every catchable signal while it lives and restores the previous
/// signal mask when it goes out of scope. Not copyable.
class SignalsBlocked {
public:
    SignalsBlocked();
    ~SignalsBlocked();
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t saved_;
};
