#!/bin/sh
# Cross-builds Ormis-24 for 64-bit Windows in build-windows/ (or the folder given as the first
# argument) with Debian's mingw-w64 and the Qt SDK for Windows (tools/windows-sdk.sh), and packs
# what a Windows user gets: the portable zip ormis24-<version>-windows-x64.zip and the installer
# ormis24-<version>-setup.exe, both in that folder. Builds the test programs that run under wine too
# (tools/windows-tests.sh runs them).
set -eu
cd "$(dirname "$0")/.."
dir=${1:-build-windows}
tools/install-deps.sh windows
sdk="$(tools/windows-sdk.sh)"
if command -v ccache >/dev/null 2>&1; then
    export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache
fi
# A unity build: the cross compiler spends most of its time in Qt's headers, once a batch of files
# instead of once a file.
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$sdk/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
    -DQT_HOST_PATH=/usr -DCMAKE_UNITY_BUILD=ON >/dev/null
cmake --build "$dir"
(cd "$dir" && cpack -C Release >/dev/null)
ls "$dir"/ormis24-*-windows-x64.zip "$dir"/ormis24-*-setup.exe
