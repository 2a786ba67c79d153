#!/bin/sh
# packaging_test.sh BUILD_DIR SOURCE_DIR
#
# Checks what a packager gets: `cmake --install` and the Debian package hold
# both tools and both manual pages, the tools answer --version, and the pages
# lint clean with mandoc and groff.
set -eu
build=$1
source=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# Nothing here may touch the real home, even a tool that misreads --version.
export HOME="$scratch/home" ZARNDIR="$scratch/home/zarn"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config"
mkdir -p "$HOME"
fail() { echo "FAIL: $*" >&2; exit 1; }

installed="bin/zarnce bin/cedb share/man/man1/zarnce.1 share/man/man1/cedb.1"

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
for f in $installed; do
    [ -f "$scratch/prefix/$f" ] || fail "cmake --install did not install $f"
done
for tool in zarnce cedb; do
    version=$("$scratch/prefix/bin/$tool" --version) || fail "$tool --version failed"
    case "$version" in
    "$tool "[0-9]*) ;;
    *) fail "$tool --version printed '$version'" ;;
    esac
done

if command -v dpkg-deb >/dev/null 2>&1; then
    (cd "$scratch" && cpack -G DEB -B "$scratch/deb" --config "$build/CPackConfig.cmake" >/dev/null) ||
        fail "cpack could not build the Debian package"
    deb=$(ls "$scratch"/deb/*.deb)
    listing=$(dpkg-deb -c "$deb" | awk '{print $6}')
    for f in $installed; do
        echo "$listing" | grep -q "/$f\$" || fail "the package lacks $f"
    done
    # The systemd service runs the cedb that the package holds.
    cedb=$(echo "$listing" | grep '/bin/cedb$' | sed 's/^\.//')
    unit=$(echo "$listing" | grep '/systemd/user/zarn-xdg-sync.service$') ||
        fail "the package lacks the systemd service"
    dpkg-deb --fsys-tarfile "$deb" | tar -xO "$unit" | grep -qx "ExecStart=$cedb xdg-sync" ||
        fail "the packaged service does not run $cedb"
    # Installing enables the user path unit for every user; removing disables it.
    dpkg-deb -e "$deb" "$scratch/control"
    grep -q "deb-systemd-helper --user enable 'zarn-xdg-sync.path'" "$scratch/control/postinst" ||
        fail "the package does not enable the user path unit"
    grep -q "deb-systemd-helper --user mask 'zarn-xdg-sync.path'" "$scratch/control/postrm" ||
        fail "the package does not disable the user path unit on removal"
    dpkg-deb -f "$deb" Depends | grep -q init-system-helpers ||
        fail "the package does not depend on init-system-helpers"
else
    echo "dpkg-deb is not installed: the package is not checked"
fi

for page in "$source"/man/*.1; do
    if command -v mandoc >/dev/null 2>&1; then
        out=$(mandoc -T lint "$page" 2>&1) || true
        [ -z "$out" ] || fail "mandoc -T lint $page: $out"
    fi
    if command -v groff >/dev/null 2>&1; then
        out=$(groff -man -ww -z "$page" 2>&1) || true
        [ -z "$out" ] || fail "groff -man -ww -z $page: $out"
    fi
done
echo "packaging: ok"
