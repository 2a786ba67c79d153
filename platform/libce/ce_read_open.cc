// Opening a database for inspection: judging the file before SQLite sees it,
// and reading it without ever writing it, through a private copy when its
// folder is read-only.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ce/ce.h"
#include "ce_store.h"
#include "handles.h"

namespace ce_store {

FileKind classify_file(const std::string& path) {
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return errno == ENOENT ? FileKind::missing : FileKind::unreadable;
    return classify_fd(fd.get());
}

namespace {

constexpr char kMagic[] = "SQLite format 3";  // 16 bytes with its NUL

}  // namespace

FileKind classify_fd(int fd) {
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) return FileKind::unreadable;
    if (!S_ISREG(st.st_mode)) return FileKind::other;
    if (st.st_size == 0) return FileKind::empty;
    char head[sizeof kMagic] = {};
    ssize_t n = pread(fd, head, sizeof head, 0);
    if (n < 0) return FileKind::unreadable;
    bool magic =
        n == static_cast<ssize_t>(sizeof head) && std::memcmp(head, kMagic, sizeof head) == 0;
    return magic ? FileKind::sqlite : FileKind::other;
}

bool starts_like_sqlite(int fd) {
    char head[sizeof kMagic] = {};
    return fd >= 0 && pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
           std::memcmp(head, kMagic, sizeof head) == 0;
}

namespace {

// `path` as an SQLite URI with `query`: every byte but unreserved ones and
// '/' percent-encoded, so that '?', '#' and '%' in a name stay in the name.
std::string file_uri(const std::string& path, const char* query) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (unsigned char c : path) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        }
    }
    return uri + "?" + query;
}

// Returns true when `path` exists and holds at least one byte.
bool has_content(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// Copies the file `from` to `to` (created 0600, which must not exist).
bool copy_file(const std::string& from, const std::string& to) {
    UniqueFd in(open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) return false;
    UniqueFd out(open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!out) return false;
    char buffer[65536];
    for (;;) {
        ssize_t n = read(in.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(out.get(), buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            done += w;
        }
    }
    return close(out.release()) == 0;
}

// Opens a private copy of `path` and its -wal in a fresh folder under
// TMPDIR, reads the schema stamp through it (which opens every file SQLite
// needs) and removes the copy again: the open descriptors keep it readable.
int open_private_copy(const std::string& path, Connection* conn, Shape* shape) {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/cedb-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) return SQLITE_CANTOPEN;
    const std::string copy = folder + "/db";
    int rc = SQLITE_CANTOPEN;
    if (copy_file(path, copy) && copy_file(path + "-wal", copy + "-wal")) {
        rc = conn->open(file_uri(copy, "mode=ro"), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
        if (rc == SQLITE_OK) rc = inspect(*conn, shape);
    }
    for (const char* suffix : {"", "-wal", "-shm"}) unlink((copy + suffix).c_str());
    rmdir(folder.c_str());
    return rc;
}

}  // namespace

ReadOpen open_for_reading(const std::string& home, std::string_view name, Connection* conn,
                          std::string* error) {
    if (!ce_valid_database_name(name)) {
        *error = "database name refused: " + std::string(name);
        return ReadOpen::failed;
    }
    return open_path_for_reading(database_path(home, name), conn, error);
}

ReadOpen open_path_for_reading(const std::string& path, Connection* conn, std::string* error) {
    switch (classify_file(path)) {
    case FileKind::missing:
    case FileKind::empty:
        return ReadOpen::missing;
    case FileKind::unreadable:
        *error = path + ": cannot be read: " + std::strerror(errno);
        return ReadOpen::failed;
    case FileKind::other:
        *error = path + ": not a database";
        return ReadOpen::failed;
    case FileKind::sqlite:
        break;
    }
    // A read-write connection would checkpoint a -wal into the file and
    // delete it on close. Without a -wal every committed change is in the
    // file, which immutable reads without creating the -wal and -shm that a
    // plain read-only connection leaves behind.
    Shape shape = Shape::foreign;
    int rc;
    if (has_content(path + "-wal")) {
        rc = conn->open(file_uri(path, "mode=ro"), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
        if (rc == SQLITE_OK) {
            sqlite3_busy_timeout(conn->handle(), kBusyTimeoutMs);
            rc = inspect(*conn, &shape);
        }
        if (rc == SQLITE_CANTOPEN) rc = open_private_copy(path, conn, &shape);
    } else {
        rc = conn->open(file_uri(path, "mode=ro&immutable=1"),
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
        if (rc == SQLITE_OK) rc = inspect(*conn, &shape);
    }
    if (rc == SQLITE_OK) rc = conn->exec("PRAGMA query_only = ON");
    if (rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT) {
        *error = path + ": not a database (or damaged)";
    } else if (rc != SQLITE_OK) {
        *error = path + ": cannot be read: " + sqlite3_errstr(rc);
    } else if (shape == Shape::empty) {
        conn->close();
        return ReadOpen::missing;
    } else if (shape == Shape::foreign) {
        *error = path + ": an SQLite database, but not a Classing Engine database";
    } else {
        return ReadOpen::ok;
    }
    conn->close();
    return ReadOpen::failed;
}

}  // namespace ce_store
