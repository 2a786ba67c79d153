// What a run deletes when it ends, and the signal handler that ends it early.
// Everything reachable from signal_handler is async-signal-safe: unlink,
// close, _exit, sigaction, and reads of data that is already complete.
#include "run/cleanup.h"

#include <atomic>
#include <csignal>
#include <unistd.h>

#include "ce/ce.h"
#include "run/lock.h"

namespace {

// Signals that abandon the run. SIGKILL and SIGSTOP stand here although no
// handler ever receives them.
constexpr int kFatalSignals[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGABRT, SIGFPE,  SIGKILL, SIGBUS,
    SIGSEGV, SIGTERM, SIGPWR,  SIGSTOP, SIGXCPU, SIGXFSZ,
#ifdef SIGEMT
    SIGEMT,
#endif
};

// The highest number the handler is installed for.
constexpr int kLastHandledSignal = 33;

// Deletes the four temporary files of every record of `list`, then the
// command file when its name is known. Results are ignored: an empty name
// or a missing file deletes nothing. Touches only complete records (a
// record is linked only once it is whole), c_str() and unlink.
void delete_run_files(const AddItemRecord* list) {
    for (const AddItemRecord* r = list; r != nullptr; r = r->next) {
        unlink(r->icon_xpm_path.c_str());
        unlink(r->mask_xpm_path.c_str());
        unlink(r->scratch_path_1.c_str());
        unlink(r->scratch_path_2.c_str());
    }
    if (command_file_name[0] != '\0') unlink(command_file_name);
}

// Abandons the run from within the handler: the Classing Engine calls are
// signal-safe by their contract, the rest is unlink, close and _exit.
[[noreturn]] void abandon_run() {
    ce_abort_write(nullptr);
    ce_end();
    std::atomic_signal_fence(std::memory_order_acquire);
    delete_run_files(command_list);
    if (ce_lock_file != -1) {
        close(ce_lock_file);
        unlink(lock_path());
        ce_lock_file = -1;
    }
    _exit(1);
}

}  // namespace

int clean_up(const AddItemRecord* list) {
    delete_run_files(list);
    return 1;
}

SignalGroup signal_group(int signo) {
    if (signo == SIGTRAP) return SignalGroup::kReturn;
    for (int fatal : kFatalSignals) {
        if (signo == fatal) return SignalGroup::kFatal;
    }
    return SignalGroup::kContinue;
}

// The continue group and SIGTRAP return without touching anything, errno
// included. The handler stays installed (no SA_RESETHAND), so nothing needs
// installing again.
void signal_handler(int signo) {
    if (signal_group(signo) == SignalGroup::kFatal) abandon_run();
}

// SA_RESTART: a read or write interrupted by a signal of the continue group
// resumes instead of failing with EINTR, which would end a reader early and
// silently drop records. sleep() still returns early, which the lock's wait
// allows. sa_mask full: a second signal waits until the handler is done, so
// two fatal paths never run at once. Refusals (SIGKILL, SIGSTOP, and the
// numbers the C library keeps for itself) are ignored.
void install_signal_handlers() {
    struct sigaction action = {};
    action.sa_handler = signal_handler;
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signo = 1; signo <= kLastHandledSignal; ++signo) {
        sigaction(signo, &action, nullptr);
    }
}

void block_signals() {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, nullptr);
}
