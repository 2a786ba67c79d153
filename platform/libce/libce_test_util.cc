/*
 * Opens a write on "user" and stores or reads entries through the calls of ce.h. Failures come
 * back as codes or null, not as test failures, so the caller has to check them. Nothing here
 * commits or ends the session; that is left to the caller.
 */
#include "libce_test_util.h"

namespace libce_test {

namespace {

CE_NAMESPACE add_or_get(const char* name) {
    CE_NAMESPACE ns = nullptr;
    // An existing namespace also counts as a failed add, so the lookup decides: null afterwards
    // means neither worked.
    if (ce_add_namespace(name, &ns) != CE_OK) ns = ce_get_namespace_id(name);
    return ns;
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
        if (ce_add_attribute(ns, &e, name.c_str(), "str", value.data(),
                             static_cast<int>(value.size())) != CE_OK)
            return nullptr;
    }
    return ce_add_entry(ns, e) == CE_OK ? e : nullptr;
}

std::string value_of(CE_NAMESPACE ns, CE_ENTRY entry, const char* name) {
    const char* v = ce_get_attribute(ns, entry, ce_get_attribute_id(ns, name));
    return v == nullptr ? "<none>" : v;
}

}  // namespace libce_test
