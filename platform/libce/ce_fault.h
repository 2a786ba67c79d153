// The fault-injection seam of the Classing Engine stand-in. The library `ce`
// links a definition that never fails; the test build `ce_faulty` links one
// that fails the calls a test scripted (tests/ce_faulty.h) or that the
// environment variable ZARN_CE_FAIL="op:N[:code]" names (for example
// "ce_add_entry:3": the third call of ce_add_entry fails with CE_ERR_IO, the
// default code).
#pragma once

namespace ce_fault {

/// Counts one call of operation `op` (its name, e.g. "ce_add_entry") and
/// returns the code it must fail with, or 0 to go on. Not async-signal-safe:
/// ce_abort_write never asks, nor does ce_end after ce_abort_write.
int injected(const char* op);

}  // namespace ce_fault
