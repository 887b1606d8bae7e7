#!/bin/sh
# Makes sure the Qt SDK for 64-bit Windows is in its cache, and prints the folder of the SDK
# (qt6-win64) as its last line. The cache is .cache/windows-sdk/ in the checkout (ignored by git), or
# $ORMIS24_WINDOWS_SDK_CACHE. In this order:
#   1. an SDK already in the cache is used as it is;
#   2. the ready-built SDK of ../shared/windows/ (beside the checkout), when present, is unpacked
#      into the cache (a few seconds);
#   3. with --build, Qt is built from Debian's own source package (qt6-base 6.4.2) with the
#      mingw-w64 cross compiler, Core, Gui, Widgets and Test with the Windows platform and style
#      plugins, into the cache, with Qt's Russian texts from Debian's qt6-translations-l10n: about
#      an hour on two busy cores (3 min 23 s on fifteen), 80 MB.
# Without any of them it says so in one line and exits 3, so that a caller can go on without the
# Windows part.
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
cache="${ORMIS24_WINDOWS_SDK_CACHE:-$root/.cache/windows-sdk}"
sdk="$cache/qt6-win64"
shared="$root/../shared/windows/qt-6.4.2-windows-x64-mingw.tar.xz"
build=no
[ "${1:-}" = --build ] && build=yes

if [ -f "$sdk/lib/cmake/Qt6/qt.toolchain.cmake" ]; then
    echo "Qt for Windows: the SDK in the cache, $sdk" >&2
    echo "$sdk"
    exit 0
fi
if [ -f "$shared" ]; then
    mkdir -p "$cache"
    tar -xJf "$shared" -C "$cache"
    echo "Qt for Windows: unpacked the shared SDK $shared into $cache" >&2
    echo "$sdk"
    exit 0
fi
if [ "$build" = no ]; then
    echo "Qt for Windows: no SDK (neither $sdk nor $shared); tools/windows-sdk.sh --build makes it in about an hour" >&2
    exit 3
fi

# The build from Debian's sources. The host's Qt tools (moc, rcc, uic) must be of the same version.
"$root/tools/install-deps.sh" windows
work="$cache/source"
mkdir -p "$work"
cd "$work"
if ! ls -d qt6-base-*/ >/dev/null 2>&1; then
    # apt-get source needs a deb-src line for the archive apt already uses.
    if ! apt-get source --only-source --download-only qt6-base >/dev/null 2>&1; then
        sources=/etc/apt/sources.list.d/ormis24-deb-src.list
        if [ -f /etc/apt/sources.list.d/debian.sources ]; then
            sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources > /etc/apt/sources.list.d/ormis24-deb-src.sources
        else
            grep -h '^deb ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null | sed 's/^deb /deb-src /' > "$sources"
        fi
        apt-get update -qq
    fi
    apt-get source qt6-base
fi
source_dir="$(ls -d "$work"/qt6-base-*/ | head -n 1)"
# Without OpenGL (none to be had for mingw here) and without the tablet events whose headers Debian
# leaves out of its source.
cmake -G Ninja -S "$source_dir" -B "$work/build" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_INSTALL_PREFIX="$sdk" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DINPUT_opengl=no -DFEATURE_vulkan=OFF \
    -DFEATURE_tabletevent=OFF -DFEATURE_openssl=OFF -DFEATURE_icu=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF \
    -DFEATURE_system_freetype=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
    -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_libb2=OFF -DFEATURE_system_md4c=OFF \
    -DFEATURE_zstd=OFF -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF
cmake --build "$work/build"
cmake --install "$work/build"
# Qt's own texts (the file dialog, the standard buttons) are the same files on every system: Debian's.
mkdir -p "$sdk/translations"
cp /usr/share/qt6/translations/qt_ru.qm /usr/share/qt6/translations/qtbase_ru.qm "$sdk/translations/"
rm -rf "$work"
echo "Qt for Windows: built from Debian's qt6-base into $sdk" >&2
echo "$sdk"
