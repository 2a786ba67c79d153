#include "publish.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "handles.h"

namespace publish {

namespace {

// The name of write_atomically's temporaries: the prefix and six characters
// that mkostemp chooses.
constexpr char kTempPrefix[] = ".zarn-sync-";
constexpr size_t kTempRandom = 6;

struct DirCloser {
    void operator()(DIR* d) const noexcept { closedir(d); }
};

}  // namespace

int read_whole(const std::string& path, std::string* bytes, std::size_t limit,
               bounded_file::Links links) {
    return bounded_file::read(path, limit, links, bytes);
}

// Creates folder `path` and its missing parents with mode 0700. Returns
// true, or false with errno set.
bool make_folders(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        errno = ENOTDIR;
        return false;
    }
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !make_folders(path.substr(0, slash)))
        return false;
    return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

// Writes `bytes` to `path` through a temporary file in the same folder that
// is renamed into place; the file gets mode `mode`. Returns "" or a reason.
std::string write_atomically(const std::string& path, const std::string& bytes, mode_t mode) {
    size_t slash = path.find_last_of('/');
    std::string folder = path.substr(0, slash);
    if (!make_folders(folder)) return "cannot create " + folder + ": " + std::strerror(errno);
    std::string temp = folder + "/" + kTempPrefix + std::string(kTempRandom, 'X');
    UniqueFd fd(mkostemp(temp.data(), O_CLOEXEC));
    if (!fd) return "cannot create a file in " + folder + ": " + std::strerror(errno);
    size_t done = 0;
    std::string failure;
    while (done < bytes.size() && failure.empty()) {
        ssize_t n = write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            failure = std::strerror(n < 0 ? errno : EIO);
        else
            done += static_cast<size_t>(n);
    }
    if (failure.empty() && fchmod(fd.get(), mode) != 0) failure = std::strerror(errno);
    if (failure.empty() && fsync(fd.get()) != 0) failure = std::strerror(errno);
    if (failure.empty() && close(fd.release()) != 0) failure = std::strerror(errno);
    if (failure.empty() && rename(temp.c_str(), path.c_str()) != 0) failure = std::strerror(errno);
    if (failure.empty()) return "";
    unlink(temp.c_str());
    return "cannot write " + path + ": " + failure;
}

std::vector<std::string> remove_leftover_temporaries(const std::string& folder) {
    std::vector<std::string> removed;
    for (const std::string& n : names_in(folder, kTempPrefix, "")) {
        if (n.size() != std::strlen(kTempPrefix) + kTempRandom) continue;
        std::string path = folder + "/" + n;
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && unlink(path.c_str()) == 0)
            removed.push_back(path);
    }
    return removed;
}

int lock_folder(const std::string& path) {
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return -1;
    while (flock(fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return -1;
    }
    return fd.release();
}

bool has_line(const std::string& text, const std::string& line) {
    size_t at = 0;
    while ((at = text.find(line, at)) != std::string::npos) {
        bool starts = at == 0 || text[at - 1] == '\n';
        size_t end = at + line.size();
        if (starts && (end == text.size() || text[end] == '\n')) return true;
        at = end;
    }
    return false;
}

std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::vector<std::string> names_in(const std::string& folder, const std::string& prefix,
                                  const std::string& suffix) {
    std::vector<std::string> names;
    std::unique_ptr<DIR, DirCloser> d(opendir(folder.c_str()));
    if (!d) return names;
    while (dirent* e = readdir(d.get())) {
        std::string n = e->d_name;
        if (n.starts_with(prefix) && n.ends_with(suffix)) names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace publish
