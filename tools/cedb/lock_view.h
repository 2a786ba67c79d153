// The lock file that zarnce holds while it writes the database, seen from
// outside: who holds it, whether it is stale, and taking it for a write.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "handles.h"

namespace lock_view {

/// A process that has the lock file open: its id and command name.
struct Holder {
    pid_t pid = 0;
    std::string command;
};

enum class State { free, held, stale };

/// What lies at the lock path.
struct Status {
    State state = State::free;
    std::vector<Holder> holders;  // held: every process that has the file open
    int unseen = 0;               // processes whose descriptors could not be read
};

/// Returns the state of the lock file at `path`: free (no file), held (some
/// process keeps it open; found through the descriptor links under /proc,
/// matched by device and inode; the calling process does not count) or stale (the file exists and no process
/// that can be seen has it open; `unseen` counts those that cannot be seen,
/// such as another user's processes for an unprivileged caller).
Status inspect(const std::string& path);

/// Returns the holders as "PID (COMMAND)" joined by ", ".
std::string describe(const std::vector<Holder>& holders);

/// Takes the lock through the tool's own code (run/lock.h: try_lock, with
/// its path, mode and protocol): makes up to `attempts` tries, calling
/// `pause` (a sleep) with 100000 microseconds between them. Returns true
/// when the lock is held (ce_lock_file then holds it), false when every try
/// failed (errno of the last).
bool take(int attempts, void (*pause)(unsigned microseconds));

/// Releases a lock that take took, as the tool does (exclusive_unlock).
/// Returns true when the file was removed.
bool release();

}  // namespace lock_view
