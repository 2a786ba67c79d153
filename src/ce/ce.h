// The Classing Engine: the desktop's typing database.
//
// A named database ("user") holds namespaces ("Files", "Types"); a namespace
// holds entries; an entry holds attributes, each a name, a type text and a
// value. The tool uses only the operations below. They are implemented by the
// SQLite-backed stand-in (platform/libce) and, for unit tests, by a
// recording fake (src/ce/ce_fake.h).
//
// Sessions: ce_begin, ce_start_write, then namespaces, reads and writes, then
// ce_commit_write and ce_end. One session and at most one write transaction
// are open at a time in a process. Handles and returned texts are valid until
// the session ends. Namespace lookups and entry reads need an open write
// transaction; outside one they return null, as they do after
// ce_abort_write.
#pragma once

#include <cstddef>
#include <string_view>

// Opaque handles; null means none.
struct ce_namespace_handle;
struct ce_entry_handle;
struct ce_attribute_handle;
using CE_NAMESPACE = ce_namespace_handle*;
using CE_ENTRY = ce_entry_handle*;
using CE_ATTRIBUTE = ce_attribute_handle*;

/// Result codes: 0 is success, 10 "attribute already present"; every other
/// code is a failure.
enum CeResult : int {
    CE_OK = 0,
    CE_ERR_STATE = 1,         // called out of order (no session, no write)
    CE_ERR_ARGUMENT = 2,      // a null or malformed argument
    CE_ERR_NO_HOME = 3,       // HOME is not set
    CE_ERR_BAD_DATABASE = 4,  // database name refused, or file not a database
    CE_ERR_BUSY = 5,          // another writer held the database too long
    CE_ERR_IO = 6,            // the store failed to read or write
    CE_ERR_NAMESPACE_EXISTS = 7,
    CE_ERR_NO_SUCH_ATTRIBUTE = 8,
    CE_ERR_NO_MEMORY = 9,
    CE_ERR_ATTRIBUTE_EXISTS = 10,
    CE_ERR_ABANDONED = 11,  // the write was abandoned by ce_abort_write
};

/// Returns true when `name` may name a database: one or more ASCII letters,
/// digits, '-' and '_'. Every implementation refuses the other names alike.
inline bool ce_valid_database_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

/// Opens a session; `reserved` must be null. Returns CE_OK, or a failure
/// (CE_ERR_NO_HOME when HOME is unset, CE_ERR_STATE when a session is open).
int ce_begin(void* reserved);

/// Opens a write transaction on database `db_name` (letters, digits, '-' and
/// '_' only), creating the database when missing. Waits a while for another
/// writer. Returns CE_OK, or a failure: CE_ERR_ARGUMENT for a null name,
/// CE_ERR_BAD_DATABASE when the name is refused or the file is not a database
/// (it is then left exactly as it was), CE_ERR_STATE without a session or
/// with a write open, CE_ERR_BUSY or CE_ERR_IO when the store is busy or fails.
int ce_start_write(const char* db_name);

/// Creates namespace `name` in the open write and stores its handle in `*ns`.
/// Returns CE_OK; CE_ERR_NAMESPACE_EXISTS when it exists (then `*ns` is left
/// alone and ce_get_namespace_id finds it); another failure otherwise.
int ce_add_namespace(const char* name, CE_NAMESPACE* ns);

/// Returns the handle of the existing namespace `name`, or null (also outside
/// a write transaction and after ce_abort_write).
CE_NAMESPACE ce_get_namespace_id(const char* name);

/// Returns the id under which ce_get_attribute reads attribute `name` of
/// namespace `ns`; null only for a null argument or outside a session.
CE_ATTRIBUTE ce_get_attribute_id(CE_NAMESPACE ns, const char* name);

/// Returns the entry of `ns` that `key` names, or null. `count` must be 1.
/// In "Types" the key is the type name (TYPE_NAME). In "Files" it is a file
/// name matched against FNS_FILENAME: an equal value wins over a glob pattern
/// ("*.wri" matches "letter.wri", case counts); among several candidates the
/// most recently added entry wins. The caller checks which it got. A found
/// entry is live: attributes added or modified on it are stored by the commit
/// without ce_add_entry. In any other namespace the key is NAME, matched
/// exactly.
CE_ENTRY ce_get_entry(CE_NAMESPACE ns, int count, const char* key);

/// Like ce_get_entry, but returns only an entry whose key attribute equals
/// `key` byte for byte, never one found through a glob pattern: the most
/// recently added of them, or null.
CE_ENTRY ce_get_exact_entry(CE_NAMESPACE ns, const char* key);

/// Returns the value of attribute `attr` of `entry`, NUL-terminated, or null
/// when the entry lacks it. Read only; valid until the session ends.
const char* ce_get_attribute(CE_NAMESPACE ns, CE_ENTRY entry, CE_ATTRIBUTE attr);

/// Makes a new empty entry of `ns`, stored in `*entry`. It belongs to the
/// namespace only once ce_add_entry stores it. Returns CE_OK or a failure.
int ce_alloc_entry(CE_NAMESPACE ns, CE_ENTRY* entry);

/// Adds attribute `name` with type text `type` and the `length` bytes of
/// `value` to `*entry`, after its other attributes. Returns CE_OK;
/// CE_ERR_ATTRIBUTE_EXISTS (10) when the entry has it already (nothing is
/// changed then); another failure otherwise.
int ce_add_attribute(CE_NAMESPACE ns, CE_ENTRY* entry, const char* name, const char* type,
                     const char* value, int length);

/// Replaces the type text and value of attribute `name` of `*entry`, keeping
/// its place. Returns CE_OK; CE_ERR_NO_SUCH_ATTRIBUTE when it lacks it. A
/// stored type renamed onto the name of another stored type replaces that
/// type: handles of the replaced one then show the renamed entry.
int ce_modify_attribute(CE_NAMESPACE ns, CE_ENTRY* entry, const char* name, const char* type,
                        const char* value, int length);

/// Stores `entry` in `ns`. An entry already stored is not duplicated. In
/// "Types", an entry whose TYPE_NAME names a stored type replaces that type's
/// attributes; both handles then show the one stored type. Returns CE_OK or a
/// failure.
int ce_add_entry(CE_NAMESPACE ns, CE_ENTRY entry);

/// Commits the open write transaction; `reserved` must be null. Returns CE_OK
/// (the changes are durable) or a failure (the transaction stays open).
int ce_commit_write(void* reserved);

/// Abandons the open write transaction, if any: nothing done since
/// ce_start_write will ever be committed, and every later call of the session
/// but ce_end fails (CE_ERR_ABANDONED, or null for a handle or a text).
/// `reserved` must be null. Async-signal-safe: it only marks the session.
int ce_abort_write(void* reserved);

/// Ends the session; an uncommitted write transaction is rolled back.
/// Harmless without a session. After ce_abort_write it is async-signal-safe:
/// it does no more than mark the session ended, and the rollback happens when
/// the next session begins or the process ends. So a signal handler may call
/// ce_abort_write and then ce_end at any moment before _exit.
int ce_end();
