// A recording fake of the Classing Engine for unit tests. It implements
// ce/ce.h: every call is logged with its arguments, and results come from a
// script. Link it instead of the stand-in (platform/libce).
//
// It keeps the database in memory the way the stand-in does and keeps the
// promises of ce/ce.h, which one contract test checks on both: ce_start_write
// works on a copy of the committed state, ce_commit_write makes that copy the
// committed state, and ce_end without a commit (or after ce_abort_write)
// drops it. Lookups: "Types" by TYPE_NAME, "Files" by FNS_FILENAME (an equal
// value before a glob pattern), any other namespace by NAME; the most
// recently added entry first. Calls out of order fail with CE_ERR_STATE, and
// after ce_abort_write with CE_ERR_ABANDONED, as the stand-in's do.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "ce/ce.h"

namespace ce_fake {

/// Forgets the log, the script, every namespace and every entry; call at the
/// start of a test.
void reset();

/// The calls made since reset(), one text each, arguments separated by one
/// blank, handles shown by name ("null" for a null handle):
/// `ce_begin`, `ce_start_write user`, `ce_add_namespace Files`,
/// `ce_get_namespace_id Files`, `ce_get_attribute_id Files FNS_TYPE`,
/// `ce_get_entry Files 1 clock.exe`, `ce_get_exact_entry Files clock.exe`, `ce_get_attribute Files
/// e1 FNS_TYPE`, `ce_alloc_entry Types`, `ce_add_attribute Types e1 TYPE_NAME type-id Clock-prog
/// 10`, `ce_modify_attribute ...` (same six), `ce_add_entry Types e1`, `ce_commit_write`,
/// `ce_abort_write`, `ce_end`. Entries are named e1, e2, ... in order of allocation or scripting.
const std::vector<std::string>& calls();

/// Scripts the result of the `nth` (1-based) call of operation `op` (its
/// name, e.g. "ce_add_entry") since reset(); unscripted calls behave as the
/// stand-in would. For the operations that return a handle or a text
/// (ce_get_namespace_id, ce_get_attribute_id, ce_get_entry,
/// ce_get_exact_entry, ce_get_attribute)
/// any scripted result makes that call return null. A scripted call has no
/// other effect.
void fail_call(const std::string& op, int nth, int result);

/// Makes namespace `name` exist (committed) before the test, so that
/// ce_add_namespace returns CE_ERR_NAMESPACE_EXISTS and ce_get_namespace_id
/// finds it.
void add_existing_namespace(const std::string& name);

/// Adds a committed entry to namespace `ns_name` (created when missing) with
/// the given attributes (name, value pairs, type text "str"). ce_get_entry
/// finds it under an equal `key` (an empty key adds none) as well as under
/// the namespace's own lookup rules. Returns its name in the log (e1, ...).
std::string add_existing_entry(const std::string& ns_name, const std::string& key,
                               const std::vector<std::pair<std::string, std::string>>& attributes);

/// The committed state, one line per namespace ("Files") and one per stored
/// attribute ("Files e2 FNS_TYPE refto-Types Clock-prog"), namespaces by
/// name, entries in order of storing, attributes in order of adding.
std::vector<std::string> committed();

/// True while a session is open (ce_begin without its ce_end).
bool session_open();

}  // namespace ce_fake
