#!/usr/bin/env bash
# A build packs what the payload folder holds now: a product file replaced by
# different bytes with an older time (as a copy that keeps times gives), by
# different bytes of the same size and time, or given only another time, is
# packed again; a build with nothing changed packs and links nothing; an empty
# VELTO_PAYLOAD_DIR goes back to the sample product; and a folder that fails
# the check, at the configure step or at the build, leaves a build folder whose
# next scripts/build works.  Builds setup.exe alone, through scripts/build.
#   check_payload_repack.sh SOURCE WORK
set -uo pipefail
src=$1
# Without links in it: scripts/build names folders by their real path.
rm -rf "$2"; mkdir -p "$2"; work=$(cd "$2" && pwd -P)
tree=$work/tree product=$work/product bad=$work/bad
mapfile -t names < "$src/install/payload/names.txt"  # the main program last
mkdir -p "$product" "$bad"
for n in "${names[@]}"; do
    head -c 3000 /dev/urandom > "$product/$n"
    touch -d "2026-06-01 12:00:00 UTC" "$product/$n"
done
for n in "${names[@]:0:6}"; do cp -p "$product/$n" "$bad/$n"; done  # no velto.exe

fail() { echo "FAIL: $*"; exit 1; }
# scripts/build on the test's tree, with only the settings given here.
build() {
    env -u VELTO_PAYLOAD_DIR -u VELTO_VERSION -u VELTO_SIGN_CERT -u VELTO_SIGN_KEY -u VELTO_SIGN_PKCS12 \
        -u VELTO_SIGN_TIMESTAMP_URL BUILD_DIR="$tree" "$@" "$src/scripts/build" --target setup 2>&1
}
# packed FOLDER: setup.exe carries each file of FOLDER, its bytes and its time.
packed() {
    python3 - "$tree" "$1" "${names[@]}" <<'PY'
import os, re, sys, zlib
tree, folder = sys.argv[1:3]
names = sys.argv[3:]
gen = os.path.join(tree, "install", "payload")
image = open(os.path.join(tree, "setup.exe"), "rb").read()
table = open(os.path.join(gen, "payload_table.cpp")).read()
times = re.findall(r'\{"([^"]+)", velto_stream\d, \d+u, \{0x([0-9A-F]{8})u, 0x([0-9A-F]{8})u\}', table)
bad = []
for i, name in enumerate(names):
    stream = open(os.path.join(gen, f"stream{i}.z"), "rb").read()
    path = os.path.join(folder, name)
    if zlib.decompress(stream) != open(path, "rb").read():
        bad.append(f"stream{i}.z does not hold {path}")
    if stream not in image:
        bad.append(f"setup.exe does not carry stream{i}.z ({name})")
    want = 116444736000000000 + os.stat(path).st_mtime_ns // 100
    if times[i][0] != name or int(times[i][2] + times[i][1], 16) != want:
        bad.append(f"the table gives {name} another time than {path}'s")
if bad:
    print("\n".join(bad))
    sys.exit(1)
PY
}
stamp() { stat -c %y "$tree/setup.exe"; }

# A configure step that fails on the first run leaves no build system behind;
# the next plain build still works, and packs the sample product.
out=$(cmake -S "$src" -B "$tree" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/toolchain-i686-mingw.cmake" \
            -DVELTO_BUILD_TESTS=OFF -DVELTO_PAYLOAD_DIR="$bad" 2>&1) && fail "a folder without velto.exe was accepted"
grep -q 'velto.exe' <<<"$out" || fail "the missing velto.exe is not named: $out"
out=$(build) || fail "the plain build after the failed configure step failed: $out"
packed "$tree/payload" || fail "the plain build after the failed configure step does not carry the sample product"

out=$(build VELTO_PAYLOAD_DIR="$product") || fail "the build with the product folder failed: $out"
packed "$product" || fail "the product folder is not packed"

# Each row changes the folder, then builds: the build must pack the folder as it is now.
head -c 3000 /dev/urandom > "$work/older"; touch -d "2026-05-01 UTC" "$work/older"
for change in "a copy with an older time: cp -p $work/older $product/vttoast.dll" \
              "other bytes, the same size and time: head -c 3000 /dev/urandom > $work/same; touch -r $product/velto.exe $work/same; cp -p $work/same $product/velto.exe" \
              "the same bytes, an older time: touch -d '2026-04-01 UTC' $product/velto.chm"; do
    what=${change%%: *}
    before=$(sha256sum < "$tree/setup.exe")
    eval "${change#*: }"
    out=$(build) || fail "$what: the build failed: $out"
    packed "$product" || fail "$what: the build kept the old payload"
    [ "$(sha256sum < "$tree/setup.exe")" != "$before" ] || fail "$what: setup.exe did not change"
done

before=$(stamp)
out=$(build) || fail "the build without changes failed: $out"
! grep -q 'Packing' <<<"$out" || fail "the build without changes packed again"
[ "$(stamp)" = "$before" ] || fail "the build without changes linked setup.exe again"

# A file that goes after the configure step stops the build, which names it;
# with the file back, the build works again.
mv "$product/vtcmd.exe" "$work/vtcmd.exe"
out=$(cmake --build "$tree" --target setup 2>&1) && fail "the build without vtcmd.exe worked"
grep -q 'vtcmd.exe' <<<"$out" || fail "the build without vtcmd.exe does not name it: $out"
mv "$work/vtcmd.exe" "$product/vtcmd.exe"
out=$(cmake --build "$tree" --target setup 2>&1) || fail "the build with vtcmd.exe back failed: $out"
packed "$product" || fail "the build with vtcmd.exe back does not carry the product"

# A folder refused at the configure step changes nothing: the build folder
# keeps the product, and naming the good folder again works.
before=$(stamp)
out=$(build VELTO_PAYLOAD_DIR="$bad") && fail "scripts/build accepted a folder without velto.exe"
grep -q 'velto.exe' <<<"$out" || fail "scripts/build does not name the missing velto.exe: $out"
grep -q "keeps packing $product" <<<"$(tr -s ' \n' ' ' <<<"$out")" || fail "the refusal does not say what the build folder keeps: $out"
out=$(build) || fail "the plain build after the refused folder failed: $out"
packed "$product" || fail "the plain build after the refused folder does not carry the product"
out=$(build VELTO_PAYLOAD_DIR="$product") || fail "naming the product folder again failed: $out"
[ "$(stamp)" = "$before" ] || fail "the refused folder changed setup.exe"

# An empty setting goes back to the sample product.
out=$(build VELTO_PAYLOAD_DIR=) || fail "the build with an empty VELTO_PAYLOAD_DIR failed: $out"
packed "$tree/payload" || fail "an empty VELTO_PAYLOAD_DIR does not go back to the sample product"
grep -q '^VELTO_PAYLOAD_DIR:PATH=$' "$tree/CMakeCache.txt" || fail "the empty setting is not kept"

rm -rf "$work"
echo "payload repacked for an older copy, for the same size and time, for a time alone; nothing packed without a change;" \
     "a refused or vanished folder leaves a working build folder; an empty setting packs the sample product"
