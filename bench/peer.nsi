; The peer installer of the benchmark: the seven files of one reference
; payload, zlib-compressed (each file its own stream, as ours), installed into
; the folder given with /D=.  Built by bench/run:
;   makensis -DPAYLOAD=<folder> -DOUTFILE=<peer.exe> bench/peer.nsi
; Everything else is NSIS's default (the integrity check at start, file times
; kept), as a project that picked it would ship it.
Unicode true
SetCompressor zlib
Name "Velto"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\Velto"
RequestExecutionLevel user

Page directory
Page instfiles

Section
    SetOutPath "$INSTDIR"
    File "${PAYLOAD}/velto.chm"
    File "${PAYLOAD}/vtremove.exe"
    File "${PAYLOAD}/velto.png"
    File "${PAYLOAD}/vtexc.png"
    File "${PAYLOAD}/vttoast.dll"
    File "${PAYLOAD}/vtcmd.exe"
    File "${PAYLOAD}/velto.exe"
SectionEnd
