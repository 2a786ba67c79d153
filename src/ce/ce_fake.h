// A recording fake of the Classing Engine for unit tests. It implements
// ce/ce.h: every call is logged with its arguments, and results come from a
// script. Link it instead of the stand-in (platform/libce).
#pragma once

#include <string>
#include <vector>

#include "ce/ce.h"

namespace ce_fake {

/// Forgets the log, the script and every entry; call at the start of a test.
void reset();

/// The calls made since reset(), one text each, for example
/// `ce_begin`, `ce_start_write user`, `ce_add_namespace Files`,
/// `ce_get_entry Files 1 clock.exe`,
/// `ce_add_attribute Types e1 TYPE_NAME type-id Clock-prog 10`,
/// `ce_add_entry Types e1`, `ce_commit_write`, `ce_abort_write`, `ce_end`.
/// Entries are named e1, e2, ... in order of allocation or scripting.
const std::vector<std::string>& calls();

/// Scripts the result of the `nth` (1-based) call of operation `op` (its
/// name, e.g. "ce_add_entry") since reset(); unscripted calls succeed.
void fail_call(const std::string& op, int nth, int result);

/// Makes namespace `name` exist before the test, so that ce_add_namespace
/// returns CE_ERR_NAMESPACE_EXISTS and ce_get_namespace_id finds it.
void add_existing_namespace(const std::string& name);

/// Adds a stored entry to namespace `ns_name` with the given attributes
/// (name, value pairs, type text "str"), found by ce_get_entry under `key`.
/// Returns its name in the log (e1, e2, ...).
std::string add_existing_entry(const std::string& ns_name, const std::string& key,
                               const std::vector<std::pair<std::string, std::string>>& attributes);

}  // namespace ce_fake
