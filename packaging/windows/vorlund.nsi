; The Windows installer: per user, no administrator rights. It puts the
; window (vorlund.exe), dbfcheck.exe and the two text files in
; %LOCALAPPDATA%\Programs\Vorlund, a shortcut to the window in the user's
; Start menu, and an uninstall entry under HKCU; the uninstaller takes all
; of it away again. Built by the package_windows target:
;   makensis -DVERSION=x.y.z -DSTAGING=DIR -DOUTFILE=FILE -DICON=FILE vorlund.nsi

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include "FileFunc.nsh"

!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Vorlund"

Name "Vorlund ${VERSION}"
; The line under the pages names this program, not the installer's maker.
BrandingText "Vorlund ${VERSION}"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
InstallDir "$LOCALAPPDATA\Programs\Vorlund"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Vorlund"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "Vorlund ${VERSION} setup"
VIAddVersionKey "CompanyName" "The Vorlund developers"
VIAddVersionKey "LegalCopyright" "MIT licence"

LicenseData "${STAGING}\LICENSE.txt"
Page license
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Vorlund"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "${STAGING}\vorlund.exe"
  File "${STAGING}\dbfcheck.exe"
  File "${STAGING}\README.txt"
  File "${STAGING}\LICENSE.txt"
  File "${STAGING}\THIRD-PARTY-NOTICES.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortCut "$SMPROGRAMS\Vorlund.lnk" "$INSTDIR\vorlund.exe" "" \
      "$INSTDIR\vorlund.exe" 0 SW_SHOWNORMAL "" \
      "Find and fix header damage in dBASE/FoxPro tables"

  WriteRegStr HKCU "${UNINST_KEY}" "DisplayName" "Vorlund"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINST_KEY}" "Publisher" "The Vorlund developers"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\vorlund.exe"
  WriteRegStr HKCU "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINST_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoRepair" 1
  ; What "Apps and features" shows as the size: the folder's, in KiB.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINST_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\Vorlund.lnk"
  Delete "$INSTDIR\vorlund.exe"
  Delete "$INSTDIR\dbfcheck.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\THIRD-PARTY-NOTICES.txt"
  Delete "$INSTDIR\uninstall.exe"
  ; Only if empty: whatever the user put there stays.
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINST_KEY}"
SectionEnd
