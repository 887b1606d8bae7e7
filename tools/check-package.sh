#!/bin/sh
# Makes the Debian package in a build folder (build/ unless one is given) that has been built, and
# checks it: its exact list of files with their owners and modes (the manual pages in English and,
# for the programs that speak it, in Russian), its control fields, each
# program's --version run from the unpacked package with no display, the desktop entry and the
# AppStream data through their validators, and lintian, which must report no error.
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
tools/install-deps.sh package

fail() {
    echo "Package check failed: $*" >&2
    exit 1
}

[ -f "$build/packaging/programs.txt" ] ||
    fail "$build/ is not an ordinary build of the project (no packaging/programs.txt): run tools/build.sh $build"
programs=$(cat "$build/packaging/programs.txt")
russian_pages=$(cat "$build/packaging/russian-manual-pages.txt")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
deb="$build/ormis24_${version}_${arch}.deb"
app_id=org.ormis24.ormis24

work=$(mktemp -d /tmp/ormis24-package-check.XXXXXX)
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

rm -f "$build"/ormis24_*.deb
(cd "$build" && cpack -G DEB) > "$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log" >&2
    fail "cpack -G DEB failed"
}
[ -f "$deb" ] || fail "cpack made no $deb: $(ls "$build"/*.deb 2>/dev/null)"

# Every file and folder with its mode and owner, nothing more: a file that goes missing, lands
# elsewhere or loses its execute bit shows here.
{
    for dir in usr usr/bin usr/share usr/share/applications usr/share/doc usr/share/doc/ormis24 \
        usr/share/icons usr/share/icons/hicolor usr/share/icons/hicolor/scalable \
        usr/share/icons/hicolor/scalable/apps usr/share/man usr/share/man/man1 usr/share/man/ru \
        usr/share/man/ru/man1 usr/share/metainfo usr/share/mime usr/share/mime/packages; do
        echo "drwxr-xr-x root/root ./$dir/"
    done
    for program in $programs; do
        echo "-rwxr-xr-x root/root ./usr/bin/$program"
        echo "-rw-r--r-- root/root ./usr/share/man/man1/$program.1.gz"
    done
    for program in $russian_pages; do
        echo "-rw-r--r-- root/root ./usr/share/man/ru/man1/$program.1.gz"
    done
    for file in "applications/$app_id.desktop" "icons/hicolor/scalable/apps/$app_id.svg" \
        "metainfo/$app_id.metainfo.xml" "mime/packages/$app_id.xml" doc/ormis24/README.md doc/ormis24/copyright doc/ormis24/changelog.gz; do
        echo "-rw-r--r-- root/root ./usr/share/$file"
    done
} | sort > "$work/expected"
dpkg-deb -c "$deb" | awk '{ print $1, $2, $6 }' | sort > "$work/actual"
diff -u "$work/expected" "$work/actual" > "$work/files.diff" || {
    cat "$work/files.diff" >&2
    fail "the files in $deb differ from those expected (- expected, + in the package)"
}

check_field() {
    value=$(dpkg-deb -f "$deb" "$1")
    case "$value" in
    $2) ;;
    *) fail "control field $1 is '$value', expected $2" ;;
    esac
}
check_field Package ormis24
check_field Version "$version"
check_field Architecture "$arch"
check_field Section electronics
check_field Priority optional
check_field Maintainer "?*<?*@?*>"
# From dpkg-shlibdeps, and what it cannot see: the platform plugin and the font.
check_field Depends "qt6-qpa-plugins, fonts-dejavu-core, *libqt6serialport6 (>= *libqt6widgets6 (>= *"
check_field Recommends "qt6-translations-l10n, libqt6svg6"
check_field Description "*dialout*"

root="$work/root"
dpkg -x "$deb" "$root"
# A program from the unpacked package, as from a terminal with no graphical session.
run() {
    installed="$root/usr/bin/$1"
    shift
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$installed" "$@" < /dev/null 2>&1
}
for program in $programs; do
    answer=$(run "$program" --version) || fail "$program --version failed: $answer"
    [ "$answer" = "$program $version" ] || fail "$program --version says '$answer', expected '$program $version'"
done

desktop-file-validate "$root/usr/share/applications/$app_id.desktop" > "$work/desktop.log" 2>&1 &&
    [ ! -s "$work/desktop.log" ] || {
    cat "$work/desktop.log" >&2
    fail "desktop-file-validate: $app_id.desktop"
}
appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/$app_id.metainfo.xml" > "$work/appstream.log" 2>&1 || {
    cat "$work/appstream.log" >&2
    fail "appstreamcli validate: $app_id.metainfo.xml"
}

status=0
lintian --fail-on error "$deb" > "$work/lintian.log" 2>&1 || status=$?
echo "lintian $deb:"
grep -v '^running with root privileges is not recommended!$' "$work/lintian.log" || echo "(nothing to report)"
[ "$status" -eq 0 ] || fail "lintian reports errors (or failed)"
echo "Package check passed: $deb"
