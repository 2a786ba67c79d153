// libzbench_synccount.so: counts a process's calls of fsync, fdatasync,
// syncfs and sync_file_range when preloaded (LD_PRELOAD), and at exit writes
// "fsync N fdatasync N syncfs N sync_file_range N\n" to the file named by
// ZBENCH_SYNC_OUT. Each call is passed on to the C library unchanged.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<long> g_fsync{0}, g_fdatasync{0}, g_syncfs{0}, g_sync_file_range{0};

template <class Fn>
Fn next(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

__attribute__((destructor)) void report() {
    const char* path = std::getenv("ZBENCH_SYNC_OUT");
    if (path == nullptr) return;
    char line[160];
    int n = std::snprintf(line, sizeof line, "fsync %ld fdatasync %ld syncfs %ld sync_file_range %ld\n",
                          g_fsync.load(), g_fdatasync.load(), g_syncfs.load(), g_sync_file_range.load());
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
    return real(fd);
}

int fdatasync(int fd) {
    static auto real = next<int (*)(int)>("fdatasync");
    ++g_fdatasync;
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
