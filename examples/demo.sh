#!/usr/bin/env bash
# Runs zarnce on the bundled example in a scratch HOME, then shows what it
# left behind: its exit status, the icon files and the typing database as
# cedb sees it. Never touches the real HOME.
#
# usage: examples/demo.sh BUILD_DIR     (KEEP=1 keeps the scratch HOME)
set -euo pipefail

if [ $# -ne 1 ]; then
    echo "usage: $0 BUILD_DIR" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
examples=$(cd "$(dirname "$0")" && pwd)
zarnce=$build/src/run/zarnce
cedb=$build/tools/cedb/cedb
lock=/tmp/zarn.celock

for bin in "$zarnce" "$cedb"; do
    if [ ! -x "$bin" ]; then
        echo "demo: $bin is missing; build first (make build)" >&2
        exit 2
    fi
done

# The demo runs the real tool, which waits up to 20 minutes for this lock.
if [ -e "$lock" ]; then
    echo "demo: $lock exists: another zarnce run holds the lock (or left it behind)" >&2
    exit 2
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zarnce-demo.XXXXXX")
finish() {
    if [ "${KEEP:-0}" = 1 ]; then
        echo "scratch HOME kept: $scratch"
    else
        rm -rf -- "$scratch"
    fi
}
trap finish EXIT

# The command file separates its fields with commas and nothing else.
case "$scratch" in
*,*)
    echo "demo: scratch path $scratch contains a comma; set TMPDIR elsewhere" >&2
    exit 2
    ;;
esac

# The layout the Windows environment leaves before it runs the tool: win.ini
# under ZARNDIR, temporary XPM images and scratch files, and a command file
# naming them.
zarndir=$scratch/zarn
tmp=$zarndir/tmp
mkdir -p "$scratch/.cetables" "$zarndir/windows" "$tmp"
cp "$examples/win.ini" "$zarndir/windows/win.ini"
cp "$examples"/clock.xpm "$examples"/clock-mask.xpm \
   "$examples"/write.xpm "$examples"/write-mask.xpm "$tmp/"
touch "$tmp/clock.tmp1" "$tmp/clock.tmp2" "$tmp/write.tmp1" "$tmp/write.tmp2"

command_file=$tmp/commands.cmd
while IFS= read -r line || [ -n "$line" ]; do
    printf '%s\n' "${line//@DIR@/$tmp}"
done <"$examples/commands.txt" >"$command_file"

echo "== command file"
cat "$command_file"
echo

status=0
HOME=$scratch ZARNDIR=$zarndir "$zarnce" "$command_file" || status=$?
echo "== zarnce exit status: $status"
echo

echo "== temporary files left in \$ZARNDIR/tmp (the run deletes them)"
left=$(ls -A "$tmp")
echo "${left:-(none)}"
echo

echo "== \$HOME/.cetables"
ls -l "$scratch/.cetables"
echo

if [ -f "$scratch/.cetables/Clock.icon" ]; then
    echo "== \$HOME/.cetables/Clock.icon"
    cat "$scratch/.cetables/Clock.icon"
    echo
fi

echo "== cedb dump"
HOME=$scratch ZARNDIR=$zarndir "$cedb" dump
