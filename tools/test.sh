#!/bin/sh
# Installs what is missing; makes the Debian package from an ordinary build of the programs and
# checks it; builds everything, the tests included, with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan/ and runs every test there; runs the tests where threads
# meet under ThreadSanitizer in build-tsan/ (tools/tsan.sh); then the Windows part: the
# cross build, its zip and installer, and its tests under wine (tools/windows-build.sh,
# tools/windows-tests.sh). Each part says how long it took.
#
# The suite runs once, in the instrumented build: a memory or undefined-behaviour error fails the
# run where it happens, and the tests' own checks hold there as in an ordinary build. The ordinary
# build of the programs is the one the package is made from (instrumented programs are not for
# installing); build/ stays the developer's own.
set -eu
cd "$(dirname "$0")/.."
began=$(date +%s)
tools/install-deps.sh package
tools/build.sh build-package -DORMIS24_TESTS=OFF
tools/check-package.sh build-package
echo "Package part: $(( $(date +%s) - began )) s"
began=$(date +%s)

# Every process of the run, the simulators the device tests start included, writes what the
# sanitizers find into build-asan/sanitizer-reports/; any report there fails the run, even one from
# a process whose exit status no test looks at. Leaks count as findings.
# -O1 and line tables only, as the sanitizers' own guides suggest: half the compile time of -O2 -g,
# and every report still names file and line. A unity build, as for Windows: the compiler reads
# Qt's headers once a batch of files instead of once a file (the libraries build in 55 % of the
# time).
tools/build.sh build-asan -DORMIS24_SANITIZE=ON -DCMAKE_UNITY_BUILD=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
reports="$(pwd)/build-asan/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
status=0
ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:log_path=$reports/asan" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan" \
    ctest --test-dir build-asan --output-on-failure -j2 || status=$?
echo "Test part (ASan and UBSan): $(( $(date +%s) - began )) s"

# The tests where the program's threads meet, once more under ThreadSanitizer (tools/tsan.sh).
began=$(date +%s)
tools/tsan.sh build-tsan || status=1
echo "ThreadSanitizer part: $(( $(date +%s) - began )) s"

# The Windows part needs the Qt SDK for Windows, cached or from ../shared/windows/; without either it
# says so in one line and is left out (tools/windows-sdk.sh --build makes the SDK, in an hour).
began=$(date +%s)
if tools/windows-sdk.sh >/dev/null 2>&1; then
    # tst_windows_programs of the instrumented build drives the Windows programs; its own findings
    # land with the others.
    tools/windows-build.sh build-windows >/dev/null &&
        ORMIS24_LINUX_BUILD=build-asan \
        ASAN_OPTIONS="detect_leaks=1:log_path=$reports/asan" \
        UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan" \
            tools/windows-tests.sh build-windows || status=1
    echo "Windows part: $(( $(date +%s) - began )) s"
else
    tools/windows-sdk.sh 2>&1 >/dev/null | tail -n 1 || true
fi
tools/sanitizer-reports.sh "$reports" || status=1
exit $status
