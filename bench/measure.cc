/*
 * Runs one program as a child process and reports what it cost, and holds the small helpers the
 * benchmark builds on: medians, a tmpfs test, tree removal and file copying. run_child forks,
 * execs and waits, then either keeps the figures it took itself or, when a helper program was
 * named, replaces them with those in the helper's report. A result still holding status -1 means
 * that there are no usable figures.
 */
#include "measure.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "handles.h"
#include "workload.h"

namespace bench {

namespace {

constexpr long kTmpfsMagic = 0x01021994;

// The pointers refer into `texts`, so that vector must outlive the result and stay unmodified; the
// closing null is what execve requires.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

RunResult run_child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    const std::string& stdout_path, const std::string& spawn, const std::string& spawn_result) {
    // Everything the child needs is built before fork: it only dup2s and execs.
    std::vector<std::string> args = argv, vars = env;
    if (!spawn.empty()) {
        // The helper becomes argv[0] and its report path argv[1], ahead of the program and its
        // arguments; an old report is deleted so that it cannot pass for this run's.
        args.insert(args.begin(), {spawn, spawn_result});
        ::unlink(spawn_result.c_str());
    }
    std::vector<char*> arg_ptrs = pointers(args), env_ptrs = pointers(vars);
    UniqueFd out(stdout_path.empty() ? ::open("/dev/null", O_WRONLY | O_CLOEXEC)
                                     : ::open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    RunResult result;
    if (!out) return result;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid < 0) return result;
    if (pid == 0) {
        ::dup2(out.get(), STDOUT_FILENO);
        ::execve(arg_ptrs[0], arg_ptrs.data(), env_ptrs.data());
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    while (::wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) return result;
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.maxrss_kb = usage.ru_maxrss;
    result.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // Signal 9 gives 128 + 9 = 137; a failed execve shows as the child's 127, not as -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (spawn.empty()) return result;
    std::string report;
    RunResult inner;
    if (result.status != 0 || !read_file(spawn_result, &report) ||
        std::sscanf(report.c_str(), "%lf %ld %d %lf", &inner.seconds, &inner.maxrss_kb, &inner.status,
                    &inner.cpu_seconds) != 4)
        return RunResult{};
    return inner;
}

// Takes a copy because it sorts: {4, 1, 3, 2} becomes {1, 2, 3, 4} and gives (2 + 3) / 2 = 2.5.
double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

bool on_tmpfs(const std::string& path) {
    struct statfs fs {};
    return ::statfs(path.c_str(), &fs) == 0 && static_cast<long>(fs.f_type) == kTmpfsMagic;
}

void remove_tree(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

bool copy_file(const std::string& from, const std::string& to) {
    std::string bytes;
    if (!read_file(from, &bytes) || !write_file(to, bytes)) return false;
    return ::chmod(to.c_str(), 0600) == 0;
}

}  // namespace bench
