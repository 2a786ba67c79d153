// Running the programs under measurement and summarising what they cost.
#pragma once

#include <string>
#include <vector>

namespace bench {

/// What one child process cost.
struct RunResult {
    double seconds = 0;  // wall time from fork to its exit
    long maxrss_kb = 0;  // its peak resident set (ru_maxrss of that child alone)
    int status = -1;     // exit status, or 128 + signal number; -1 when it could not run
    double cpu_seconds = 0;  // its user plus system time
};

/// Runs `argv` (argv[0] a path) with exactly the environment `env`
/// ("NAME=value" texts), its standard output sent to `stdout_path` when that
/// is not empty (else to /dev/null) and its standard error inherited. Waits
/// for it and returns its cost. When `spawn` names the zbench_spawn program,
/// `argv` runs under it and the figures are its report (the program's own
/// peak memory, its wall time without the helper's start), written to
/// `spawn_result`; else they are taken here, and the peak memory starts from
/// this process's resident set.
RunResult run_child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    const std::string& stdout_path = "", const std::string& spawn = "",
                    const std::string& spawn_result = "");

/// The median of `values` (the mean of the middle two for an even count);
/// 0 for none.
double median(std::vector<double> values);

/// Returns true when `path` lies on a tmpfs.
bool on_tmpfs(const std::string& path);

/// Removes `path` and everything below it; harmless when missing.
void remove_tree(const std::string& path);

/// Copies the file `from` to `to` (created or truncated, mode 0600). Returns
/// false when it cannot.
bool copy_file(const std::string& from, const std::string& to);

}  // namespace bench
