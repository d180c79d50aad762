; The peer installer of the benchmark: the same job as a silent
; `setup.exe /SILENT /INSTDIR=...` run by an administrator (Wine's user always
; is one), written as a project that picked NSIS would write it.  Built by
; bench/run:
;   makensis -DPAYLOAD=<folder> -DOUTFILE=<peer.exe> -DVERSION=<4.80>
;            -DSIZE_KB=<the seven files' sizes in KiB, rounded up> bench/peer.nsi
; and run as `peer.exe /S /D=<folder>`.  What it does, in setup.exe's order:
;   - HKCU\software\Vandrel\Velto "FwCheckMode" = 1, then 0 (setup.exe sets it
;     around its look at the firewall);
;   - the seven files, zlib-compressed (each its own stream, as setup.exe's),
;     with their times (NSIS keeps them by default);
;   - the four links, as setup.exe writes them: target the installed file, no
;     arguments, the install folder as working folder, no icon of their own;
;     and the Programs folder's old top-level link removed;
;   - "Path" in HKCU, the App Paths entry and the uninstall entry in HKLM (the
;     same values);
;   - the product started with no switch, from the install folder, as a
;     silent setup.exe starts it.
; Left out: the firewall exception.  NSIS has nothing built in for it, and
; under Wine setup.exe's calls are answered by Wine's stubs, which store
; nothing, so there is no result to compare.  setup.exe's own extra steps
; (the checksum of every stream before writing, the temporary names and the
; swap, the look for old startup links to remove) are its way of doing the
; job and stay in its figures.
; Everything else is NSIS's default (the integrity check at start), as such a
; project would ship it.
Unicode true
SetCompressor zlib
Name "Velto"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Velto"
RequestExecutionLevel user

!define PRODUCT_KEY "software\Vandrel\Velto"
!define APP_PATHS_KEY "Software\Microsoft\Windows\CurrentVersion\App Paths\velto.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\VELTO for Win"

Page directory
Page instfiles

Section
    WriteRegDWORD HKCU "${PRODUCT_KEY}" "FwCheckMode" 1
    WriteRegDWORD HKCU "${PRODUCT_KEY}" "FwCheckMode" 0

    SetOutPath "$INSTDIR"
    File "${PAYLOAD}/velto.chm"
    File "${PAYLOAD}/vtremove.exe"
    File "${PAYLOAD}/velto.png"
    File "${PAYLOAD}/vtexc.png"
    File "${PAYLOAD}/vttoast.dll"
    File "${PAYLOAD}/vtcmd.exe"
    File "${PAYLOAD}/velto.exe"

    ; The working folder of a link is the output folder: the install folder.
    CreateShortCut "$SMSTARTUP\VELTO for Win.lnk" "$INSTDIR\velto.exe"
    CreateShortCut "$DESKTOP\VELTO for Win.lnk" "$INSTDIR\velto.exe"
    Delete "$SMPROGRAMS\VELTO for Win.lnk"
    CreateDirectory "$SMPROGRAMS\Velto for Win"
    CreateShortCut "$SMPROGRAMS\Velto for Win\VELTO for Win.lnk" "$INSTDIR\velto.exe"
    CreateShortCut "$SMPROGRAMS\Velto for Win\Uninstall VELTO.lnk" "$INSTDIR\vtremove.exe"

    WriteRegStr HKCU "${PRODUCT_KEY}" "Path" "$INSTDIR"
    WriteRegStr HKLM "${APP_PATHS_KEY}" "" "$INSTDIR\velto.exe"
    WriteRegStr HKLM "${APP_PATHS_KEY}" "Path" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Velto for Win"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\velto.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\vtremove.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Vandrel Works"
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
    WriteRegStr HKLM "${UNINSTALL_KEY}" "HelpLink" "https://velto.example.com/en/help/"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "URLUpdateInfo" "https://velto.example.com/en/"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "https://velto.example.com/en/forum/"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Comments" "support@velto.example"

    ; As setup.exe: "<folder>\velto.exe" and an empty switch, from the install folder.
    Exec '"$INSTDIR\velto.exe" '
SectionEnd
