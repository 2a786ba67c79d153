// zbench_desktop_floor: the least a publisher can do to put a published
// desktop tree in place. It copies what `cedb xdg-sync` itself wrote (not
// what the desktop's update tools made from it: mimeinfo.cache,
// icon-theme.cache and the generated mime/ database beside mime/packages)
// from each FROM folder to its TO folder: every file is written as a
// temporary in its final folder, the temporaries are made durable together
// with one syncfs, and each is renamed into place. The files are read into
// memory first; only the writing is timed.
//
//   zbench_desktop_floor --from DIR --to DIR [--from DIR --to DIR ...]
//
// The TO folders must not exist yet, and must lie on one file system (the
// single syncfs covers them). Prints "files N bytes B seconds S" on
// success. Exit status 0 on success, 1 on a failure (with a message), 2 on
// a usage error.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "handles.h"
#include "workload.h"

namespace {

namespace fs = std::filesystem;

struct Planned {
    std::string path;   // final path under a TO folder
    std::string bytes;  // its contents
};

// True for a file that an update tool makes, which the tools' part of the
// floor pays for: `relative` is the path below a published root.
bool made_by_a_tool(const std::string& relative) {
    const std::string name = fs::path(relative).filename().string();
    if (name == "mimeinfo.cache" || name == "icon-theme.cache") return true;
    return relative.starts_with("mime/") && !relative.starts_with("mime/packages/");
}

// Reads every regular file below `from` that the publisher writes itself.
bool collect(const std::string& from, const std::string& to, std::vector<Planned>* out,
             std::string* error) {
    std::error_code ec;
    fs::recursive_directory_iterator it(from, ec), end;
    if (ec) {
        *error = "cannot read " + from + ": " + ec.message();
        return false;
    }
    for (; it != end; it.increment(ec)) {
        if (ec) {
            *error = "cannot read below " + from + ": " + ec.message();
            return false;
        }
        if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
        const std::string relative = fs::relative(it->path(), from, ec).string();
        if (made_by_a_tool(relative)) continue;
        Planned p{to + "/" + relative, ""};
        if (!bench::read_file(it->path().string(), &p.bytes)) {
            *error = "cannot read " + it->path().string();
            return false;
        }
        out->push_back(std::move(p));
    }
    return true;
}

bool write_all(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string temporary_of(const std::string& path) {
    const fs::path p(path);
    return (p.parent_path() / ("." + p.filename().string() + ".floor-tmp")).string();
}

// The timed part: folders, temporaries, one syncfs, renames.
bool publish(const std::vector<Planned>& files, const std::vector<std::string>& roots,
             std::string* error) {
    std::set<std::string> made;
    for (const Planned& f : files) {
        const std::string folder = fs::path(f.path).parent_path().string();
        std::error_code ec;
        if (made.insert(folder).second && !fs::create_directories(folder, ec) && ec) {
            *error = "cannot create " + folder + ": " + ec.message();
            return false;
        }
        const std::string tmp = temporary_of(f.path);
        UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (!fd || !write_all(fd.get(), f.bytes)) {
            *error = "cannot write " + tmp + ": " + std::strerror(errno);
            return false;
        }
    }
    for (const std::string& root : roots) {
        std::error_code ec;
        fs::create_directories(root, ec);
    }
    UniqueFd any(::open(roots.front().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!any || ::syncfs(any.get()) != 0) {
        *error = "cannot sync the file system of " + roots.front() + ": " + std::strerror(errno);
        return false;
    }
    for (const Planned& f : files) {
        if (::rename(temporary_of(f.path).c_str(), f.path.c_str()) != 0) {
            *error = "cannot rename into " + f.path + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> from, to;
    bool known = argc % 2 == 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string opt = argv[i];
        if (opt == "--from")
            from.push_back(argv[i + 1]);
        else if (opt == "--to")
            to.push_back(argv[i + 1]);
        else
            known = false;
    }
    if (!known || from.empty() || from.size() != to.size()) {
        std::fprintf(stderr,
                     "usage: zbench_desktop_floor --from DIR --to DIR [--from DIR --to DIR ...]\n");
        return 2;
    }
    std::vector<Planned> files;
    std::string error;
    for (size_t k = 0; k < from.size(); ++k) {
        std::error_code ec;
        if (fs::exists(to[k], ec)) error = to[k] + " exists already";
        if (error.empty()) collect(from[k], to[k], &files, &error);
        if (!error.empty()) break;
    }
    size_t bytes = 0;
    for (const Planned& f : files) bytes += f.bytes.size();
    const auto start = std::chrono::steady_clock::now();
    if (error.empty() && !files.empty()) publish(files, to, &error);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!error.empty()) {
        std::fprintf(stderr, "zbench_desktop_floor: %s\n", error.c_str());
        return 1;
    }
    return std::printf("files %zu bytes %zu seconds %.6f\n", files.size(), bytes, seconds) > 0 ? 0
                                                                                               : 1;
}
