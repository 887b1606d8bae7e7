#!/bin/sh
# Refreshes the catalogues in translations/ from the sources: every text written for translate() or
# tr() in texts/, app/, cli/, link/ and operations/ goes into ormis24_en.ts, new ones marked
# unfinished until someone translates them (Qt Linguist, or the <translation> by hand), ones gone
# from the sources dropped. ormis24_ru.ts holds only the plural forms of the Russian texts, the
# other Russian texts being the sources themselves. No line numbers are written, so that a change
# of the code alone changes no catalogue. LUPDATE names another lupdate than Debian's Qt 6 one.
set -eu
cd "$(dirname "$0")/.."
lupdate=${LUPDATE:-/usr/lib/qt6/bin/lupdate}
[ -x "$lupdate" ] || {
    echo "No lupdate at $lupdate: run tools/install-deps.sh (package qt6-l10n-tools)" >&2
    exit 1
}
sources="texts app cli link operations"
# shellcheck disable=SC2086 # the folders are separate arguments
"$lupdate" -silent -locations none -no-obsolete -source-language ru_RU -target-language en_US \
    $sources -ts translations/ormis24_en.ts
# shellcheck disable=SC2086
"$lupdate" -silent -locations none -no-obsolete -pluralonly -source-language ru_RU -target-language ru_RU \
    $sources -ts translations/ormis24_ru.ts
