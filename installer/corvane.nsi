; The Windows installer: the 64-bit module and tool in Program Files\Corvane, the 32-bit
; module in Program Files (x86)\Corvane, each registered with the regsvr32 of its own
; architecture; on 32-bit Windows the 32-bit module and tool in Program Files\Corvane.
; An uninstaller unregisters and removes everything. /S installs and uninstalls silently.
;   makensis -DVERSION=1.0 -DBIN64=build-windows/bin -DBIN32=build-windows32/bin
;            -DREADME=installer/README.txt -DOUTFILE=corvane-setup.exe installer/corvane.nsi
Unicode true
!include LogicLib.nsh
!include x64.nsh

Name "Corvane ${VERSION}"
OutFile "${OUTFILE}"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
ShowInstDetails show
ShowUninstDetails show

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Corvane"

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey "ProductName" "Corvane"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "Corvane ${VERSION} setup"
VIAddVersionKey "CompanyName" "Corvane"
VIAddVersionKey "LegalCopyright" ""

Page instfiles
UninstPage instfiles

; Registers or unregisters (/u) a module with the regsvr32 of the current file-system view;
; a failure stops the installer with an exit code.
!macro Regsvr32 options path
  ExecWait '"$SYSDIR\regsvr32.exe" /s ${options} "${path}"' $0
  ${If} $0 != 0
    DetailPrint "regsvr32 ${options} ${path} failed ($0)"
    SetErrors
  ${EndIf}
!macroend

Function .onInit
  ${If} ${RunningX64}
    SetRegView 64
    StrCpy $INSTDIR "$PROGRAMFILES64\Corvane"
  ${Else}
    StrCpy $INSTDIR "$PROGRAMFILES32\Corvane"
  ${EndIf}
FunctionEnd

Function un.onInit
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
FunctionEnd

Section "Corvane"
  ClearErrors
  ; The 32-bit module, for 32-bit hosts (32-bit Office, classic ASP, 32-bit script hosts).
  SetOutPath "$PROGRAMFILES32\Corvane"
  File "${BIN32}\Corvane.dll"
  File "/oname=README.txt" "${README}"
  ${IfNot} ${RunningX64}
    File "${BIN32}\corvane.exe"
  ${EndIf}
  !insertmacro Regsvr32 "" "$PROGRAMFILES32\Corvane\Corvane.dll"
  ${If} ${RunningX64}
    SetOutPath "$INSTDIR"
    File "${BIN64}\Corvane.dll"
    File "${BIN64}\corvane.exe"
    File "/oname=README.txt" "${README}"
    ${DisableX64FSRedirection}
    !insertmacro Regsvr32 "" "$INSTDIR\Corvane.dll"
    ${EnableX64FSRedirection}
  ${EndIf}
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Corvane ${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Corvane"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${If} ${Errors}
    SetErrorLevel 2
    Abort "A module could not be registered."
  ${EndIf}
SectionEnd

Section "Uninstall"
  !insertmacro Regsvr32 "/u" "$PROGRAMFILES32\Corvane\Corvane.dll"
  Delete "$PROGRAMFILES32\Corvane\Corvane.dll"
  Delete "$PROGRAMFILES32\Corvane\README.txt"
  ${If} ${RunningX64}
    ${DisableX64FSRedirection}
    !insertmacro Regsvr32 "/u" "$INSTDIR\Corvane.dll"
    ${EnableX64FSRedirection}
    Delete "$INSTDIR\Corvane.dll"
    Delete "$INSTDIR\README.txt"
  ${EndIf}
  Delete "$INSTDIR\corvane.exe"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$PROGRAMFILES32\Corvane"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
