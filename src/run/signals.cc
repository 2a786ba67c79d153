// Everything reachable from signal_handler is async-signal-safe: unlink,
// close, _exit, sigaction, and reads of data that is already complete.
#include "run/signals.h"

#include <atomic>

#include "ce/ce.h"
#include "icon/xpm.h"
#include "run/cleanup.h"
#include "run/lock.h"
#include "zarnce.h"

namespace {

// Signals that abandon the run. SIGKILL and SIGSTOP stand here although no
// handler ever receives them.
constexpr int kFatalSignals[] = {
    SIGHUP, SIGINT,  SIGQUIT, SIGILL, SIGABRT, SIGFPE,  SIGKILL,
    SIGBUS, SIGSEGV, SIGTERM, SIGPWR, SIGSTOP, SIGXCPU, SIGXFSZ,
#ifdef SIGEMT
    SIGEMT,
#endif
};

// The highest number the handler is installed for.
constexpr int kLastHandledSignal = 33;

// Abandons the run: the open write, a half-written icon, the run's files and
// the lock. The Classing Engine calls are signal-safe by their contract; the acquire
// fence pairs with the release fence that links each record, so the walk
// over command_list sees only whole records.
[[noreturn]] void abandon_run() {
    ce_abort_write(nullptr);
    ce_end();
    remove_icon_in_progress();
    std::atomic_signal_fence(std::memory_order_acquire);
    clean_up(command_list);
    release_lock();
    _exit(1);
}

}  // namespace

SignalGroup signal_group(int signo) {
    if (signo == SIGTRAP) return SignalGroup::kReturn;
    for (int fatal : kFatalSignals) {
        if (signo == fatal) return SignalGroup::kFatal;
    }
    return SignalGroup::kContinue;
}

// No SA_RESETHAND: the handler stays installed, so the continue group has
// nothing to install again.
void signal_handler(int signo) {
    if (signal_group(signo) == SignalGroup::kFatal) abandon_run();
}

// SA_RESTART: a read or write interrupted by a signal of the continue group
// resumes instead of failing with EINTR, which would end a reader early and
// silently drop records. sleep() still returns early, which the lock's wait
// allows. sa_mask full: a second signal waits until the handler is done, so
// two fatal paths never run at once.
void install_signal_handlers() {
    struct sigaction action = {};
    action.sa_handler = signal_handler;
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signo = 1; signo <= kLastHandledSignal; ++signo) {
        sigaction(signo, &action, nullptr);
    }
}
