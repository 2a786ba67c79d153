#include "ce_seal.h"

#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <vector>

namespace ce_seal {
namespace {

constexpr const char* kTag = "zarnce-seal 1";
// Longer than any seal; a longer value is not one.
constexpr size_t kMaxSeal = 256;
constexpr const char* kAttributePrefix = "user.zarnce.seal.";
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
    std::snprintf(
        line, sizeof line,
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
    if (lstat((db_path + "-wal").c_str(), &st) == 0 ? st.st_size != 0 : errno != ENOENT)
        return true;
    return lstat((db_path + "-journal").c_str(), &st) == 0 || errno != ENOENT;
}

// The folder holding `db_path` and the attribute that seals it there.
struct Place {
    std::string folder, attribute;
};

Place place_of(const std::string& db_path) {
    const size_t slash = db_path.rfind('/');
    if (slash == std::string::npos) return {".", kAttributePrefix + db_path};
    return {slash == 0 ? "/" : db_path.substr(0, slash),
            kAttributePrefix + db_path.substr(slash + 1)};
}

// Reads the seal recorded at `p`.
bool read_seal(const Place& p, std::string* out) {
    char value[kMaxSeal];
    ssize_t n = lgetxattr(p.folder.c_str(), p.attribute.c_str(), value, sizeof value);
    if (n <= 0) return false;
    out->assign(value, static_cast<size_t>(n));
    return true;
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

}  // namespace

bool times_follow_writes(unsigned long magic) {
    // Each of these updates the times in its page_mkwrite handler, the first
    // time a page of a shared writable mapping is written, as well as on
    // write(2). Others (tmpfs and ramfs, network and FUSE filesystems,
    // overlays) either do not or cannot be relied on to.
    constexpr unsigned long kExt = 0xEF53;  // ext2, ext3 and ext4 share it
    constexpr unsigned long kXfs = 0x58465342;
    constexpr unsigned long kBtrfs = 0x9123683E;
    return magic == kExt || magic == kXfs || magic == kBtrfs;
}

bool sealable(int fd) {
    struct statfs fs;
    if (fstatfs(fd, &fs) != 0) return false;
    return times_follow_writes(static_cast<unsigned long>(fs.f_type));
}

bool present(const std::string& db_path) {
    std::string recorded;
    return read_seal(place_of(db_path), &recorded);
}

bool discard(const std::string& db_path) {
    const Place p = place_of(db_path);
    if (lremovexattr(p.folder.c_str(), p.attribute.c_str()) == 0) return true;
    return errno == ENODATA || errno == ENOTSUP;
}

bool take(const std::string& db_path, int fd) {
    std::string recorded;
    const bool found = read_seal(place_of(db_path), &recorded);
    // Gone before anything is written: a run that then fails or is killed
    // leaves no seal, and the next one checks the whole file.
    if (!discard(db_path) || !found || !sealable(fd) || journal_beside(db_path)) return false;
    struct stat st;
    std::string now;
    return fstat(fd, &st) == 0 && describe(fd, st, &now) && now == recorded;
}

bool write(const std::string& db_path, int fd) {
    struct stat first, last;
    if (!sealable(fd) || journal_beside(db_path) || fstat(fd, &first) != 0) return false;
    // Whole-second times would let a later write within that second pass unseen.
    if (first.st_ctim.tv_nsec == 0 || !wait_past(first.st_ctim)) return false;
    std::string record;
    if (!describe(fd, first, &record) || fstat(fd, &last) != 0 || !same_state(first, last))
        return false;
    const Place p = place_of(db_path);
    if (lsetxattr(p.folder.c_str(), p.attribute.c_str(), record.data(), record.size(), 0) != 0)
        return false;
    // A writer that came in meanwhile may have left a journal: no seal then.
    if (!journal_beside(db_path)) return true;
    discard(db_path);
    return false;
}

}  // namespace ce_seal
