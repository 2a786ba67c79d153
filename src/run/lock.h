// The database lock file that keeps two runs from writing at once.
#pragma once

#include <csignal>

/// The lock file shared by every run on the machine; its existence is the lock.
inline constexpr const char* kLockPath = "/tmp/zarn.celock";

/// Attempts made by exclusive_lock, and the pause in seconds after each failed one.
inline constexpr int kLockAttempts = 240;
inline constexpr unsigned kLockPauseSeconds = 5;

/// The lock's descriptor while this run holds the lock, -1 at all other
/// times. Read and reset by the signal handler.
extern volatile sig_atomic_t ce_lock_file;

/// Takes the lock: creates the lock file exclusively (never following a
/// symlink), storing each attempt's result in ce_lock_file at once. After each
/// failed attempt, of whatever cause, pauses (a signal may end a pause early);
/// gives up after kLockAttempts attempts and their pauses. Returns 1 when the
/// lock is held, 0 when every attempt failed (ce_lock_file is then -1). With
/// diagnostics on (debug.h), writes one line per failed attempt, naming its
/// cause, and one when it gives up, which points to `cedb lock`.
int exclusive_lock();

/// Releases the lock: when ce_lock_file is -1, returns 0 and does nothing;
/// otherwise, with every signal blocked, does what release_lock does and
/// returns its result.
int exclusive_unlock();

/// The release itself, for exclusive_unlock and the signal handler: when
/// ce_lock_file is -1, returns 0 and touches nothing (another run's lock
/// file stays); otherwise closes ce_lock_file (ignoring the result), deletes
/// the lock file, sets ce_lock_file to -1 and returns 1 when the deletion
/// succeeded, 0 when it failed. Async-signal-safe; it does not block signals
/// itself, so a caller outside the handler must.
int release_lock();

/// The path of the lock file in force: kLockPath unless a test replaced it.
const char* lock_path();

/// Test seam: makes the lock use `path` and call `pause` (in place of sleep)
/// after each failed attempt. Null for either restores the default. The
/// tool never calls it. `path` must outlive its use.
void set_lock_seam(const char* path, unsigned (*pause)(unsigned seconds));
