// The lock file that zarnce holds while it writes the database, seen from
// outside: who holds it, whether it is stale, and taking it for a write.
#pragma once

#include <sys/stat.h>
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
/// process of the file's owner keeps it open; found through the descriptor
/// links under /proc, matched by device and inode; the calling process does
/// not count) or stale (the file exists and no process of its owner has it
/// open). Only the owner's processes are examined: the run that holds a lock
/// created it, and other users' processes cannot be examined by an ordinary
/// user anyway. `unseen` counts the owner's processes that cannot be seen.
Status inspect(const std::string& path);

/// Returns the state of the lock file whose status (lstat or fstat) is
/// `lock`, as inspect does; never free.
Status inspect_file(const struct stat& lock);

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
