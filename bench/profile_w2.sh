#!/bin/sh
# profile_w2.sh BUILD_DIR [SEED_ITEMS [ITEMS [EXTENSIONS]]]
#
# Profiles one zarnce run of the W2 workload (default: 1000 program items and
# 1000 extensions over a database seeded by the tool with 25000 items, that
# is 50000 entries) on tmpfs, and prints the functions that cost the most,
# by their own samples and with their callees. Uses perf when it works here,
# else valgrind's callgrind on a run of a tenth of the size. Runs itself in a
# private /tmp (tests/private_tmp.sh): the tool takes /tmp/zarn.celock.
set -eu

if [ $# -lt 1 ]; then
    echo "usage: $0 BUILD_DIR [SEED_ITEMS [ITEMS [EXTENSIONS]]]" >&2
    exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
if [ "${ZBENCH_PRIVATE_TMP:-}" != 1 ]; then
    ZBENCH_PRIVATE_TMP=1 exec "$here/../tests/private_tmp.sh" "$here/profile_w2.sh" "$@"
fi
build=$(cd "$1" && pwd)
seed_items=${2:-25000}
items=${3:-1000}
extensions=${4:-1000}
zarnce=$build/src/run/zarnce
gen=$build/bench/zbench_gen
root=/tmp/zbench-profile

use_perf=0
if command -v perf >/dev/null 2>&1 && perf stat -e task-clock true >/dev/null 2>&1; then
    use_perf=1
else
    seed_items=$((seed_items / 10)) items=$((items / 10)) extensions=$((extensions / 10))
fi

rm -rf "$root"
"$gen" --root "$root" --prefix Seed --items "$seed_items"
HOME=$root/home ZARNDIR=$root/zarn "$zarnce" "$root/zarn/tmp/commands.cmd"
"$gen" --root "$root" --items "$items" --extensions "$extensions"
echo "== zarnce: $items items, $extensions extensions over $((2 * seed_items)) entries, on tmpfs"

if [ "$use_perf" = 1 ]; then
    HOME=$root/home ZARNDIR=$root/zarn perf record -q -F 2999 --call-graph dwarf,16384 -o "$root/perf.data" \
        "$zarnce" "$root/zarn/tmp/commands.cmd" 2>/dev/null
    echo "== own samples by object"
    perf report -i "$root/perf.data" --stdio --no-children --sort dso -g none 2>/dev/null |
        grep -v '^#' | grep -v '^$' | head -8
    echo "== own samples"
    perf report -i "$root/perf.data" --stdio --no-children --sort symbol -g none 2>/dev/null |
        grep -v '^#' | grep -v '^$' | head -40
    echo "== the tool's functions, with their callees"
    perf report -i "$root/perf.data" --stdio --children --sort dso,symbol -g none 2>/dev/null |
        grep ' zarnce ' | head -40
else
    HOME=$root/home ZARNDIR=$root/zarn valgrind -q --tool=callgrind --callgrind-out-file="$root/callgrind.out" \
        "$zarnce" "$root/zarn/tmp/commands.cmd"
    callgrind_annotate --inclusive=no "$root/callgrind.out" | head -50
    callgrind_annotate --inclusive=yes "$root/callgrind.out" | head -50
fi
rm -rf "$root"
