// A whole update pass in a fresh temporary HOME, against the real SQLite
// stand-in. The input is a command file, optionally followed by a line "%%"
// and a win.ini. After the pass the database is sound (integrity and layout),
// every Files entry names a stored type, and the database reaches a fixed
// point: after two successful passes, a third changes nothing. (A second pass
// may still change a type: an item whose icon image cannot be opened borrows
// the icon that its own type got in the first pass.)
//
// Items that collide are the exception. When two items bind one file name to
// two types, every pass adds both Files entries again (a known fault), and as
// the most recent binding wins each lookup, the two types lend each other
// icons, pass after pass; two items with one type name but different files
// do the same through their shared type. Such lending need not settle (it can
// swing between two states for good), so for colliding items a third pass
// may only add Files entries that repeat a binding and must keep the same
// type names; the types' attributes may move. ZARN_FUZZ_STRICT=1 tolerates
// none of it.
//
// Two XPM images, a.xpm (32 by 32) and b.xpm (a 20-pixel-wide mask), lie in
// the working folder for relative image paths. Inputs whose item names or
// image paths hold a '/' are passed over: the fuzzer runs as whoever starts
// it, and it must never write or read outside its scratch folder (the pass's
// own tests cover names that would leave .cetables).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ce/names.h"
#include "ce/update.h"
#include "ce_admin.h"
#include "format.h"
#include "fuzz_support.h"
#include "input/command_file.h"
#include "input/win_ini.h"
#include "zarnce.h"

namespace {

std::string image(int width, char pixel) {
    std::string text =
        "/* XPM */\nstatic char *icon[] = {\n\"" + std::to_string(width) + " 32 2 1\",\n";
    text += "\"0 c white\",\n\"1 c black\",\n";
    for (int row = 0; row < 32; ++row)
        text += "\"" + std::string(static_cast<size_t>(width), pixel) + "\",\n";
    return text + "};\n";
}

bool stays_in_scratch(const AddItemRecord* list) {
    for (const AddItemRecord* r = list; r != nullptr; r = r->next) {
        for (const RecordText* field : {&r->item_name, &r->icon_xpm_path, &r->mask_xpm_path}) {
            if (std::string(field->c_str(), field->size()).find('/') != std::string::npos)
                return false;
        }
    }
    return true;
}

const std::string* value_of(const std::vector<ce_admin::Attribute>& attributes, const char* name) {
    for (const auto& a : attributes)
        if (a.name == name) return &a.value;
    return nullptr;
}

using Database = std::vector<ce_admin::Namespace>;

// Checks the database under `home` as cedb check would and returns it whole.
Database check_database(const std::string& home) {
    ce_admin::Database db;
    std::string error;
    const ce_admin::Opened opened = ce_admin::open_user(home, &db, &error);
    FUZZ_CHECK(opened != ce_admin::Opened::failed,
               "the pass left a database that cannot be read: " + error);
    if (opened == ce_admin::Opened::missing) return {};
    ce_admin::Health health;
    FUZZ_CHECK(ce_admin::check(db, &health).empty() && health.damage.empty(),
               "integrity check failed");
    FUZZ_CHECK(health.dangling.empty(),
               "a Files entry names no stored type: " +
                   (health.dangling.empty() ? std::string() : health.dangling[0].type));
    std::vector<ce_admin::Namespace> all;
    FUZZ_CHECK(ce_admin::read_all(db, &all).empty(), "the database cannot be read whole");
    for (const auto& ns : all) {
        for (const auto& entry : ns.entries) {
            if (ns.name == ce_names::kTypes) {
                FUZZ_CHECK(value_of(entry.attributes, ce_names::kTypeName) != nullptr,
                           "a type without TYPE_NAME");
            }
            if (ns.name != ce_names::kFiles) continue;
            FUZZ_CHECK(value_of(entry.attributes, ce_names::kFnsFilename) != nullptr,
                       "a Files entry without FNS_FILENAME");
            FUZZ_CHECK(value_of(entry.attributes, ce_names::kFnsType) != nullptr,
                       "a Files entry without FNS_TYPE");
        }
    }
    return all;
}

bool same_entry(const ce_admin::Entry& a, const ce_admin::Entry& b) {
    if (a.attributes.size() != b.attributes.size()) return false;
    for (size_t i = 0; i < a.attributes.size(); ++i) {
        const auto &x = a.attributes[i], &y = b.attributes[i];
        if (x.name != y.name || x.type != y.type || x.value != y.value) return false;
    }
    return true;
}

// True when the database binds one file name to two types, or one type to
// two file names that are not extension patterns: items that collide.
bool has_colliding_items(const Database& db) {
    for (const auto& ns : db) {
        if (ns.name != ce_names::kFiles) continue;
        std::vector<std::pair<std::string, std::string>> bindings;  // name, type
        for (const auto& entry : ns.entries) {
            const std::string* name = value_of(entry.attributes, ce_names::kFnsFilename);
            const std::string* type = value_of(entry.attributes, ce_names::kFnsType);
            if (name == nullptr || type == nullptr || name->starts_with("*.")) continue;
            for (const auto& [other_name, other_type] : bindings)
                if ((*name == other_name) != (*type == other_type)) return true;
            bindings.emplace_back(*name, *type);
        }
    }
    return false;
}

// The sorted TYPE_NAMEs of `entries`.
std::vector<std::string> type_names(const std::vector<ce_admin::Entry>& entries) {
    std::vector<std::string> names;
    for (const auto& entry : entries) {
        const std::string* name = value_of(entry.attributes, ce_names::kTypeName);
        names.push_back(name == nullptr ? std::string() : *name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// True when `after` is `before` plus Files entries that repeat one of its
// bindings, with the same type names: what a pass may do to colliding items.
bool only_bindings_repeated(const Database& before, const Database& after) {
    if (before.size() != after.size()) return false;
    for (size_t n = 0; n < before.size(); ++n) {
        const auto &was = before[n].entries, &is = after[n].entries;
        if (before[n].name != after[n].name) return false;
        if (before[n].name != ce_names::kFiles) {
            if (type_names(was) != type_names(is)) return false;
            continue;
        }
        if (is.size() < was.size()) return false;
        for (size_t i = 0; i < was.size(); ++i)
            if (!same_entry(was[i], is[i])) return false;
        for (size_t i = was.size(); i < is.size(); ++i) {
            bool repeated = false;
            for (size_t j = 0; j < i && !repeated; ++j) repeated = same_entry(is[i], is[j]);
            if (!repeated) return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::write_file(fuzz::scratch_path("a.xpm"), image(32, '1'));
    fuzz::write_file(fuzz::scratch_path("b.xpm"), image(20, 'X'));
    if (::chdir(fuzz::scratch().c_str()) != 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static unsigned run = 0;
    const std::string input(fuzz::as_text(data, size));
    const size_t split = input.find("\n%%\n");
    const std::string commands = input.substr(0, split);
    const std::string win_ini = split == std::string::npos ? "" : input.substr(split + 4);

    // A HOME of its own per input: the stand-in starts afresh with it.
    const std::string home = fuzz::scratch_path("home" + std::to_string(run++));
    ::mkdir(home.c_str(), 0700);
    ::mkdir((home + "/zarn").c_str(), 0700);
    ::mkdir((home + "/zarn/windows").c_str(), 0700);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("ZARNDIR", (home + "/zarn").c_str(), 1);
    fuzz::write_file(home + "/commands", commands);
    if (split != std::string::npos) fuzz::write_file(home + "/zarn/windows/win.ini", win_ini);

    AddItemRecord* items = nullptr;
    ExtensionRecord* extensions = nullptr;
    parse_command_file((home + "/commands").c_str(), &items);
    parse_win_ini(&extensions);
    OwnedList<AddItemRecord> item_list(items);
    OwnedList<ExtensionRecord> extension_list(extensions);

    if (stays_in_scratch(item_list.get())) {
        int result = update_classing_engine(item_list.get(), extension_list.get());
        check_database(home);
        if (result == 1) result = update_classing_engine(item_list.get(), extension_list.get());
        const Database settled = check_database(home);
        if (result == 1) {
            FUZZ_CHECK(update_classing_engine(item_list.get(), extension_list.get()) == 1,
                       "a pass that succeeded twice failed the third time");
            const Database again = check_database(home);
            const std::string was = cedb::json_dump("user", settled),
                              is = cedb::json_dump("user", again);
            const char* strict = std::getenv("ZARN_FUZZ_STRICT");
            const bool tolerant =
                (strict == nullptr || std::string(strict) != "1") && has_colliding_items(settled);
            FUZZ_CHECK(
                was == is || (tolerant && only_bindings_repeated(settled, again)),
                "a third pass over the same input changed the database:\n" + was + "\n" + is);
        }
    }
    fuzz::remove_tree(home);
    return 0;
}
