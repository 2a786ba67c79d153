#!/bin/sh
# skip_reasons.sh BUILD_DIR
#
# Prints why each test of the last CTest run in BUILD_DIR was skipped, or a
# part of it left out, one line each: "skipped NAME: REASON". CTest itself
# names a skipped test without its reason. The reasons are read from the
# tests' output in CTest's log: GoogleTest's "FILE:LINE: Skipped" and the
# message after it, and the lines of a script that begin with "skipped: ".
# Prints nothing when nothing was skipped.
log="$1/Testing/Temporary/LastTest.log"
[ -f "$log" ] || exit 0
awk '
/^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); next }
# GoogleTest: the message follows the "Skipped" line, up to "[  SKIPPED ]".
/: Skipped$/ { reason = ""; grab = 1; next }
grab && /^\[  SKIPPED \]/ {
    grab = 0
    print "skipped " name ": " (reason == "" ? "(no reason given)" : reason)
    next
}
grab { reason = reason (reason == "" ? "" : " ") $0; next }
/^skipped: / { sub(/^skipped: /, ""); print "skipped " name ": " $0 }
' "$log"
