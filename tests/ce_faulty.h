// Scripted failures of the fault-injecting stand-in `ce_faulty`, for tests
// that link it. The environment variable ZARN_CE_FAIL="op:N[:code]" scripts
// one more failure the same way, for runs of the real binary built with it.
#pragma once

#include <string>

namespace ce_fault {

/// Makes the `nth` (1-based) call of operation `op` (its name, e.g.
/// "ce_add_entry") counted since the last reset() fail with `code` before it
/// does anything; for the operations that return a handle or a text, the
/// call returns null. Several calls may be scripted.
void fail_call(const std::string& op, int nth, int code);

/// Forgets every scripted failure and every count, then reads ZARN_CE_FAIL
/// again.
void reset();

}  // namespace ce_fault
