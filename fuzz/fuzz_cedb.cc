// cedb's reading paths over a mutated database file: open it for reading,
// read everything, render it as text and JSON, check its integrity and
// layout, and look names up. Whatever the bytes, nothing crashes, and the
// file is left byte for byte as it was, with nothing beside it.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ce/names.h"
#include "ce_admin.h"
#include "format.h"
#include "fuzz_support.h"

namespace {

std::string home() { return fuzz::scratch_path("home"); }

// The names in the database folder, sorted by the directory's order.
std::vector<std::string> folder_names() {
    std::vector<std::string> names;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(ce_admin::database_folder(home()).c_str()),
                                            ::closedir);
    if (!dir) return names;
    while (const dirent* e = ::readdir(dir.get())) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    return names;
}

// Everything cedb dump, check, icon and lookup read, on an open database.
void read_everything(ce_admin::Database& db) {
    std::vector<ce_admin::Namespace> all;
    if (ce_admin::read_all(db, &all).empty()) {
        (void)cedb::json_dump(ce_names::kDatabase, all);
        (void)cedb::text_dump(ce_names::kDatabase, all);
    }
    ce_admin::Health health;
    (void)ce_admin::check(db, &health);
    std::vector<ce_admin::IconName> icons;
    (void)ce_admin::icon_files(db, &icons);
    for (const auto& ns : all) {
        for (const auto& entry : ns.entries) {
            const std::string* type = cedb::find_attribute(entry.attributes, ce_names::kFnsType);
            std::vector<ce_admin::Attribute> attributes;
            bool found = false;
            if (type != nullptr &&
                ce_admin::find(db, ce_names::kTypes, *type, &attributes, &found).empty() && found) {
                (void)cedb::json_lookup(*type, &entry.attributes, &attributes);
                (void)cedb::text_lookup(*type, &entry.attributes, &attributes);
            }
        }
    }
    for (const char* name : {"letter.wri", "clock.exe", "*.txt", ""}) {
        std::vector<ce_admin::Attribute> attributes;
        bool found = false;
        (void)ce_admin::find(db, ce_names::kFiles, name, &attributes, &found);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ::mkdir(home().c_str(), 0700);
    ::mkdir(ce_admin::database_folder(home()).c_str(), 0700);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = ce_admin::user_database_path(home());
    const std::string original(fuzz::as_text(data, size));
    fuzz::write_file(path, original);
    {
        ce_admin::Database db;
        std::string error;
        if (ce_admin::open_user(home(), &db, &error) == ce_admin::Opened::ok) read_everything(db);
    }
    std::string after;
    FUZZ_CHECK(fuzz::read_file(path, &after), "the database file vanished");
    FUZZ_CHECK(after == original, "reading changed the database file");
    const std::vector<std::string> names = folder_names();
    FUZZ_CHECK(names.size() == 1 && names[0] == "user.db", "reading left files beside the database");
    return 0;
}
