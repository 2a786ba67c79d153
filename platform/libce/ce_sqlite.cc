// The Classing Engine operations of ce/ce.h on SQLite (layout: ce_store.h;
// the connection kept across sessions: ce_link.h).
//
// A session is one Session object holding every handle it gave out; ce_end
// frees them. A write transaction is an SQLite BEGIN IMMEDIATE transaction;
// each operation that writes more than one row runs inside a savepoint, so
// that a failed operation leaves nothing half done.
//
// Signal safety: ce_abort_write and, after it, ce_end only touch the two
// sig_atomic_t flags below. The session they leave behind (with its open
// transaction) is rolled back by the next ce_begin or when the process ends;
// a process that dies has its transaction rolled back by SQLite itself.
#include <sqlite3.h>

#include <csignal>
#include <cstdlib>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ce/ce.h"
#include "ce_fault.h"
#include "ce_link.h"
#include "ce_store.h"

using ce_link::from_sqlite;
using ce_store::Attribute;
using ce_store::DirectQuery;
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

struct Session {
    Session(ce_link::Link& l, pid_t self) : link(l), conn(l.conn), pid(self) {}
    ce_link::Link& link;
    ce_store::Connection& conn;  // link.conn
    pid_t pid;                   // the process whose session this is
    bool writing = false;
    std::vector<std::unique_ptr<ce_namespace_handle>> namespaces;
    // Namespaces known to exist in the open write, by name.
    std::unordered_map<std::string, ce_namespace_handle*> known_namespaces;
    std::vector<std::unique_ptr<ce_entry_handle>> entries;
    std::unordered_set<const ce_entry_handle*> live_entries;
    std::unordered_map<int64_t, ce_entry_handle*> stored;  // a handle per stored entry id
    // The next attribute position of stored entries, as far as known.
    std::unordered_map<int64_t, int64_t> next_pos;
    std::vector<std::unique_ptr<ce_attribute_handle>> attribute_ids;
    std::deque<std::string> texts;  // values handed out by ce_get_attribute
};

// 1 from ce_begin until ce_end; 1 after ce_abort_write in that session.
volatile std::sig_atomic_t g_session_open = 0;
volatile std::sig_atomic_t g_abandoned = 0;
// The current session, or the one a signal-safe ce_end left behind.
std::unique_ptr<Session> g_session;

// Returns CE_OK when this process has a session open and usable (and a
// write transaction is open when `need_write`), else the failure code. A
// session inherited from a parent process is none.
int check_session(bool need_write) {
    if (g_session_open == 0 || !g_session || g_session->pid != ce_link::self()) return CE_ERR_STATE;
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

int step_done(Query& q) {
    int rc = q.step();
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Runs `body` (returning an SQLite code) inside a savepoint: either all of
// its database changes stay or none. Returns a CeResult.
template <class F>
int atomically(Session& s, F body) {
    int rc;
    {
        Query q(s.conn, "SAVEPOINT ce_op");
        rc = step_done(q);
    }
    if (rc != SQLITE_OK) return from_sqlite(rc);
    rc = body();
    if (rc == SQLITE_OK) {
        Query q(s.conn, "RELEASE ce_op");
        rc = step_done(q);
        if (rc == SQLITE_OK) return CE_OK;
    }
    s.conn.exec("ROLLBACK TO ce_op");
    s.conn.exec("RELEASE ce_op");
    s.next_pos.clear();  // counted for rows that are gone again
    return from_sqlite(rc);
}

// ---- Sessions ----

// Opens the write transaction of session `s` on database `db_name`.
int open_write(Session& s, const std::string& db_name) {
    int rc = ce_link::connect(s.link, db_name);
    if (rc == CE_OK) rc = ce_link::begin_write(s.link);
    if (rc != CE_OK) return rc;
    s.writing = true;
    s.known_namespaces.clear();
    s.next_pos.clear();
    return CE_OK;
}

// Drops, without calling SQLite, a session and a link this process
// inherited through fork from its parent: SQLite forbids using or closing a
// connection in a child. The session's handles are freed.
void drop_inherited() {
    if (g_session && g_session->pid != ce_link::self()) {
        g_session.reset();
        g_session_open = 0;
        g_abandoned = 0;
    }
    ce_link::drop_inherited();
}

// Ends the session in g_session, if any (this process's): rolls back what it
// left uncommitted and frees its handles and texts. Its link stays open.
void retire_session() {
    if (!g_session) return;
    ce_link::roll_back(g_session->link);
    g_session.reset();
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

// Appends an attribute to stored entry `id` after its others. The entry's
// last position is read once per write transaction and then counted here.
int insert_attribute(Session& s, int64_t id, const Attribute& a) {
    auto it = s.next_pos.find(id);
    if (it == s.next_pos.end()) {
        Query q(s.conn, "SELECT coalesce(max(pos), 0) + 1 FROM attributes WHERE entry = ?1");
        q.integer(1, id);
        int rc = q.step();
        if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? SQLITE_CORRUPT : rc;
        it = s.next_pos.emplace(id, q.column_int(0)).first;
    }
    DirectQuery q(
        s.conn, "INSERT INTO attributes(entry, name, pos, type, value) VALUES(?1, ?2, ?3, ?4, ?5)");
    q.integer(1, id).text(2, a.name).integer(3, it->second).text(4, a.type).blob(5, a.value);
    const int rc = q.step();
    if (rc != SQLITE_DONE) return rc;
    ++it->second;
    return SQLITE_OK;
}

// Deletes entry `id` with its attributes.
int delete_entry(Session& s, int64_t id) {
    s.next_pos.erase(id);
    return ce_store::delete_entry(s.conn, id);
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
    int rc =
        ce_store::set_key(s.conn, e->ns->id, e->id, value, ce_store::looks_up_globs(e->ns->name));
    if (rc != SQLITE_OK) return rc;
    if (e->ns->name != "Types") return SQLITE_OK;
    rc = other_entries_keyed(s, e->ns->id, value, e->id, replaced);
    for (size_t i = 0; rc == SQLITE_OK && i < replaced->size(); ++i)
        rc = delete_entry(s, (*replaced)[i]);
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
            rc = step_done(q);
        }
    }
    if (rc != SQLITE_OK) return rc;
    if (*id == 0) {
        rc = ce_store::add_entry(s.conn, e->ns->id, key == nullptr ? nullptr : &key->value,
                                 ce_store::looks_up_globs(e->ns->name), id);
        if (rc != SQLITE_OK) return rc;
    }
    s.next_pos[*id] = 1;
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
    if (!valid_namespace(s, ns) || entry == nullptr || !valid_entry(s, ns, *entry))
        return CE_ERR_ARGUMENT;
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
        drop_inherited();
        if (g_session_open != 0) return static_cast<int>(CE_ERR_STATE);
        if (int f = ce_fault::injected("ce_begin")) return f;
        const char* home = std::getenv("HOME");
        if (home == nullptr || *home == '\0') return static_cast<int>(CE_ERR_NO_HOME);
        retire_session();  // a session abandoned by a signal-safe ce_end
        g_session = std::make_unique<Session>(ce_link::link_for(home), ce_link::self());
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
        if (!ce_valid_database_name(db_name)) return static_cast<int>(CE_ERR_BAD_DATABASE);
        Session& s = *g_session;
        return open_write(s, db_name);
    });
}

int ce_add_namespace(const char* name, CE_NAMESPACE* ns) {
    return guarded([&] {
        if (int rc = check_session(true)) return rc;
        if (int f = ce_fault::injected("ce_add_namespace")) return f;
        if (name == nullptr || *name == '\0' || ns == nullptr)
            return static_cast<int>(CE_ERR_ARGUMENT);
        Session& s = *g_session;
        if (s.known_namespaces.count(name) != 0) return static_cast<int>(CE_ERR_NAMESPACE_EXISTS);
        int64_t id = 0;
        int rc = ce_store::find_namespace(s.conn, name, &id);
        if (rc != SQLITE_OK) return from_sqlite(rc);
        if (id != 0) {
            s.known_namespaces[name] = namespace_handle(s, id, name);  // for ce_get_namespace_id
            return static_cast<int>(CE_ERR_NAMESPACE_EXISTS);
        }
        Query q(s.conn, "INSERT INTO namespaces(name) VALUES(?1)");
        q.text(1, name);
        rc = q.step();
        if (rc != SQLITE_DONE) return from_sqlite(rc);
        *ns = namespace_handle(s, sqlite3_last_insert_rowid(s.conn.handle()), name);
        s.known_namespaces[name] = *ns;
        return static_cast<int>(CE_OK);
    });
}

CE_NAMESPACE ce_get_namespace_id(const char* name) {
    return guarded_ptr<ce_namespace_handle>([&]() -> ce_namespace_handle* {
        if (check_session(true) != CE_OK) return nullptr;
        if (ce_fault::injected("ce_get_namespace_id") != 0) return nullptr;
        if (name == nullptr) return nullptr;
        Session& s = *g_session;
        auto known = s.known_namespaces.find(name);
        if (known != s.known_namespaces.end()) return known->second;
        int64_t id = 0;
        if (ce_store::find_namespace(s.conn, name, &id) != SQLITE_OK || id == 0) return nullptr;
        return s.known_namespaces[name] = namespace_handle(s, id, name);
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
        if (ce_store::find_entry(s.conn, ns->id, key, ce_store::looks_up_globs(ns->name), &id) !=
                SQLITE_OK ||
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
        if (ce_store::find_entry(s.conn, ns->id, key, false, &id) != SQLITE_OK || id == 0)
            return nullptr;
        return stored_entry_handle(s, ns, id);
    });
}

const char* ce_get_attribute(CE_NAMESPACE ns, CE_ENTRY entry, CE_ATTRIBUTE attr) {
    try {
        if (check_session(true) != CE_OK) return nullptr;
        if (ce_fault::injected("ce_get_attribute") != 0) return nullptr;
        Session& s = *g_session;
        if (!valid_namespace(s, ns) || !valid_entry(s, ns, entry) || attr == nullptr)
            return nullptr;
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
            if (find_pending(e, a.name) != nullptr)
                return static_cast<int>(CE_ERR_ATTRIBUTE_EXISTS);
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
            Query q(s.conn,
                    "UPDATE attributes SET type = ?1, value = ?2 WHERE entry = ?3 AND name = ?4");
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
        if (!valid_namespace(s, ns) || !valid_entry(s, ns, entry))
            return static_cast<int>(CE_ERR_ARGUMENT);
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
        int rc;
        {
            Query q(s.conn, "COMMIT");
            rc = step_done(q);
        }
        if (rc != SQLITE_OK) {
            // SQLite may have rolled the transaction back on its own.
            if (sqlite3_get_autocommit(s.conn.handle()) != 0) s.writing = false;
            return from_sqlite(rc);
        }
        s.writing = false;
        ce_link::committed(s.link);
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
    if (!g_session || g_session->pid != ce_link::self()) {
        drop_inherited();  // a parent's session: not ours to roll back
        g_session_open = 0;
        return CE_OK;
    }
    if (int f = ce_fault::injected("ce_end")) return f;
    g_session_open = 0;
    retire_session();  // rolls back an uncommitted write; the connection stays for the next session
    return CE_OK;
}
