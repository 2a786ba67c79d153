#!/usr/bin/env bash
# How GLib (`gio mime`) and `xdg-mime query default` pick the application for
# a MIME type that an installed application already opens, when no
# mimeapps.list names a default: the facts that the publishing of known
# MIME types rests on. A system folder holds one text editor for
# text/plain; each case adds a zarn entry and a mimeapps.list, and states
# which application each tool then opens text/plain with.
#
# Exits 0 when every case holds, 1 otherwise, and 77 (skipped) when gio,
# xdg-mime or update-desktop-database is missing.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/fixture.sh"
for tool in gio xdg-mime update-desktop-database; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT

editor=fixture-editor.desktop
zarn=zarn-Notepad-prog.desktop
user_list=home/.config/mimeapps.list

# The zarn entry in the user's data folder, with the MimeType line given.
zarn_entry() {
    printf '[Desktop Entry]\nType=Application\nName=Notepad\nExec=true %%f\n%s\n' "$1" \
        >"$XDG_DATA_HOME/applications/$zarn"
}

# Each case: what it writes, and what gio and xdg-mime open text/plain with.
case_mimetype_only() { zarn_entry "MimeType=text/plain;"; }
case_mimetype_added() {
    zarn_entry "MimeType=text/plain;"
    fixture_mimeapps $user_list '[Added Associations]' "text/plain=$zarn;"
}
case_added_only() {
    zarn_entry ""
    fixture_mimeapps $user_list '[Added Associations]' "text/plain=$zarn;"
}
case_added_after_default() {
    zarn_entry ""
    fixture_mimeapps $user_list '[Added Associations]' "text/plain=$editor;$zarn;"
}
case_mimetype_added_after_default() {
    zarn_entry "MimeType=text/plain;"
    fixture_mimeapps $user_list '[Added Associations]' "text/plain=$editor;$zarn;"
}
case_system_default() {
    zarn_entry "MimeType=text/plain;"
    fixture_mimeapps etc-xdg/mimeapps.list '[Default Applications]' "text/plain=$editor;"
    fixture_mimeapps $user_list '[Added Associations]' "text/plain=$zarn;"
}
case_desktop_specific_default() {
    export XDG_CURRENT_DESKTOP=LXDE
    zarn_entry ""
    fixture_mimeapps system/applications/lxde-mimeapps.list '[Default Applications]' \
        "text/plain=$editor;"
    fixture_mimeapps $user_list '[Added Associations]' "text/plain=$zarn;"
}

# name                               gio after   xdg-mime after
cases=(
    "mimetype_only                      $zarn       $zarn"
    "mimetype_added                     $zarn       $zarn"
    "added_only                         $zarn       $editor"
    "added_after_default                $editor     $editor"
    "mimetype_added_after_default       $editor     $zarn"
    "system_default                     $editor     $editor"
    "desktop_specific_default           $editor     $editor"
)

failures=0
for row in "${cases[@]}"; do
    read -r name want_gio want_xdg <<<"$row"
    (
        fixture_sandbox "$work/$name"
        fixture_system_app fixture-editor text/plain >/dev/null
        before="$(fixture_default text/plain) $(fixture_xdg_default text/plain)"
        [ "$before" = "$editor $editor" ] || { echo "FAIL $name: before: $before"; exit 1; }
        mkdir -p "$XDG_DATA_HOME/applications"
        "case_$name"
        update-desktop-database "$XDG_DATA_HOME/applications"
        gio=$(fixture_default text/plain) xdg=$(fixture_xdg_default text/plain)
        offered=$(fixture_recommended text/plain | grep -cxF "$zarn")
        if [ "$gio $xdg" != "$want_gio $want_xdg" ] || [ "$offered" != 1 ]; then
            echo "FAIL $name: gio $gio, xdg-mime $xdg, zarn recommended $offered" \
                "(wanted $want_gio, $want_xdg, 1)"
            exit 1
        fi
        echo "ok   $name: gio $gio, xdg-mime $xdg"
    ) || failures=$((failures + 1))
done
exit $((failures > 0))
