// Reading the stand-in's database "user" whole, for integration tests.
#pragma once

#include <string>

#include "ce_store.h"

namespace store_dump {

/// Returns every namespace of database "user" under `home` (creation order),
/// each followed by its entries (first-added order) as a line "  #ID" and one
/// line "    NAME type value" per attribute (first-added order). Returns ""
/// when there is no database, and "<error: ...>" when it cannot be read.
inline std::string dump(const std::string& home) {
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
    if (ce_store::read_all(conn, &namespaces) != 0) return "<error: read_all>";
    std::string text;
    for (const ce_store::Namespace& ns : namespaces) {
        text += ns.name + "\n";
        for (const ce_store::Entry& entry : ns.entries) {
            text += "  #" + std::to_string(entry.id) + "\n";
            for (const ce_store::Attribute& a : entry.attributes) {
                text += "    " + a.name + " " + a.type + " " + a.value + "\n";
            }
        }
    }
    return text;
}

}  // namespace store_dump
