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
    bool suffix = value.front() == '*' && value.find_first_of(kSpecial, 1) == std::string_view::npos;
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
    *id = 0;
    // As in find_entry, a key holding NUL is never matched by a pattern.
    globs = globs && key.find('\0') == std::string::npos;
    int64_t newest_glob = 0;
    // Files holds most entries: one pass over the table in its own order
    // reads them faster than the namespace's index, which leads to each row.
    Query q(conn, "SELECT id, key, glob FROM entries NOT INDEXED WHERE ns = ?1 ORDER BY id DESC");
    q.integer(1, ns_id);
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
        std::string_view stored = q.column_view(1);
        if (equal_any_case(stored, key)) {
            *id = q.column_int(0);
            return SQLITE_OK;
        }
        // Patterns only decide when no name is equal, so only the newest counts.
        int64_t kind = q.column_int(2);
        if (globs && newest_glob == 0 && kind != kNotGlob &&
            glob_matches_any_case(stored, kind == kSuffixGlob, key))
            newest_glob = q.column_int(0);
    }
    if (rc != SQLITE_DONE) return rc;
    *id = newest_glob;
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
