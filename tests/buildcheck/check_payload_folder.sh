#!/usr/bin/env bash
# Configuring with a payload folder that lacks a file, or holds an extra one,
# stops with a message that names the file.
set -uo pipefail
src=$1 work=$2
rm -rf "$work"; mkdir -p "$work/product"
mapfile -t names < "$src/install/payload/names.txt"
main=${names[-1]}
for n in "${names[@]:0:${#names[@]}-1}"; do echo "$n" > "$work/product/$n"; done
configure() {
    cmake -S "$src" -B "$work/tree" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/toolchain-i686-mingw.cmake" \
          -DVELTO_BUILD_TESTS=OFF -DVELTO_PAYLOAD_DIR="$work/product" 2>&1
}
out=$(configure); status=$?
if [ $status -eq 0 ] || ! grep -qF "$main" <<<"$out"; then
    echo "a missing $main was not reported:"; echo "$out"; exit 1
fi
echo "$main" > "$work/product/$main"; echo extra > "$work/product/notes.txt"
rm -rf "$work/tree"
out=$(configure); status=$?
if [ $status -eq 0 ] || ! grep -q 'notes.txt' <<<"$out"; then
    echo "an extra notes.txt was not reported:"; echo "$out"; exit 1
fi
rm -f "$work/product/notes.txt"; rm -rf "$work/tree"
out=$(configure); status=$?
if [ $status -ne 0 ]; then echo "a complete folder was refused:"; echo "$out"; exit 1; fi
rm -rf "$work"
echo "payload folder checks: missing and extra files named, a complete folder accepted"
