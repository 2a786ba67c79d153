#include "type_remove.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>

namespace type_remove {

namespace {

// Appends to `*ids` the entries of namespace `ns` whose attribute `name`
// has the value `value`.
int entries_with(ce_store::Connection& conn, int64_t ns, const char* name, const std::string& value,
                 std::vector<int64_t>* ids) {
    ce_store::Query q(conn,
                      "SELECT e.id FROM entries e JOIN attributes a ON a.entry = e.id"
                      " WHERE e.ns = ?1 AND a.name = ?2 AND a.value = ?3 ORDER BY e.id");
    q.integer(1, ns).text(2, name).blob(3, value);
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) ids->push_back(q.column_int(0));
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Deletes entry `id` and its attributes.
int delete_entry(ce_store::Connection& conn, int64_t id) {
    {
        ce_store::Query q(conn, "DELETE FROM attributes WHERE entry = ?1");
        q.integer(1, id);
        int rc = q.step();
        if (rc != SQLITE_DONE) return rc;
    }
    ce_store::Query q(conn, "DELETE FROM entries WHERE id = ?1");
    q.integer(1, id);
    int rc = q.step();
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Sets `*named` to whether any entry of namespace `ns` still names icon
// file `value` in TYPE_ICON or TYPE_ICON_MASK.
int still_named(ce_store::Connection& conn, int64_t ns, const std::string& value, bool* named) {
    ce_store::Query q(conn,
                      "SELECT count(*) FROM entries e JOIN attributes a ON a.entry = e.id"
                      " WHERE e.ns = ?1 AND a.name IN ('TYPE_ICON', 'TYPE_ICON_MASK') AND a.value = ?2");
    q.integer(1, ns).blob(2, value);
    int rc = q.step();
    if (rc != SQLITE_ROW) return rc;
    *named = q.column_int(0) != 0;
    return SQLITE_OK;
}

// The body of remove, inside the open transaction.
int remove_in_transaction(ce_store::Connection& conn, const std::string& type, Removal* out, bool* found) {
    int64_t types = 0, files = 0;
    int rc = ce_store::find_namespace(conn, "Types", &types);
    if (rc == SQLITE_OK) rc = ce_store::find_namespace(conn, "Files", &files);
    std::vector<int64_t> type_ids, file_ids;
    if (rc == SQLITE_OK && types != 0) rc = entries_with(conn, types, "TYPE_NAME", type, &type_ids);
    if (rc == SQLITE_OK && files != 0) rc = entries_with(conn, files, "FNS_TYPE", type, &file_ids);
    if (rc != SQLITE_OK) return rc;
    *found = !type_ids.empty() || !file_ids.empty();
    std::vector<std::string> icons;
    for (int64_t id : type_ids) {
        std::vector<ce_store::Attribute> attributes;
        rc = ce_store::read_attributes(conn, id, &attributes);
        if (rc != SQLITE_OK) return rc;
        for (const auto& a : attributes) {
            bool icon = a.name == "TYPE_ICON" || a.name == "TYPE_ICON_MASK";
            if (icon && std::find(icons.begin(), icons.end(), a.value) == icons.end()) icons.push_back(a.value);
        }
        rc = delete_entry(conn, id);
        if (rc != SQLITE_OK) return rc;
        ++out->types;
    }
    for (int64_t id : file_ids) {
        std::vector<ce_store::Attribute> attributes;
        rc = ce_store::read_attributes(conn, id, &attributes);
        if (rc != SQLITE_OK) return rc;
        for (const auto& a : attributes)
            if (a.name == "FNS_FILENAME") out->files.push_back(a.value);
        rc = delete_entry(conn, id);
        if (rc != SQLITE_OK) return rc;
    }
    for (const std::string& icon : icons) {
        bool named = false;
        rc = still_named(conn, types, icon, &named);
        if (rc != SQLITE_OK) return rc;
        if (!named) out->icons.push_back(icon);
    }
    return SQLITE_OK;
}

}  // namespace

int remove(ce_store::Connection& conn, const std::string& type, Removal* out, bool* found) {
    *found = false;
    int rc = conn.exec("BEGIN IMMEDIATE");
    if (rc != SQLITE_OK) return rc;
    Removal removal;
    rc = remove_in_transaction(conn, type, &removal, found);
    if (rc == SQLITE_OK && !*found) {
        conn.exec("ROLLBACK");
        return SQLITE_OK;
    }
    if (rc == SQLITE_OK) rc = conn.exec("COMMIT");
    if (rc != SQLITE_OK) {
        conn.exec("ROLLBACK");
        return rc;
    }
    *out = std::move(removal);
    return SQLITE_OK;
}

}  // namespace type_remove
