// The write transaction on a Classing Engine database: open with both
// namespaces made sure of, commit and end, and set an attribute.
#include "ce/transaction.h"

namespace {

bool is_empty(const char* text) { return text == nullptr || *text == '\0'; }

// Makes sure namespace `name` exists in the open write: created, else found.
// Returns true with `*ns` set. On false `*ns` holds null and the write has
// been abandoned and the session ended.
bool ensure_namespace(const char* name, CE_NAMESPACE* ns) {
    if (ce_add_namespace(name, ns) == CE_OK) return true;
    *ns = ce_get_namespace_id(name);
    if (*ns != nullptr) return true;
    ce_abort_write(nullptr);
    ce_end();
    return false;
}

}  // namespace

// "Files" always comes before "Types"; when "Types" fails, abandoning the
// write takes a freshly created "Files" with it.
int open_ce_database(const char* db_name, CE_NAMESPACE* files_ns, CE_NAMESPACE* types_ns) {
    if (is_empty(db_name)) return 0;
    if (ce_begin(nullptr) != CE_OK) return 0;
    if (ce_start_write(db_name) != CE_OK) {
        ce_end();
        return 0;
    }
    if (!ensure_namespace("Files", files_ns)) return 0;
    if (!ensure_namespace("Types", types_ns)) return 0;
    return 1;
}

// A failed commit leaves the transaction open and calls nothing more: the
// caller stops, and the process ends soon after.
int close_ce_database(const char* db_name) {
    if (is_empty(db_name)) return 0;
    if (ce_commit_write(nullptr) != CE_OK) return 0;
    return ce_end() == CE_OK ? 1 : 0;
}

int add_attribute(CE_NAMESPACE ns, CE_ENTRY* entry, const char* name, const char* type,
                  const char* value, int length) {
    int result = ce_add_attribute(ns, entry, name, type, value, length);
    if (result != CE_ERR_ATTRIBUTE_EXISTS) return result;
    return ce_modify_attribute(ns, entry, name, type, value, length);
}
