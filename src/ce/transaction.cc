// The write transaction on a Classing Engine database.
#include "ce/transaction.h"

#include "ce/names.h"
#include "debug.h"

namespace {

bool is_empty(const char* text) { return text == nullptr || *text == '\0'; }

// Returns true for CE_OK; logs any other code of `operation` on `subject`.
bool ok(int code, const char* operation, const char* subject) {
    if (code == CE_OK) return true;
    debug_log("%s(%s) failed with code %d", operation, subject, code);
    return false;
}

// Makes sure namespace `name` exists in the open write: created, else found.
// Returns true with `*ns` set. On false `*ns` holds null and the write has
// been abandoned and the session ended.
bool ensure_namespace(const char* name, CE_NAMESPACE* ns) {
    if (ce_add_namespace(name, ns) == CE_OK) return true;
    *ns = ce_get_namespace_id(name);
    if (*ns != nullptr) return true;
    debug_log("namespace %s can be neither created nor found", name);
    ce_abort_write(nullptr);
    ce_end();
    return false;
}

}  // namespace

// "Files" comes before "Types", so that abandoning the write after a failed
// "Types" takes a freshly created "Files" with it.
int open_ce_database(const char* db_name, CE_NAMESPACE* files_ns, CE_NAMESPACE* types_ns) {
    if (is_empty(db_name)) return 0;
    if (!ok(ce_begin(nullptr), "ce_begin", "null")) return 0;
    if (!ok(ce_start_write(db_name), "ce_start_write", db_name)) {
        ce_end();
        return 0;
    }
    if (!ensure_namespace(ce_names::kFiles, files_ns)) return 0;
    if (!ensure_namespace(ce_names::kTypes, types_ns)) return 0;
    return 1;
}

int close_ce_database(const char* db_name) {
    if (is_empty(db_name)) return 0;
    if (!ok(ce_commit_write(nullptr), "ce_commit_write", "null")) return 0;
    return ok(ce_end(), "ce_end", "") ? 1 : 0;
}

int add_attribute(CE_NAMESPACE ns, CE_ENTRY* entry, const char* name, const char* type,
                  const char* value, int length) {
    int result = ce_add_attribute(ns, entry, name, type, value, length);
    if (result != CE_ERR_ATTRIBUTE_EXISTS) return result;
    return ce_modify_attribute(ns, entry, name, type, value, length);
}
