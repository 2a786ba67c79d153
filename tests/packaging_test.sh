#!/bin/sh
# packaging_test.sh BUILD_DIR SOURCE_DIR
#
# Checks what a packager gets: `cmake --install` and the Debian package hold
# both tools, both manual pages (compressed), the copyright file and the
# changelog; the tools answer --version; the pages lint clean with mandoc and
# groff; and lintian, where installed, finds no error and no warning in a
# package that installs under /usr. A build configured for another prefix
# (the tests' own, /usr/local) gets a second build of the tools for that,
# in BUILD_DIR/package-usr, which later runs only bring up to date.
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

installed="bin/zarnce bin/cedb share/man/man1/zarnce.1.gz share/man/man1/cedb.1.gz
share/doc/zarnce/copyright share/doc/zarnce/changelog.gz"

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

# cache_value BUILD NAME: the value of NAME in BUILD's CMake cache.
cache_value() { sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"; }

# check_package BUILD: builds the Debian package of BUILD and checks what it
# holds; prints the package's path.
check_package() {
    out="$scratch/deb-$(basename "$1")"
    (cd "$scratch" && cpack -G DEB -B "$out" --config "$1/CPackConfig.cmake" >/dev/null) ||
        fail "cpack could not build the Debian package of $1"
    deb=$(ls "$out"/*.deb)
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
    # The packaged page is the page of the tree.
    page=".${cedb%/bin/cedb}/share/man/man1/zarnce.1.gz"
    dpkg-deb --fsys-tarfile "$deb" | tar -xO "$page" | gzip -dc | cmp -s - "$source/man/zarnce.1" ||
        fail "the packaged zarnce.1.gz is not man/zarnce.1"
    # Installing enables the user path unit for every user; removing disables it.
    dpkg-deb -e "$deb" "$out/control"
    grep -q "deb-systemd-helper --user enable 'zarn-xdg-sync.path'" "$out/control/postinst" ||
        fail "the package does not enable the user path unit"
    grep -q "deb-systemd-helper --user mask 'zarn-xdg-sync.path'" "$out/control/postrm" ||
        fail "the package does not disable the user path unit on removal"
    dpkg-deb -f "$deb" Depends | grep -q init-system-helpers ||
        fail "the package does not depend on init-system-helpers"
    echo "$deb"
}

if command -v dpkg-deb >/dev/null 2>&1; then
    deb=$(check_package "$build")
    if command -v lintian >/dev/null 2>&1; then
        if [ "$(cache_value "$build" CMAKE_INSTALL_PREFIX)" != /usr ]; then
            usr="$build/package-usr"
            cmake -S "$source" -B "$usr" -G "$(cache_value "$build" CMAKE_GENERATOR)" \
                -DCMAKE_BUILD_TYPE="$(cache_value "$build" CMAKE_BUILD_TYPE)" \
                -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX=/usr >/dev/null ||
                fail "cmake could not configure $usr"
            cmake --build "$usr" --target zarnce cedb >/dev/null ||
                fail "the tools did not build in $usr"
            deb=$(check_package "$usr")
        fi
        # Information tags (hardening hints, the compiler's .comment) are
        # not shown; any error or warning fails.
        report=$(lintian --fail-on error,warning "$deb" 2>&1) || fail "lintian $deb: $report"
    else
        echo "lintian is not installed: the package is not linted"
    fi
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
