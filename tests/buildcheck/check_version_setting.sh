#!/usr/bin/env bash
# VELTO_VERSION names the version of a build: setup.exe's version resource
# (binary fields and texts, read by tests/buildcheck/versioninfo.py) and its
# version marker carry it; it is kept in the build folder, an empty value goes
# back to 4.80, and a value that is not a version is refused by scripts/build
# before anything runs and by the configure step, which keeps the version the
# build folder had.  Builds setup.exe alone.
#   check_version_setting.sh SOURCE WORK
set -uo pipefail
src=$1 work=$2
tree=$work/tree
rm -rf "$work"; mkdir -p "$work"

fail() { echo "FAIL: $*"; exit 1; }
build() {
    env -u VELTO_PAYLOAD_DIR -u VELTO_VERSION -u VELTO_SIGN_CERT -u VELTO_SIGN_KEY -u VELTO_SIGN_PKCS12 \
        -u VELTO_SIGN_TIMESTAMP_URL BUILD_DIR="$tree" "$@" "$src/scripts/build" --target setup 2>&1
}
configure() {
    cmake -S "$src" -B "$tree" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/toolchain-i686-mingw.cmake" \
          -DVELTO_BUILD_TESTS=OFF "$@" 2>&1
}
# carries TEXT NUMBERS: setup.exe's version resource and marker give this version.
carries() {
    local want got
    want=$(cat <<END
version resources: 1
file: $2
product: $2
os: 0x40004
type: 1
translation: 0409 04B0
040904B0 CompanyName: Vandrel Works
040904B0 FileDescription: Velto Setup
040904B0 FileVersion: $1
040904B0 ProductName: Velto for Win
040904B0 ProductVersion: $1
END
)
    got=$(python3 "$src/tests/buildcheck/versioninfo.py" "$tree/setup.exe" 2>&1)
    [ "$got" = "$want" ] || fail "version $1: the version resource differs:"$'\n'"$(diff <(echo "$want") <(echo "$got"))"
    python3 -c 'import sys; sys.exit(sys.argv[2].encode() + b"\0" not in open(sys.argv[1], "rb").read())' \
        "$tree/setup.exe" "velto setup, unit version: Ver$1" || fail "version $1: the marker is not in setup.exe"
}

# Not versions: letters, empty numbers, leading or trailing dots, more than
# four numbers, a number past 65535, other separators, blanks.
refused=("4.8a" "4..8" ".4" "4." "1.2.3.4.5" "4.65536" "v4.81" "4,81" "4.81 " "-1")
for v in "${refused[@]}"; do
    out=$(env VELTO_VERSION="$v" BUILD_DIR="$work/never" "$src/scripts/build" 2>&1) && fail "scripts/build accepted \"$v\""
    grep -qF "VELTO_VERSION \"$v\" is not a version" <<<"$out" || fail "scripts/build's refusal of \"$v\" says: $out"
    [ ! -e "$work/never" ] || fail "scripts/build made a build folder for \"$v\""
done

configure -DVELTO_VERSION=4.81 >/dev/null || fail "the configure step refused 4.81"
out=$(build) || fail "the build of 4.81 failed: $out"
carries 4.81 4,81,0,0
for v in "${refused[@]}"; do
    [[ $v != *" "* ]] || continue  # CMake trims the blanks around a -D value: "4.81 " is 4.81 there
    out=$(configure -DVELTO_VERSION="$v") && fail "the configure step accepted \"$v\""
    grep -qF "VELTO_VERSION \"$v\" is not a version" <<<"$out" || fail "the configure step's refusal of \"$v\" says: $out"
    grep -qx 'VELTO_VERSION:STRING=4.81' "$tree/CMakeCache.txt" || fail "the refusal of \"$v\" did not keep 4.81"
done
out=$(build) || fail "the plain build after the refusals failed: $out"
carries 4.81 4,81,0,0

out=$(build VELTO_VERSION=10.0.65535.7) || fail "the build of 10.0.65535.7 failed: $out"
carries 10.0.65535.7 10,0,65535,7
out=$(build VELTO_VERSION=) || fail "the build with an empty VELTO_VERSION failed: $out"
carries 4.80 4,80,0,0

rm -rf "$work"
echo "versions 4.81, 10.0.65535.7 and the default 4.80 carried by the version resource and the marker;" \
     "${#refused[@]} values that are not versions refused by scripts/build and by the configure step"
