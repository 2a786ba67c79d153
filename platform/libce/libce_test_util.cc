#include "libce_test_util.h"

#include <sqlite3.h>

#include "ce_store.h"

namespace libce_test {

namespace {

CE_NAMESPACE add_or_get(const char* name) {
    CE_NAMESPACE ns = nullptr;
    if (ce_add_namespace(name, &ns) != CE_OK) ns = ce_get_namespace_id(name);
    return ns;
}

std::string escaped(const std::string& bytes) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        if (c < 0x20 || c >= 0x7f || c == '\\') {
            if (c == '\\') {
                out += "\\\\";
                continue;
            }
            out += '\\';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

int open_user(Tx* tx) {
    int rc = ce_begin(nullptr);
    if (rc != CE_OK) return rc;
    rc = ce_start_write("user");
    if (rc != CE_OK) return rc;
    tx->files = add_or_get("Files");
    tx->types = add_or_get("Types");
    return tx->files != nullptr && tx->types != nullptr ? CE_OK : CE_ERR_STATE;
}

CE_ENTRY add_entry(CE_NAMESPACE ns, const Attrs& attrs) {
    CE_ENTRY e = nullptr;
    if (ce_alloc_entry(ns, &e) != CE_OK) return nullptr;
    for (const auto& [name, value] : attrs) {
        if (ce_add_attribute(ns, &e, name.c_str(), "str", value.data(), static_cast<int>(value.size())) != CE_OK)
            return nullptr;
    }
    return ce_add_entry(ns, e) == CE_OK ? e : nullptr;
}

std::string value_of(CE_NAMESPACE ns, CE_ENTRY entry, const char* name) {
    const char* v = ce_get_attribute(ns, entry, ce_get_attribute_id(ns, name));
    return v == nullptr ? "<none>" : v;
}

std::string dump(const std::string& home) {
    ce_store::Connection conn;
    std::string error;
    switch (ce_store::open_for_reading(home, "user", &conn, &error)) {
    case ce_store::ReadOpen::missing:
        return "<missing>";
    case ce_store::ReadOpen::failed:
        return "<error: " + error + ">";
    case ce_store::ReadOpen::ok:
        break;
    }
    std::vector<ce_store::Namespace> all;
    int rc = ce_store::read_all(conn, &all);
    if (rc != SQLITE_OK) return std::string("<error: ") + sqlite3_errstr(rc) + ">";
    std::string out;
    for (const auto& ns : all) {
        out += escaped(ns.name);
        for (const auto& e : ns.entries) {
            out += '[';
            for (size_t i = 0; i < e.attributes.size(); ++i) {
                if (i > 0) out += ',';
                out += escaped(e.attributes[i].name) + "=" + escaped(e.attributes[i].value);
            }
            out += ']';
        }
    }
    return out;
}

std::string integrity(const std::string& home) {
    sqlite3* db = nullptr;
    std::string path = ce_store::database_path(home, "user");
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return "cannot open";
    }
    std::string out;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            if (!out.empty()) out += "\n";
            out += reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        }
    } else {
        out = sqlite3_errmsg(db);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
}

}  // namespace libce_test
