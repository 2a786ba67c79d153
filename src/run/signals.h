// The signal handler that abandons a run and the grouping of signals it acts
// on. The blocking of signals around work the handler must not see half done
// lives in run/signal_mask.h, which the lock shares without the handler.
#pragma once

#include <csignal>

#include "run/signal_mask.h"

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
