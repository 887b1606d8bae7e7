#!/bin/sh
# Prints every sanitizer report in the folder given (one file a process that found something) and
# fails when there is any: tools/test.sh and tools/tsan.sh end with it.
set -eu
status=0
for report in "$1"/*; do
    [ -e "$report" ] || continue
    echo "Sanitizer report $report:"
    cat "$report"
    status=1
done
exit $status
