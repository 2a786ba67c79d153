// The SQLite layout of the stand-in: names and paths, the schema and its
// stamp, and the queries that find and read entries.
#include "ce_store.h"

#include "ce/names.h"
#include "input/command_line.h"

#include <fnmatch.h>
#include <sqlite3.h>

#include <algorithm>

namespace ce_store {

std::string database_folder(const std::string& home) { return home + "/.cetables"; }

std::string database_path(const std::string& home, std::string_view name) {
    return database_folder(home) + "/" + std::string(name) + ".db";
}

const char* key_attribute(std::string_view ns_name) {
    if (ns_name == ce_names::kTypes) return ce_names::kTypeName;
    if (ns_name == ce_names::kFiles) return ce_names::kFnsFilename;
    return "NAME";
}

bool looks_up_globs(std::string_view ns_name) { return ns_name == ce_names::kFiles; }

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
    bool suffix =
        value.front() == '*' && value.find_first_of(kSpecial, 1) == std::string_view::npos;
    return suffix ? kSuffixGlob : kScannedGlob;
}

bool glob_matches(const std::string& pattern, const std::string& name) {
    return fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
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
    conn.set_layout(0);
    if (tables == 0 && app_id == 0 && version == 0) {
        *shape = Shape::empty;
    } else if (app_id == kApplicationId && version >= 1 && version <= kSchemaVersion) {
        *shape = Shape::ours;
        conn.set_layout(static_cast<int>(version));
    } else {
        *shape = Shape::foreign;
    }
    return SQLITE_OK;
}

namespace {

// The table of layout 2, and its filling from the patterns already stored.
constexpr const char* kGlobSuffixes =
    "CREATE TABLE glob_suffixes(ns INTEGER NOT NULL, length INTEGER NOT NULL,"
    " PRIMARY KEY(ns, length)) WITHOUT ROWID;"
    "INSERT OR IGNORE INTO glob_suffixes(ns, length)"
    " SELECT ns, length(CAST(key AS BLOB)) - 1 FROM entries WHERE glob = 2;";

}  // namespace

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
        "PRAGMA user_version = 2;";
    static_assert(kApplicationId == 1514358065 && kSchemaVersion == 2);
    int rc = conn.exec(kSchema);
    if (rc == SQLITE_OK) rc = conn.exec(kGlobSuffixes);
    if (rc == SQLITE_OK) conn.set_layout(kSchemaVersion);
    return rc;
}

int upgrade_schema(Connection& conn) {
    if (conn.layout() >= kSchemaVersion) return SQLITE_OK;
    // Layout 1 to 2; the transaction waits for other writers, and checks
    // that no other one upgraded the file meanwhile.
    int rc = conn.exec("BEGIN IMMEDIATE");
    if (rc != SQLITE_OK) return rc;
    int64_t version = 0;
    rc = query_int(conn, "PRAGMA user_version", &version);
    if (rc == SQLITE_OK && version == 1) {
        rc = conn.exec(kGlobSuffixes);
        if (rc == SQLITE_OK) rc = conn.exec("PRAGMA user_version = 2");
    } else if (rc == SQLITE_OK && version != kSchemaVersion) {
        rc = SQLITE_CORRUPT;  // not a layout this code knows how to upgrade
    }
    if (rc == SQLITE_OK) rc = conn.exec("COMMIT");
    if (rc != SQLITE_OK) {
        conn.exec("ROLLBACK");
        return rc;
    }
    conn.set_layout(kSchemaVersion);
    return SQLITE_OK;
}

namespace {

// Notes the length of the "*suffix" pattern `key` of namespace `ns_id` for
// find_entry (layout 2); nothing for other keys.
int note_suffix(Connection& conn, int64_t ns_id, std::string_view key, GlobKind kind) {
    if (kind != kSuffixGlob || conn.layout() < 2) return SQLITE_OK;
    Query q(conn, "INSERT OR IGNORE INTO glob_suffixes(ns, length) VALUES(?1, ?2)");
    q.integer(1, ns_id).integer(2, static_cast<int64_t>(key.size()) - 1);
    int rc = q.step();
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

}  // namespace

int add_entry(Connection& conn, int64_t ns_id, const std::string* key, bool globs, int64_t* id) {
    const GlobKind kind = key == nullptr ? kNotGlob : glob_kind(*key, globs);
    {
        DirectQuery q(conn, "INSERT INTO entries(ns, key, glob) VALUES(?1, ?2, ?3)");
        q.integer(1, ns_id);
        if (key != nullptr) q.blob(2, *key);
        q.integer(3, kind);
        int rc = q.step();
        if (rc != SQLITE_DONE) return rc;
    }
    *id = sqlite3_last_insert_rowid(conn.handle());
    return key == nullptr ? SQLITE_OK : note_suffix(conn, ns_id, *key, kind);
}

int set_key(Connection& conn, int64_t ns_id, int64_t id, const std::string& key, bool globs) {
    const GlobKind kind = glob_kind(key, globs);
    {
        DirectQuery q(conn, "UPDATE entries SET key = ?1, glob = ?2 WHERE id = ?3");
        q.blob(1, key).integer(2, kind).integer(3, id);
        int rc = q.step();
        if (rc != SQLITE_DONE) return rc;
    }
    return note_suffix(conn, ns_id, key, kind);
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

// Takes the newest "*suffix" pattern of `ns_id` whose plain text is the
// last `length` bytes of `key` into `*id` when it is newer.
int probe_suffix(Connection& conn, int64_t ns_id, const std::string& key, size_t length,
                 int64_t* id) {
    std::string pattern = "*";
    pattern.append(key, key.size() - length, length);
    Query q(conn,
            "SELECT id FROM entries WHERE ns = ?1 AND key = ?2 AND glob <> 0"
            " ORDER BY id DESC LIMIT 1");
    q.integer(1, ns_id).blob(2, pattern);
    int rc = q.step();
    if (rc == SQLITE_ROW) {
        *id = std::max(*id, q.column_int(0));
        return SQLITE_OK;
    }
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// The newest "*suffix" pattern of `ns_id` that `key` ends with: one exact
// lookup per length that such a pattern of the namespace has (layout 1: per
// suffix of `key`), among the suffixes that hold no special character.
int find_suffix_glob(Connection& conn, int64_t ns_id, const std::string& key, int64_t* id) {
    size_t plain = 0;
    while (plain < key.size() &&
           kSpecial.find(key[key.size() - 1 - plain]) == std::string_view::npos)
        ++plain;
    if (conn.layout() < 2) {
        for (size_t length = 0; length <= plain; ++length) {
            int rc = probe_suffix(conn, ns_id, key, length, id);
            if (rc != SQLITE_OK) return rc;
        }
        return SQLITE_OK;
    }
    Query q(conn, "SELECT length FROM glob_suffixes WHERE ns = ?1 AND length <= ?2");
    q.integer(1, ns_id).integer(2, static_cast<int64_t>(plain));
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
        const int64_t length = q.column_int(0);
        if (length < 0) continue;
        rc = probe_suffix(conn, ns_id, key, static_cast<size_t>(length), id);
        if (rc != SQLITE_OK) return rc;
    }
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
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

namespace {

// Whether `a` and `b` are equal once their ASCII capitals are lowered as the
// tool lowers Windows names (only A to Z).
bool equal_any_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

// Whether pattern `pattern`, stored as a suffix pattern when `suffix`,
// matches `key` regardless of case.
bool glob_matches_any_case(std::string_view pattern, bool suffix, const std::string& key) {
    if (suffix && glob_kind(pattern, true) == kSuffixGlob) {
        // '*' and plain characters: compare the end.
        std::string_view tail = pattern.substr(1);
        return key.size() >= tail.size() &&
               equal_any_case(std::string_view(key).substr(key.size() - tail.size()), tail);
    }
    return fnmatch(std::string(pattern).c_str(), key.c_str(), FNM_CASEFOLD) == 0;
}

}  // namespace

int find_entry_any_case(Connection& conn, int64_t ns_id, const std::string& key, bool globs,
                        int64_t* id) {
    std::vector<int64_t> ids;
    int rc = find_entries_any_case(conn, ns_id, {key}, globs, &ids);
    *id = ids.empty() ? 0 : ids[0];
    return rc;
}

int find_entries_any_case(Connection& conn, int64_t ns_id, const std::vector<std::string>& keys,
                          bool globs, std::vector<int64_t>* ids) {
    ids->assign(keys.size(), 0);
    std::vector<int64_t> newest_glob(keys.size(), 0);
    std::vector<bool> decided(keys.size(), false);
    size_t open = keys.size();
    // Files holds most entries: one pass over the table in its own order
    // reads them faster than the namespace's index, which leads to each row.
    Query q(conn, "SELECT id, key, glob FROM entries NOT INDEXED WHERE ns = ?1 ORDER BY id DESC");
    q.integer(1, ns_id);
    int rc = SQLITE_DONE;
    while (open > 0 && (rc = q.step()) == SQLITE_ROW) {
        std::string_view stored = q.column_view(1);
        int64_t kind = q.column_int(2);
        for (size_t i = 0; i < keys.size(); ++i) {
            if (decided[i]) continue;
            if (equal_any_case(stored, keys[i])) {
                (*ids)[i] = q.column_int(0);
                decided[i] = true;
                --open;
                continue;
            }
            // Patterns only decide when no name is equal, so only the newest
            // counts; as in find_entry, a key holding NUL is never matched by
            // a pattern.
            if (globs && newest_glob[i] == 0 && kind != kNotGlob &&
                keys[i].find('\0') == std::string::npos &&
                glob_matches_any_case(stored, kind == kSuffixGlob, keys[i]))
                newest_glob[i] = q.column_int(0);
        }
    }
    if (open > 0 && rc != SQLITE_DONE) return rc;
    for (size_t i = 0; i < keys.size(); ++i)
        if (!decided[i]) (*ids)[i] = newest_glob[i];
    return SQLITE_OK;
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

int delete_entry(Connection& conn, int64_t id) {
    {
        Query q(conn, "DELETE FROM attributes WHERE entry = ?1");
        q.integer(1, id);
        int rc = q.step();
        if (rc != SQLITE_DONE) return rc;
    }
    Query q(conn, "DELETE FROM entries WHERE id = ?1");
    q.integer(1, id);
    int rc = q.step();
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

}  // namespace ce_store
