#!/bin/sh
# tools/check_format.sh [FILE...]
#
# Checks that the C++ files follow .clang-format: the given files, or every
# .cc and .h file of src/, tools/ and platform/. Changes nothing; prints what
# clang-format would change and exits 1 when anything would.
set -eu
cd "$(dirname "$0")/.."
format=${CLANG_FORMAT:-clang-format}
if ! command -v "$format" >/dev/null 2>&1; then
    echo "check_format: $format is not installed" >&2
    exit 2
fi
if [ "$#" -eq 0 ]; then
    set -- $(git ls-files 'src/*.cc' 'src/*.h' 'tools/*.cc' 'tools/*.h' 'platform/*.cc' 'platform/*.h')
fi
"$format" --dry-run --Werror "$@"
