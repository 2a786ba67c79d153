// Taking a type out of the Classing Engine database: the undo of what
// zarnce registered for one program item or extension.
#pragma once

#include <string>
#include <vector>

#include "ce_store.h"

namespace type_remove {

/// What one removal took out.
struct Removal {
    int types = 0;                    // Types entries keyed by the type name
    std::vector<std::string> files;   // FNS_FILENAME of each Files entry removed
    std::vector<std::string> icons;   // TYPE_ICON/TYPE_ICON_MASK values of the removed
                                      // type that no remaining type names
};

/// Removes, in one immediate write transaction on `conn` (open read-write on
/// a database of our layout), every Types entry whose TYPE_NAME is `type` and
/// every Files entry whose FNS_TYPE is `type`, with their attributes. Sets
/// `*found` to whether any such entry existed; when none did, nothing is
/// changed. On failure the transaction is rolled back and nothing is changed.
/// Returns an SQLite code; fills `*out` on success.
int remove(ce_store::Connection& conn, const std::string& type, Removal* out, bool* found);

}  // namespace type_remove
