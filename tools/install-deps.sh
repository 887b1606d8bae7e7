#!/bin/sh
# Installs the Debian packages the build, the program and the tests need, if any is missing.
set -eu
packages="cmake ninja-build g++ pkg-config qt6-base-dev qt6-serialport-dev libqt6svg6 qt6-translations-l10n fonts-dejavu-core binutils help2man $*"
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
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
