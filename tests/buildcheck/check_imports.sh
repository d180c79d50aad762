#!/usr/bin/env bash
# setup.exe may import only Windows' own DLLs: the runtimes and zlib are linked in.
set -euo pipefail
objdump=$1 exe=$2
allowed='^(kernel32|user32|gdi32|comctl32|shell32|ole32|oleaut32|advapi32|msvcrt|comdlg32|shlwapi|uuid|version)\.dll$'
bad=0
while read -r dll; do
    if ! printf '%s\n' "$dll" | tr 'A-Z' 'a-z' | grep -Eq "$allowed"; then
        echo "not a system DLL: $dll"; bad=1
    fi
done < <("$objdump" -p "$exe" | sed -n 's/^\s*DLL Name: //p')
[ $bad -eq 0 ] && echo "imports: $("$objdump" -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr '\n' ' ')"
exit $bad
