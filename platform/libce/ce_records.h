// The plain records that reading a Classing Engine database yields: what the
// layout (ce_store.h) reads and what the read-and-administer interface
// (ce_admin.h) hands to the tools. No SQLite in them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ce_store {

/// One attribute as stored.
struct Attribute {
    std::string name, type, value;
};

/// One stored entry and one namespace, as read for inspection.
struct Entry {
    int64_t id = 0;
    std::vector<Attribute> attributes;
};
struct Namespace {
    int64_t id = 0;
    std::string name;
    std::vector<Entry> entries;
};

/// What lies at a database path, judged before SQLite touches it (SQLite
/// takes a short file for an empty database and would overwrite it).
enum class FileKind { missing, empty, sqlite, other, unreadable };

}  // namespace ce_store
