// The first half of the update pass: one program item becomes a Types entry
// and a Files entry.
#pragma once

#include "ce/update_common.h"
#include "zarnce.h"

namespace update {

/// Handles `record` in a write transaction of its own. An empty command line
/// or a ".txt" document commits the transaction with nothing written
/// (handled). A record whose texts do not fit (a program name or last word
/// over 63 characters, a type name over 255, an open command over 1023) is
/// passed over: nothing written, no icon file converted, the empty
/// transaction committed. Otherwise the item's type and Files entry are
/// written and committed; its XPM images are converted into
/// "$HOME/.cetables/NAME.icon" and "NAME-mask.icon" on the way. A found Files
/// entry is used again only when it binds the lookup key itself (not a
/// pattern) to this item's type. Returns stop when the transaction cannot be
/// opened or committed, or a step fails (the session is then ended with
/// ce_end alone).
Outcome update_program_item(const AddItemRecord& record);

}  // namespace update
