#!/usr/bin/env bash
# Runs the browser tests (English and Japanese Wine locale), which save the
# folder browser over the setup dialog as it stands on the screen, and keeps
# the pictures in docs/screenshots.
#   tests/unit/browse/screenshots.sh      (BUILD_DIR as for scripts/test)
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=${BUILD_DIR:-$root/build}
BUILD_DIR=$build "$root/scripts/test" -R 'FolderBrowser(English|Japanese)\.CarriesTheCaption'
mkdir -p "$root/docs/screenshots"
for lang in en ja; do
    convert "$build/tests/unit/browse/screenshots/browse-$lang.bmp" -strip \
        -define png:exclude-chunks=date,time "$root/docs/screenshots/browse-$lang.png"
done
echo "docs/screenshots/browse-en.png, browse-ja.png"
