// The database lock file: its existence is the lock, created exclusively and
// removed by the run that created it.
#include "run/lock.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

volatile sig_atomic_t ce_lock_file = -1;

namespace {

// Permission bits of the lock file. Only its existence matters: another
// user's run fails its exclusive creation whatever the mode, and no run ever
// opens the file again or writes it. Owner read/write and read for the rest
// let anyone see (ls -l) who holds the lock; nothing in it is secret because
// it is always empty.
constexpr mode_t kLockMode = 0644;

const char* seam_path = nullptr;
unsigned (*seam_pause)(unsigned) = nullptr;

// Blocks every catchable signal while it lives, so that the signal handler
// never sees the lock file created but ce_lock_file not yet set, or the lock
// file deleted but ce_lock_file still set (it would then close and delete
// again, perhaps the lock file that another run has just created).
class SignalsBlocked {
public:
    SignalsBlocked() {
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, &saved_);
    }
    ~SignalsBlocked() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t saved_;
};

// One attempt: creates the lock file exclusively (O_EXCL never follows a
// symlink at the path: an existing name of any kind fails the attempt) and
// stores the result, a descriptor or -1, in ce_lock_file at once. Returns
// true when the lock is now held.
bool attempt_lock() {
    SignalsBlocked blocked;
    ce_lock_file = open(lock_path(), O_CREAT | O_EXCL | O_RDONLY | O_CLOEXEC, kLockMode);
    return ce_lock_file != -1;
}

unsigned pause_seconds(unsigned seconds) {
    return seam_pause != nullptr ? seam_pause(seconds) : sleep(seconds);
}

}  // namespace

const char* lock_path() {
    return seam_path != nullptr ? seam_path : kLockPath;
}

void set_lock_seam(const char* path, unsigned (*pause)(unsigned seconds)) {
    seam_path = path;
    seam_pause = pause;
}

// Makes kLockAttempts attempts, each failed one followed by its pause, the
// last one too. Every cause of failure counts the same (an existing file,
// an unwritable directory). A signal may end a pause early; the wait is
// bounded by the count of attempts, not by time.
int exclusive_lock() {
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        if (attempt_lock()) return 1;
        pause_seconds(kLockPauseSeconds);
    }
    return 0;
}

// Closes the descriptor, deletes the lock file and sets ce_lock_file to -1,
// all three with signals blocked so the handler sees the lock either held
// or released. The close's result is ignored; ce_lock_file is -1 afterwards
// whether or not the deletion succeeded.
int exclusive_unlock() {
    SignalsBlocked blocked;
    if (ce_lock_file == -1) return 0;
    close(ce_lock_file);
    const bool deleted = unlink(lock_path()) == 0;
    ce_lock_file = -1;
    return deleted ? 1 : 0;
}
