// libzbench_synccount.so: counts a process's calls of fsync, fdatasync,
// syncfs and sync_file_range when preloaded (LD_PRELOAD), and at exit writes
// "fsync N fdatasync N syncfs N sync_file_range N db N\n" to the file named by
// ZBENCH_SYNC_OUT, where "db" counts the fsync and fdatasync calls on a file
// whose name ends in ".db": in WAL mode a commit syncs only the -wal file,
// and a checkpoint also syncs the database file. Each call is passed on to
// the C library unchanged.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<long> g_fsync{0}, g_fdatasync{0}, g_syncfs{0}, g_sync_file_range{0}, g_db{0};

// Counts a sync of `fd` in g_db when it names a database file.
void note_file(int fd) {
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, target, sizeof target);
    if (n >= 3 && static_cast<size_t>(n) < sizeof target && std::memcmp(target + n - 3, ".db", 3) == 0) ++g_db;
}

template <class Fn>
Fn next(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

__attribute__((destructor)) void report() {
    const char* path = std::getenv("ZBENCH_SYNC_OUT");
    if (path == nullptr) return;
    char line[200];
    int n = std::snprintf(line, sizeof line, "fsync %ld fdatasync %ld syncfs %ld sync_file_range %ld db %ld\n",
                          g_fsync.load(), g_fdatasync.load(), g_syncfs.load(), g_sync_file_range.load(),
                          g_db.load());
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (n > 0 && static_cast<size_t>(n) < sizeof line && ::write(fd, line, static_cast<size_t>(n)) != n) {
        // Nothing more to do: the reader treats a short file as a failed count.
    }
    ::close(fd);
}

}  // namespace

extern "C" {

int fsync(int fd) {
    static auto real = next<int (*)(int)>("fsync");
    ++g_fsync;
    note_file(fd);
    return real(fd);
}

int fdatasync(int fd) {
    static auto real = next<int (*)(int)>("fdatasync");
    ++g_fdatasync;
    note_file(fd);
    return real(fd);
}

int syncfs(int fd) {
    static auto real = next<int (*)(int)>("syncfs");
    ++g_syncfs;
    return real(fd);
}

int sync_file_range(int fd, off64_t offset, off64_t nbytes, unsigned int flags) {
    static auto real = next<int (*)(int, off64_t, off64_t, unsigned int)>("sync_file_range");
    ++g_sync_file_range;
    return real(fd, offset, nbytes, flags);
}

}  // extern "C"
