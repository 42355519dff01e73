; The Windows installer of Tarnwick: the four programs, the README and the licence into
; Program Files, a Start-menu shortcut to the window, and an uninstaller registered with Windows.
; /S installs (and the uninstaller uninstalls) without a page. A 64-bit installer: a 32-bit one
; would not run where Windows has no 32-bit layer.
;
;   makensis -DVERSION=4.6 -DDIST=dist/windows -DOUTFILE=dist/windows/Tarnwick-4.6-setup.exe tarnwick.nsi
; (scripts/package-windows.sh passes the version project() gives in CMakeLists.txt)
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma

!ifndef DIST | OUTFILE | VERSION
  !error "pass -DVERSION=<x.y> -DDIST=<folder with the programs> -DOUTFILE=<installer to write>"
!endif
!define PRODUCT "Tarnwick"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarnwick"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
RequestExecutionLevel admin
Icon "${__FILEDIR__}\..\..\app\gui\icons\globe.ico"
UninstallIcon "${__FILEDIR__}\..\..\app\gui\icons\globe.ico"
ShowInstDetails show

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey /LANG=1033 "CompanyName" "The Tarnwick team"
VIAddVersionKey /LANG=1033 "LegalCopyright" "MIT licence"

Page license
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles
LicenseData "${DIST}\LICENSE.txt"

Section "Tarnwick"
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File "${DIST}\Tarnwick.exe"
  File "${DIST}\tarnwick-build.exe"
  File "${DIST}\tarnwick-verify.exe"
  File "${DIST}\tarnwick-publish.exe"
  File "${DIST}\orvzip.exe"
  File "${DIST}\README.txt"
  File "${DIST}\LICENSE.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ; The shortcut starts the window in the shared Documents folder, where every user may write
  ; the Upload folder (Program Files takes no writes without administrator rights).
  SetOutPath "$DOCUMENTS"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\Tarnwick.exe"
  SetOutPath "$INSTDIR"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT} ${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "The Tarnwick team"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Tarnwick.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Removes what the installer wrote and nothing else: an update set the user made elsewhere,
; or a file of theirs left in the folder, stays (the folder then stays too).
Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\Tarnwick.exe"
  Delete "$INSTDIR\tarnwick-build.exe"
  Delete "$INSTDIR\tarnwick-verify.exe"
  Delete "$INSTDIR\tarnwick-publish.exe"
  Delete "$INSTDIR\orvzip.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
