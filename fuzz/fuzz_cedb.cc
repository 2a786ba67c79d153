// cedb's reading paths over a mutated database file: open it for reading,
// read everything, render it as text and JSON, check its integrity and
// layout, and look names up. Whatever the bytes, nothing crashes, and the
// file is left byte for byte as it was, with nothing beside it.
#include <dirent.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ce_store.h"
#include "cedb_format.h"
#include "fuzz_support.h"

namespace {

std::string home() { return fuzz::scratch_path("home"); }

// The names in the database folder, sorted by the directory's order.
std::vector<std::string> folder_names() {
    std::vector<std::string> names;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(ce_store::database_folder(home()).c_str()), ::closedir);
    if (!dir) return names;
    while (const dirent* e = ::readdir(dir.get())) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    return names;
}

const std::string* value_of(const std::vector<ce_store::Attribute>& attributes, const char* name) {
    for (const auto& a : attributes)
        if (a.name == name) return &a.value;
    return nullptr;
}

// Everything cedb dump, check and lookup read, on an open connection.
void read_everything(ce_store::Connection& conn) {
    std::vector<ce_store::Namespace> all;
    if (ce_store::read_all(conn, &all) == SQLITE_OK) {
        (void)cedb::json_dump("user", all);
        (void)cedb::text_dump("user", all);
    }
    {
        ce_store::Query q(conn, "PRAGMA integrity_check");
        while (q.step() == SQLITE_ROW) (void)q.column_bytes(0);
    }
    {
        ce_store::Query q(conn, "SELECT count(*) FROM entries WHERE ns NOT IN (SELECT id FROM namespaces)");
        if (q.step() == SQLITE_ROW) (void)q.column_int(0);
    }
    int64_t files = 0, types = 0;
    ce_store::find_namespace(conn, "Files", &files);
    ce_store::find_namespace(conn, "Types", &types);
    for (const auto& ns : all) {
        for (const auto& entry : ns.entries) {
            const std::string* type = value_of(entry.attributes, "FNS_TYPE");
            int64_t id = 0;
            if (type != nullptr && types != 0 && ce_store::find_entry(conn, types, *type, false, &id) == SQLITE_OK && id != 0) {
                std::vector<ce_store::Attribute> attributes;
                ce_store::read_attributes(conn, id, &attributes);
                (void)cedb::json_lookup(*type, &entry.attributes, &attributes);
                (void)cedb::text_lookup(*type, &entry.attributes, &attributes);
            }
        }
    }
    for (const char* name : {"letter.wri", "clock.exe", "*.txt", ""}) {
        int64_t id = 0;
        if (files != 0) ce_store::find_entry(conn, files, name, true, &id);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ::mkdir(home().c_str(), 0700);
    ::mkdir(ce_store::database_folder(home()).c_str(), 0700);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = ce_store::database_path(home(), "user");
    const std::string original(fuzz::as_text(data, size));
    fuzz::write_file(path, original);
    {
        ce_store::Connection conn;
        std::string error;
        if (ce_store::open_for_reading(home(), "user", &conn, &error) == ce_store::ReadOpen::ok) {
            read_everything(conn);
        }
    }
    std::string after;
    FUZZ_CHECK(fuzz::read_file(path, &after), "the database file vanished");
    FUZZ_CHECK(after == original, "reading changed the database file");
    const std::vector<std::string> names = folder_names();
    FUZZ_CHECK(names.size() == 1 && names[0] == "user.db", "reading left files beside the database");
    return 0;
}
