#!/usr/bin/env bash
# Runs the dialog tests (English and Japanese Wine locale), which save dialog
# 149 as it stands on the screen, and keeps the pictures in docs/screenshots.
#   tests/unit/resources/screenshots.sh      (BUILD_DIR as for scripts/test)
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=${BUILD_DIR:-$root/build}
BUILD_DIR=$build "$root/scripts/test" -R 'SetupDialogWindow'
mkdir -p "$root/docs/screenshots"
for lang in en ja; do
    convert "$build/tests/unit/resources/screenshots/dialog149-$lang.bmp" -strip \
        -define png:exclude-chunks=date,time "$root/docs/screenshots/dialog149-$lang.png"
done
echo "docs/screenshots/dialog149-en.png, dialog149-ja.png"
