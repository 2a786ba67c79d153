// The signal handler that abandons a run, the grouping of signals it acts
// on, and the blocking of signals around work the handler must not see half
// done.
#pragma once

#include <csignal>

/// What the handler does with a signal.
enum class SignalGroup { kFatal, kContinue, kReturn };

/// Sorts a signal number by the platform's names: SIGHUP, SIGINT, SIGQUIT,
/// SIGILL, SIGABRT, SIGFPE, SIGKILL, SIGBUS, SIGSEGV, SIGTERM, SIGPWR,
/// SIGSTOP, SIGXCPU, SIGXFSZ (and SIGEMT where it exists) are fatal; SIGTRAP
/// returns at once; every other number continues.
SignalGroup signal_group(int signo);

/// The handler installed for the numbers 1 to 33. Fatal group: ce_abort_write
/// and ce_end, the temporary file of an icon being written
/// (remove_icon_in_progress), the deletion rule of clean_up over
/// command_list, the lock's release (release_lock), then _exit(1). Continue group: the handler
/// stays installed and the run goes on. SIGTRAP: returns at once. Does only async-signal-safe work
/// and leaves errno as it was when it returns.
void signal_handler(int signo);

/// Installs signal_handler for every number from 1 to 33 with sigaction
/// (SA_RESTART, so that interrupted reads and writes resume; every signal
/// blocked while the handler runs), ignoring the platform's refusals
/// (SIGKILL, SIGSTOP, 32, 33).
void install_signal_handlers();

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
