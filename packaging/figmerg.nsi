; figmerg's Windows installer, one per architecture, made by scripts/release.sh with makensis:
;   makensis -DVERSION=1.2.3 -DVERSION_QUAD=1.2.3.0 -DARCH=win64 -DFILES=folder -DOUTFILE=setup.exe
; FILES holds what the ZIP holds: figmerg.exe, figmerg-cli.exe, README.txt, LICENSE.txt.
; It installs them to Program Files\figmerg (the 64-bit one for the 64-bit build), with a Start
; menu shortcut, an Add/Remove Programs entry and the Explorer verb "Consolidate with figmerg" on
; .obj files; its uninstaller takes away exactly that. /S installs and uninstalls silently.

!ifndef VERSION | VERSION_QUAD | ARCH | FILES | OUTFILE
  !error "scripts/release.sh passes VERSION, VERSION_QUAD, ARCH, FILES and OUTFILE"
!endif

Unicode true
!if ${ARCH} == win64
  ; A 64-bit installer for the 64-bit program: it reads and writes the 64-bit registry and
  ; Program Files, and a 32-bit Windows refuses to start it at all.
  Target amd64-unicode
  !define PROGRAM_FILES $PROGRAMFILES64
!else if ${ARCH} == win32
  !define PROGRAM_FILES $PROGRAMFILES
!else
  !error "ARCH is win64 or win32"
!endif

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh
!include x64.nsh

!define PRODUCT figmerg
!define PUBLISHER "the figmerg authors"
!define UNINSTALL_KEY Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}
; Under SystemFileAssociations the verb joins whatever program opens .obj files; it never takes
; the association itself.
!define VERB_PARENT Software\Classes\SystemFileAssociations\.obj
!define VERB_KEY ${VERB_PARENT}\shell\${PRODUCT}
!define SHORTCUT $SMPROGRAMS\${PRODUCT}.lnk
!define UNINSTALLER uninstall.exe

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "${PROGRAM_FILES}\${PRODUCT}"
; An upgrade goes where the installed version is.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" InstallLocation
RequestExecutionLevel admin
SetCompressor /SOLID lzma
ManifestDPIAware true

VIProductVersion ${VERSION_QUAD}
VIFileVersion ${VERSION_QUAD}
VIAddVersionKey ProductName "${PRODUCT}"
VIAddVersionKey CompanyName "${PUBLISHER}"
VIAddVersionKey LegalCopyright "Copyright (c) ${PUBLISHER}, MIT License"
VIAddVersionKey FileDescription "${PRODUCT} ${VERSION} setup (${ARCH})"
VIAddVersionKey FileVersion "${VERSION}"
VIAddVersionKey ProductVersion "${VERSION}"

!define MUI_ICON "${__FILEDIR__}/../res/figmerg.ico"
!define MUI_UNICON "${__FILEDIR__}/../res/figmerg.ico"
!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_LICENSE "${FILES}/LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE English

; The installer's own registry view: the 64-bit one for the 64-bit build, the 32-bit one
; (WOW6432Node on a 64-bit Windows) for the 32-bit build, where Windows expects each.
!macro OwnView
  !if ${ARCH} == win64
    SetRegView 64
  !else
    SetRegView 32
  !endif
!macroend

; Explorer reads the verb from the system's native view, whichever build wrote it.
!macro NativeView
  !if ${ARCH} == win64
    SetRegView 64
  !else
    ${If} ${RunningX64}
      SetRegView 64
    ${Else}
      SetRegView 32
    ${EndIf}
  !endif
!macroend

; RemoveInstalled VIEW: runs the uninstaller of a figmerg installed in that registry view, in
; place and to its end, and takes away the uninstaller itself. Installing over any version, of
; either architecture, leaves one figmerg and one entry.
!macro RemoveInstalled view
  SetRegView ${view}
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" InstallLocation
  ${If} $0 != ""
  ${AndIf} ${FileExists} "$0\${UNINSTALLER}"
    DetailPrint "removing the installed version from $0"
    ExecWait '"$0\${UNINSTALLER}" /S _?=$0'
    Delete "$0\${UNINSTALLER}"
    RMDir "$0"
  ${EndIf}
!macroend

Function .onInit
  SetShellVarContext all
  !insertmacro OwnView
FunctionEnd

Function un.onInit
  SetShellVarContext all
  !insertmacro OwnView
FunctionEnd

Section "figmerg"
  !insertmacro RemoveInstalled 32
  !if ${ARCH} == win64
    !insertmacro RemoveInstalled 64
  !else
    ${If} ${RunningX64}
      !insertmacro RemoveInstalled 64
    ${EndIf}
  !endif

  SetOutPath "$INSTDIR"
  File "${FILES}/figmerg.exe"
  File "${FILES}/figmerg-cli.exe"
  File "${FILES}/README.txt"
  File "${FILES}/LICENSE.txt"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  CreateShortcut "${SHORTCUT}" "$INSTDIR\figmerg.exe" "" "$INSTDIR\figmerg.exe" 0 SW_SHOWNORMAL \
    "" "One group per Poser figure in an OBJ mesh file"

  !insertmacro NativeView
  WriteRegStr HKLM "${VERB_KEY}" "" "Consolidate with figmerg"
  WriteRegStr HKLM "${VERB_KEY}" Icon "$INSTDIR\figmerg.exe"
  WriteRegStr HKLM "${VERB_KEY}\command" "" '"$INSTDIR\figmerg.exe" "%1"'

  !insertmacro OwnView
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegStr HKLM "${UNINSTALL_KEY}" DisplayName "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" DisplayVersion "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" Publisher "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" DisplayIcon "$INSTDIR\figmerg.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" InstallLocation "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" UninstallString '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" QuietUninstallString '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" EstimatedSize $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" NoModify 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" NoRepair 1
SectionEnd

; Takes away what the installer added and nothing else: a file the user put in the folder keeps
; the folder, and another program's verb or value on .obj keeps the keys above the verb.
Section "Uninstall"
  Delete "$INSTDIR\figmerg.exe"
  Delete "$INSTDIR\figmerg-cli.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"

  Delete "${SHORTCUT}"

  !insertmacro NativeView
  DeleteRegKey HKLM "${VERB_KEY}"
  DeleteRegKey /ifempty HKLM "${VERB_PARENT}\shell"
  DeleteRegKey /ifempty HKLM "${VERB_PARENT}"
  DeleteRegKey /ifempty HKLM "Software\Classes\SystemFileAssociations"

  !insertmacro OwnView
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
