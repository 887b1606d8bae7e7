#!/bin/sh
# Installs what is missing, builds, and runs every test; makes the Debian package from that build
# and checks it; then builds again with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan/ and runs every test there too; then the Windows part: the cross build, its zip and
# installer, and its tests under wine (tools/windows-build.sh, tools/windows-tests.sh). Each part
# says how long it took.
set -eu
cd "$(dirname "$0")/.."
began=$(date +%s)
tools/install-deps.sh package
tools/build.sh build
ctest --test-dir build --output-on-failure -j2
tools/check-package.sh build
echo "Linux part: $(( $(date +%s) - began )) s"
began=$(date +%s)

# Every process of the second run, the simulators the device tests start included, writes what the
# sanitizers find into build-asan/sanitizer-reports/; any report there fails the run, even one from
# a process whose exit status no test looks at. Leaks count as findings.
# -O1 and line tables only, as the sanitizers' own guides suggest: half the compile time of -O2 -g,
# and every report still names file and line.
tools/build.sh build-asan -DORMIS24_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
reports="$(pwd)/build-asan/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
status=0
ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:log_path=$reports/asan" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan" \
    ctest --test-dir build-asan --output-on-failure -j2 || status=$?
for report in "$reports"/*; do
    [ -e "$report" ] || continue
    echo "Sanitizer report $report:"
    cat "$report"
    status=1
done
echo "Sanitizer part: $(( $(date +%s) - began )) s"

# The Windows part needs the Qt SDK for Windows, cached or from ../shared/windows/; without either it
# says so in one line and is left out (tools/windows-sdk.sh --build makes the SDK, in an hour).
began=$(date +%s)
if tools/windows-sdk.sh >/dev/null 2>&1; then
    tools/windows-build.sh build-windows >/dev/null && tools/windows-tests.sh build-windows || status=1
    echo "Windows part: $(( $(date +%s) - began )) s"
else
    tools/windows-sdk.sh 2>&1 >/dev/null | tail -n 1 || true
fi
exit $status
