// Reading the Classing Engine stand-in's database "user" directly, for tests
// that check what a run left behind.
#pragma once

#include <string>

namespace store_dump {

/// Returns every namespace of database "user" under `home` (creation order),
/// each followed by its entries (first-added order) as a line "  #ID" and one
/// line "    NAME type value" per attribute (first-added order). Control bytes
/// (below 0x20, and 0x7f) are written as "\hh" (two lower-case hex digits),
/// so that each attribute stays on its line; other bytes are copied. Returns "" when there is no
/// database (or an empty file), and "<error: ...>" when it cannot be read.
std::string dump(const std::string& home);

/// Runs SQLite's integrity check on database "user" under `home`. Returns
/// "ok" when it is sound, else SQLite's report or "cannot open".
std::string integrity(const std::string& home);

}  // namespace store_dump
