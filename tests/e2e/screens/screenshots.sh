#!/usr/bin/env bash
# Runs the four-mode dialog tests (English and Japanese Wine locale), which
# save the setup dialog in modes 0 to 3, and keeps the pictures in
# docs/screenshots.
#   tests/e2e/screens/screenshots.sh      (BUILD_DIR as for scripts/test)
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=${BUILD_DIR:-$root/build}
BUILD_DIR=$build "$root/scripts/test" -R '^Screens(English|Japanese)\.'
mkdir -p "$root/docs/screenshots"
for lang in en ja; do
    for mode in 0 1 2 3; do
        convert "$build/tests/e2e/screens/screenshots/mode$mode-$lang.bmp" -strip \
            -define png:exclude-chunks=date,time "$root/docs/screenshots/mode$mode-$lang.png"
    done
done
echo "docs/screenshots/mode0-en.png ... mode3-ja.png"
