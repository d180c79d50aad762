#!/usr/bin/env bash
# Every test program that inflates runs the inflater that ships (inflate/):
# it defines InflateWhole and none of zlib's own inflate code.  Only the
# differential test of the inflater (extract_inflate_tests) links zlib beside it.
#   check_shipped_inflater.sh NM TEST-FOLDER
set -euo pipefail
nm=$1 folder=$2
zlib_only=' _(inflate_fast|inflate_table|inflateReset2|inflateSync|uncompress|zcalloc)$'
bad=0 checked=0
while IFS= read -r -d '' exe; do
    case $(basename "$exe") in extract_inflate_tests.exe) continue ;; esac
    symbols=$("$nm" "$exe" 2>/dev/null) || continue
    # A program that calls zlib's inflate API, or links the inflater.
    printf '%s\n' "$symbols" | grep -Eq ' _(inflate|inflateInit_)$|InflateWhole' || continue
    checked=$((checked + 1))
    if printf '%s\n' "$symbols" | grep -Eq "$zlib_only"; then
        echo "zlib's inflater in $exe:"; printf '%s\n' "$symbols" | grep -E "$zlib_only" | head -3; bad=1
    elif ! printf '%s\n' "$symbols" | grep -q 'InflateWhole'; then
        echo "no shipped inflater in $exe"; bad=1
    fi
done < <(find "$folder" -name '*.exe' -print0)
# The extraction tests themselves must be among those looked at.
for must in extract_tests extract_rotate_tests extract_disk_tests sequence_tests; do
    [ -n "$(find "$folder" -name "$must.exe")" ] || { echo "missing: $must.exe"; bad=1; }
done
echo "programs that inflate, checked: $checked"
exit $bad
