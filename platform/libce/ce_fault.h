// The fault-injection seam of the Classing Engine stand-in. The library `ce`
// links a definition that never fails; `ce_faulty` links one driven by the
// environment variable ZARN_CE_FAIL="op:N[:code]" (for example
// "ce_add_entry:3"), which makes the N-th call of operation `op` in the
// process fail with `code` (default CE_ERR_IO) before it does anything.
#pragma once

namespace ce_fault {

/// Counts one call of operation `op` (its name, e.g. "ce_add_entry") and
/// returns the code it must fail with, or 0 to go on. Not async-signal-safe:
/// ce_abort_write never asks, nor does ce_end after ce_abort_write.
int injected(const char* op);

/// Forgets the counts and reads ZARN_CE_FAIL again (for tests of
/// `ce_faulty`; does nothing in `ce`).
void reset();

}  // namespace ce_fault
