// The fault-injection seam of the Classing Engine stand-in: the one fault
// injector of the tree. The library `ce` links a definition of `injected`
// that never fails; the test build `ce_faulty` links one (ce_fault_env.cc)
// that fails the calls a test scripted with fail_call, or that the
// environment variable ZARN_CE_FAIL="op:N[:code]" names (for example
// "ce_add_entry:3": the third call of ce_add_entry fails with CE_ERR_IO, the
// default code), for runs of the real binary built with it.
#pragma once

#include <string>

namespace ce_fault {

/// Counts one call of operation `op` (its name, e.g. "ce_add_entry") and
/// returns the code it must fail with, or 0 to go on. Not async-signal-safe:
/// ce_abort_write never asks, nor does ce_end after ce_abort_write.
int injected(const char* op);

/// Only in `ce_faulty`: makes the `nth` (1-based) call of operation `op`
/// (its name, e.g. "ce_add_entry") counted since the last reset() fail with
/// `code` before it does anything; for the operations that return a handle
/// or a text, the call returns null. Several calls may be scripted.
void fail_call(const std::string& op, int nth, int code);

/// Only in `ce_faulty`: forgets every scripted failure and every count, then
/// reads ZARN_CE_FAIL again.
void reset();

}  // namespace ce_fault
