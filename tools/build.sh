#!/bin/sh
# Configures and builds the project in build/ (or the folder given as the first argument).
set -eu
cd "$(dirname "$0")/.."
dir=${1:-build}
shift 2>/dev/null || true
cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
cmake --build "$dir"
