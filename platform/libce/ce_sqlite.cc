// The Classing Engine operations of ce/ce.h on SQLite (layout: ce_store.h).
//
// A session is one Session object holding every handle it gave out; ce_end
// frees them. The SQLite connection outlives the session: it is kept (the
// "link") and serves the next session of the same process and HOME, so that
// a record's transaction costs its commit and no more (opening a connection
// reads the schema anew, and closing the last one checkpoints the WAL). The
// link is closed when HOME changes, when the database file was replaced,
// deleted or overwritten in place, and when the process ends. A process
// forked from ours never touches its parent's connection: it drops it.
//
// A write transaction is an SQLite BEGIN IMMEDIATE transaction; each
// operation that writes more than one row runs inside a savepoint, so that a
// failed operation leaves nothing half done.
//
// Signal safety: ce_abort_write and, after it, ce_end only touch the two
// sig_atomic_t flags below. The session they leave behind (with its open
// transaction) is rolled back by the next ce_begin or when the process ends;
// a process that dies has its transaction rolled back by SQLite itself.
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ce/ce.h"
#include "ce_fault.h"
#include "ce_store.h"

using ce_store::Attribute;
using ce_store::Query;

struct ce_namespace_handle {
    int64_t id = 0;
    std::string name;
};

struct ce_attribute_handle {
    std::string name;
};

// An entry: stored (id != 0, its attributes live in the database) or only
// allocated (id == 0, its attributes wait in `pending` for ce_add_entry).
struct ce_entry_handle {
    ce_namespace_handle* ns = nullptr;
    int64_t id = 0;
    std::vector<Attribute> pending;
};

namespace {

// How long a writer waits for another writer before CE_ERR_BUSY.
constexpr int kBusyTimeoutMs = 30000;

// A file descriptor, closed when it goes away; -1 means none.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// The connection kept from one session to the next, made by process `pid`
// for HOME `home`. While open it is connected to database `db_name`, and
// `file` is a descriptor of that database file opened just before SQLite
// opened it, with its st_dev/st_ino in `dev`/`ino`. Reading the file through
// `file` never opens or closes its path, which would drop the POSIX locks
// SQLite holds in this process. `file` is declared before `conn`, so that it
// is closed after the connection.
struct Link {
    pid_t pid = 0;
    std::string home;
    std::string db_name;  // empty while closed
    dev_t dev = 0;
    ino_t ino = 0;
    Fd file;
    ce_store::Connection conn;
    Link* next_dropped = nullptr;  // see g_dropped
};

struct Session {
    Session(Link& l, pid_t self) : link(l), conn(l.conn), pid(self) {}
    Link& link;
    ce_store::Connection& conn;  // link.conn
    pid_t pid;                   // the process whose session this is
    bool writing = false;
    std::vector<std::unique_ptr<ce_namespace_handle>> namespaces;
    std::vector<std::unique_ptr<ce_entry_handle>> entries;
    std::unordered_set<const ce_entry_handle*> live_entries;
    std::unordered_map<int64_t, ce_entry_handle*> stored;  // a handle per stored entry id
    std::vector<std::unique_ptr<ce_attribute_handle>> attribute_ids;
    std::deque<std::string> texts;  // values handed out by ce_get_attribute
};

void close_link(Link& link);
void drop_link(std::unique_ptr<Link>& link);

// Owns this process's link; closes it when the process ends normally (that
// close may checkpoint the WAL). A link inherited from a parent process is
// dropped, never closed.
struct Keeper {
    std::unique_ptr<Link> link;
    ~Keeper() {
        if (!link) return;
        if (link->pid == getpid()) {
            close_link(*link);
        } else {
            drop_link(link);
        }
    }
};

// 1 from ce_begin until ce_end; 1 after ce_abort_write in that session.
volatile std::sig_atomic_t g_session_open = 0;
volatile std::sig_atomic_t g_abandoned = 0;
// Links inherited from a parent process through fork, chained by
// next_dropped: never used nor closed (SQLite forbids it), only kept
// reachable. A plain pointer, so that nothing frees them at exit.
Link* g_dropped = nullptr;
// This process's link; declared before g_session, which refers to it.
Keeper g_kept;
// The current session, or the one a signal-safe ce_end left behind.
std::unique_ptr<Session> g_session;

// Maps an SQLite code to a CeResult.
int from_sqlite(int rc) {
    switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
        return CE_OK;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return CE_ERR_BUSY;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return CE_ERR_BAD_DATABASE;
    case SQLITE_NOMEM:
        return CE_ERR_NO_MEMORY;
    default:
        return CE_ERR_IO;
    }
}

// Returns CE_OK when this process has a session open and usable (and a
// write transaction is open when `need_write`), else the failure code. A
// session inherited from a parent process is none.
int check_session(bool need_write) {
    if (g_session_open == 0 || !g_session || g_session->pid != getpid()) return CE_ERR_STATE;
    if (g_abandoned != 0) return CE_ERR_ABANDONED;
    if (need_write && !g_session->writing) return CE_ERR_STATE;
    return CE_OK;
}

// Runs `body` (returning a CeResult) and turns an allocation failure into
// CE_ERR_NO_MEMORY, so that no exception crosses the interface.
template <class F>
int guarded(F body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return CE_ERR_NO_MEMORY;
    }
}

template <class T, class F>
T* guarded_ptr(F body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool valid_namespace(const Session& s, const ce_namespace_handle* ns) {
    if (ns == nullptr) return false;
    for (const auto& h : s.namespaces)
        if (h.get() == ns) return true;
    return false;
}

// True when `entry` is a handle of this session that belongs to `ns`.
bool valid_entry(const Session& s, const ce_namespace_handle* ns, const ce_entry_handle* entry) {
    return entry != nullptr && s.live_entries.count(entry) != 0 && entry->ns == ns;
}

// Runs `body` (returning an SQLite code) inside a savepoint: either all of
// its database changes stay or none. Returns a CeResult.
template <class F>
int atomically(Session& s, F body) {
    int rc = s.conn.exec("SAVEPOINT ce_op");
    if (rc != SQLITE_OK) return from_sqlite(rc);
    rc = body();
    if (rc == SQLITE_OK) {
        rc = s.conn.exec("RELEASE ce_op");
        if (rc == SQLITE_OK) return CE_OK;
    }
    s.conn.exec("ROLLBACK TO ce_op");
    s.conn.exec("RELEASE ce_op");
    return from_sqlite(rc);
}

// ---- The link and the database file ----

// Classifies the file open as `fd` by its start, like
// ce_store::classify_file but without opening its path: empty (0 bytes),
// sqlite (a regular file starting with the SQLite header text), other, or
// unreadable (also for fd -1).
ce_store::FileKind classify_fd(int fd) {
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) return ce_store::FileKind::unreadable;
    if (!S_ISREG(st.st_mode)) return ce_store::FileKind::other;
    if (st.st_size == 0) return ce_store::FileKind::empty;
    static const char kMagic[] = "SQLite format 3";  // 16 bytes with its NUL
    char head[sizeof kMagic] = {};
    ssize_t n = pread(fd, head, sizeof head, 0);
    if (n < 0) return ce_store::FileKind::unreadable;
    bool magic = n == static_cast<ssize_t>(sizeof head) && std::memcmp(head, kMagic, sizeof head) == 0;
    return magic ? ce_store::FileKind::sqlite : ce_store::FileKind::other;
}

// Returns true when the path of the database of open `link` no longer names
// the file the connection uses: it was renamed over, or removed.
bool moved(const Link& link) {
    std::string path = ce_store::database_path(link.home, link.db_name);
    struct stat st;
    return stat(path.c_str(), &st) != 0 || st.st_dev != link.dev || st.st_ino != link.ino;
}

// Returns true when the database file of `link` still starts like an SQLite
// database; false when something overwrote it in place (or it is closed).
bool intact(const Link& link) { return classify_fd(link.file.get()) == ce_store::FileKind::sqlite; }

// Before open `link` lets go of a file that its path no longer names: moves
// the WAL's content into that file and empties the WAL. SQLite does not
// checkpoint a moved file when closing; it leaves the WAL behind, and the
// next connection would lay those pages over whatever file now has the path.
// Returns false when the WAL could not be emptied (another connection still
// reads it); true when it was, or need not be.
bool settle(Link& link) {
    sqlite3* db = link.conn.handle();
    if (db == nullptr || !intact(link) || !moved(link)) return true;
    return sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) == SQLITE_OK;
}

// Closes the connection of `link`, if open, and forgets its database. As
// the last connection to a database, SQLite checkpoints the WAL into the
// file when closing; that is skipped when the file no longer starts like an
// SQLite database (something overwrote it in place), so that such a file is
// never written to. A moved file is settled first, as far as possible.
// Harmless when closed.
void close_link(Link& link) {
    sqlite3* db = link.conn.handle();
    if (db != nullptr && !intact(link)) sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    settle(link);
    link.conn.close();
    link.file.reset();
    link.db_name.clear();
}

// Lets go of `link`, a link inherited from a parent process, without
// calling SQLite or closing anything: it joins the g_dropped chain, which
// keeps it reachable. `link` is null afterwards.
void drop_link(std::unique_ptr<Link>& link) {
    Link* dropped = link.release();
    dropped->next_dropped = g_dropped;
    g_dropped = dropped;
}

// Creates the folder (0700) and the empty database file (0600) when missing.
// Returns CE_OK, or CE_ERR_IO when either cannot be made.
int ensure_file(const std::string& home, const std::string& db_name) {
    std::string folder = ce_store::database_folder(home);
    if (mkdir(folder.c_str(), 0700) == 0) {
        if (chmod(folder.c_str(), 0700) != 0) return CE_ERR_IO;
    } else if (errno != EEXIST) {
        return CE_ERR_IO;
    }
    std::string path = ce_store::database_path(home, db_name);
    Fd fd(open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.get() >= 0) return fchmod(fd.get(), 0600) == 0 ? CE_OK : CE_ERR_IO;
    return errno == EEXIST ? CE_OK : CE_ERR_IO;
}

// Checks that the open database is empty or ours. Returns a CeResult.
int check_shape(ce_store::Connection& conn, ce_store::Shape* shape) {
    int rc = ce_store::inspect(conn, shape);
    if (rc != SQLITE_OK) return from_sqlite(rc);
    return *shape == ce_store::Shape::foreign ? CE_ERR_BAD_DATABASE : CE_OK;
}

// Switches the connection to WAL with full syncs. Returns a CeResult.
int set_durability(ce_store::Connection& conn) {
    Query q(conn, "PRAGMA journal_mode=WAL");
    int rc = q.step();
    if (rc != SQLITE_ROW) return from_sqlite(rc == SQLITE_DONE ? SQLITE_ERROR : rc);
    if (q.column_bytes(0) != "wal") return CE_ERR_IO;
    return from_sqlite(conn.exec("PRAGMA synchronous=FULL"));
}

// Connects the closed `link` to database `db_name` of its HOME, creating
// the file when missing. A file that is not a database, or not ours, is
// refused with CE_ERR_BAD_DATABASE and only read, never written: SQLite
// would take a short file for an empty database and overwrite it, so the
// file's start is judged before SQLite opens it. Switches the connection to
// WAL with full syncs. Returns a CeResult; on failure the link stays closed.
int open_link(Link& link, const std::string& db_name) {
    int rc = ensure_file(link.home, db_name);
    if (rc != CE_OK) return rc;
    std::string path = ce_store::database_path(link.home, db_name);
    Fd file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st;
    if (file.get() < 0 || fstat(file.get(), &st) != 0) return CE_ERR_IO;
    switch (classify_fd(file.get())) {
    case ce_store::FileKind::empty:
    case ce_store::FileKind::sqlite:
        break;
    case ce_store::FileKind::other:
        return CE_ERR_BAD_DATABASE;
    default:
        return CE_ERR_IO;
    }
    int src = link.conn.open(path, SQLITE_OPEN_READWRITE);
    if (src != SQLITE_OK) return from_sqlite(src) == CE_ERR_BAD_DATABASE ? CE_ERR_BAD_DATABASE : CE_ERR_IO;
    sqlite3_busy_timeout(link.conn.handle(), kBusyTimeoutMs);
    link.file = std::move(file);
    link.dev = st.st_dev;
    link.ino = st.st_ino;
    link.db_name = db_name;
    ce_store::Shape shape = ce_store::Shape::foreign;
    rc = check_shape(link.conn, &shape);
    if (rc == CE_OK) rc = set_durability(link.conn);
    if (rc != CE_OK) close_link(link);
    return rc;
}

// Makes `link` a connection to database `db_name`. Keeps the open one when
// it is to that database, the path still names its file (same st_dev and
// st_ino: not renamed over nor removed) and that file still starts like an
// SQLite database (not overwritten in place); else closes it and opens anew.
// Returns a CeResult: CE_ERR_BUSY, with the link left open, when a moved
// file cannot be settled yet; on other failures the link is closed.
int connect(Link& link, const std::string& db_name) {
    if (link.conn.handle() != nullptr && link.db_name == db_name) {
        if (!moved(link) && intact(link)) return CE_OK;
        if (!settle(link)) return CE_ERR_BUSY;
    }
    close_link(link);
    return open_link(link, db_name);
}

// Opens the write transaction on database `db_name`, creating the layout in
// an empty database. A file that is not ours is only read, never written.
int open_write(Session& s, const std::string& db_name) {
    int rc = connect(s.link, db_name);
    if (rc != CE_OK) return rc;
    rc = from_sqlite(s.conn.exec("BEGIN IMMEDIATE"));
    if (rc != CE_OK) return rc;
    // Another writer may have laid the database out, or changed it, since
    // the connection first looked.
    ce_store::Shape shape = ce_store::Shape::foreign;
    rc = check_shape(s.conn, &shape);
    if (rc == CE_OK && shape == ce_store::Shape::empty) rc = from_sqlite(ce_store::create_schema(s.conn));
    if (rc != CE_OK) {
        s.conn.exec("ROLLBACK");
        return rc;
    }
    s.writing = true;
    return CE_OK;
}

// ---- Sessions ----

// Drops, without calling SQLite, a session and a link this process
// inherited through fork from its parent (`self` is this process's id):
// SQLite forbids using or closing a connection in a child. The session's
// handles are freed; the link joins g_dropped.
void drop_inherited(pid_t self) {
    if (g_session && g_session->pid != self) {
        g_session.reset();
        g_session_open = 0;
        g_abandoned = 0;
    }
    if (g_kept.link && g_kept.link->pid != self) drop_link(g_kept.link);
}

// Rolls back a transaction left open on `link`. When the connection cannot
// confirm it, closes it (closing rolls back), so that a kept connection never
// carries a transaction into the next session.
void roll_back(Link& link) {
    sqlite3* db = link.conn.handle();
    if (db == nullptr || sqlite3_get_autocommit(db) != 0) return;
    link.conn.exec("ROLLBACK");
    if (sqlite3_get_autocommit(db) == 0) close_link(link);
}

// Ends the session in g_session, if any (this process's): rolls back what it
// left uncommitted and frees its handles and texts. Its link stays open.
void retire_session() {
    if (!g_session) return;
    roll_back(g_session->link);
    g_session.reset();
}

// Returns this process's link (`self` is its id), ready for HOME `home`:
// made when there is none, closed first when it served another HOME.
Link& link_for(const std::string& home, pid_t self) {
    if (!g_kept.link) {
        g_kept.link = std::make_unique<Link>();
        g_kept.link->pid = self;
    }
    Link& link = *g_kept.link;
    if (link.home != home) {
        close_link(link);
        link.home = home;
    }
    return link;
}

// ---- Handles ----

ce_namespace_handle* namespace_handle(Session& s, int64_t id, const std::string& name) {
    for (const auto& h : s.namespaces)
        if (h->id == id) return h.get();
    s.namespaces.push_back(std::make_unique<ce_namespace_handle>(ce_namespace_handle{id, name}));
    return s.namespaces.back().get();
}

ce_entry_handle* new_entry_handle(Session& s, ce_namespace_handle* ns, int64_t id) {
    auto h = std::make_unique<ce_entry_handle>();
    h->ns = ns;
    h->id = id;
    ce_entry_handle* raw = h.get();
    s.entries.push_back(std::move(h));
    s.live_entries.insert(raw);
    if (id != 0) s.stored.emplace(id, raw);
    return raw;
}

// Returns the handle of stored entry `id`, making one when needed.
ce_entry_handle* stored_entry_handle(Session& s, ce_namespace_handle* ns, int64_t id) {
    auto it = s.stored.find(id);
    if (it != s.stored.end()) return it->second;
    return new_entry_handle(s, ns, id);
}

// ---- Stored entries ----

// Whether the stored entry `id` has attribute `name`.
int has_attribute(Session& s, int64_t id, const std::string& name, bool* found) {
    Query q(s.conn, "SELECT 1 FROM attributes WHERE entry = ?1 AND name = ?2");
    q.integer(1, id).text(2, name);
    int rc = q.step();
    *found = rc == SQLITE_ROW;
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Appends an attribute to stored entry `id` after its others.
int insert_attribute(Session& s, int64_t id, const Attribute& a) {
    Query q(s.conn,
            "INSERT INTO attributes(entry, name, pos, type, value) VALUES(?1, ?2,"
            " (SELECT coalesce(max(pos), 0) + 1 FROM attributes WHERE entry = ?1), ?3, ?4)");
    q.integer(1, id).text(2, a.name).text(3, a.type).blob(4, a.value);
    int rc = q.step();
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Deletes entry `id` with its attributes.
int delete_entry(Session& s, int64_t id) {
    int rc;
    {
        Query q(s.conn, "DELETE FROM attributes WHERE entry = ?1");
        q.integer(1, id);
        rc = q.step();
    }
    if (rc != SQLITE_DONE) return rc;
    Query q(s.conn, "DELETE FROM entries WHERE id = ?1");
    q.integer(1, id);
    rc = q.step();
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Collects the other entries of namespace `ns_id` keyed `key` (one type per
// name in "Types").
int other_entries_keyed(Session& s, int64_t ns_id, const std::string& key, int64_t id,
                        std::vector<int64_t>* out) {
    Query q(s.conn, "SELECT id FROM entries WHERE ns = ?1 AND key = ?2 AND id <> ?3");
    q.integer(1, ns_id).blob(2, key).integer(3, id);
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) out->push_back(q.column_int(0));
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// After attribute `name` of stored entry `e` got `value`: keeps the lookup
// key in step, and in "Types" removes any other type of that name (whose ids
// go to `*replaced`, for the caller to redirect their handles).
int update_key(Session& s, ce_entry_handle* e, const std::string& name, const std::string& value,
               std::vector<int64_t>* replaced) {
    if (name != ce_store::key_attribute(e->ns->name)) return SQLITE_OK;
    int rc;
    {
        Query q(s.conn, "UPDATE entries SET key = ?1, glob = ?2 WHERE id = ?3");
        q.blob(1, value).integer(2, ce_store::glob_kind(value, ce_store::looks_up_globs(e->ns->name)));
        q.integer(3, e->id);
        rc = q.step();
    }
    if (rc != SQLITE_DONE) return rc;
    if (e->ns->name != "Types") return SQLITE_OK;
    rc = other_entries_keyed(s, e->ns->id, value, e->id, replaced);
    for (size_t i = 0; rc == SQLITE_OK && i < replaced->size(); ++i) rc = delete_entry(s, (*replaced)[i]);
    return rc;
}

// Points every handle of the entries in `replaced` at entry `id`.
void redirect_handles(Session& s, const std::vector<int64_t>& replaced, int64_t id) {
    for (int64_t old : replaced) {
        s.stored.erase(old);
        for (const auto& h : s.entries)
            if (h->id == old) h->id = id;
    }
}

// Stores the allocated entry `e`: in "Types", over the attributes of the
// stored type of the same name (which keeps its place), else as a new entry
// after all others. Sets `*id` to the entry's id.
int store_entry(Session& s, ce_entry_handle* e, int64_t* id) {
    const char* key_name = ce_store::key_attribute(e->ns->name);
    const Attribute* key = nullptr;
    for (const Attribute& a : e->pending)
        if (a.name == key_name) key = &a;
    *id = 0;
    int rc = SQLITE_OK;
    if (key != nullptr && e->ns->name == "Types") {
        rc = ce_store::find_entry(s.conn, e->ns->id, key->value, false, id);
        if (rc == SQLITE_OK && *id != 0) {
            Query q(s.conn, "DELETE FROM attributes WHERE entry = ?1");
            q.integer(1, *id);
            rc = q.step() == SQLITE_DONE ? SQLITE_OK : SQLITE_IOERR;
        }
    }
    if (rc != SQLITE_OK) return rc;
    if (*id == 0) {
        Query q(s.conn, "INSERT INTO entries(ns, key, glob) VALUES(?1, ?2, ?3)");
        q.integer(1, e->ns->id);
        if (key != nullptr) q.blob(2, key->value);
        q.integer(3, key == nullptr ? ce_store::kNotGlob
                                    : ce_store::glob_kind(key->value, ce_store::looks_up_globs(e->ns->name)));
        rc = q.step();
        if (rc != SQLITE_DONE) return rc;
        *id = sqlite3_last_insert_rowid(s.conn.handle());
    }
    for (const Attribute& a : e->pending) {
        rc = insert_attribute(s, *id, a);
        if (rc != SQLITE_OK) return rc;
    }
    return SQLITE_OK;
}

Attribute* find_pending(ce_entry_handle* e, const std::string& name) {
    for (Attribute& a : e->pending)
        if (a.name == name) return &a;
    return nullptr;
}

// Validates the common arguments of ce_add_attribute and ce_modify_attribute
// and builds the attribute. Returns a CeResult.
int attribute_arguments(Session& s, CE_NAMESPACE ns, CE_ENTRY* entry, const char* name,
                        const char* type, const char* value, int length, Attribute* out) {
    if (!valid_namespace(s, ns) || entry == nullptr || !valid_entry(s, ns, *entry)) return CE_ERR_ARGUMENT;
    if (name == nullptr || *name == '\0' || type == nullptr || length < 0) return CE_ERR_ARGUMENT;
    if (value == nullptr && length > 0) return CE_ERR_ARGUMENT;
    out->name = name;
    out->type = type;
    out->value = length > 0 ? std::string(value, static_cast<size_t>(length)) : std::string();
    return CE_OK;
}

}  // namespace

// ---- The operations ----

int ce_begin(void* reserved) {
    return guarded([&] {
        if (reserved != nullptr) return static_cast<int>(CE_ERR_ARGUMENT);
        pid_t self = getpid();
        drop_inherited(self);
        if (g_session_open != 0) return static_cast<int>(CE_ERR_STATE);
        if (int f = ce_fault::injected("ce_begin")) return f;
        const char* home = std::getenv("HOME");
        if (home == nullptr || *home == '\0') return static_cast<int>(CE_ERR_NO_HOME);
        retire_session();  // a session abandoned by a signal-safe ce_end
        g_session = std::make_unique<Session>(link_for(home, self), self);
        g_abandoned = 0;
        g_session_open = 1;
        return static_cast<int>(CE_OK);
    });
}

int ce_start_write(const char* db_name) {
    return guarded([&] {
        if (int rc = check_session(false)) return rc;
        if (g_session->writing) return static_cast<int>(CE_ERR_STATE);
        if (int f = ce_fault::injected("ce_start_write")) return f;
        if (db_name == nullptr) return static_cast<int>(CE_ERR_ARGUMENT);
        if (!ce_store::valid_database_name(db_name)) return static_cast<int>(CE_ERR_BAD_DATABASE);
        Session& s = *g_session;
        return open_write(s, db_name);
    });
}

int ce_add_namespace(const char* name, CE_NAMESPACE* ns) {
    return guarded([&] {
        if (int rc = check_session(true)) return rc;
        if (int f = ce_fault::injected("ce_add_namespace")) return f;
        if (name == nullptr || *name == '\0' || ns == nullptr) return static_cast<int>(CE_ERR_ARGUMENT);
        Session& s = *g_session;
        int64_t id = 0;
        int rc = ce_store::find_namespace(s.conn, name, &id);
        if (rc != SQLITE_OK) return from_sqlite(rc);
        if (id != 0) return static_cast<int>(CE_ERR_NAMESPACE_EXISTS);
        Query q(s.conn, "INSERT INTO namespaces(name) VALUES(?1)");
        q.text(1, name);
        rc = q.step();
        if (rc != SQLITE_DONE) return from_sqlite(rc);
        *ns = namespace_handle(s, sqlite3_last_insert_rowid(s.conn.handle()), name);
        return static_cast<int>(CE_OK);
    });
}

CE_NAMESPACE ce_get_namespace_id(const char* name) {
    return guarded_ptr<ce_namespace_handle>([&]() -> ce_namespace_handle* {
        if (check_session(true) != CE_OK) return nullptr;
        if (ce_fault::injected("ce_get_namespace_id") != 0) return nullptr;
        if (name == nullptr) return nullptr;
        Session& s = *g_session;
        int64_t id = 0;
        if (ce_store::find_namespace(s.conn, name, &id) != SQLITE_OK || id == 0) return nullptr;
        return namespace_handle(s, id, name);
    });
}

CE_ATTRIBUTE ce_get_attribute_id(CE_NAMESPACE ns, const char* name) {
    return guarded_ptr<ce_attribute_handle>([&]() -> ce_attribute_handle* {
        if (check_session(false) != CE_OK) return nullptr;
        if (ce_fault::injected("ce_get_attribute_id") != 0) return nullptr;
        Session& s = *g_session;
        if (!valid_namespace(s, ns) || name == nullptr) return nullptr;
        for (const auto& a : s.attribute_ids)
            if (a->name == name) return a.get();
        s.attribute_ids.push_back(std::make_unique<ce_attribute_handle>(ce_attribute_handle{name}));
        return s.attribute_ids.back().get();
    });
}

CE_ENTRY ce_get_entry(CE_NAMESPACE ns, int count, const char* key) {
    return guarded_ptr<ce_entry_handle>([&]() -> ce_entry_handle* {
        if (check_session(true) != CE_OK) return nullptr;
        if (ce_fault::injected("ce_get_entry") != 0) return nullptr;
        Session& s = *g_session;
        if (!valid_namespace(s, ns) || count != 1 || key == nullptr) return nullptr;
        int64_t id = 0;
        if (ce_store::find_entry(s.conn, ns->id, key, ce_store::looks_up_globs(ns->name), &id) != SQLITE_OK ||
            id == 0)
            return nullptr;
        return stored_entry_handle(s, ns, id);
    });
}

CE_ENTRY ce_get_exact_entry(CE_NAMESPACE ns, const char* key) {
    return guarded_ptr<ce_entry_handle>([&]() -> ce_entry_handle* {
        if (check_session(true) != CE_OK) return nullptr;
        if (ce_fault::injected("ce_get_exact_entry") != 0) return nullptr;
        Session& s = *g_session;
        if (!valid_namespace(s, ns) || key == nullptr) return nullptr;
        int64_t id = 0;
        if (ce_store::find_entry(s.conn, ns->id, key, false, &id) != SQLITE_OK || id == 0) return nullptr;
        return stored_entry_handle(s, ns, id);
    });
}

const char* ce_get_attribute(CE_NAMESPACE ns, CE_ENTRY entry, CE_ATTRIBUTE attr) {
    try {
        if (check_session(true) != CE_OK) return nullptr;
        if (ce_fault::injected("ce_get_attribute") != 0) return nullptr;
        Session& s = *g_session;
        if (!valid_namespace(s, ns) || !valid_entry(s, ns, entry) || attr == nullptr) return nullptr;
        if (entry->id == 0) {
            Attribute* a = find_pending(entry, attr->name);
            return a == nullptr ? nullptr : s.texts.emplace_back(a->value).c_str();
        }
        Query q(s.conn, "SELECT value FROM attributes WHERE entry = ?1 AND name = ?2");
        q.integer(1, entry->id).text(2, attr->name);
        if (q.step() != SQLITE_ROW) return nullptr;
        return s.texts.emplace_back(q.column_bytes(0)).c_str();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

int ce_alloc_entry(CE_NAMESPACE ns, CE_ENTRY* entry) {
    return guarded([&] {
        if (int rc = check_session(true)) return rc;
        if (int f = ce_fault::injected("ce_alloc_entry")) return f;
        Session& s = *g_session;
        if (!valid_namespace(s, ns) || entry == nullptr) return static_cast<int>(CE_ERR_ARGUMENT);
        *entry = new_entry_handle(s, ns, 0);
        return static_cast<int>(CE_OK);
    });
}

int ce_add_attribute(CE_NAMESPACE ns, CE_ENTRY* entry, const char* name, const char* type,
                     const char* value, int length) {
    return guarded([&] {
        if (int rc = check_session(true)) return rc;
        if (int f = ce_fault::injected("ce_add_attribute")) return f;
        Session& s = *g_session;
        Attribute a;
        if (int rc = attribute_arguments(s, ns, entry, name, type, value, length, &a)) return rc;
        ce_entry_handle* e = *entry;
        if (e->id == 0) {
            if (find_pending(e, a.name) != nullptr) return static_cast<int>(CE_ERR_ATTRIBUTE_EXISTS);
            e->pending.push_back(std::move(a));
            return static_cast<int>(CE_OK);
        }
        bool found = false;
        int rc = has_attribute(s, e->id, a.name, &found);
        if (rc != SQLITE_OK) return from_sqlite(rc);
        if (found) return static_cast<int>(CE_ERR_ATTRIBUTE_EXISTS);
        std::vector<int64_t> replaced;
        int result = atomically(s, [&] {
            int r = insert_attribute(s, e->id, a);
            return r == SQLITE_OK ? update_key(s, e, a.name, a.value, &replaced) : r;
        });
        if (result == CE_OK) redirect_handles(s, replaced, e->id);
        return result;
    });
}

int ce_modify_attribute(CE_NAMESPACE ns, CE_ENTRY* entry, const char* name, const char* type,
                        const char* value, int length) {
    return guarded([&] {
        if (int rc = check_session(true)) return rc;
        if (int f = ce_fault::injected("ce_modify_attribute")) return f;
        Session& s = *g_session;
        Attribute a;
        if (int rc = attribute_arguments(s, ns, entry, name, type, value, length, &a)) return rc;
        ce_entry_handle* e = *entry;
        if (e->id == 0) {
            Attribute* old = find_pending(e, a.name);
            if (old == nullptr) return static_cast<int>(CE_ERR_NO_SUCH_ATTRIBUTE);
            *old = std::move(a);
            return static_cast<int>(CE_OK);
        }
        bool missing = false;
        std::vector<int64_t> replaced;
        int result = atomically(s, [&] {
            Query q(s.conn, "UPDATE attributes SET type = ?1, value = ?2 WHERE entry = ?3 AND name = ?4");
            q.text(1, a.type).blob(2, a.value).integer(3, e->id).text(4, a.name);
            int r = q.step();
            if (r != SQLITE_DONE) return r;
            if (sqlite3_changes(s.conn.handle()) == 0) {
                missing = true;
                return static_cast<int>(SQLITE_OK);
            }
            return update_key(s, e, a.name, a.value, &replaced);
        });
        if (result != CE_OK) return result;
        if (missing) return static_cast<int>(CE_ERR_NO_SUCH_ATTRIBUTE);
        redirect_handles(s, replaced, e->id);
        return static_cast<int>(CE_OK);
    });
}

int ce_add_entry(CE_NAMESPACE ns, CE_ENTRY entry) {
    return guarded([&] {
        if (int rc = check_session(true)) return rc;
        if (int f = ce_fault::injected("ce_add_entry")) return f;
        Session& s = *g_session;
        if (!valid_namespace(s, ns) || !valid_entry(s, ns, entry)) return static_cast<int>(CE_ERR_ARGUMENT);
        if (entry->id != 0) return static_cast<int>(CE_OK);  // stored already
        int64_t id = 0;
        int rc = atomically(s, [&] { return store_entry(s, entry, &id); });
        if (rc != CE_OK) return rc;
        entry->id = id;
        entry->pending.clear();
        s.stored.emplace(id, entry);  // keeps an older handle of a replaced type if there is one
        return static_cast<int>(CE_OK);
    });
}

int ce_commit_write(void* reserved) {
    return guarded([&] {
        if (int rc = check_session(true)) return rc;
        if (int f = ce_fault::injected("ce_commit_write")) return f;
        if (reserved != nullptr) return static_cast<int>(CE_ERR_ARGUMENT);
        Session& s = *g_session;
        if (g_abandoned != 0) return static_cast<int>(CE_ERR_ABANDONED);
        int rc = s.conn.exec("COMMIT");
        if (rc != SQLITE_OK) {
            // SQLite may have rolled the transaction back on its own.
            if (sqlite3_get_autocommit(s.conn.handle()) != 0) s.writing = false;
            return from_sqlite(rc);
        }
        s.writing = false;
        return static_cast<int>(CE_OK);
    });
}

int ce_abort_write(void* reserved) {
    // Async-signal-safe: reads and writes sig_atomic_t flags only.
    if (reserved != nullptr) return CE_ERR_ARGUMENT;
    if (g_session_open != 0) g_abandoned = 1;
    return CE_OK;
}

int ce_end() {
    if (g_session_open == 0) return CE_OK;
    if (g_abandoned != 0) {
        // Async-signal-safe: the session is closed by the next ce_begin or at exit.
        g_session_open = 0;
        return CE_OK;
    }
    pid_t self = getpid();
    if (!g_session || g_session->pid != self) {
        drop_inherited(self);  // a parent's session: not ours to roll back
        g_session_open = 0;
        return CE_OK;
    }
    if (int f = ce_fault::injected("ce_end")) return f;
    g_session_open = 0;
    retire_session();  // rolls back an uncommitted write; the connection stays for the next session
    return CE_OK;
}
