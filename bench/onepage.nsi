; The one-page NSIS installer of the dialog benchmark (bench/dialog_ready.py):
; one directory page over the seven files of the sample product, as a
; project that picked NSIS would start its installer.  Everything else is
; NSIS's default: the integrity check of its data at start, the themed
; controls (its manifest asks for common controls 6, as setup.exe's does).
;   makensis -DPAYLOAD=<folder> -DOUTFILE=<onepage.exe> bench/onepage.nsi
Unicode true
SetCompressor zlib
Name "Velto"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Velto"
RequestExecutionLevel user

Page directory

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
