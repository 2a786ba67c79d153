// The second half of the update pass: one win.ini extension becomes a
// document type bound to the pattern "*.EXT".
#pragma once

#include "ce/update_common.h"
#include "zarnce.h"

namespace update {

/// Handles `record`. The extension "txt" (any case) is handled without a
/// transaction and with nothing written. A record whose texts do not fit (a
/// type name or pattern over 255 characters, a program name over 63, an open
/// command over 1023) is passed over without a transaction. An empty program
/// commits an empty transaction. Otherwise, in a transaction of its own, the
/// pattern is bound to the type "EXT-file" (or an existing exact binding of
/// the pattern is updated in place), borrowing icons and colours from the
/// program's type when the program is registered. Returns stop when the
/// transaction cannot be opened or committed, or a step fails (the session
/// is then ended with ce_end alone).
Outcome update_extension(const ExtensionRecord& record);

}  // namespace update
