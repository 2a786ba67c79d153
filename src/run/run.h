// The run sequence of the tool.
#pragma once

/// Runs the tool once with the process's arguments and returns its exit
/// status: 0 when the update pass succeeded, 1 otherwise (usage error, lock
/// not obtained, pass failed). Prints nothing but the usage line
/// "usage: %s filename\n" on standard error when `argc` is 1 or less. A
/// command file path (argument 1) longer than 1023 characters is not cut
/// short: the run treats it as a usage error, deleting nothing and taking no
/// lock. A name (argument 0) longer than that is cut short in the usage line.
/// Blocks every catchable signal before it returns (see block_signals).
int run(int argc, char** argv);
