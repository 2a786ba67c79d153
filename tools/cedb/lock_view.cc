#include "lock_view.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "handles.h"
#include "run/lock.h"

namespace lock_view {

namespace {

struct DirCloser {
    void operator()(DIR* d) const noexcept { closedir(d); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

// Returns `name` as a process id, or 0 when it is not all digits.
pid_t as_pid(const char* name) {
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(name, &end, 10);
    if (errno != 0 || end == name || *end != '\0' || value <= 0) return 0;
    return static_cast<pid_t>(value);
}

// The command name of process `pid`, or "?" when it cannot be read.
std::string command_of(pid_t pid) {
    std::string path = "/proc/" + std::to_string(pid) + "/comm";
    File f(std::fopen(path.c_str(), "re"));
    char name[64] = {};
    if (!f || std::fgets(name, sizeof name, f.get()) == nullptr) return "?";
    std::string out = name;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Returns true when process `pid` has a descriptor open on the file (dev,
// ino); counts it in `*unseen` when its descriptors cannot be listed.
bool has_open(pid_t pid, dev_t dev, ino_t ino, int* unseen) {
    std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    Dir d(opendir(fds.c_str()));
    if (!d) {
        if (errno == EACCES || errno == EPERM) ++*unseen;
        return false;
    }
    while (dirent* e = readdir(d.get())) {
        if (e->d_name[0] == '.') continue;
        struct stat st;
        if (stat((fds + "/" + e->d_name).c_str(), &st) == 0 && st.st_dev == dev && st.st_ino == ino)
            return true;
    }
    return false;
}

}  // namespace

Status inspect(const std::string& path) {
    struct stat lock;
    if (lstat(path.c_str(), &lock) != 0) return Status{};
    return inspect_file(lock);
}

Status inspect_file(const struct stat& lock) {
    Status status;
    status.state = State::stale;
    Dir proc(opendir("/proc"));
    while (proc) {
        dirent* e = readdir(proc.get());
        if (e == nullptr) break;
        pid_t pid = as_pid(e->d_name);
        if (pid == 0 || pid == getpid()) continue;
        // /proc/PID belongs to the process's user.
        struct stat owner;
        if (stat(("/proc/" + std::string(e->d_name)).c_str(), &owner) != 0 ||
            owner.st_uid != lock.st_uid)
            continue;
        if (has_open(pid, lock.st_dev, lock.st_ino, &status.unseen))
            status.holders.push_back({pid, command_of(pid)});
    }
    if (!status.holders.empty()) status.state = State::held;
    return status;
}

std::string describe(const std::vector<Holder>& holders) {
    std::string out;
    for (const Holder& h : holders) {
        if (!out.empty()) out += ", ";
        out += std::to_string(h.pid) + " (" + h.command + ")";
    }
    return out;
}

bool take(int attempts, void (*pause)(unsigned microseconds)) {
    for (int i = 0; i < attempts; ++i) {
        if (i > 0) pause(100000);
        if (try_lock()) return true;
    }
    return false;
}

bool release() { return exclusive_unlock() == 1; }

}  // namespace lock_view
