#!/usr/bin/env bash
# The desktop as an Xfce user meets it: zarnce registers the bundled example,
# `cedb xdg-sync` publishes it, and Xfce's own software opens what it
# published: Thunar with a real double click on a virtual X display (Xvfb),
# `exo-open` as the panel's launchers and scripts run it, and the
# applications menu as the panel's menu builds it (garcon, read through its
# GObject introspection). A fake `zarn` first on PATH records what it
# receives.
#
# usage: tests/desktop/xfce_test.sh BUILD_DIR [--screenshot PNG]
#
# Each check is one named line of the table `checks` below (see run_checks
# in session.sh); the run exits 0 when every check gives what it expects,
# 1 otherwise, and 77 (skipped) when Xvfb, Thunar, exo-open, xdotool, D-Bus,
# ImageMagick or the desktop tools are missing; the menu check alone is
# skipped without garcon's introspection data. --screenshot writes a
# picture of Thunar on a folder of the example's documents and programs.
# ONLY="NAME..." runs only the checks named. KEEP=1 keeps the scratch folder
# (make it outlive the private /tmp with TMPDIR) and prints its path.
set -u

# name                  expect  what it shows
checks=(
    "thunar_letter         pass   a double click in Thunar on 'Letter to Anna.wri' hands 'zarn -s write.exe' its path as one argument"
    "thunar_hostile_name   pass   in Thunar, a document named with quotes, \$(...), backticks, a leading dash, %f and non-ASCII arrives as one argument, and nothing in its name runs"
    "thunar_program_file   pass   a double click in Thunar on CLOCK.EXE runs 'zarn -s' with its path"
    "exo_open              pass   'exo-open FILE' hands 'zarn -s write.exe' the letter and the hostile name, and 'zarn -s' CLOCK.EXE, as one argument each"
    "xfce_menu             pass   Xfce's applications menu (garcon, as the panel builds it) shows Windows → Calendar, Cardfile, Clock, Write, and no entry of ours elsewhere"
)

here=$(cd "$(dirname "$0")" && pwd)
. "$here/session.sh"

session_arguments "$@"
session_tools thunar exo-open
session_enter "$0" "$build" ${screenshot:+--screenshot "$screenshot"}
# The picture shows a home folder with a person's name.
session_start "$build" anna

# Thunar keeps its settings in xfconf, which reads them from here when it
# starts: icon view, double click to open, no status bar (so that only the
# folder's items change on the screen), no thumbnails.
channels=$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml
mkdir -p "$channels"
cat >"$channels/thunar.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<channel name="thunar" version="1.0">
  <property name="last-view" type="string" value="ThunarIconView"/>
  <property name="last-icon-view-zoom-level" type="string" value="THUNAR_ZOOM_LEVEL_100_PERCENT"/>
  <property name="last-statusbar-visible" type="bool" value="false"/>
  <property name="last-menubar-visible" type="bool" value="true"/>
  <property name="last-show-hidden" type="bool" value="false"/>
  <property name="last-window-width" type="int" value="660"/>
  <property name="last-window-height" type="int" value="360"/>
  <property name="last-window-maximized" type="bool" value="false"/>
  <property name="last-sort-column" type="string" value="THUNAR_COLUMN_NAME"/>
  <property name="last-sort-order" type="string" value="GTK_SORT_ASCENDING"/>
  <property name="misc-single-click" type="bool" value="false"/>
  <property name="misc-thumbnail-mode" type="string" value="THUNAR_THUMBNAIL_MODE_NEVER"/>
  <property name="misc-remember-geometry" type="bool" value="false"/>
  <property name="misc-confirm-close-multiple-tabs" type="bool" value="false"/>
</channel>
EOF
fm=(thunar)

check_thunar_letter() {
    [ "$(double_click "$letter" "${fm[@]}")" = "$(expected_call -s write.exe "$view/Letter to Anna.wri")" ]
}

check_thunar_hostile_name() {
    [ "$(double_click "$hostile" "${fm[@]}")" = "$(expected_call -s write.exe "$view/$(basename "$hostile")")" ] &&
        [ -z "$(find "$work" -name 'PWNED*' | head -1)" ]
}

check_thunar_program_file() {
    [ "$(double_click "$clock" "${fm[@]}")" = "$(expected_call -s "$view/CLOCK.EXE")" ]
}

check_exo_open() {
    local row file program calls got
    # Each file, and the program word zarn receives before it ("" for none).
    for row in "$letter|write.exe" "$hostile|write.exe" "$clock|"; do
        file=${row%|*} program=${row##*|}
        calls=$(zarn_calls)
        exo-open "$file" >>"$work/app.log" 2>&1 || { echo "exo-open failed on $file" >&2; return 1; }
        got=$(call_after "$calls")
        [ "$got" = "$(expected_call -s ${program:+"$program"} "$file")" ] ||
            { printf 'exo-open %s gave:\n%s\n' "$file" "$got" >&2; return 1; }
    done
    [ -z "$(find "$work" -name 'PWNED*' | head -1)" ]
}

# Xfce's applications menu as the panel's menu plugin loads it: one line
# "SUBMENU/...: NAME (DESKTOP-ID)" for each entry that it shows, submenus by
# the names they show.
xfce_menu_dump() {
    XDG_MENU_PREFIX=xfce- XDG_CURRENT_DESKTOP=XFCE /usr/bin/python3 -c '
import gi
gi.require_version("Garcon", "1.0")
from gi.repository import Garcon
Garcon.set_environment("XFCE")
menu = Garcon.Menu.new_applications()
menu.load(None)
def walk(menu, path):
    for e in menu.get_elements():
        if isinstance(e, Garcon.Menu) and e.get_visible():
            walk(e, path + [e.get_directory().get_name() if e.get_directory() else e.get_name()])
        elif isinstance(e, Garcon.MenuItem) and e.get_visible():
            print("/".join(path) + ": " + e.get_name() + " (" + e.get_desktop_id() + ")")
walk(menu, [])'
}

check_xfce_menu() {
    [ -f /etc/xdg/menus/xfce-applications.menu ] &&
        /usr/bin/python3 -c 'import gi; gi.require_version("Garcon", "1.0")' 2>/dev/null || return 77
    local ours want
    ours=$(xfce_menu_dump | grep '(zarn-[^()]*)$' | sed 's/ (.*//' | LC_ALL=C sort)
    want=$(printf 'Windows: %s\n' Calendar Cardfile Clock Write)
    [ "$ours" = "$want" ] || { printf 'our entries in the Xfce menu:\n%s\n' "$ours" >&2; return 1; }
}

# Thunar as Anna sees it: her documents and the programs' files in her
# folder Documents, which the sync gave their programs' pictures.
take_screenshot() {
    mkdir -p "$HOME/Documents"
    cp -- "$docs"/* "$HOME/Documents/"
    start_as_person anna "${fm[@]}" /home/anna/Documents || return 1
    shot_window "$screenshot"
    stop_app
}

run_checks
failures=$?
if [ -n "$screenshot" ]; then
    if take_screenshot; then
        echo "screenshot: $screenshot"
    else
        echo "no screenshot: Thunar could not be run as an ordinary user (user namespaces refused?)"
        failures=$((failures + 1))
    fi
fi
exit $((failures > 0))
