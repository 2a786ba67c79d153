/*
 * Turns the database "user" into text that a test can compare as one string. The dump goes through
 * ce_store, which loads the namespaces into memory before they are printed, while the integrity
 * check asks SQLite over a read-only handle of its own. Failures to open come back as text too, so
 * a comparison shows the reason.
 */
#include "store_dump.h"

#include <sqlite3.h>

#include <vector>

#include "ce_store.h"

namespace store_dump {
namespace {

std::string escaped(const std::string& bytes) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    // The byte must be unsigned: as a negative char, 0xc3 would pass the test below 0x20 and index
    // outside hex.
    for (unsigned char c : bytes) {
        if (c < 0x20 || c == 0x7f) {
            out += '\\';
            // The high half comes first, so 0x0a becomes \0a.
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

std::string dump(const std::string& home) {
    ce_store::Connection conn;
    std::string error;
    switch (ce_store::open_for_reading(home, "user", &conn, &error)) {
    case ce_store::ReadOpen::missing:
        return "";
    case ce_store::ReadOpen::failed:
        return "<error: " + error + ">";
    case ce_store::ReadOpen::ok:
        break;
    }
    std::vector<ce_store::Namespace> namespaces;
    int rc = ce_store::read_all(conn, &namespaces);
    if (rc != SQLITE_OK) return std::string("<error: ") + sqlite3_errstr(rc) + ">";
    std::string text;
    for (const ce_store::Namespace& ns : namespaces) {
        text += escaped(ns.name) + "\n";
        for (const ce_store::Entry& entry : ns.entries) {
            text += "  #" + std::to_string(entry.id) + "\n";
            for (const ce_store::Attribute& a : entry.attributes) {
                text += "    " + escaped(a.name) + " " + escaped(a.type) + " " + escaped(a.value) + "\n";
            }
        }
    }
    return text;
}

std::string integrity(const std::string& home) {
    sqlite3* db = nullptr;
    std::string path = ce_store::database_path(home, "user");
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // A failed open can still leave a handle to release; closing null does nothing.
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
    // The statement goes first, since sqlite3_close refuses a connection that still has one.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
}

}  // namespace store_dump
