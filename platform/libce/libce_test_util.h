// Helpers for the tests of the Classing Engine stand-in.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "ce/ce.h"

namespace libce_test {

/// The namespaces of one open write transaction.
struct Tx {
    CE_NAMESPACE files = nullptr;
    CE_NAMESPACE types = nullptr;
};

/// Runs ce_begin, ce_start_write("user") and creates or finds "Files" and
/// "Types" (in that order) into `*tx`. Returns the first failing code, or
/// CE_OK with the write transaction open.
int open_user(Tx* tx);

using Attrs = std::vector<std::pair<std::string, std::string>>;

/// Allocates an entry of `ns`, adds `attrs` (type text "str") in order and
/// stores it with ce_add_entry. Returns the entry, or null on any failure.
CE_ENTRY add_entry(CE_NAMESPACE ns, const Attrs& attrs);

/// Returns attribute `name` of `entry` read through ce_get_attribute, or
/// "<none>" when it is missing.
std::string value_of(CE_NAMESPACE ns, CE_ENTRY entry, const char* name);

}  // namespace libce_test
