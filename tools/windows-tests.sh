#!/bin/sh
# Runs the Windows build's tests under wine64, driven from the Linux side: the test programs that
# run under wine (tests/CMakeLists.txt), two at a time; then tst_windows_programs of the Linux build
# (build/, or $ORMIS24_LINUX_BUILD), which drives ormis24-cli.exe and ormis24.exe from the unpacked
# portable zip against the simulator on COM1; then the installer, installed and uninstalled
# silently. Prints the time of each part. The Windows build is build-windows/ (or the first
# argument), made by tools/windows-build.sh; wine's folder is made afresh in it each run, from a
# copy kept in .cache/ (making one takes half a minute).
set -eu
cd "$(dirname "$0")/.."
root=$PWD
dir="$(cd "${1:-build-windows}" && pwd)"
linux_build="$(cd "${ORMIS24_LINUX_BUILD:-build}" && pwd)"
sdk="$(tools/windows-sdk.sh)"
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
export WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml=" WINEPREFIX="$dir/wine"
seconds() { date +%s; }

# An X server of its own for wine: even a program on Qt's offscreen platform needs wine's window
# station, and the window's own test draws on it as a user would see it.
displays="$(mktemp)"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$displays" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -f "$displays"' EXIT
waited=0
while [ ! -s "$displays" ] && [ $waited -lt 50 ]; do sleep 0.2; waited=$((waited + 1)); done
export DISPLAY=":$(cat "$displays")"

# Wine's folder: a pristine copy each run, so that no registry entry of an earlier run stays.
pristine="$root/.cache/wine-prefix"
start=$(seconds)
if [ ! -f "$pristine/system.reg" ]; then
    rm -rf "$pristine"
    WINEPREFIX="$pristine" "$wine" wineboot --init >/dev/null 2>&1 || true
    WINEPREFIX="$pristine" "$wineserver" -w
fi
"$wineserver" -k 2>/dev/null || true
rm -rf "$WINEPREFIX"
cp -a "$pristine" "$WINEPREFIX"
# Wine hands the programs no QT_* variable from Linux: what they need goes through the registry.
"$wine" reg add 'HKCU\Environment' /v QT_QPA_PLATFORM /t REG_SZ /d offscreen /f >/dev/null
"$wine" reg add 'HKCU\Environment' /v ORMIS24_LANGUAGE /t REG_SZ /d ru /f >/dev/null
# The window tests measure texts in DejaVu Sans, as on Linux; offscreen, Qt reads fonts from a folder.
"$wine" reg add 'HKCU\Environment' /v QT_QPA_FONTDIR /t REG_SZ /d 'Z:\usr\share\fonts\truetype\dejavu' /f >/dev/null
# The test programs find Qt's DLLs and the compiler's runtime on the path; Qt finds its plugins
# beside its DLLs.
runtime="$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")"
path_value="$(printf '%s' "$sdk/bin;$runtime;/usr/x86_64-w64-mingw32/lib" | sed 's|/|\\|g; s|^|Z:|; s|;|;Z:|g')"
"$wine" reg add 'HKCU\Environment' /v PATH /t REG_EXPAND_SZ /d "$path_value" /f >/dev/null
"$wineserver" -w
echo "wine's folder ready: $(( $(seconds) - start )) s"

# The test programs, two at a time, each its own output file in Qt Test's plain text (a program
# with no console writes its plain output to the debugger otherwise).
start=$(seconds)
results="$dir/test-results"
rm -rf "$results"
mkdir -p "$results"
"$wineserver" -p >/dev/null 2>&1
ls "$dir"/tst_*.exe | xargs -P 2 -I{} sh -c '
    name=$(basename "$1" .exe)
    "$2" "$1" -o "$3/$name.txt,txt" >/dev/null 2>&1
    echo $? > "$3/$name.status"' sh {} "$wine" "$results"
status=0
for result in "$results"/*.status; do
    name=$(basename "$result" .status)
    if [ "$(cat "$result")" = 0 ]; then
        echo "wine: $name passed"
    else
        echo "wine: $name FAILED (exit $(cat "$result")):"
        grep -E '^(FAIL|QFATAL|QWARN|   Loc|   Actual|   Expected|Totals)' "$results/$name.txt" | head -40 || cat "$results/$name.txt"
        status=1
    fi
done
"$wineserver" -k
echo "test programs under wine: $(( $(seconds) - start )) s"

# The programs as a Windows user unpacks them from the zip.
start=$(seconds)
programs="$dir/portable"
rm -rf "$programs"
mkdir -p "$programs"
zip="$(ls "$dir"/ormis24-*-windows-x64.zip)"
(cd "$programs" && cmake -E tar xf "$zip")
programs="$(ls -d "$programs"/ormis24-*-windows-x64)"
ORMIS24_WINDOWS_PROGRAMS="$programs" ORMIS24_WINDOWS_BUILD="$dir" ORMIS24_LINUX_CLI="$linux_build/cli/ormis24-cli" \
    ORMIS24_SIM="$linux_build/simulator/ormis24-sim" QT_QPA_PLATFORM=offscreen ORMIS24_LANGUAGE=ru \
    "$linux_build/tests/tst_windows_programs" -o "$results/tst_windows_programs.txt,txt" || {
        status=1
        cat "$results/tst_windows_programs.txt"
    }
grep '^Totals' "$results/tst_windows_programs.txt" | sed 's/^/tst_windows_programs: /'
echo "the programs against the simulator under wine: $(( $(seconds) - start )) s"

# The installer, silently, and its uninstaller: nothing may be left behind.
start=$(seconds)
setup="$(ls "$dir"/ormis24-*-setup.exe)"
target="$WINEPREFIX/drive_c/ormis24-test"
"$wine" "$setup" /S '/D=C:\ormis24-test' >/dev/null 2>&1 || true
"$wineserver" -w
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs"
if [ -f "$target/ormis24.exe" ] && [ -f "$target/ormis24-cli.exe" ] &&
    ls "$menu"/Ormis-24*/Ormis-24.lnk "$menu"/Ormis-24*/*README.lnk >/dev/null 2>&1 &&
    "$wine" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Ormis-24' /v DisplayVersion >/dev/null 2>&1 &&
    [ "$("$wine" "$target/ormis24-cli.exe" --version 2>/dev/null)" = "ormis24-cli $(sed -n 's/^project(ormis24 VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)" ]; then
    "$wine" "$target/Uninstall.exe" /S >/dev/null 2>&1 || true
    "$wineserver" -w
    # The uninstaller copies itself away and works from there: wait for it to have removed the folder.
    waited=0
    while [ -e "$target" ] && [ $waited -lt 30 ]; do sleep 1; waited=$((waited + 1)); done
    # Nothing of it anywhere: the folder, the Start menu entries, the entry in Apps and features.
    left="$(find "$WINEPREFIX/drive_c" -iname '*ormis*')"
    if [ -n "$left" ] || "$wine" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Ormis-24' >/dev/null 2>&1; then
        echo "installer: the uninstaller left behind:"; echo "$left"; status=1
    else
        echo "installer: installed, ran, uninstalled, nothing left"
    fi
else
    echo "installer: the silent install did not install the programs"; ls -R "$target" 2>/dev/null | head; status=1
fi
"$wineserver" -k 2>/dev/null || true
echo "installer under wine: $(( $(seconds) - start )) s"
exit $status
