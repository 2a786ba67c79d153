// The database lock file: its existence is the lock, created exclusively and
// removed by the run that created it.
#include "run/lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "debug.h"
#include "run/signal_mask.h"

volatile sig_atomic_t ce_lock_file = -1;

namespace {

const char* seam_path = nullptr;
unsigned (*seam_pause)(unsigned) = nullptr;

// One attempt, the `attempt`-th. O_EXCL never follows a symlink at the
// path: an existing name of any kind fails the attempt. Signals stay blocked
// from the open to the store, so the handler never sees the file created but
// ce_lock_file not yet set; the diagnostic is written after the mask is
// restored, so a signal is not held back by a slow stderr.
bool attempt_lock(int attempt) {
    if (try_lock()) return true;
    const int error = errno;
    debug_log("lock attempt %d of %d on %s failed: %s", attempt, kLockAttempts, lock_path(),
              std::strerror(error));
    return false;
}

unsigned pause_seconds(unsigned seconds) {
    return seam_pause != nullptr ? seam_pause(seconds) : sleep(seconds);
}

}  // namespace

bool try_lock() {
    SignalsBlocked blocked;
    ce_lock_file = open(lock_path(), O_CREAT | O_EXCL | O_RDONLY | O_CLOEXEC, kLockMode);
    return ce_lock_file != -1;
}

const char* lock_path() { return seam_path != nullptr ? seam_path : kLockPath; }

void set_lock_seam(const char* path, unsigned (*pause)(unsigned seconds)) {
    seam_path = path;
    seam_pause = pause;
}

// The last failed attempt is paused too. A signal may end a pause early; the
// wait is bounded by the count of attempts, not by time.
int exclusive_lock() {
    for (int attempt = 1; attempt <= kLockAttempts; ++attempt) {
        if (attempt_lock(attempt)) return 1;
        pause_seconds(kLockPauseSeconds);
    }
    debug_log(
        "giving up on the lock %s after %d attempts; another run holds it, or a run "
        "that was killed left it behind: cedb lock tells which, and cedb lock --break "
        "removes a stale one",
        lock_path(), kLockAttempts);
    return 0;
}

// Signals blocked: the handler sees the lock either held or released, never
// the file deleted with ce_lock_file still set (it would then close and
// delete again, perhaps the lock file that another run has just created).
int exclusive_unlock() {
    SignalsBlocked blocked;
    return release_lock();
}

int release_lock() {
    if (ce_lock_file == -1) return 0;
    close(ce_lock_file);
    const bool deleted = unlink(lock_path()) == 0;
    ce_lock_file = -1;
    return deleted ? 1 : 0;
}

int break_stale_lock(int fd) {
    struct stat held, now;
    if (fstat(fd, &held) != 0 || lstat(lock_path(), &now) != 0) return 0;
    if (now.st_dev != held.st_dev || now.st_ino != held.st_ino) return 0;
    return unlink(lock_path()) == 0 ? 1 : -1;
}
