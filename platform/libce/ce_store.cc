#include "ce_store.h"

#include "ce/ce.h"
#include "handles.h"

#include <cerrno>

#include <fcntl.h>
#include <fnmatch.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "handles.h"

namespace ce_store {

std::string database_folder(const std::string& home) { return home + "/.cetables"; }

std::string database_path(const std::string& home, std::string_view name) {
    return database_folder(home) + "/" + std::string(name) + ".db";
}

const char* key_attribute(std::string_view ns_name) {
    if (ns_name == "Types") return "TYPE_NAME";
    if (ns_name == "Files") return "FNS_FILENAME";
    return "NAME";
}

bool looks_up_globs(std::string_view ns_name) { return ns_name == "Files"; }

bool is_glob(std::string_view value) {
    return value.find('\0') == std::string_view::npos &&
           value.find_first_of("*?[") != std::string_view::npos;
}

namespace {

// Characters that make the rest of a pattern more than plain text.
constexpr std::string_view kSpecial("*?[\\\0", 5);

}  // namespace

GlobKind glob_kind(std::string_view value, bool globs) {
    if (!globs || !is_glob(value)) return kNotGlob;
    bool suffix = value.front() == '*' && value.find_first_of(kSpecial, 1) == std::string_view::npos;
    return suffix ? kSuffixGlob : kScannedGlob;
}

bool glob_matches(const std::string& pattern, const std::string& name) {
    return fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
}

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
    bool magic = n == static_cast<ssize_t>(sizeof head) && std::memcmp(head, kMagic, sizeof head) == 0;
    return magic ? FileKind::sqlite : FileKind::other;
}

bool starts_like_sqlite(int fd) {
    char head[sizeof kMagic] = {};
    return fd >= 0 && pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
           std::memcmp(head, kMagic, sizeof head) == 0;
}

// ---- Connection ----

Connection::~Connection() { close(); }

int Connection::open(const std::string& path, int flags) {
    close();
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close_v2(db);
        return rc;
    }
    sqlite3_extended_result_codes(db, 0);
    db_ = db;
    return SQLITE_OK;
}

void Connection::close() {
    for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
    cache_.clear();
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = nullptr;
}

int Connection::exec(const char* sql) {
    if (db_ == nullptr) return SQLITE_MISUSE;
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
}

sqlite3_stmt* Connection::prepare(const char* sql, int* rc) {
    if (db_ == nullptr) {
        *rc = SQLITE_MISUSE;
        return nullptr;
    }
    auto it = cache_.find(sql);
    if (it != cache_.end()) {
        *rc = SQLITE_OK;
        return it->second;
    }
    sqlite3_stmt* stmt = nullptr;
    *rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (*rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return nullptr;
    }
    cache_.emplace(sql, stmt);
    return stmt;
}

// ---- Query ----

Query::Query(Connection& conn, const char* sql) { stmt_ = conn.prepare(sql, &rc_); }

Query::~Query() {
    if (stmt_ != nullptr) {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
}

Query& Query::blob(int i, std::string_view value) {
    // A non-null pointer keeps an empty value a zero-length BLOB, not NULL.
    if (rc_ == SQLITE_OK)
        rc_ = sqlite3_bind_blob64(stmt_, i, value.empty() ? "" : value.data(), value.size(),
                                  SQLITE_TRANSIENT);
    return *this;
}

Query& Query::text(int i, std::string_view value) {
    if (rc_ == SQLITE_OK)
        rc_ = sqlite3_bind_text64(stmt_, i, value.empty() ? "" : value.data(), value.size(),
                                  SQLITE_TRANSIENT, SQLITE_UTF8);
    return *this;
}

Query& Query::integer(int i, int64_t value) {
    if (rc_ == SQLITE_OK) rc_ = sqlite3_bind_int64(stmt_, i, value);
    return *this;
}

int Query::step() {
    if (rc_ != SQLITE_OK) return rc_;
    return sqlite3_step(stmt_);
}

int64_t Query::column_int(int i) const { return sqlite3_column_int64(stmt_, i); }

std::string Query::column_bytes(int i) const {
    const void* p = sqlite3_column_blob(stmt_, i);
    int n = sqlite3_column_bytes(stmt_, i);
    if (p == nullptr || n <= 0) return {};
    return std::string(static_cast<const char*>(p), static_cast<size_t>(n));
}

// ---- Layout ----

namespace {

// Runs a query that yields one integer into `*value`.
int query_int(Connection& conn, const char* sql, int64_t* value) {
    Query q(conn, sql);
    int rc = q.step();
    if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? SQLITE_CORRUPT : rc;
    *value = q.column_int(0);
    return SQLITE_OK;
}

}  // namespace

int inspect(Connection& conn, Shape* shape) {
    int64_t tables = 0, app_id = 0, version = 0;
    int rc = query_int(conn, "SELECT count(*) FROM sqlite_master", &tables);
    if (rc == SQLITE_OK) rc = query_int(conn, "PRAGMA application_id", &app_id);
    if (rc == SQLITE_OK) rc = query_int(conn, "PRAGMA user_version", &version);
    if (rc != SQLITE_OK) return rc;
    if (tables == 0 && app_id == 0 && version == 0) {
        *shape = Shape::empty;
    } else if (app_id == kApplicationId && version >= 1 && version <= kSchemaVersion) {
        *shape = Shape::ours;
    } else {
        *shape = Shape::foreign;
    }
    return SQLITE_OK;
}

int create_schema(Connection& conn) {
    // The stamp values are constants of this file, not outside input.
    static const char* const kSchema =
        "CREATE TABLE namespaces(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);"
        "CREATE TABLE entries(id INTEGER PRIMARY KEY, ns INTEGER NOT NULL, key BLOB,"
        " glob INTEGER NOT NULL DEFAULT 0);"
        "CREATE INDEX entries_by_key ON entries(ns, key);"
        "CREATE INDEX entries_globs ON entries(ns, id) WHERE glob = 1;"
        "CREATE INDEX entries_by_ns ON entries(ns, id);"
        "CREATE TABLE attributes(entry INTEGER NOT NULL, name TEXT NOT NULL,"
        " pos INTEGER NOT NULL, type TEXT NOT NULL, value BLOB NOT NULL,"
        " PRIMARY KEY(entry, name)) WITHOUT ROWID;"
        "CREATE UNIQUE INDEX attributes_in_order ON attributes(entry, pos);"
        "PRAGMA application_id = 1514358065;"
        "PRAGMA user_version = 1;";
    static_assert(kApplicationId == 1514358065 && kSchemaVersion == 1);
    return conn.exec(kSchema);
}

int find_namespace(Connection& conn, std::string_view name, int64_t* id) {
    Query q(conn, "SELECT id FROM namespaces WHERE name = ?1");
    q.text(1, name);
    int rc = q.step();
    *id = 0;
    if (rc == SQLITE_ROW) {
        *id = q.column_int(0);
        return SQLITE_OK;
    }
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

namespace {

// The newest entry of `ns_id` whose key equals `key`.
int find_exact(Connection& conn, int64_t ns_id, const std::string& key, int64_t* id) {
    Query q(conn, "SELECT id FROM entries WHERE ns = ?1 AND key = ?2 ORDER BY id DESC LIMIT 1");
    q.integer(1, ns_id).blob(2, key);
    int rc = q.step();
    if (rc == SQLITE_ROW) {
        *id = q.column_int(0);
        return SQLITE_OK;
    }
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// The newest "*suffix" pattern of `ns_id` that `key` ends with: one exact
// lookup per suffix that holds no special character.
int find_suffix_glob(Connection& conn, int64_t ns_id, const std::string& key, int64_t* id) {
    for (size_t start = key.size() + 1; start-- > 0;) {
        if (start < key.size() && kSpecial.find(key[start]) != std::string_view::npos) break;
        std::string pattern = "*" + key.substr(start);
        Query q(conn, "SELECT id FROM entries WHERE ns = ?1 AND key = ?2 AND glob <> 0"
                      " ORDER BY id DESC LIMIT 1");
        q.integer(1, ns_id).blob(2, pattern);
        int rc = q.step();
        if (rc == SQLITE_ROW) {
            *id = std::max(*id, q.column_int(0));
        } else if (rc != SQLITE_DONE) {
            return rc;
        }
    }
    return SQLITE_OK;
}

// The newest scanned pattern of `ns_id` newer than `*id` that matches `key`;
// `*id` is left alone when there is none.
int find_scanned_glob(Connection& conn, int64_t ns_id, const std::string& key, int64_t* id) {
    // No "id > ?" here: it would lead the planner away from entries_globs.
    Query q(conn, "SELECT id, key FROM entries WHERE ns = ?1 AND glob = 1 ORDER BY id DESC");
    q.integer(1, ns_id);
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
        if (q.column_int(0) <= *id) return SQLITE_OK;
        if (glob_matches(q.column_bytes(1), key)) {
            *id = q.column_int(0);
            return SQLITE_OK;
        }
    }
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

}  // namespace

int find_entry(Connection& conn, int64_t ns_id, const std::string& key, bool globs, int64_t* id) {
    *id = 0;
    int rc = find_exact(conn, ns_id, key, id);
    if (rc != SQLITE_OK || *id != 0 || !globs) return rc;
    // A key holding NUL cannot be a file name that fnmatch sees whole.
    if (key.find('\0') != std::string::npos) return SQLITE_OK;
    rc = find_suffix_glob(conn, ns_id, key, id);
    if (rc != SQLITE_OK) return rc;
    return find_scanned_glob(conn, ns_id, key, id);
}

int read_attributes(Connection& conn, int64_t id, std::vector<Attribute>* out) {
    out->clear();
    Query q(conn, "SELECT name, type, value FROM attributes WHERE entry = ?1 ORDER BY pos");
    q.integer(1, id);
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
        out->push_back({q.column_bytes(0), q.column_bytes(1), q.column_bytes(2)});
    }
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

int read_all(Connection& conn, std::vector<Namespace>* out) {
    out->clear();
    int rc;
    {
        Query q(conn, "SELECT id, name FROM namespaces ORDER BY id");
        while ((rc = q.step()) == SQLITE_ROW) {
            Namespace ns;
            ns.id = q.column_int(0);
            ns.name = q.column_bytes(1);
            out->push_back(std::move(ns));
        }
        if (rc != SQLITE_DONE) return rc;
    }
    for (Namespace& ns : *out) {
        {
            Query q(conn, "SELECT id FROM entries WHERE ns = ?1 ORDER BY id");
            q.integer(1, ns.id);
            while ((rc = q.step()) == SQLITE_ROW) ns.entries.push_back({q.column_int(0), {}});
            if (rc != SQLITE_DONE) return rc;
        }
        for (Entry& e : ns.entries) {
            rc = read_attributes(conn, e.id, &e.attributes);
            if (rc != SQLITE_OK) return rc;
        }
    }
    return SQLITE_OK;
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
    std::string folder = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/cedb-XXXXXX";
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
            sqlite3_busy_timeout(conn->handle(), 30000);
            rc = inspect(*conn, &shape);
        }
        if (rc == SQLITE_CANTOPEN) rc = open_private_copy(path, conn, &shape);
    } else {
        rc = conn->open(file_uri(path, "mode=ro&immutable=1"), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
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
