// The read-and-administer interface over the layout of ce_store.h.
#include "ce_admin.h"

#include <sqlite3.h>

#include <algorithm>
#include <initializer_list>
#include <iterator>

#include "ce/names.h"
#include "ce_store.h"
#include "input/printable.h"

namespace ce_admin {

namespace {

// An empty string means success to the callers that return this text, so they build it only for a
// code other than SQLITE_OK. sqlite3_errstr works from the code alone and needs no connection.
std::string read_failure(int rc) {
    return std::string("cannot read the database: ") + sqlite3_errstr(rc);
}

Opened from_read_open(ce_store::ReadOpen opened) {
    switch (opened) {
    case ce_store::ReadOpen::ok:
        return Opened::ok;
    case ce_store::ReadOpen::missing:
        return Opened::missing;
    case ce_store::ReadOpen::failed:
        break;
    }
    // Reached through the break of `failed`, and also by a value outside the enumerators, so the
    // function returns a result on every path.
    return Opened::failed;
}

// Finds the entry `key` names in namespace `ns_name` and reads it.
int find_and_read(ce_store::Connection& conn, std::string_view ns_name, const std::string& key,
                  std::vector<Attribute>* attributes, bool* found) {
    *found = false;
    // Id 0 stands for "not found" in both lookups, which is why both start at 0.
    int64_t ns = 0, id = 0;
    int rc = ce_store::find_namespace(conn, ns_name, &ns);
    // Glob namespaces are searched without regard to case, the others by exact key. When the
    // namespace is absent neither search runs, `id` stays 0, and the caller gets SQLITE_OK with
    // `*found` false: a missing entry is no error.
    if (rc == SQLITE_OK && ns != 0)
        rc = ce_store::looks_up_globs(ns_name)
                 ? ce_store::find_entry_any_case(conn, ns, key, true, &id)
                 : ce_store::find_entry(conn, ns, key, false, &id);
    if (rc == SQLITE_OK && id != 0) {
        rc = ce_store::read_attributes(conn, id, attributes);
        *found = rc == SQLITE_OK;
    }
    return rc;
}

// The pointer aims into `attributes`, so it is good only while that vector lives unchanged. Null
// means the attribute is absent, which callers keep apart from an empty value; of two attributes
// with one name the first wins.
const std::string* value_of(const std::vector<Attribute>& attributes, const char* name) {
    for (const Attribute& a : attributes)
        if (a.name == name) return &a.value;
    return nullptr;
}

// True when `a` and `b` are equal once ASCII letters are folded to one case;
// every other byte compares as it is.
bool equal_any_case(std::string_view a, std::string_view b) {
    // Taking an unsigned char keeps bytes from 0x80 up non-negative, and the range test keeps the
    // locale out of it: 'Q' (81) becomes 81 + 32 = 113, 'q'.
    auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    // Equal sizes are also what keeps b[i] in range in the loop below.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (fold(static_cast<unsigned char>(a[i])) != fold(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Appends SQLite's integrity report, unless it is just "ok", to `*damage`.
int integrity_damage(ce_store::Connection& conn, std::vector<std::string>* damage) {
    ce_store::Query q(conn, "PRAGMA integrity_check");
    int rc;
    // SQLite answers with a single row "ok" or with one row per problem. `rc` keeps the result of
    // the last step, so an error halfway is told apart from the normal end.
    while ((rc = q.step()) == SQLITE_ROW) {
        std::string line = q.column_bytes(0);
        if (line != "ok") damage->push_back("integrity: " + line);
    }
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Runs a count query into `*n`.
int count(ce_store::Connection& conn, const char* sql, int64_t* n) {
    ce_store::Query q(conn, sql);
    int rc = q.step();
    // A count(*) without GROUP BY yields exactly one row, so anything but SQLITE_ROW is a failure,
    // and `*n` then keeps its old value.
    if (rc != SQLITE_ROW) return rc;
    *n = q.column_int(0);
    return SQLITE_OK;
}

// Appends the rows of the layout that point nowhere to `*damage`.
int layout_damage(ce_store::Connection& conn, std::vector<std::string>* damage) {
    // Adds at most two lines, one per kind of broken link, each with its count. For example, three
    // entries with ns 7, when no namespace has id 7, give "3 entries belong to no namespace".
    int64_t n = 0;
    int rc =
        count(conn, "SELECT count(*) FROM entries WHERE ns NOT IN (SELECT id FROM namespaces)", &n);
    if (rc != SQLITE_OK) return rc;
    if (n != 0) damage->push_back(std::to_string(n) + " entries belong to no namespace");
    rc = count(conn, "SELECT count(*) FROM attributes WHERE entry NOT IN (SELECT id FROM entries)",
               &n);
    if (rc != SQLITE_OK) return rc;
    if (n != 0) damage->push_back(std::to_string(n) + " attributes belong to no entry");
    return SQLITE_OK;
}

// Appends every Files entry of `all` whose FNS_TYPE names no stored type.
int dangling_references(ce_store::Connection& conn, const std::vector<Namespace>& all,
                        std::vector<Dangling>* out) {
    // Stays 0 when there is no Types namespace. The lookup below is then skipped, `id` stays 0,
    // and each Files entry that has an FNS_TYPE is reported.
    int64_t types = 0;
    int rc = ce_store::find_namespace(conn, ce_names::kTypes, &types);
    for (const Namespace& ns : all) {
        if (ns.name != ce_names::kFiles) continue;
        // Testing `rc` here ends the scan at the first failed lookup, and skips it altogether when
        // finding the Types namespace failed.
        for (size_t j = 0; rc == SQLITE_OK && j < ns.entries.size(); ++j) {
            const auto& attributes = ns.entries[j].attributes;
            const std::string* type = value_of(attributes, ce_names::kFnsType);
            // An entry without FNS_TYPE refers to nothing, so it cannot dangle.
            if (type == nullptr) continue;
            int64_t id = 0;
            if (types != 0) rc = ce_store::find_entry(conn, types, *type, false, &id);
            if (rc != SQLITE_OK || id != 0) continue;
            Dangling d;
            // Positions count from 1 within the namespace: the entry at index 0 is reported as 1.
            d.position = j + 1;
            d.type = *type;
            // The file name is optional here; has_filename separates an absent one from an empty
            // one.
            if (const std::string* file = value_of(attributes, ce_names::kFnsFilename)) {
                d.has_filename = true;
                d.filename = *file;
            }
            out->push_back(std::move(d));
        }
    }
    return rc;
}

// The attributes whose values are names: of types, of files, of icon files.
constexpr const char* kNameAttributes[] = {
    ce_names::kFnsType,  ce_names::kFnsFilename,  ce_names::kTypeName,
    ce_names::kTypeIcon, ce_names::kTypeIconMask,
};

// Appends every name of `all` that holds a control byte, in the order of the
// namespaces, their entries and their attributes.
void names_with_control_bytes(const std::vector<Namespace>& all, std::vector<ControlName>* out) {
    for (const Namespace& ns : all) {
        for (size_t j = 0; j < ns.entries.size(); ++j) {
            for (const Attribute& a : ns.entries[j].attributes) {
                const auto named = [&a](const char* name) { return a.name == name; };
                // Filtering by attribute name comes first, so control bytes in other attributes go
                // unreported.
                if (!std::any_of(std::begin(kNameAttributes), std::end(kNameAttributes), named))
                    continue;
                if (!holds_control_byte(a.value)) continue;
                // One record per attribute: an entry whose type name and icon name both hold a
                // control byte appears twice, with the same position.
                out->push_back({ns.name, j + 1, a.name, a.value});
            }
        }
    }
}

// Appends to `*ids` the entries of namespace `ns` whose attribute `name`
// has the value `value`.
int entries_with(ce_store::Connection& conn, int64_t ns, const char* name, const std::string& value,
                 std::vector<int64_t>* ids) {
    // The ids are gathered in full before the caller deletes anything, so no query is still
    // walking the rows that go away. ORDER BY makes the order of the removals, and of the file
    // names collected from them, predictable.
    ce_store::Query q(conn,
                      "SELECT e.id FROM entries e JOIN attributes a ON a.entry = e.id"
                      " WHERE e.ns = ?1 AND a.name = ?2 AND a.value = ?3 ORDER BY e.id");
    // SQLite never finds a blob equal to a text, even with the same bytes, so the value has to be
    // bound in the form the column stores.
    q.integer(1, ns).text(2, name).blob(3, value);
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) ids->push_back(q.column_int(0));
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Sets `*named` to whether any entry of namespace `ns` still names icon
// file `value` in TYPE_ICON or TYPE_ICON_MASK.
int still_named(ce_store::Connection& conn, int64_t ns, const std::string& value, bool* named) {
    // Gives the right answer only after the type's own entries are deleted; before that they would
    // count as users of the icon.
    ce_store::Query q(conn,
                      "SELECT count(*) FROM entries e JOIN attributes a ON a.entry = e.id"
                      " WHERE e.ns = ?1 AND a.name IN (?3, ?4) AND a.value = ?2");
    // The numbers tie each value to its placeholder: ?2 is the icon file although it comes last in
    // the SQL.
    q.integer(1, ns).blob(2, value).text(3, ce_names::kTypeIcon).text(4, ce_names::kTypeIconMask);
    int rc = q.step();
    if (rc != SQLITE_ROW) return rc;
    *named = q.column_int(0) != 0;
    return SQLITE_OK;
}

// Removes the entries of `ids`, collecting the values of attributes
// `wanted` (once each) into `*values`.
int delete_entries(ce_store::Connection& conn, const std::vector<int64_t>& ids,
                   std::initializer_list<const char*> wanted, std::vector<std::string>* values,
                   bool unique) {
    // Stops at the first error with some entries already deleted, so it must run inside a
    // transaction that the caller can roll back.
    for (int64_t id : ids) {
        std::vector<Attribute> attributes;
        // The values must be read before delete_entry below, as they are out of reach once the
        // entry is gone.
        int rc = ce_store::read_attributes(conn, id, &attributes);
        if (rc != SQLITE_OK) return rc;
        for (const Attribute& a : attributes) {
            bool want = std::find_if(wanted.begin(), wanted.end(),
                                     [&](const char* w) { return a.name == w; }) != wanted.end();
            // With `unique` set, a value already in `*values` is skipped, whichever entry it came
            // from. Without it repeats stay: two Files entries for "*.txt" list that name twice.
            bool seen = std::find(values->begin(), values->end(), a.value) != values->end();
            if (want && !(unique && seen)) values->push_back(a.value);
        }
        rc = ce_store::delete_entry(conn, id);
        if (rc != SQLITE_OK) return rc;
    }
    return SQLITE_OK;
}

// The body of remove_type, inside the open transaction.
int remove_in_transaction(ce_store::Connection& conn, const std::string& type, Removal* out,
                          bool* found) {
    // Either namespace may be absent; its id stays 0 and its list of ids empty. A type that only
    // Files entries mention is thus still found and its bindings removed.
    int64_t types = 0, files = 0;
    int rc = ce_store::find_namespace(conn, ce_names::kTypes, &types);
    if (rc == SQLITE_OK) rc = ce_store::find_namespace(conn, ce_names::kFiles, &files);
    std::vector<int64_t> type_ids, file_ids;
    if (rc == SQLITE_OK && types != 0)
        rc = entries_with(conn, types, ce_names::kTypeName, type, &type_ids);
    if (rc == SQLITE_OK && files != 0)
        rc = entries_with(conn, files, ce_names::kFnsType, type, &file_ids);
    if (rc != SQLITE_OK) return rc;
    *found = !type_ids.empty() || !file_ids.empty();
    std::vector<std::string> icons;
    rc = delete_entries(conn, type_ids, {ce_names::kTypeIcon, ce_names::kTypeIconMask}, &icons,
                        true);
    if (rc != SQLITE_OK) return rc;
    // `*out` is filled step by step and can be half complete when a later step fails. remove_type
    // therefore passes a local Removal.
    out->types = static_cast<int>(type_ids.size());
    rc = delete_entries(conn, file_ids, {ce_names::kFnsFilename}, &out->files, false);
    if (rc != SQLITE_OK) return rc;
    // Lists only icon files that no remaining type names. If types A and B both name x.icon,
    // removing A leaves one user, so x.icon is left out. Should `types` be 0, `icons` is empty and
    // the loop does not run.
    for (const std::string& icon : icons) {
        bool named = false;
        rc = still_named(conn, types, icon, &named);
        if (rc != SQLITE_OK) return rc;
        if (!named) out->icons.push_back(icon);
    }
    return SQLITE_OK;
}

// Opens `path` read-write, waiting for other writers as the stand-in does;
// the rest of its settings follow once the file is known to be ours.
int open_for_writing(const std::string& path, ce_store::Connection* conn) {
    // Without SQLITE_OPEN_CREATE, a file that has vanished since it was classified gives an error
    // instead of a new empty database.
    int rc = conn->open(path, SQLITE_OPEN_READWRITE);
    // Has to be set before the first statement, so that a lock held by another process is waited
    // for rather than reported at once as SQLITE_BUSY.
    if (rc == SQLITE_OK) rc = sqlite3_busy_timeout(conn->handle(), ce_store::kBusyTimeoutMs);
    return rc;
}

// The folder that holds the file at `path`.
std::string folder_of(const std::string& path) {
    // "/a/b" gives "/a", "/b" gives "/", and a bare "b" gives ".", the working folder.
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string database_folder(const std::string& home) { return ce_store::database_folder(home); }

std::string user_database_path(const std::string& home) {
    return ce_store::database_path(home, ce_names::kDatabase);
}

FileKind classify_file(const std::string& path) { return ce_store::classify_file(path); }

bool is_glob(std::string_view value) { return ce_store::is_glob(value); }

Database::Database() : conn_(std::make_unique<ce_store::Connection>()) {}
// Defined here, where ce_store::Connection is a complete type, because the destructor of a
// unique_ptr needs that to delete what it holds.
Database::~Database() = default;

bool Database::is_open() const { return conn_->handle() != nullptr; }

void Database::close() { conn_->close(); }

Opened open_path(const std::string& path, Database* db, std::string* error) {
    return from_read_open(ce_store::open_path_for_reading(path, &db->connection(), error));
}

Opened open_user(const std::string& home, Database* db, std::string* error) {
    return from_read_open(
        ce_store::open_for_reading(home, ce_names::kDatabase, &db->connection(), error));
}

std::string read_all(Database& db, std::vector<Namespace>* out) {
    int rc = ce_store::read_all(db.connection(), out);
    return rc == SQLITE_OK ? "" : read_failure(rc);
}

// An empty result only says that the lookup worked; whether the entry exists is in `*found`.
std::string find(Database& db, std::string_view ns_name, const std::string& key,
                 std::vector<Attribute>* attributes, bool* found) {
    int rc = find_and_read(db.connection(), ns_name, key, attributes, found);
    return rc == SQLITE_OK ? "" : read_failure(rc);
}

// "/a/b.txt" gives "b.txt", a path without a slash comes back whole, and "dir/" gives an empty
// name.
std::string file_name_of(std::string_view path) {
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string file_type(Database& db, std::string_view path, FileType* out) {
    *out = FileType();
    const std::string name = file_name_of(path);
    // An empty path, or one that ends in a slash, has no name to look up: that is success with
    // `found` false, and the database is not asked.
    if (name.empty()) return "";
    std::string error = find(db, ce_names::kFiles, name, &out->files_entry, &out->found);
    if (!error.empty() || !out->found) return error;
    // An entry may be found and still carry no FNS_TYPE; then `found` is true and has_type false.
    if (const std::string* type = value_of(out->files_entry, ce_names::kFnsType)) {
        out->has_type = true;
        out->type = *type;
    }
    return "";
}

// Does for many paths what file_type does for one, but finds the namespace once and hands the
// names over in one call. The result has one element per path, in the order of `paths`.
std::string file_types(Database& db, const std::vector<std::string>& paths,
                       std::vector<FileType>* out) {
    out->assign(paths.size(), FileType());
    std::vector<std::string> names;
    std::vector<size_t> asked;  // the index in `paths` of each name
    for (size_t i = 0; i < paths.size(); ++i) {
        std::string name = file_name_of(paths[i]);
        if (name.empty()) continue;
        names.push_back(std::move(name));
        // Paths without a name are left out of `names`, so the indexes drift apart. For {"a.c",
        // "d/", "b.h"}, `names` is {"a.c", "b.h"} and `asked` is {0, 2}, which puts the second
        // answer into (*out)[2].
        asked.push_back(i);
    }
    ce_store::Connection& conn = db.connection();
    int64_t ns = 0;
    std::vector<int64_t> ids;
    int rc = ce_store::find_namespace(conn, ce_names::kFiles, &ns);
    if (rc == SQLITE_OK && ns != 0 && !names.empty())
        rc = ce_store::find_entries_any_case(conn, ns, names, true, &ids);
    // `ids` runs parallel to `names`, with 0 for a name that has no entry. It stays empty when
    // there is no Files namespace or no name to ask for, and then the paths keep their default
    // results.
    for (size_t k = 0; rc == SQLITE_OK && k < ids.size(); ++k) {
        if (ids[k] == 0) continue;
        FileType& f = (*out)[asked[k]];
        rc = ce_store::read_attributes(conn, ids[k], &f.files_entry);
        f.found = rc == SQLITE_OK;
        if (const std::string* type = value_of(f.files_entry, ce_names::kFnsType)) {
            f.has_type = true;
            f.type = *type;
        }
    }
    return rc == SQLITE_OK ? "" : read_failure(rc);
}

std::string match_type(Database& db, const std::string& name, TypeMatch* out) {
    *out = TypeMatch();
    std::vector<Namespace> all;
    std::string error = read_all(db, &all);
    if (!error.empty()) return error;
    for (const Namespace& ns : all) {
        if (ns.name != ce_names::kTypes) continue;
        for (const Entry& e : ns.entries) {
            const std::string* stored = value_of(e.attributes, ce_names::kTypeName);
            // Skipping a name already listed keeps two entries with the same TYPE_NAME from
            // looking like two candidates and making the match ambiguous.
            if (stored == nullptr ||
                std::find(out->all.begin(), out->all.end(), *stored) != out->all.end())
                continue;
            out->all.push_back(*stored);
            // The scan goes on after an exact match, because `all` has to list the stored names in
            // full.
            if (*stored == name) {
                out->kind = TypeMatch::exact;
                out->name = *stored;
            } else if (equal_any_case(*stored, name)) {
                out->same.push_back(*stored);
            }
        }
    }
    // An exact match beats those that differ in case. With "Text" and "TEXT" stored, asking for
    // "Text" is exact and drops "TEXT" from `same`; asking for "text" is ambiguous and keeps both
    // there for the caller. With no match at all, `kind` keeps its initial value.
    if (out->kind == TypeMatch::exact) {
        out->same.clear();
    } else if (out->same.size() == 1) {
        out->kind = TypeMatch::any_case;
        out->name = out->same.front();
        out->same.clear();
    } else if (out->same.size() > 1) {
        out->kind = TypeMatch::ambiguous;
    }
    return "";
}

std::string check(Database& db, Health* health) {
    ce_store::Connection& conn = db.connection();
    int rc = integrity_damage(conn, &health->damage);
    // What the rows mean is only worth reading from a sound file.
    if (rc == SQLITE_OK && health->damage.empty()) rc = layout_damage(conn, &health->damage);
    // References and names are examined only when neither earlier step found damage, so empty
    // `dangling` and `control_names` lists say nothing about a damaged database.
    if (rc == SQLITE_OK && health->damage.empty()) {
        std::vector<Namespace> all;
        rc = ce_store::read_all(conn, &all);
        if (rc == SQLITE_OK) rc = dangling_references(conn, all, &health->dangling);
        if (rc == SQLITE_OK) names_with_control_bytes(all, &health->control_names);
    }
    // Corruption that stops a query is a finding about the database, not a failure of the check,
    // so it goes into `damage` and the result is empty. Callers must look at `damage` as well as
    // the returned text.
    if (rc == SQLITE_CORRUPT) {
        health->damage.push_back(std::string("integrity: ") + sqlite3_errstr(rc));
        return "";
    }
    return rc == SQLITE_OK ? "" : read_failure(rc);
}

std::string icon_files(Database& db, std::vector<IconName>* out) {
    std::vector<Namespace> all;
    int rc = ce_store::read_all(db.connection(), &all);
    if (rc != SQLITE_OK) return read_failure(rc);
    for (const Namespace& ns : all) {
        if (ns.name != ce_names::kTypes) continue;
        for (size_t j = 0; j < ns.entries.size(); ++j) {
            const auto& attributes = ns.entries[j].attributes;
            const std::string* icon = value_of(attributes, ce_names::kTypeIcon);
            // A default icon drops the whole entry, its mask included. A type without TYPE_ICON is
            // still examined, as it may name a mask.
            if (icon != nullptr && ce_names::is_default_icon(*icon)) continue;
            const std::string* name = value_of(attributes, ce_names::kTypeName);
            for (const char* which : {ce_names::kTypeIcon, ce_names::kTypeIconMask}) {
                const std::string* value = value_of(attributes, which);
                if (value == nullptr) continue;
                // Compares pointers, not text, which works because `which` is copied from this
                // same constant in the loop header.
                if (which == ce_names::kTypeIconMask && ce_names::is_default_mask(*value)) continue;
                IconName n;
                // The icon and the mask of one type share this position, counted from 1;
                // `attribute` tells them apart.
                n.position = j + 1;
                n.has_type_name = name != nullptr;
                if (name != nullptr) n.type_name = *name;
                n.attribute = which;
                n.value = *value;
                out->push_back(std::move(n));
            }
        }
    }
    return "";
}

Removed remove_type(const std::string& path, const std::string& type, Removal* out,
                    std::string* error) {
    // Classifying comes before opening, so that a missing or empty file, which can hold no type,
    // is answered without a write connection.
    switch (ce_store::classify_file(path)) {
    case FileKind::missing:
    case FileKind::empty:
        return Removed::unknown;
    case FileKind::sqlite:
        break;
    default:
        *error = path + ": not a readable database";
        return Removed::failed;
    }
    ce_store::Connection conn;
    int rc = open_for_writing(path, &conn);
    ce_store::Shape shape = ce_store::Shape::foreign;
    if (rc == SQLITE_OK) rc = ce_store::inspect(conn, &shape);
    if (rc != SQLITE_OK) {
        *error = path + ": cannot be written: " + sqlite3_errstr(rc);
        return Removed::failed;
    }
    if (shape == ce_store::Shape::empty) return Removed::unknown;
    // Refuses another program's SQLite file before any setting or row in it is changed.
    if (shape != ce_store::Shape::ours) {
        *error = path + ": an SQLite database, but not a Classing Engine database";
        return Removed::failed;
    }
    rc = ce_store::set_durability(conn, ce_store::network_folder(folder_of(path)));
    // IMMEDIATE takes the write lock at once, so no other writer can change the entries between
    // the lookups, the deletions and the count of remaining icon users.
    if (rc == SQLITE_OK) rc = conn.exec("BEGIN IMMEDIATE");
    // Kept local until the commit succeeds, so `*out` is unchanged for each result other than
    // `removed`.
    Removal removal;
    bool found = false;
    if (rc == SQLITE_OK) rc = remove_in_transaction(conn, type, &removal, &found);
    if (rc == SQLITE_OK && found) rc = conn.exec("COMMIT");
    // Covers a failed COMMIT too, which can leave the transaction open. The result of ROLLBACK is
    // ignored so that `rc` still holds the first error for the message below.
    if (rc != SQLITE_OK || !found) conn.exec("ROLLBACK");
    if (rc != SQLITE_OK) {
        *error = path + ": nothing removed: " + sqlite3_errstr(rc);
        return Removed::failed;
    }
    if (!found) return Removed::unknown;
    *out = std::move(removal);
    return Removed::removed;
}

}  // namespace ce_admin
