// zbench_spawn: runs one program and writes what it cost.
//
//   zbench_spawn RESULT_FILE PROGRAM [ARG...]
//
// Forks, runs PROGRAM with this process's environment, waits for it and
// writes "SECONDS MAXRSS_KB STATUS CPU_SECONDS\n" to RESULT_FILE (status
// 128 + N after signal N; CPU time is user plus system time). A child's peak resident set starts from its parent's at fork
// time, so the benchmark, which holds whole workloads in memory, measures
// through this small program. Exit status 0 when the result was written,
// 1 otherwise, 2 on a usage error.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: zbench_spawn RESULT_FILE PROGRAM [ARG...]\n");
        return 2;
    }
    auto start = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid < 0) return 1;
    if (pid == 0) {
        ::execv(argv[2], argv + 2);
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    while (::wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) return 1;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr) return 1;
    double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    bool ok = std::fprintf(out, "%.6f %ld %d %.6f\n", seconds, usage.ru_maxrss, code, cpu) > 0;
    return std::fclose(out) == 0 && ok ? 0 : 1;
}
