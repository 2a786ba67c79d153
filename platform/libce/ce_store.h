// The SQLite layout of the Classing Engine stand-in, private to
// platform/libce: the operations (ce_sqlite.cc) and the read-and-administer
// interface (ce_admin.h) use it; the tools see only ce_admin.h.
//
// One database is one SQLite file, HOME/.cetables/NAME.db, stamped with our
// application_id. Tables:
//   namespaces(id, name)                  id gives the creation order
//   entries(id, ns, key, glob)            id gives the order first added; key
//                                         is the value of the namespace's key
//                                         attribute (a BLOB); glob tells how
//                                         lookups match that value (GlobKind)
//   attributes(entry, name, pos, type, value)  pos gives the order first added
//   glob_suffixes(ns, length)             (layout 2) the lengths of the plain
//                                         text after the '*' of the "*suffix"
//                                         patterns of the namespace; never
//                                         shrunk, so it may name lengths that
//                                         no stored pattern has any more
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ce_records.h"

struct sqlite3;
struct sqlite3_stmt;

namespace ce_store {

/// The application_id of every database this store creates ("ZCE1").
inline constexpr int kApplicationId = 0x5A434531;
/// The layout version kept in user_version. Layout 1 lacks glob_suffixes;
/// it is read as it is and upgraded by the first write connection.
inline constexpr int kSchemaVersion = 2;

/// How long a connection waits for another one's lock before it fails busy.
inline constexpr int kBusyTimeoutMs = 30000;

/// How many pages the WAL may hold before a commit folds it into the
/// database (a checkpoint): about 40 MiB, which bounds it in a long run.
inline constexpr int kWalCheckpointPages = 10000;

/// Returns the folder that holds the databases: `home` + "/.cetables".
std::string database_folder(const std::string& home);

/// Returns the file of database `name`: database_folder(home) + "/" + name + ".db".
std::string database_path(const std::string& home, std::string_view name);

/// Returns the attribute whose value keys lookups in namespace `ns_name`:
/// "TYPE_NAME" in "Types", "FNS_FILENAME" in "Files", "NAME" elsewhere.
const char* key_attribute(std::string_view ns_name);

/// Returns true when lookups in namespace `ns_name` also match glob patterns
/// (only "Files").
bool looks_up_globs(std::string_view ns_name);

/// Returns true when the key value `value` is stored as a glob pattern: it
/// holds '*', '?' or '[' and no NUL byte.
bool is_glob(std::string_view value);

/// The values of the glob column of an entry.
enum GlobKind : int {
    kNotGlob = 0,      // compared byte for byte only
    kScannedGlob = 1,  // a pattern that lookups test one by one
    kSuffixGlob = 2,   // '*' and then plain characters (no "*?[\"): lookups
                       // find it through the key index
};

/// Returns the glob column value for key value `value` in a namespace that
/// matches globs (`globs`), or kNotGlob.
GlobKind glob_kind(std::string_view value, bool globs);

/// Returns true when file name `name` matches glob `pattern` (fnmatch rules
/// without flags: case counts, '*' also matches a leading dot).
bool glob_matches(const std::string& pattern, const std::string& name);

/// Classifies the file at `path`: missing (no such file), empty (0 bytes),
/// sqlite (a regular file starting with the SQLite header text), other
/// (anything else: not a database), unreadable (cannot be examined).
FileKind classify_file(const std::string& path);

/// Classifies the file open as `fd` the same way, without opening its path
/// (which would drop the POSIX locks SQLite holds in this process);
/// unreadable also for fd -1.
FileKind classify_fd(int fd);

/// Returns true when the file open as `fd` still starts with the SQLite
/// header text: one read, no other check.
bool starts_like_sqlite(int fd);

/// An open SQLite connection with a cache of prepared statements. Closes
/// the connection (rolling back an open transaction) when destroyed.
class Connection {
public:
    Connection() = default;
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    /// Opens `path` with the sqlite3_open_v2 `flags`; a connection already
    /// open is closed first. Returns an SQLite result code; on failure the
    /// connection stays closed.
    int open(const std::string& path, int flags);

    /// Finalizes every statement and closes the connection; harmless when closed.
    void close();

    /// The raw handle, or null when closed.
    sqlite3* handle() const { return db_; }

    /// The layout version of the database as inspect() or create_schema()
    /// last saw it (0 until then); find_entry chooses its way by it.
    int layout() const { return layout_; }
    /// Records the layout version `version` (used by the layout's own code).
    void set_layout(int version) { layout_ = version; }

    /// Runs `sql` (one or more statements without results). Returns an SQLite code.
    int exec(const char* sql);

    /// Returns the prepared statement for `sql`, which must be a string
    /// literal (it is cached by address), or null with the code in `*rc`.
    sqlite3_stmt* prepare(const char* sql, int* rc);

private:
    sqlite3* db_ = nullptr;
    int layout_ = 0;
    std::unordered_map<const char*, sqlite3_stmt*> cache_;
};

/// One use of a cached statement: bind, step, read columns; the statement is
/// reset and its bindings cleared when the Query goes away. A bind failure is
/// kept and returned by step().
class Query {
public:
    Query(Connection& conn, const char* sql);
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    /// Bind parameter `i` (1-based) as a BLOB, a TEXT or an integer.
    Query& blob(int i, std::string_view value);
    Query& text(int i, std::string_view value);
    Query& integer(int i, int64_t value);

    /// Steps once: SQLITE_ROW, SQLITE_DONE or a failure code.
    int step();
    /// Column `i` (0-based) of the current row.
    int64_t column_int(int i) const;
    std::string column_bytes(int i) const;
    /// Column `i` (0-based) of the current row as bytes that stay valid
    /// until the next step or the end of the Query.
    std::string_view column_view(int i) const;

private:
    sqlite3_stmt* stmt_ = nullptr;
    int rc_ = 0;
};

/// One use of a cached statement, as a Query, whose texts and BLOBs are
/// bound in place rather than copied: the bytes must outlive the use. For
/// the statements run once per attribute.
class DirectQuery {
public:
    DirectQuery(Connection& conn, const char* sql);
    ~DirectQuery();
    DirectQuery(const DirectQuery&) = delete;
    DirectQuery& operator=(const DirectQuery&) = delete;

    /// Bind parameter `i` (1-based) as a TEXT, a BLOB or an integer; the
    /// bytes of `value` are used, not copied, until the DirectQuery goes away.
    DirectQuery& text(int i, std::string_view value);
    DirectQuery& blob(int i, std::string_view value);
    DirectQuery& integer(int i, int64_t value);

    /// Steps once: SQLITE_ROW, SQLITE_DONE or a failure code.
    int step();

private:
    sqlite3_stmt* stmt_ = nullptr;
    int rc_ = 0;
};

/// Tells whether the folder at the given path lies on a network filesystem.
using NetworkProbe = bool (*)(const std::string& folder);

/// Returns true when `folder` lies on a network filesystem, by the statfs
/// magic number: NFS, SMB, CIFS, SMB2, Coda, AFS, Ceph, 9P, FUSE (sshfs and
/// the like), Lustre, GFS2, OCFS2. False when it cannot be told.
bool on_network_filesystem(const std::string& folder);

/// Replaces the probe that network_folder uses (for tests); null restores
/// on_network_filesystem. Takes effect on the next connection that is set up.
void set_network_probe(NetworkProbe probe);

/// Returns true when databases in `folder` must use a rollback journal: the
/// probe finds it on a network filesystem.
bool network_folder(const std::string& folder);

/// Gives open `conn`, which may write, the settings of every connection
/// that writes our databases: the busy timeout, strict checks of every page
/// SQLite reads, a rollback journal (journal_mode=DELETE) when `network`
/// else WAL with checkpoints every kWalCheckpointPages, and
/// synchronous=FULL. Switching the journal writes to the file, so call it
/// only on a file known to be ours. Returns an SQLite code: SQLITE_BUSY when
/// the journal cannot be switched now (another connection has the file open).
int set_durability(Connection& conn, bool network);

/// What a database file holds, as far as this store is concerned.
enum class Shape { empty, ours, foreign };

/// Reads the schema stamp of the open database. Returns an SQLite code
/// (SQLITE_NOTADB for a file that is not a database) and sets `*shape` on
/// success: empty (no tables, no stamp), ours, or foreign (anything else,
/// including a newer layout of ours). Records the layout in `conn`.
int inspect(Connection& conn, Shape* shape);

/// Creates the tables and stamps the database; run inside a write
/// transaction on an empty database. Returns an SQLite code.
int create_schema(Connection& conn);

/// Brings a database of ours in an older layout (as inspect() recorded it) to
/// the current one in a write transaction of its own; nothing when it is
/// current. Returns an SQLite code; on failure the database is left as it
/// was, and `conn` keeps the old layout.
int upgrade_schema(Connection& conn);

/// Stores a new entry of namespace `ns_id` keyed `key` (no key: null) after
/// all others, where `globs` tells whether the namespace matches glob
/// patterns, and sets `*id` to it. Run inside a write transaction. Returns an
/// SQLite code.
int add_entry(Connection& conn, int64_t ns_id, const std::string* key, bool globs, int64_t* id);

/// Sets the key of entry `id` of namespace `ns_id` to `key`, as add_entry
/// stores it. Run inside a write transaction. Returns an SQLite code.
int set_key(Connection& conn, int64_t ns_id, int64_t id, const std::string& key, bool globs);

/// Sets `*id` to the id of namespace `name`, or 0 when there is none.
/// Returns an SQLite code.
int find_namespace(Connection& conn, std::string_view name, int64_t* id);

/// Sets `*id` to the entry of namespace `ns_id` that `key` names, or 0: the
/// newest entry whose key equals `key` byte for byte; failing that, when
/// `globs` is true, the newest entry whose key is a glob pattern matching
/// `key`. Returns an SQLite code. Costs one index lookup for the exact
/// match, one per length of "*suffix" pattern that the namespace has (layout
/// 1: one per suffix of `key`), plus one fnmatch per other stored pattern
/// newer than the best candidate; never a scan of the namespace.
int find_entry(Connection& conn, int64_t ns_id, const std::string& key, bool globs, int64_t* id);

/// Finds entry `*id` of namespace `ns_id` for `key` as find_entry does, but
/// with ASCII letters compared regardless of case, as Windows compares file
/// names: the newest entry whose key equals `key` once both are lower-cased,
/// else (with `globs`) the newest glob pattern that matches `key` ignoring
/// case. Reads every entry of the namespace. Sets `*id` to 0 when none
/// matches. Returns SQLITE_OK or the SQLite failure.
int find_entry_any_case(Connection& conn, int64_t ns_id, const std::string& key, bool globs,
                        int64_t* id);

/// Finds, as find_entry_any_case does for one key, the entry of each of
/// `keys` in one pass over the namespace: `(*ids)[i]` for `keys[i]`, 0 when
/// none matches. Returns SQLITE_OK or the SQLite failure.
int find_entries_any_case(Connection& conn, int64_t ns_id, const std::vector<std::string>& keys,
                          bool globs, std::vector<int64_t>* ids);

/// Reads the attributes of entry `id` in first-added order into `*out`.
/// Returns an SQLite code.
int read_attributes(Connection& conn, int64_t id, std::vector<Attribute>* out);

/// Deletes entry `id` and its attributes. Returns an SQLite code.
int delete_entry(Connection& conn, int64_t id);

/// Reads every namespace (creation order) with its entries (first-added
/// order) and their attributes into `*out`. Returns an SQLite code.
int read_all(Connection& conn, std::vector<Namespace>* out);

/// How opening a database for reading went.
enum class ReadOpen { ok, missing, failed };

/// Opens database `name` under `home` for inspection, as
/// open_path_for_reading does with database_path(home, name); a name that
/// ce_valid_database_name refuses fails with a message in `*error`.
ReadOpen open_for_reading(const std::string& home, std::string_view name, Connection* conn,
                          std::string* error);

/// Opens the database file at `path` for inspection. It never writes the
/// database file nor its -wal file, and creates nothing beside them except,
/// while a -wal file is present, the -shm index that SQLite reads it through.
/// It sees every committed change, the -wal's included: where the -shm can be
/// neither opened nor made (a read-only folder), it reads a private copy of
/// the file and its -wal under TMPDIR (or /tmp) instead. Without a -wal file
/// it reads the file as it stands, without locks; a writer that checkpoints
/// into it meanwhile may show as damage or as a mix of old and new rows.
/// Returns ok (the connection is open on our database, read-only), missing
/// (no file, or an empty one: it reads as empty; the connection stays
/// closed) or failed (with a message in `*error`: not a database, not ours,
/// unreadable; the file is left as it was).
ReadOpen open_path_for_reading(const std::string& path, Connection* conn, std::string* error);

}  // namespace ce_store
