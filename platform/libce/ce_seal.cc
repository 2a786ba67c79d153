#include "ce_seal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <vector>

#include "handles.h"

namespace ce_seal {
namespace {

constexpr const char* kTag = "zarnce-seal 1";
// Longer than any seal; a longer file is not one.
constexpr size_t kMaxSeal = 256;
// How long write() waits for the clock to pass the file's change time.
constexpr int kMaxWaitMs = 100;

// Reads exactly `n` bytes at `offset` of `fd`.
bool read_at(int fd, char* out, size_t n, off_t offset) {
    while (n > 0) {
        ssize_t got = pread(fd, out, n, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out += got;
        n -= static_cast<size_t>(got);
        offset += got;
    }
    return true;
}

// The record of the file open as `fd` with status `st`: its identity, size
// and times, and an FNV-1a hash of its first page. False when the first page
// cannot be read.
bool describe(int fd, const struct stat& st, std::string* out) {
    if (!S_ISREG(st.st_mode) || st.st_size < 100) return false;
    unsigned char header[100];
    if (!read_at(fd, reinterpret_cast<char*>(header), sizeof header, 0)) return false;
    size_t page = (static_cast<size_t>(header[16]) << 8) | header[17];
    if (page == 1) page = 65536;
    if (page < 512 || static_cast<off_t>(page) > st.st_size) return false;
    std::vector<char> first(page);
    if (!read_at(fd, first.data(), page, 0)) return false;
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (char c : first) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    char line[kMaxSeal];
    std::snprintf(line, sizeof line,
                  "%s dev %ju ino %ju size %jd mtime %jd.%09ld ctime %jd.%09ld page1 %016" PRIx64 "\n", kTag,
                  static_cast<uintmax_t>(st.st_dev), static_cast<uintmax_t>(st.st_ino),
                  static_cast<intmax_t>(st.st_size), static_cast<intmax_t>(st.st_mtim.tv_sec),
                  st.st_mtim.tv_nsec, static_cast<intmax_t>(st.st_ctim.tv_sec), st.st_ctim.tv_nsec, hash);
    *out = line;
    return true;
}

bool same_state(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// True when a journal beside the database may hold what the file does not:
// a -wal with frames, or any -journal.
bool journal_beside(const std::string& db_path) {
    struct stat st;
    if (lstat((db_path + "-wal").c_str(), &st) == 0 ? st.st_size != 0 : errno != ENOENT) return true;
    return lstat((db_path + "-journal").c_str(), &st) == 0 || errno != ENOENT;
}

// Reads the seal at `path` (a regular file of at most kMaxSeal bytes).
bool read_seal(const std::string& path, std::string* out) {
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat st;
    if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
        static_cast<size_t>(st.st_size) > kMaxSeal)
        return false;
    out->resize(static_cast<size_t>(st.st_size));
    return read_at(fd.get(), out->data(), out->size(), 0);
}

bool before(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Waits until the coarse clock, which file times follow, has passed `t`, so
// that any later change of the file gets a later change time. False when it
// does not within kMaxWaitMs (a clock set back, or times from elsewhere).
bool wait_past(const struct timespec& t) {
    for (int waited = 0;; ++waited) {
        struct timespec now;
        if (clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0) return false;
        if (before(t, now)) return true;
        if (waited >= kMaxWaitMs) return false;
        struct timespec ms = {0, 1000000};
        nanosleep(&ms, nullptr);
    }
}

bool write_all(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::string seal_path(const std::string& db_path) { return db_path + "-seal"; }

bool take(const std::string& db_path, int fd) {
    const std::string path = seal_path(db_path);
    std::string recorded;
    const bool found = read_seal(path, &recorded);
    // Gone before anything is written: a run that then fails or is killed
    // leaves no seal, and the next one checks the whole file.
    if (unlink(path.c_str()) != 0 && errno != ENOENT) return false;
    if (!found || journal_beside(db_path)) return false;
    struct stat st;
    std::string now;
    return fstat(fd, &st) == 0 && describe(fd, st, &now) && now == recorded;
}

bool write(const std::string& db_path, int fd) {
    struct stat first, last;
    if (journal_beside(db_path) || fstat(fd, &first) != 0) return false;
    // Whole-second times would let a later write within that second pass unseen.
    if (first.st_ctim.tv_nsec == 0 || !wait_past(first.st_ctim)) return false;
    std::string record;
    if (!describe(fd, first, &record) || fstat(fd, &last) != 0 || !same_state(first, last)) return false;
    const std::string path = seal_path(db_path), temporary = path + ".new";
    unlink(temporary.c_str());
    UniqueFd out(open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    bool ok = out && write_all(out.get(), record);
    out.reset();
    if (ok && journal_beside(db_path)) ok = false;  // a writer came in meanwhile
    if (ok && rename(temporary.c_str(), path.c_str()) == 0) return true;
    unlink(temporary.c_str());
    return false;
}

}  // namespace ce_seal
