#!/bin/sh
# as_person.sh NAME PIDFILE COMMAND [ARG...]
#
# Runs COMMAND as a person's desktop runs it, for a picture of it: as an
# ordinary user rather than root (Thunar, for one, writes a warning across
# its window for root), with the sandbox's HOME seen at /home/NAME (and the
# XDG_*_HOME folders under it), in a D-Bus session of its own. Writes the
# command's process id to PIDFILE and returns when it ends; ending it ends
# the D-Bus session too. Nothing outside changes: it all happens in a user
# and mount namespace of its own (exit status 3 when the machine refuses
# one). Paths in the arguments are the caller's to give as /home/NAME/...
set -u
[ $# -ge 3 ] || { echo "usage: $0 NAME PIDFILE COMMAND [ARG...]" >&2; exit 2; }

case ${AS_PERSON_STAGE:-} in
"")
    # First, as root of a namespace of our own: lay the home folder at
    # /home/NAME, over an empty /home.
    AS_PERSON_STAGE=mount exec unshare --user --map-root-user --mount -- "$0" "$@" || exit 3
    ;;
mount)
    home=/home/$1
    mount -t tmpfs tmpfs /home && mkdir "$home" && mount --bind "$HOME" "$home" || exit 3
    export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
        XDG_CACHE_HOME="$home/.cache"
    # Then as an ordinary user (1000) of a namespace inside that one.
    AS_PERSON_STAGE=user exec unshare --user --map-user=1000 --map-group=1000 -- \
        dbus-run-session -- "$0" "$@" || exit 3
    ;;
user)
    pidfile=$2
    shift 2
    "$@" &
    echo $! >"$pidfile"
    wait $!
    ;;
esac
