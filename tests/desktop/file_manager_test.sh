#!/usr/bin/env bash
# The desktop as a user meets it: zarnce registers the bundled example,
# `cedb xdg-sync` publishes it, and a real file manager (PCManFM) on a
# virtual X display (Xvfb) opens documents and a program's own file with a
# real double click. A fake `zarn` first on PATH records what it receives.
#
# usage: tests/desktop/file_manager_test.sh BUILD_DIR [--screenshot PNG]
#
# Each check is one named line of the table `checks` below, marked `pass`
# or, for what the published files cannot do yet, `xfail`. The run prints
# one line per check and exits 0 when every `pass` check passes and every
# `xfail` check fails, 1 otherwise (an `xfail` check that passes is
# reported too: its mark is out of date). A check whose own tools are
# missing shows as skipped. The run exits 77 (skipped) when Xvfb,
# PCManFM, xdotool, D-Bus, ImageMagick or the desktop tools are missing.
# --screenshot writes a picture of the file manager on the example folder.
# ONLY="NAME..." runs only the checks named. KEEP=1 keeps the scratch folder
# (make it outlive the private /tmp with TMPDIR) and prints its path.
set -u

# name                 expect  what it shows
checks=(
    "letter               pass   a double click on 'Letter to Anna.wri' hands 'zarn -s write.exe' its path as one argument"
    "hostile_name         pass   a document named with quotes, \$(...), backticks, a leading dash, %f and non-ASCII arrives as one argument, and nothing in its name runs"
    "program_file         pass   a double click on CLOCK.EXE runs 'zarn -s' with its path"
    "document_icons       pass   the MIME types that the sync defines (Addresses.crd, 1992.cal) name an icon that the sync installed"
    "program_pictures     pass   Addresses.crd and 1992.cal are drawn in their own programs' pictures (Cardfile's, Calendar's), and the four programs' pictures differ"
    "letter_picture       xfail  'Letter to Anna.wri' is drawn in Write's picture (its type, application/x-mswrite, is the system's: the sync joins it and names no icon for it)"
    "program_file_icon    pass   CLOCK.EXE's MIME type names an icon that the sync installed"
    "text_kept            pass   text/plain opens with the installed editor after the sync, as before it, and zarn's Notepad is not offered on it"
    "notepad_on_ini       pass   zarn's Notepad is offered by its name on system.ini (a type of the sync's that inherits text/plain), which the editor still opens"
    "menu_submenu         pass   the menu (LXDE's, as PyXDG builds it) shows the program entries together in one submenu 'Windows', and nowhere else"
    "remove_leaves_none   pass   'cedb xdg-sync --remove' leaves no file or folder that the sync made"
)

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

usage() {
    echo "usage: $0 BUILD_DIR [--screenshot PNG]" >&2
    exit 2
}
[ $# -ge 1 ] || usage
build=$(cd "$1" && pwd) || usage
shift
screenshot=
while [ $# -gt 0 ]; do
    case $1 in
        --screenshot) [ $# -ge 2 ] || usage; screenshot=$2; shift 2 ;;
        *) usage ;;
    esac
done
if [ -n "$screenshot" ]; then
    mkdir -p "$(dirname "$screenshot")" && screenshot=$(cd "$(dirname "$screenshot")" && pwd)/$(basename "$screenshot") || usage
fi
zarnce=${ZARNCE:-$build/src/run/zarnce}
cedb=${CEDB:-$build/tools/cedb/cedb}
for bin in "$zarnce" "$cedb"; do
    [ -x "$bin" ] || { echo "$bin is missing; build it first" >&2; exit 2; }
done
for tool in Xvfb pcmanfm xdotool dbus-run-session import compare convert gio \
    update-desktop-database update-mime-database; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

# zarnce takes /tmp/zarn.celock, and Xvfb its socket under /tmp/.X11-unix:
# both go to a private /tmp where the machine allows one. The D-Bus session
# is one of our own.
if [ -z "${ZARN_PRIVATE_TMP:-}" ] && unshare --mount --propagation private true 2>/dev/null; then
    exec "$root/tests/private_tmp.sh" "$0" "$build" ${screenshot:+--screenshot "$screenshot"}
fi
if [ -z "${ZARN_DESKTOP_SESSION:-}" ]; then
    ZARN_DESKTOP_SESSION=1 exec dbus-run-session -- "$0" "$build" ${screenshot:+--screenshot "$screenshot"}
fi

. "$here/fixture.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/zarn-desktop.XXXXXX")
pids=()
finish() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
    if [ "${KEEP:-0}" = 1 ]; then echo "scratch kept: $work"; else rm -rf -- "$work"; fi
}
trap finish EXIT

fixture_sandbox "$work/desk"
# Whatever the launched programs make in their working folder stays in here.
cd "$work" || exit 2
export ZARNDIR=$HOME/zarn
unset ZARNCE_DEBUG NO_COLOR
fixture_system_app fixture-editor text/plain >/dev/null || exit 2

# The launcher: every call appends a line "call" and then one line per
# argument to $record.
record=$work/zarn-calls
mkdir -p "$work/bin"
cat >"$work/bin/zarn" <<EOF
#!/bin/sh
{ echo call; for a in "\$@"; do printf '%s\n' "\$a"; done; } >>'$record'
EOF
chmod +x "$work/bin/zarn"
export PATH=$work/bin:$PATH
: >"$record"

# --- zarnce on the example, as the Windows environment runs it -------------
tmp=$work/zarn-tmp
mkdir -p "$ZARNDIR/windows" "$tmp"
cp "$root/examples/win.ini" "$ZARNDIR/windows/win.ini"
cp "$root/examples"/*.xpm "$tmp/"
while IFS= read -r line || [ -n "$line" ]; do
    printf '%s\n' "${line//@DIR@/$tmp}"
done <"$root/examples/commands.txt" >"$tmp/commands.cmd"
"$zarnce" "$tmp/commands.cmd" || { echo "zarnce failed on the example" >&2; exit 2; }

# What the sandbox holds before the sync, for the checks of --remove and of
# text/plain: the folders that a sync may write, with their files' bytes
# (what the file manager and GTK keep of their own lies elsewhere).
snapshot() {
    (cd "$HOME" && find .local/share/applications .local/share/icons .local/share/mime \
        .local/share/desktop-directories .config/menus .config/mimeapps.list 2>/dev/null |
        LC_ALL=C sort | while IFS= read -r f; do
            if [ -f "$f" ]; then printf '%s %s\n' "$f" "$(cksum <"$f")"; else printf '%s\n' "$f"; fi
        done)
}
# LXDE's menu is installed, as on a machine with its panel.
if [ -f /etc/xdg/menus/lxde-applications.menu ]; then
    mkdir -p "$FIXTURE_ROOT/etc-xdg" && ln -s /etc/xdg/menus "$FIXTURE_ROOT/etc-xdg/menus"
fi
before_files=$(snapshot)
text_default_before=$(fixture_default text/plain)
"$cedb" xdg-sync || { echo "cedb xdg-sync failed" >&2; exit 2; }

# --- the display, the file manager --------------------------------------------
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x700x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 2; }
export DISPLAY=:$(cat "$work/display")

# PCManFM: icon view, double click to open, no tabs or status bar (so that
# only the folder's items change on the screen), no question before opening
# a file.
mkdir -p "$XDG_CONFIG_HOME/pcmanfm/default" "$XDG_CONFIG_HOME/libfm"
cat >"$XDG_CONFIG_HOME/libfm/libfm.conf" <<'EOF'
[config]
single_click=0
quick_exec=1
use_trash=0

[ui]
big_icon_size=48
show_thumbnail=0
EOF
cat >"$XDG_CONFIG_HOME/pcmanfm/default/pcmanfm.conf" <<'EOF'
[config]
bm_open_method=0

[ui]
always_show_tabs=0
win_width=640
win_height=300
maximized=0
show_statusbar=0
view_mode=icon
show_hidden=0
sort=name;ascending;
EOF

shot() { import -display "$DISPLAY" -window root "$1" 2>/dev/null; }

# Starts PCManFM on folder $1 and waits until its window shows and its
# drawing has settled. Sets fm_pid.
start_fm() {
    pcmanfm --no-desktop "$1" >>"$work/pcmanfm.log" 2>&1 &
    fm_pid=$!
    pids+=("$fm_pid")
    xdotool search --sync --onlyvisible --pid "$fm_pid" >/dev/null 2>&1 &
    local waiter=$!
    for _ in $(seq 100); do kill -0 "$waiter" 2>/dev/null || break; sleep 0.1; done
    kill "$waiter" 2>/dev/null
    wait "$waiter" 2>/dev/null
    settle
}

# Ends the file manager, also when a dialog of its own holds it, and
# forgets its process id.
stop_fm() {
    kill "$fm_pid" 2>/dev/null
    for _ in $(seq 20); do kill -0 "$fm_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$fm_pid" 2>/dev/null
    wait "$fm_pid" 2>/dev/null
    local kept=() pid
    for pid in "${pids[@]}"; do [ "$pid" = "$fm_pid" ] || kept+=("$pid"); done
    pids=("${kept[@]}")
}

# Waits until two screenshots a moment apart are the same.
settle() {
    local previous=$work/settle-a.png current=$work/settle-b.png
    shot "$previous"
    for _ in $(seq 40); do
        sleep 0.25
        shot "$current"
        [ "$(compare -metric AE "$previous" "$current" null: 2>&1)" = 0 ] && return 0
        mv "$current" "$previous"
    done
    return 1
}

# Prints "X Y" of the middle of what changed between screenshots $1 and $2,
# or nothing when they are the same.
changed_centre() {
    compare "$1" "$2" -compose src -highlight-color white -lowlight-color black "$work/diff.png" 2>/dev/null
    convert "$work/diff.png" -trim -format '%w %h %X %Y' info: 2>/dev/null |
        awk '$1 > 1 && $2 > 1 { printf "%d %d\n", $3 + $1 / 2, $4 + $2 / 2 }'
}

# Double-clicks file $1 (a path) in a file manager window: shows an empty
# folder, moves the file in, finds the item as what changed on the screen,
# double-clicks it, and waits for a new call of zarn. Prints the arguments
# of that call, one a line; nothing when there was none.
double_click() {
    local file=$1 folder=$view calls
    rm -rf "$folder" && mkdir -p "$folder"
    start_fm "$folder"
    shot "$work/empty.png"
    mv "$file" "$folder/"
    settle
    shot "$work/full.png"
    local at
    at=$(changed_centre "$work/empty.png" "$work/full.png")
    calls=$(grep -c '^call$' "$record")
    if [ -n "$at" ]; then
        # shellcheck disable=SC2086
        xdotool mousemove $at click --repeat 2 --delay 120 1
        for _ in $(seq 80); do
            [ "$(grep -c '^call$' "$record")" -gt "$calls" ] && break
            sleep 0.1
        done
    else
        echo "  (the item of $(basename "$file") did not show)" >&2
    fi
    stop_fm
    mv "$folder/$(basename "$file")" "$file"
    awk -v n="$calls" '/^call$/ { seen++; next } seen == n + 1' "$record"
}

# --- the checks ---------------------------------------------------------------
# The example's documents, and the programs' own files as they lie in
# C:\WINDOWS, make the folder of the picture; a document with a hostile name
# and a text file lie apart.
docs=$work/docs
mkdir -p "$docs"
cp -- "$root/examples/documents"/* "$docs/"
for program in WRITE CARDFILE CALENDAR CLOCK; do printf 'MZ\n' >"$docs/$program.EXE"; done
letter=$docs/Letter\ to\ Anna.wri
clock=$docs/CLOCK.EXE
apart=$work/apart
mkdir -p "$apart"
hostile=$apart/"-it's \"\$(touch PWNED)\" \`touch PWNED2\` %f ünï.wri"
for f in "$hostile" "$apart/notes.txt"; do
    printf 'x\n' >"$f"
done
printf 'shell=progman.exe\n' >"$apart/system.ini"

# The folder that the file manager shows; each file is double-clicked there.
view=$work/view

# Prints its arguments one a line: the call that zarn should receive.
expected_call() { printf '%s\n' "$@"; }

check_letter() {
    [ "$(double_click "$letter")" = "$(expected_call -s write.exe "$view/Letter to Anna.wri")" ]
}

check_hostile_name() {
    [ "$(double_click "$hostile")" = "$(expected_call -s write.exe "$view/$(basename "$hostile")")" ] &&
        [ -z "$(find "$work" -name 'PWNED*' | head -1)" ]
}

check_program_file() {
    [ "$(double_click "$clock")" = "$(expected_call -s "$view/CLOCK.EXE")" ]
}

# True when some icon that GLib names for file $1 (its MIME type's icon
# names, in order) is one that the sync installed in the user's icon theme.
has_published_icon() {
    local names name
    names=$(gio info -a standard::icon "$1" 2>/dev/null | sed -n 's/^ *standard::icon: //p' | tr ',' ' ')
    for name in $names; do
        compgen -G "$XDG_DATA_HOME/icons/hicolor/*/mimetypes/$name.*" >/dev/null && return 0
        # The first theme icon of the type decides what is drawn.
        compgen -G "$FIXTURE_ROOT/system/icons/*/*/mimetypes/$name.*" >/dev/null && return 1
    done
    return 1
}

check_document_icons() {
    local f
    for f in Addresses.crd 1992.cal; do
        has_published_icon "$docs/$f" || return 1
    done
}

# Prints the file of the first icon that GLib names for file $1 and that the
# sync installed at 32x32; nothing when there is none.
published_icon_file() {
    local names name
    names=$(gio info -a standard::icon "$1" 2>/dev/null | sed -n 's/^ *standard::icon: //p' | tr ',' ' ')
    for name in $names; do
        compgen -G "$XDG_DATA_HOME/icons/hicolor/32x32/*/$name.png" | head -1 | grep . && return 0
    done
    return 1
}

# True when document $1 is drawn in the same picture as program file $2.
drawn_as() {
    local mine theirs
    mine=$(published_icon_file "$docs/$1") && theirs=$(published_icon_file "$docs/$2") &&
        cmp -s "$mine" "$theirs" || { echo "$1 is not drawn as $2" >&2; return 1; }
}

check_program_pictures() {
    local others
    drawn_as Addresses.crd CARDFILE.EXE && drawn_as 1992.cal CALENDAR.EXE || return 1
    # The four programs' pictures differ from one another.
    others=$(for program in WRITE CARDFILE CALENDAR CLOCK; do
        cksum <"$(published_icon_file "$docs/$program.EXE")"
    done | sort -u | wc -l)
    [ "$others" -eq 4 ]
}

check_letter_picture() { drawn_as "Letter to Anna.wri" WRITE.EXE; }

check_program_file_icon() { has_published_icon "$clock"; }

check_text_kept() {
    [ -n "$text_default_before" ] && [ "$(fixture_default text/plain)" = "$text_default_before" ] &&
        ! fixture_registered text/plain | grep -q '^zarn-'
}

check_notepad_on_ini() {
    local type
    type=$(gio info -a standard::content-type "$apart/system.ini" | sed -n 's/^ *standard::content-type: //p')
    [ "$type" != text/plain ] && gio mime "$type" >/dev/null 2>&1 &&
        [ "$(fixture_default "$type")" = "$text_default_before" ] &&
        fixture_recommended "$type" | grep -qx 'zarn-ini-file.desktop' &&
        grep -qx 'Name=Notepad' "$XDG_DATA_HOME/applications/zarn-ini-file.desktop"
}

# The menu that LXDE's panel shows, as "SUBMENU/...: desktop-id" lines.
menu_dump() {
    XDG_MENU_PREFIX=lxde- XDG_CONFIG_DIRS=$FIXTURE_ROOT/etc-xdg /usr/bin/python3 -c '
import xdg.Menu
def walk(menu, path):
    for e in menu.getEntries():
        if isinstance(e, xdg.Menu.Menu):
            walk(e, path + [e.getName()])
        elif isinstance(e, xdg.Menu.MenuEntry):
            print("/".join(path) + ": " + e.DesktopFileID)
walk(xdg.Menu.parse(), [])'
}

check_menu_submenu() {
    [ -f /etc/xdg/menus/lxde-applications.menu ] && /usr/bin/python3 -c 'import xdg.Menu' 2>/dev/null ||
        return 77
    local where
    where=$(menu_dump | sed -n 's/: zarn-.*//p' | sort -u)
    [ "$where" = Windows ]
}

check_remove_leaves_none() {
    "$cedb" xdg-sync --remove || return 1
    diff <(printf '%s\n' "$before_files") <(printf '%s\n' "$(snapshot)") >&2
}

take_screenshot() {
    local folder=$HOME/Windows\ documents
    mkdir -p "$folder"
    cp -- "$docs"/* "$folder/"
    [ -z "$(find "$folder" -name '*PWNED*' -o -name '*.txt')" ] || return 1
    start_fm "$folder"
    local window geometry
    window=$(xdotool search --onlyvisible --pid "$fm_pid" | head -1)
    geometry=$(xdotool getwindowgeometry --shell "$window" |
        awk -F= '{ v[$1] = $2 } END { printf "%dx%d+%d+%d", v["WIDTH"], v["HEIGHT"], v["X"], v["Y"] }')
    import -display "$DISPLAY" -window root -crop "$geometry" +repage "$screenshot"
    stop_fm
}

failures=0
for row in "${checks[@]}"; do
    read -r name expect what <<<"$row"
    [ -n "${ONLY:-}" ] && [[ " $ONLY " != *" $name "* ]] && continue
    "check_$name" 2>>"$work/check.log"
    case $? in 0) got=pass ;; 77) got=skip ;; *) got=fail ;; esac
    case $expect:$got in
        *:skip) verdict="skip " ;;
        pass:pass) verdict="ok   " ;;
        xfail:fail) verdict="xfail" ;;
        pass:fail) verdict="FAIL "; failures=$((failures + 1)) ;;
        xfail:pass) verdict="XPASS"; failures=$((failures + 1)); what="$what (now passes: mark it pass)" ;;
    esac
    printf '%s %-20s %s\n' "$verdict" "$name" "$what"
done
# The remove check ran last, so the picture needs a sync of its own.
if [ -n "$screenshot" ]; then
    "$cedb" xdg-sync && take_screenshot && echo "screenshot: $screenshot"
fi
if [ "$failures" -gt 0 ]; then
    echo "what zarn received:"
    sed 's/^/  /' "$record"
    [ -s "$work/check.log" ] && sed 's/^/  /' "$work/check.log"
fi
exit $((failures > 0))
