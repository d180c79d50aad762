#!/usr/bin/env bash
# Two builds of the same sources and payload, in two fresh folders of different
# names, one after the other (so at different times) and in different time
# zones and locales, give the same setup.exe bytes; and neither image holds
# the source folder or a build folder, which two builds from one source folder
# could not show by comparing.
#   check_reproducible.sh SOURCE WORK [PAYLOAD_DIR]
# Only setup.exe and what it is made of are built, without the tests, unsigned.
set -euo pipefail
src=$1 work=$2 payload=${3:-}
# A date the compiler took from here would be the same in both builds.
unset SOURCE_DATE_EPOCH

# Prints each of the folders given that occurs in the file: as bytes or as
# UTF-16LE, with forward or back slashes.
paths_in() {
    python3 - "$@" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
for p in sys.argv[2:]:
    forms = {p, p.replace("/", "\\")}
    if any(f.encode(c) in data for f in forms for c in ("utf-8", "utf-16-le")):
        print(p)
PY
}

# build TREE [VAR=value ...]: the variables set for that build alone.
build() {
    local tree=$1; shift
    env "$@" cmake -S "$src" -B "$tree" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/toolchain-i686-mingw.cmake" \
          -DVELTO_BUILD_TESTS=OFF -DVELTO_PAYLOAD_DIR="$payload" \
          -DVELTO_SIGN_CERT= -DVELTO_SIGN_KEY= -DVELTO_SIGN_PKCS12= >/dev/null
    env "$@" cmake --build "$tree" --target setup -j "$(nproc)" >/dev/null
}

rm -rf "$work"
one=$work/one
two=$work/second-build-in-a-longer/folder
# Other time zones and locales too: a time or a text the build takes from them
# would differ.
build "$one" TZ=UTC0 LC_ALL=C.UTF-8
build "$two" TZ=JST-9 LC_ALL=en_US.UTF-8
a=$one/setup.exe b=$two/setup.exe
status=0

if ! cmp -s "$a" "$b"; then
    echo "setup.exe differs between the builds in $one and $two:"
    echo "  $(cmp -l "$a" "$b" | wc -l) bytes differ; first: $(cmp "$a" "$b" | sed 's/.*: //')"
    echo "  texts only in one of them:"
    { diff <(strings -a "$a") <(strings -a "$b") || true; } | grep '^[<>]' | head -20 | sed 's/^/    /' || true
    status=1
fi

# The check of the folders must see a folder where there is one: the
# generated payload assembler file names its streams by absolute path.
if [ -z "$(paths_in "$one/install/payload/payload_streams.S" "$one")" ]; then
    echo "the folder check does not find $one in a file that holds it"
    status=1
fi
for exe in "$a" "$b"; do
    found=$(paths_in "$exe" "$src" "$one" "$two")
    if [ -n "$found" ]; then
        echo "$exe holds the build folder(s):"; sed 's/^/  /' <<<"$found"
        status=1
    fi
done

if [ $status -eq 0 ]; then
    echo "two builds, one setup.exe: $(sha256sum < "$a" | cut -d' ' -f1), without build folders"
    rm -rf "$work"
fi
exit $status
