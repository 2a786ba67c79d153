// What a run deletes when it ends, and the signal handler that ends it early.
#pragma once

#include "zarnce.h"

/// Deletes the four files named by icon_xpm_path, mask_xpm_path,
/// scratch_path_1 and scratch_path_2 of every record of `list`, in order,
/// then the command file named by command_file_name when it is not empty.
/// Ignores every result. Async-signal-safe. Returns 1.
int clean_up(const AddItemRecord* list);

/// What the handler does with a signal.
enum class SignalGroup { kFatal, kContinue, kReturn };

/// Sorts a signal number by the platform's names: SIGHUP, SIGINT, SIGQUIT,
/// SIGILL, SIGABRT, SIGFPE, SIGKILL, SIGBUS, SIGSEGV, SIGTERM, SIGPWR,
/// SIGSTOP, SIGXCPU, SIGXFSZ (and SIGEMT where it exists) are fatal; SIGTRAP
/// returns at once; every other number continues.
SignalGroup signal_group(int signo);

/// The handler installed for the numbers 1 to 33. Fatal group: ce_abort_write
/// and ce_end, the deletion rule of clean_up over command_list, the lock's
/// release when ce_lock_file is not -1, then _exit(1). Continue group: the
/// handler stays installed and the run goes on. SIGTRAP: returns at once.
/// Does only async-signal-safe work.
void signal_handler(int signo);

/// Installs signal_handler for every number from 1 to 33 with sigaction
/// (SA_RESTART, so that interrupted reads and writes resume; every signal
/// blocked while the handler runs), ignoring the platform's refusals
/// (SIGKILL, SIGSTOP, 32, 33).
void install_signal_handlers();

/// Blocks every catchable signal for the rest of the process. main calls it
/// once the run is over, so that no handler runs while static objects are
/// destroyed after main returns.
void block_signals();
