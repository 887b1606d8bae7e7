#!/bin/sh
# Installs the Debian packages the build, the program and the tests need, if any is missing. With
# "package" as the first argument, also what tools/check-package.sh needs to make and check the
# Debian package; with "windows", what the Windows build, its installer and its tests under wine need
# (tools/windows-build.sh, tools/windows-tests.sh); further arguments are more packages to install.
set -eu
# The tests check against tools of their own: objcopy (binutils), srec_cat and srec_cmp (srecord) and
# chattr (e2fsprogs). lupdate and lrelease for the program's catalogues come in qt6-l10n-tools,
# CMake's Qt6LinguistTools in qt6-tools-dev.
packages="cmake ninja-build g++ pkg-config qt6-base-dev qt6-serialport-dev qt6-l10n-tools qt6-tools-dev libqt6svg6 qt6-translations-l10n fonts-dejavu-core binutils srecord e2fsprogs help2man"
if [ "${1:-}" = package ]; then
    shift
    packages="$packages dpkg-dev file lintian desktop-file-utils appstream"
elif [ "${1:-}" = windows ]; then
    shift
    # The cross compiler with posix threads (std::thread), NSIS for the installer, wine64 to run the
    # programs and their tests, setpriv (util-linux) to run them as an ordinary user would be kept
    # out of a port, Xvfb for the window under wine.
    packages="$packages g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 nsis wine wine64 util-linux xvfb xauth"
fi
packages="$packages $*"
missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
if [ "$(id -u)" -ne 0 ]; then
    SUDO=sudo
else
    SUDO=
fi

# Another program (apt, dpkg, an automatic upgrade) may hold a package lock: wait for it, five
# minutes at most, and say so, instead of failing at once. apt-get itself can wait for the dpkg
# lock but not for that of the package lists, so each call is tried again every few seconds.
apt_get() {
    errors=$(mktemp)
    waited=0
    until $SUDO env LC_ALL=C DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=0 "$@" 2>"$errors"; do
        if ! grep -q "Could not get lock" "$errors" || [ "$waited" -ge 300 ]; then
            cat "$errors" >&2
            rm -f "$errors"
            return 1
        fi
        if [ "$waited" -eq 0 ]; then
            echo "Waiting for the package lock, which another program holds (apt, dpkg or an automatic upgrade); 5 minutes at most."
        fi
        sleep 5
        waited=$((waited + 5))
    done
    cat "$errors" >&2
    rm -f "$errors"
}

apt_get update -qq
apt_get install -y -qq --no-install-recommends $missing
