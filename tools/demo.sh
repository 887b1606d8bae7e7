#!/bin/sh
# Installs what is missing, builds the program and the simulator (nothing else, so the window is
# up as soon as they are), and starts the program against the simulated programmer on COM1: a
# "24 (I2C)" "64" chip holding recognisable text, so every function works without hardware. The
# simulator stops and the temporary folder goes when the program ends, Ctrl-C included.
set -eu
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: DISPLAY and WAYLAND_DISPLAY are not set. Start the demo from a desktop" >&2
    echo "session, or under a virtual display: apt-get install xvfb && xvfb-run tools/demo.sh" >&2
    exit 1
fi
tools/install-deps.sh
cmake -S . -B build -G Ninja > /dev/null
cmake --build build --target ormis24 ormis24-sim

work=$(mktemp -d /tmp/ormis24-demo.XXXXXX)
sim=
cleanup() {
    if [ -n "$sim" ]; then
        kill "$sim" 2>/dev/null || true
        wait "$sim" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Qt wants a private runtime folder and warns when the session has none (as under su or ssh).
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    mkdir -m 0700 "$work/runtime"
    export XDG_RUNTIME_DIR="$work/runtime"
fi

yes 'Ormis-24 demo chip 24C64 / 8192 bytes. ' | head -c 8192 > "$work/chip.bin"
build/simulator/ormis24-sim --chip 24:64 --memory "$work/chip.bin" --dump "$work/chip.bin" \
    --link "$work/com1" --log "$work/frames.log" > "$work/sim.out" < /dev/null &
sim=$!
for _ in $(seq 50); do [ -e "$work/com1" ] && break; sleep 0.1; done
echo "Simulated programmer on COM1 ($work/com1); frame log: $work/frames.log"
ORMIS24_COM1="$work/com1" build/app/ormis24
