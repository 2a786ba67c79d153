#!/usr/bin/env bash
# Nothing is taken over on the layouts that real systems have: an
# application that opens Write documents (application/x-mswrite, a type the
# system knows and the example's "*.wri" joins) is installed in a subfolder
# of applications/, behind a symlinked mimeinfo.cache or mimeapps.list, or
# in a cache over 1 MiB. zarnce registers the bundled example, `cedb
# xdg-sync` publishes it, and GLib's `gio mime` and `xdg-mime query default`
# must open the type with that same application afterwards, with zarn's
# entry only offered beside it. A case with no application shows that the
# check sees a takeover: there zarn's entry becomes the default.
#
# usage: tests/desktop/installed_apps_test.sh BUILD_DIR
#
# Exits 0 when every case holds, 1 otherwise, and 77 (skipped) when gio,
# xdg-mime, update-desktop-database or update-mime-database is missing.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/session.sh"

[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd) || exit 2
for tool in gio xdg-mime update-desktop-database update-mime-database; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
# zarnce takes /tmp/zarn.celock: in a private /tmp where the machine allows.
if [ -z "${ZARN_PRIVATE_TMP:-}" ] && unshare --mount --propagation private true 2>/dev/null; then
    exec "$root/tests/private_tmp.sh" "$0" "$build"
fi
session_binaries "$build"
session_scratch

type=application/x-mswrite

# Writes the system's entry $1 (a path below $apps, the system's
# applications folder) that opens
# documents, with the MimeType line $2, and refreshes mimeinfo.cache.
system_entry() {
    mkdir -p "$(dirname "$apps/$1")"
    printf '[Desktop Entry]\nType=Application\nName=AbiWord\nExec=true %%f\n%s\n' "$2" >"$apps/$1"
    update-desktop-database "$apps"
}

# Each case lays out one installed application; the id it sets is the one
# that must open $type before and after the sync.
case_subfolder() { system_entry kde4/abi.desktop "MimeType=$type;"; }

case_symlinked_cache() {
    system_entry abiword.desktop "MimeType=$type;"
    # As in a profile that links each file to a store elsewhere.
    mkdir -p "$FIXTURE_ROOT/store"
    mv "$apps/mimeinfo.cache" "$FIXTURE_ROOT/store/mimeinfo.cache"
    ln -s "$FIXTURE_ROOT/store/mimeinfo.cache" "$apps/mimeinfo.cache"
}

case_symlinked_list() {
    # The entry names no MimeType: only the system's list ties it to the type.
    system_entry abiword.desktop ""
    fixture_mimeapps store/mimeapps.list '[Default Applications]' "$type=abiword.desktop;"
    ln -s "$FIXTURE_ROOT/store/mimeapps.list" "$FIXTURE_ROOT/etc-xdg/mimeapps.list"
}

case_large_cache() {
    system_entry abiword.desktop "MimeType=$type;"
    # Over 1 MiB of other types before the line that counts.
    local cache=$apps/mimeinfo.cache
    {
        echo '[MIME Cache]'
        seq 1 40000 | sed 's|.*|application/x-fixture-&=fixture-filler.desktop;|'
        grep -v '^\[MIME Cache\]' "$cache"
    } >"$cache.new" && mv "$cache.new" "$cache"
    [ "$(stat -c %s "$cache")" -gt 1048576 ]
}

case_none() { :; }

# name              opens $type before and after ("zarn-*": zarn's entry after)
cases=(
    "subfolder         kde4-abi.desktop"
    "symlinked_cache   abiword.desktop"
    "symlinked_list    abiword.desktop"
    "large_cache       abiword.desktop"
    "none              zarn-*"
)

failures=0
for row in "${cases[@]}"; do
    read -r name want <<<"$row"
    (
        fixture_sandbox "$work/$name"
        apps=$FIXTURE_ROOT/system/applications
        mkdir -p "$XDG_CONFIG_DIRS"
        "case_$name" >/dev/null || { echo "FAIL $name: the layout could not be made"; exit 1; }
        gio_before=$(fixture_default $type) xdg_before=$(fixture_xdg_default $type)
        register_example "$work/$name-tmp" && "$cedb" xdg-sync ||
            { echo "FAIL $name: zarnce or the sync failed"; exit 1; }
        gio_after=$(fixture_default $type) xdg_after=$(fixture_xdg_default $type)
        offered=$(fixture_registered $type | grep -c '^zarn-')
        got="gio $gio_before -> $gio_after, xdg-mime $xdg_before -> $xdg_after"
        if [ "$want" = "zarn-*" ]; then
            # shellcheck disable=SC2053
            [[ -z $gio_before && $gio_after == $want && $xdg_after == $want ]]
        else
            [ "$gio_before $gio_after $xdg_before $xdg_after $offered" = "$want $want $want $want 1" ]
        fi || { echo "FAIL $name: $got, zarn offered $offered (wanted $want)"; exit 1; }
        echo "ok   $name: $got"
    ) || failures=$((failures + 1))
done
exit $((failures > 0))
