// The verbs of the inspector cedb. Each takes its parsed command line and
// returns what to print and the exit status; none of them prints or exits.
#pragma once

#include <string>
#include <vector>

namespace cedb {

/// Exit statuses: done, a negative answer (see each verb), an error.
inline constexpr int kDone = 0;
inline constexpr int kNegative = 1;
inline constexpr int kError = 2;

/// A parsed command line.
struct Options {
    std::string verb;
    std::vector<std::string> operands;
    bool json = false;
    bool break_lock = false;  // lock --break
    std::string db;           // --db PATH, or empty for HOME/.cetables/user.db
};

/// What a verb produced: standard output, standard error and the status.
struct Outcome {
    std::string out, err;
    int status = kDone;
};

/// Returns the outcome of an error: "cedb: MESSAGE\n" on standard error, status 2.
Outcome failure(const std::string& message);

/// Lists the database (dump), looks up a file name (lookup; status 1 when no
/// Files entry matches), checks it (check; status 1 when problems are found).
Outcome run_dump(const Options& o);
Outcome run_lookup(const Options& o);
Outcome run_check(const Options& o);

/// Draws an icon file, or the icon of a type, in the terminal (icon).
/// Operand: a path (it holds a '/', or names no type but an existing file)
/// or a type name. Status 2 for a malformed or unreadable icon file; 1 for a
/// name that is neither a type nor a file.
Outcome run_icon(const Options& o);

/// Removes a type, the Files entries bound to it and the icon files in
/// .cetables that no remaining type names (remove), holding the lock file.
/// Status 1 when nothing names the type; 2 when the lock cannot be had
/// within a few seconds (at once when it is stale).
Outcome run_remove(const Options& o);

/// Tells the state of the lock file, or breaks a stale one (lock).
/// Status 0 when free (or broken), 1 when held or stale, 2 for a refused break.
Outcome run_lock(const Options& o);

}  // namespace cedb
