#!/usr/bin/env bash
# A second build of the same sources in another folder gives the same setup.exe bytes.
set -euo pipefail
src=$1 work=$2 first=$3
rm -rf "$work"
cmake -S "$src" -B "$work" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/toolchain-i686-mingw.cmake" \
      -DVELTO_BUILD_TESTS=OFF >/dev/null
cmake --build "$work" --target setup -j "$(nproc)" >/dev/null
a=$(sha256sum < "$first"); b=$(sha256sum < "$work/setup.exe")
rm -rf "$work"
if [ "$a" != "$b" ]; then echo "setup.exe differs between two builds"; exit 1; fi
echo "two builds, one setup.exe: $a"
