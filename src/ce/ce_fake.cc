// The recording fake of the Classing Engine: an in-memory database with the
// stand-in's lookup rules, a call log and scripted results.
#include "ce/ce_fake.h"

#include <fnmatch.h>

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>

#include "ce/names.h"

namespace {

struct Attribute {
    std::string name;
    std::string type;
    std::string value;
};

struct Entry {
    std::string ns;
    std::string key;  // extra lookup key given by add_existing_entry
    std::vector<Attribute> attributes;
    bool stored = false;
    long long stored_seq = 0;  // order of storing, for "most recent first"
};

// One state of the database: the committed one, or the working copy of an
// open write transaction.
struct Database {
    std::set<std::string> namespaces;
    std::map<int, Entry> entries;    // by entry number (e1, e2, ...)
    std::map<int, int> replaced_by;  // a replaced type's number -> its successor
    long long seq = 0;
};

struct Fake {
    std::vector<std::string> log;
    std::map<std::string, int> counts;
    std::map<std::pair<std::string, int>, int> script;
    std::vector<std::string> names;  // interned namespace and attribute names
    Database committed;
    Database working;
    bool session = false;
    bool writing = false;
    bool aborted = false;
    int next_entry = 1;
    std::deque<std::string> handed_out;  // texts returned by ce_get_attribute
};

Fake& fake() {
    static Fake instance;
    return instance;
}

// Returns the handle-sized number of an interned name (1-based).
std::uintptr_t intern(const std::string& name) {
    std::vector<std::string>& names = fake().names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return i + 1;
    }
    names.push_back(name);
    return names.size();
}

// Returns the interned name behind a handle, or nullopt for null or unknown.
std::optional<std::string> interned_name(const void* handle) {
    auto n = reinterpret_cast<std::uintptr_t>(handle);
    if (n == 0 || n > fake().names.size()) return std::nullopt;
    return fake().names[n - 1];
}

CE_NAMESPACE ns_handle(const std::string& name) {
    return reinterpret_cast<CE_NAMESPACE>(intern(name));
}

CE_ENTRY entry_handle(int id) {
    return reinterpret_cast<CE_ENTRY>(static_cast<std::uintptr_t>(id));
}

int entry_id(CE_ENTRY entry) { return static_cast<int>(reinterpret_cast<std::uintptr_t>(entry)); }

std::string show_ns(CE_NAMESPACE ns) {
    if (ns == nullptr) return "null";
    return interned_name(ns).value_or("?");
}

std::string show_entry(CE_ENTRY entry) {
    if (entry == nullptr) return "null";
    return "e" + std::to_string(entry_id(entry));
}

std::string show_text(const char* text) { return text == nullptr ? "null" : text; }

// The bytes of an attribute value; the argument checks have been made.
std::string value_bytes(const char* value, int length) {
    if (value == nullptr || length <= 0) return "";
    return std::string(value, static_cast<std::size_t>(length));
}

std::string show_value(const char* value, int length) {
    if (value == nullptr) return "null";
    if (length < 0) return "?";
    return std::string(value, static_cast<std::size_t>(length));
}

void record(std::string call) { fake().log.push_back(std::move(call)); }

// Counts a call of `op` and returns its scripted result, if any.
std::optional<int> scripted(const std::string& op) {
    int nth = ++fake().counts[op];
    auto it = fake().script.find({op, nth});
    if (it == fake().script.end()) return std::nullopt;
    return it->second;
}

// The state that reads see: the working copy during a write.
Database& current() { return fake().writing ? fake().working : fake().committed; }

// The code a call that needs an open write fails with, or CE_OK.
int write_state() {
    if (!fake().session) return CE_ERR_STATE;
    if (fake().aborted) return CE_ERR_ABANDONED;
    return fake().writing ? CE_OK : CE_ERR_STATE;
}

bool can_write() { return write_state() == CE_OK; }

bool namespace_exists(CE_NAMESPACE ns) {
    std::optional<std::string> name = interned_name(ns);
    return name && current().namespaces.count(*name) != 0;
}

// Follows replaced types to the entry that now stands for number `id`.
int resolve(const Database& db, int id) {
    for (auto it = db.replaced_by.find(id); it != db.replaced_by.end();
         it = db.replaced_by.find(id)) {
        id = it->second;
    }
    return id;
}

// Returns the entry behind `handle` if it belongs to namespace `ns`.
Entry* find_entry(CE_NAMESPACE ns, CE_ENTRY handle) {
    std::optional<std::string> name = interned_name(ns);
    auto it = current().entries.find(resolve(current(), entry_id(handle)));
    if (!name || handle == nullptr || it == current().entries.end()) return nullptr;
    return it->second.ns == *name ? &it->second : nullptr;
}

Attribute* find_attribute(Entry& entry, const std::string& name) {
    for (Attribute& a : entry.attributes) {
        if (a.name == name) return &a;
    }
    return nullptr;
}

// The attribute a namespace looks its entries up by.
std::string key_attribute(const std::string& ns) {
    if (ns == ce_names::kTypes) return ce_names::kTypeName;
    if (ns == ce_names::kFiles) return ce_names::kFnsFilename;
    return "NAME";
}

// True when a key value is matched as a glob pattern rather than compared.
bool is_glob(const std::string& value) {
    return value.find('\0') == std::string::npos && value.find_first_of("*?[") != std::string::npos;
}

std::optional<std::string> key_value(Entry& entry) {
    Attribute* a = find_attribute(entry, key_attribute(entry.ns));
    if (a == nullptr) return std::nullopt;
    return a->value;
}

// Returns the most recently stored entry of `ns` that `key` names: an equal
// key first, then (in "Files", unless `exact_only`) a matching glob pattern;
// 0 for none.
int look_up(const std::string& ns, const std::string& key, bool exact_only) {
    int exact = 0, glob = 0;
    long long exact_seq = -1, glob_seq = -1;
    for (auto& [id, entry] : current().entries) {
        if (!entry.stored || entry.ns != ns) continue;
        std::optional<std::string> value = key_value(entry);
        if ((value && *value == key) || (!entry.key.empty() && entry.key == key)) {
            if (entry.stored_seq > exact_seq) exact = id, exact_seq = entry.stored_seq;
        } else if (!exact_only && ns == "Files" && value && is_glob(*value) &&
                   fnmatch(value->c_str(), key.c_str(), 0) == 0) {
            if (entry.stored_seq > glob_seq) glob = id, glob_seq = entry.stored_seq;
        }
    }
    return exact != 0 ? exact : glob;
}

// Returns the stored type other than `id` named like entry `id`, or 0.
int same_type_name(Database& db, int id) {
    Entry& entry = db.entries.at(id);
    std::optional<std::string> name = key_value(entry);
    if (entry.ns != "Types" || !name) return 0;
    for (auto& [other_id, other] : db.entries) {
        if (other_id != id && other.stored && other.ns == "Types" && key_value(other) == name) {
            return other_id;
        }
    }
    return 0;
}

// Stores `id` in its namespace. In "Types" an entry named like a stored type
// takes that type's place: the stored type gets its attributes, and `id`
// stands for the stored type from then on, as in the stand-in.
void store_entry(Database& db, int id) {
    Entry& entry = db.entries.at(id);
    if (entry.stored) return;
    if (int old = same_type_name(db, id)) {
        db.entries.at(old).attributes = std::move(entry.attributes);
        db.entries.erase(id);
        db.replaced_by[id] = old;
        return;
    }
    entry.stored = true;
    entry.stored_seq = ++db.seq;
}

// After the key attribute of stored entry `id` changed: in "Types" the type
// it now names is replaced by `id`, whose handles stand for it from then on.
void keep_one_type_per_name(Database& db, int id) {
    if (!db.entries.at(id).stored) return;
    while (int old = same_type_name(db, id)) {
        db.entries.erase(old);
        db.replaced_by[old] = id;
    }
}

// Drops the entries that were allocated but never stored.
void drop_unstored(Database& db) {
    std::erase_if(db.entries, [](const auto& item) { return !item.second.stored; });
}

}  // namespace

namespace ce_fake {

void reset() { fake() = Fake{}; }

const std::vector<std::string>& calls() { return fake().log; }

void fail_call(const std::string& op, int nth, int result) { fake().script[{op, nth}] = result; }

void add_existing_namespace(const std::string& name) { fake().committed.namespaces.insert(name); }

std::string add_existing_entry(const std::string& ns_name, const std::string& key,
                               const std::vector<std::pair<std::string, std::string>>& attributes) {
    Database& db = fake().committed;
    db.namespaces.insert(ns_name);
    int id = fake().next_entry++;
    Entry entry{ns_name, key, {}, false, 0};
    for (const auto& [name, value] : attributes) entry.attributes.push_back({name, "str", value});
    db.entries[id] = std::move(entry);
    store_entry(db, id);
    return "e" + std::to_string(id);
}

std::vector<std::string> committed() {
    const Database& db = fake().committed;
    std::vector<std::string> lines(db.namespaces.begin(), db.namespaces.end());
    std::map<long long, int> by_seq;
    for (const auto& [id, entry] : db.entries) {
        if (entry.stored) by_seq[entry.stored_seq] = id;
    }
    for (const auto& [seq, id] : by_seq) {
        const Entry& entry = db.entries.at(id);
        for (const Attribute& a : entry.attributes) {
            lines.push_back(entry.ns + " e" + std::to_string(id) + " " + a.name + " " + a.type +
                            " " + a.value);
        }
    }
    return lines;
}

bool session_open() { return fake().session; }

}  // namespace ce_fake

int ce_begin(void* reserved) {
    record("ce_begin");
    if (auto r = scripted("ce_begin")) return *r;
    if (reserved != nullptr) return CE_ERR_ARGUMENT;
    if (fake().session) return CE_ERR_STATE;
    fake().session = true;
    fake().aborted = false;
    return CE_OK;
}

int ce_start_write(const char* db_name) {
    record("ce_start_write " + show_text(db_name));
    if (auto r = scripted("ce_start_write")) return *r;
    if (!fake().session) return CE_ERR_STATE;
    if (fake().aborted) return CE_ERR_ABANDONED;
    if (fake().writing) return CE_ERR_STATE;
    if (db_name == nullptr) return CE_ERR_ARGUMENT;
    if (!ce_valid_database_name(db_name)) return CE_ERR_BAD_DATABASE;
    fake().working = fake().committed;
    fake().writing = true;
    return CE_OK;
}

int ce_add_namespace(const char* name, CE_NAMESPACE* ns) {
    record("ce_add_namespace " + show_text(name));
    if (auto r = scripted("ce_add_namespace")) return *r;
    if (int state = write_state()) return state;
    if (name == nullptr || *name == '\0' || ns == nullptr) return CE_ERR_ARGUMENT;
    if (!fake().working.namespaces.insert(name).second) return CE_ERR_NAMESPACE_EXISTS;
    *ns = ns_handle(name);
    return CE_OK;
}

CE_NAMESPACE ce_get_namespace_id(const char* name) {
    record("ce_get_namespace_id " + show_text(name));
    if (scripted("ce_get_namespace_id")) return nullptr;
    if (!can_write() || name == nullptr) return nullptr;
    if (current().namespaces.count(name) == 0) return nullptr;
    return ns_handle(name);
}

CE_ATTRIBUTE ce_get_attribute_id(CE_NAMESPACE ns, const char* name) {
    record("ce_get_attribute_id " + show_ns(ns) + " " + show_text(name));
    if (scripted("ce_get_attribute_id")) return nullptr;
    if (!fake().session || fake().aborted || ns == nullptr || name == nullptr) return nullptr;
    return reinterpret_cast<CE_ATTRIBUTE>(intern(name));
}

CE_ENTRY ce_get_entry(CE_NAMESPACE ns, int count, const char* key) {
    record("ce_get_entry " + show_ns(ns) + " " + std::to_string(count) + " " + show_text(key));
    if (scripted("ce_get_entry")) return nullptr;
    if (!can_write() || count != 1 || key == nullptr || !namespace_exists(ns)) return nullptr;
    int id = look_up(*interned_name(ns), key, false);
    return id == 0 ? nullptr : entry_handle(id);
}

CE_ENTRY ce_get_exact_entry(CE_NAMESPACE ns, const char* key) {
    record("ce_get_exact_entry " + show_ns(ns) + " " + show_text(key));
    if (scripted("ce_get_exact_entry")) return nullptr;
    if (!can_write() || key == nullptr || !namespace_exists(ns)) return nullptr;
    int id = look_up(*interned_name(ns), key, true);
    return id == 0 ? nullptr : entry_handle(id);
}

const char* ce_get_attribute(CE_NAMESPACE ns, CE_ENTRY entry, CE_ATTRIBUTE attr) {
    std::optional<std::string> attr_name = interned_name(attr);
    record("ce_get_attribute " + show_ns(ns) + " " + show_entry(entry) + " " +
           attr_name.value_or("null"));
    if (scripted("ce_get_attribute")) return nullptr;
    Entry* e = can_write() ? find_entry(ns, entry) : nullptr;
    if (e == nullptr || !attr_name) return nullptr;
    Attribute* a = find_attribute(*e, *attr_name);
    if (a == nullptr) return nullptr;
    // Keep every handed-out text alive until the session ends, as the
    // stand-in promises, even when the attribute is modified meanwhile.
    fake().handed_out.push_back(a->value);
    return fake().handed_out.back().c_str();
}

int ce_alloc_entry(CE_NAMESPACE ns, CE_ENTRY* entry) {
    record("ce_alloc_entry " + show_ns(ns));
    if (auto r = scripted("ce_alloc_entry")) return *r;
    if (int state = write_state()) return state;
    if (entry == nullptr || !namespace_exists(ns)) return CE_ERR_ARGUMENT;
    int id = fake().next_entry++;
    fake().working.entries[id] = Entry{*interned_name(ns), "", {}, false, 0};
    *entry = entry_handle(id);
    return CE_OK;
}

namespace {

// The checks and the log line shared by ce_add_attribute and
// ce_modify_attribute; returns the entry to change, or the failure code.
std::pair<Entry*, int> attribute_call(const char* op, CE_NAMESPACE ns, CE_ENTRY* entry,
                                      const char* name, const char* type, const char* value,
                                      int length) {
    record(std::string(op) + " " + show_ns(ns) + " " +
           show_entry(entry == nullptr ? nullptr : *entry) + " " + show_text(name) + " " +
           show_text(type) + " " + show_value(value, length) + " " + std::to_string(length));
    if (auto r = scripted(op)) return {nullptr, *r};
    if (int state = write_state()) return {nullptr, state};
    if (entry == nullptr || name == nullptr || type == nullptr || length < 0 ||
        (value == nullptr && length != 0)) {
        return {nullptr, CE_ERR_ARGUMENT};
    }
    Entry* e = find_entry(ns, *entry);
    if (e == nullptr) return {nullptr, CE_ERR_ARGUMENT};
    return {e, CE_OK};
}

}  // namespace

int ce_add_attribute(CE_NAMESPACE ns, CE_ENTRY* entry, const char* name, const char* type,
                     const char* value, int length) {
    auto [e, code] = attribute_call("ce_add_attribute", ns, entry, name, type, value, length);
    if (e == nullptr) return code;
    if (find_attribute(*e, name) != nullptr) return CE_ERR_ATTRIBUTE_EXISTS;
    e->attributes.push_back({name, type, value_bytes(value, length)});
    if (name == key_attribute(e->ns))
        keep_one_type_per_name(fake().working, resolve(fake().working, entry_id(*entry)));
    return CE_OK;
}

int ce_modify_attribute(CE_NAMESPACE ns, CE_ENTRY* entry, const char* name, const char* type,
                        const char* value, int length) {
    auto [e, code] = attribute_call("ce_modify_attribute", ns, entry, name, type, value, length);
    if (e == nullptr) return code;
    Attribute* a = find_attribute(*e, name);
    if (a == nullptr) return CE_ERR_NO_SUCH_ATTRIBUTE;
    a->type = type;
    a->value = value_bytes(value, length);
    if (name == key_attribute(e->ns))
        keep_one_type_per_name(fake().working, resolve(fake().working, entry_id(*entry)));
    return CE_OK;
}

int ce_add_entry(CE_NAMESPACE ns, CE_ENTRY entry) {
    record("ce_add_entry " + show_ns(ns) + " " + show_entry(entry));
    if (auto r = scripted("ce_add_entry")) return *r;
    if (int state = write_state()) return state;
    if (find_entry(ns, entry) == nullptr) return CE_ERR_ARGUMENT;
    store_entry(fake().working, resolve(fake().working, entry_id(entry)));
    return CE_OK;
}

int ce_commit_write(void* reserved) {
    record("ce_commit_write");
    if (auto r = scripted("ce_commit_write")) return *r;
    if (int state = write_state()) return state;
    if (reserved != nullptr) return CE_ERR_ARGUMENT;
    drop_unstored(fake().working);
    fake().committed = fake().working;
    fake().writing = false;
    return CE_OK;
}

int ce_abort_write(void* reserved) {
    record("ce_abort_write");
    if (auto r = scripted("ce_abort_write")) return *r;
    if (reserved != nullptr) return CE_ERR_ARGUMENT;
    if (fake().session) fake().aborted = true;
    return CE_OK;
}

int ce_end() {
    record("ce_end");
    if (auto r = scripted("ce_end")) return *r;
    fake().working = Database{};
    fake().writing = false;
    fake().aborted = false;
    fake().session = false;
    fake().handed_out.clear();
    return CE_OK;
}
