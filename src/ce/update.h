// The update pass: program items and extensions become Types and Files
// entries of the Classing Engine database "user".
#pragma once

#include "zarnce.h"

/// Runs the update pass over `commands` and then `extensions` (either may be
/// null). Commits one empty transaction that makes sure "Files" and "Types"
/// exist, then handles each record in a write transaction of its own and
/// stops at the first failure; records committed before it stay. Converts
/// the program items' XPM images into "$HOME/.cetables/NAME.icon" and
/// "NAME-mask.icon". A record whose texts do not fit is passed over with
/// nothing written while the pass goes on. Returns 1 when both lists were
/// handled to their ends and no record was passed over; 0 otherwise, and when
/// both lists are empty (then nothing is called). With diagnostics on
/// (debug.h), writes a line for each record: what it was written as, or why
/// nothing was written or it was passed over; for each image that cannot be
/// read and each default icon; and for each failed call, in words.
int update_classing_engine(AddItemRecord* commands, ExtensionRecord* extensions);
