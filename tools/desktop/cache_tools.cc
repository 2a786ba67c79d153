/*
 * Runs an external program in a forked child and turns its exit into a desktop::Status.
 */
#include "cache_tools.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace cache_tools {

desktop::Status run_tool(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    // execvp takes non-const pointers, so args points into these copies.
    std::vector<std::string> copies = argv;
    for (auto& a : copies) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) return {errno, "cannot start " + argv[0] + ": " + std::strerror(errno)};
    if (pid == 0) {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        execvp(args[0], args.data());
        // The parent accepts 127, a program not found, but reports 126 as a failure.
        _exit(errno == ENOENT ? 127 : 126);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return {errno, "cannot wait for " + argv[0] + ": " + std::strerror(errno)};
    }
    // Death by a signal fails WIFEXITED and so ends as EIO.
    if (WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 127)) return {};
    return {EIO, argv[0] + " failed"};
}

}  // namespace cache_tools
