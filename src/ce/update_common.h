// What the two halves of the update pass share: the namespaces and attribute
// ids of a record's transaction, the result of handling one record, the fixed
// texts of the entries, and small helpers over the Classing Engine.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "ce/ce.h"
#include "ce/names.h"

namespace update {

/// How the handling of one record ended.
enum class Outcome {
    handled,      // committed: written, or nothing to write by the rules
    passed_over,  // its texts do not fit: nothing written, the pass goes on
    stop,         // a transaction or a step failed: the pass ends here
};

using Text = std::optional<std::string>;

using ce_names::kDatabase;
using ce_names::kLauncher;
inline constexpr char kFilePlaceholder[] = "$FILE";
inline constexpr char kForeground[] = "255 255 160";
inline constexpr char kBackground[] = "38 76 191";

/// Longest texts, terminating NUL not counted: a type name or file pattern;
/// an icon path or open command.
inline constexpr std::size_t kMaxName = 255;
inline constexpr std::size_t kMaxCommand = 1023;

/// The handles of "Files" and "Types" in the open transaction.
struct Namespaces {
    CE_NAMESPACE files = nullptr;
    CE_NAMESPACE types = nullptr;
};

/// The attributes whose values the pass reads.
enum class Attr {
    fns_type,
    fns_filename,
    type_icon,
    type_icon_mask,
    type_open,
    type_fgcolor,
    type_bgcolor,
    count
};

/// The ids of the attributes looked up in one transaction; null for any not
/// looked up.
struct AttributeIds {
    CE_ATTRIBUTE id[static_cast<int>(Attr::count)] = {};
    CE_ATTRIBUTE operator[](Attr attr) const { return id[static_cast<int>(attr)]; }
};

/// Who a diagnostic is about: "item" or "extension", and the record's name.
struct RecordLabel {
    const char* kind;
    std::string_view name;
};

/// Looks up the ids of `wanted`, in the order given, with ce_get_attribute_id
/// in the namespace each belongs to ("FNS_*" in Files, "TYPE_*" in Types).
AttributeIds look_up_attribute_ids(const Namespaces& ns, std::initializer_list<Attr> wanted);

/// Returns an owned copy of the attribute `id` of `entry`; nullopt when the
/// entry lacks it.
Text read_attribute(CE_NAMESPACE ns, CE_ENTRY entry, CE_ATTRIBUTE id);

/// Sets attribute `name` of `*entry` to `value` through add_attribute, with
/// the value's length; returns add_attribute's result, logging a failure for
/// `record`.
int write_attribute(CE_NAMESPACE ns, CE_ENTRY* entry, const char* name, const char* type,
                    const std::string& value, const RecordLabel& record);

/// Returns true when `code` is CE_OK; otherwise logs the failed `operation`
/// on `ns_name` with its code for `record` and returns false.
bool succeeded(int code, const char* operation, const char* ns_name, const RecordLabel& record);

/// Opens the record's write transaction on "user" and fills `*ns`. Returns
/// false, with nothing open and a diagnostic logged, when it cannot be had.
bool open_record(const RecordLabel& record, Namespaces* ns);

/// Commits and ends the record's transaction. Returns `outcome`, or
/// Outcome::stop (logged) when the commit fails.
Outcome commit_record(const RecordLabel& record, Outcome outcome);

/// The failure exit of a record: ends the session with ce_end alone, leaving
/// the transaction uncommitted. Returns Outcome::stop.
Outcome fail_record(const RecordLabel& record);

/// Logs that `record` is passed over because of `reason`; returns
/// Outcome::passed_over.
Outcome pass_over(const RecordLabel& record, const char* reason);

/// Returns true when `text` holds `part` anywhere.
bool contains(const std::string& text, const char* part);

/// Returns true when `text` is present and not empty.
inline bool present_and_not_empty(const Text& text) { return text && !text->empty(); }

}  // namespace update
