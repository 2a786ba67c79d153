#include "cedb_test_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "testutil.h"
#include "verbs.h"

namespace cedb_test {

namespace {

constexpr int kNoNamespace = 122;

Result run(const std::string& scratch, const std::string& read_only,
           const std::vector<std::string>& args, bool* skipped) {
    std::string out_path = scratch + "/cedb.out", err_path = scratch + "/cedb.err";
    std::vector<char*> argv;
    std::string bin = CEDB_BIN;
    argv.push_back(bin.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(120);
        if (!read_only.empty()) {
            const char* dir = read_only.c_str();
            if (unshare(CLONE_NEWNS) != 0 ||
                mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount(dir, dir, nullptr, MS_BIND, nullptr) != 0 ||
                mount(nullptr, dir, nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
                _exit(kNoNamespace);
        }
        execv(argv[0], argv.data());
        _exit(121);
    }
    Result r;
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.status = WEXITSTATUS(status);
    if (skipped != nullptr) *skipped = r.status == kNoNamespace;
    r.out = testutil::read_file(out_path);
    r.err = testutil::read_file(err_path);
    return r;
}

}  // namespace

Result run_in_process(const std::vector<std::string>& args) {
    cedb::Outcome outcome = cedb::run(args);
    return {outcome.status, outcome.out, outcome.err};
}

Result run_cedb(const std::string& scratch, const std::vector<std::string>& args) {
    return run(scratch, "", args, nullptr);
}

Result run_cedb_read_only(const std::string& scratch, const std::string& read_only,
                          const std::vector<std::string>& args, bool* skipped) {
    return run(scratch, read_only, args, skipped);
}

std::string listing(const std::string& path) {
    DIR* d = opendir(path.c_str());
    if (d == nullptr) return "<none>";
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    std::string out;
    for (const auto& n : names) out += n + " ";
    return out;
}

}  // namespace cedb_test
