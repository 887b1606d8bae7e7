#!/bin/sh
# ThreadSanitizer over the tests where the program's threads meet: the device session's own test,
# the chip operations through the rig, the window with its session (identification, operations,
# data window, a long day), and the command line's stations and production runs, whose
# ormis24-cli is instrumented too. Builds what those need in build-tsan/ (or the folder given as
# the first argument), then runs them, two at a time. Any report, from a test or from a program it
# started, fails the run; each is printed at the end.
#
# tools/test.sh runs it after the ASan and UBSan suite: on two cores the build takes some 45 s and
# the tests some 55 s (the instrumented programs run several times slower).
#
# Qt and the libraries below it are not instrumented: their calls go unwatched
# (ignore_noninstrumented_modules). What it finds is what the program's own code, and the tests',
# share between threads without a lock or an atomic: a member of a station's panel that the bench's
# drawing reads, a list of ports a test changes while the session reads it. Between the window's
# thread and the session's, which trade Qt events and file I/O all the time, it may miss a slip that
# only those happen to order; that is why nothing of the window is shared with the session at all.
set -eu
cd "$(dirname "$0")/.."
dir=${1:-build-tsan}
tests="tst_device_session tst_chip_operations tst_identification tst_window_operations tst_window_data tst_window_long_day tst_cli_stations tst_cli_production"
began=$(date +%s)
cmake -S . -B "$dir" -G Ninja -DORMIS24_SANITIZE_THREAD=ON -DCMAKE_UNITY_BUILD=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" >/dev/null
# shellcheck disable=SC2086 # the list of targets is meant to split
cmake --build "$dir" --target $tests ormis24-cli ormis24-sim
echo "ThreadSanitizer build: $(( $(date +%s) - began )) s"
began=$(date +%s)
reports="$(cd "$dir" && pwd)/tsan-reports"
rm -rf "$reports"
mkdir -p "$reports"
status=0
# A program that starts another (the simulator, the command line) after its own threads run is
# what the tests do on purpose: the child is told to go on.
TSAN_OPTIONS="die_after_fork=0:ignore_noninstrumented_modules=1:log_path=$reports/tsan" \
    ctest --test-dir "$dir" --output-on-failure -j2 -R "^($(echo $tests | tr ' ' '|'))\$" || status=$?
echo "ThreadSanitizer tests: $(( $(date +%s) - began )) s"
tools/sanitizer-reports.sh "$reports" || status=1
exit $status
