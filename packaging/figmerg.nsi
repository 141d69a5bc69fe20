; figmerg's Windows installer, one per architecture, made by scripts/release.sh with makensis:
;   makensis -DVERSION=1.2.3 -DVERSION_QUAD=1.2.3.0 -DARCH=win64 -DFILES=folder -DOUTFILE=setup.exe
;            -DICON=figmerg.ico (the build's, drawn by res/make_icon.py)
; FILES holds what the ZIP holds: figmerg.exe, figmerg-cli.exe, README.txt, LICENSE.txt.
; It installs them to Program Files\figmerg (the 64-bit one for the 64-bit build), with a Start
; menu shortcut, an Add/Remove Programs entry and the Explorer verb "Consolidate with figmerg" on
; .obj files; its uninstaller takes away exactly that. /S installs and uninstalls silently.
; Neither touches anything while figmerg.exe runs: they ask the user to close it, and with /S
; they end with exit code 2 and change nothing. An older version over a newer one asks first;
; with /S it is refused (exit code 2) unless /DOWNGRADE is given.

!ifndef VERSION | VERSION_QUAD | ARCH | FILES | OUTFILE | ICON
  !error "scripts/release.sh passes VERSION, VERSION_QUAD, ARCH, FILES, OUTFILE and ICON"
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
!include WordFunc.nsh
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
; figmerg.exe holds this mutex while it runs (src/shell/FIGMERG.cpp names the same).
!define RUNNING_MUTEX "Global\figmerg-running"
; The exit code of an install or uninstall that was refused or cancelled, silent or not.
!define EXIT_REFUSED 2

Name "${PRODUCT} ${VERSION}"
BrandingText "${PRODUCT} ${VERSION}"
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
VIAddVersionKey OriginalFilename "${PRODUCT}-${VERSION}-${ARCH}-setup.exe"
; The uninstaller is made from the installer's stub, version record and all: it gets its own
; before it is packed, with its integrity sum made again.
!uninstfinalize 'python3 "${__FILEDIR__}/uninstaller_version.py" "%1" \
  "FileDescription=${PRODUCT} ${VERSION} uninstaller (${ARCH})" "OriginalFilename=${UNINSTALLER}"'
; -DKEEP_UNINSTALLER=PATH keeps a copy of the finished uninstaller there, for the release tests
; to read on a machine that cannot run the installer.
!ifdef KEEP_UNINSTALLER
  !uninstfinalize 'cp "%1" "${KEEP_UNINSTALLER}"'
!endif

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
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

; WaitUntilClosed PREFIX: returns only once no figmerg.exe runs. While one does, the user is
; asked to close it (Retry or Cancel); Cancel, and /S, end the installer or uninstaller with
; EXIT_REFUSED before it has changed anything.
!macro WaitUntilClosed prefix
Function ${prefix}WaitUntilClosed
  again:
    ; SYNCHRONIZE access: the mutex exists when it opens, and also when another user's program
    ; holds it and this one may not open it; only "not found" means no figmerg runs.
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${RUNNING_MUTEX}") p .r0 ?e'
    Pop $1
    ${If} $0 P<> 0
      System::Call 'kernel32::CloseHandle(p r0)'
    ${ElseIf} $1 = 2
      Return
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
      "figmerg is running. Close it, then choose Retry." /SD IDCANCEL IDRETRY again
    SetErrorLevel ${EXIT_REFUSED}
    Quit
FunctionEnd
!macroend
!insertmacro WaitUntilClosed ""
!insertmacro WaitUntilClosed "un."

; RefuseDowngrade VIEW: a figmerg newer than this one installed in that registry view is
; replaced only when the user says so, or with /S when /DOWNGRADE is given.
!macro RefuseDowngrade view
  SetRegView ${view}
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" DisplayVersion
  ${If} $0 != ""
    ; "1.2.3-dirty" compares as 1.2.3.
    ${WordFind} "$0" "-" "+1{" $1
    ${VersionCompare} "$1" "${VERSION_QUAD}" $2
    ${If} $2 = 1
      ${GetParameters} $3
      ClearErrors
      ${GetOptions} "$3" "/DOWNGRADE" $4
      ${IfNot} ${Errors}
        Goto downgrade_allowed_${view}
      ${EndIf}
      MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 \
        "figmerg $0 is installed, newer than this ${VERSION}. Replace it with the older version?" \
        /SD IDNO IDYES downgrade_allowed_${view}
      SetErrorLevel ${EXIT_REFUSED}
      Quit
    ${EndIf}
  ${EndIf}
  downgrade_allowed_${view}:
!macroend

; Where figmerg is installed now, before this version writes its own entry: the folder of the
; entry in this installer's own view in $R8, of the entry in the other view in $R9 ("" for none).
!macro FindInstalled
  !insertmacro OwnView
  ReadRegStr $R8 HKLM "${UNINSTALL_KEY}" InstallLocation
  StrCpy $R9 ""
  !if ${ARCH} == win64
    SetRegView 32
    ReadRegStr $R9 HKLM "${UNINSTALL_KEY}" InstallLocation
  !else
    ${If} ${RunningX64}
      SetRegView 64
      ReadRegStr $R9 HKLM "${UNINSTALL_KEY}" InstallLocation
    ${EndIf}
  !endif
  !insertmacro OwnView
!macroend

; Once this version is in place: an installation in another folder loses its files, and the other
; view's entry goes, so that any version of either architecture leaves one figmerg and one entry.
; The shortcut and the verb are shared, and were rewritten.
!macro RemoveOthers
  ${If} $R8 != ""
  ${AndIf} $R8 != $INSTDIR
    DetailPrint "removing the version installed in $R8"
    !insertmacro DeleteFiles "$R8"
  ${EndIf}
  ${If} $R9 != ""
    ${If} $R9 != $INSTDIR
      DetailPrint "removing the version installed in $R9"
      !insertmacro DeleteFiles "$R9"
    ${EndIf}
    !if ${ARCH} == win64
      SetRegView 32
    !else
      SetRegView 64
    !endif
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    !insertmacro OwnView
  ${EndIf}
!macroend

; DeleteFiles FOLDER: every file any version of figmerg installed there, and the folder if that
; leaves it empty.
!macro DeleteFiles folder
  Delete "${folder}\figmerg.exe"
  Delete "${folder}\figmerg-cli.exe"
  Delete "${folder}\README.txt"
  Delete "${folder}\LICENSE.txt"
  Delete "${folder}\${UNINSTALLER}"
  RMDir "${folder}"
!macroend

; File NAME with the outcome checked: a file that cannot be replaced (a figmerg started after
; the check, another program holding it) is never left behind as the old one under a new entry.
!macro NewFile name
  ClearErrors
  File "${FILES}/${name}"
  ${If} ${Errors}
    MessageBox MB_OK|MB_ICONSTOP "I can't write $INSTDIR\${name}. Close figmerg and try again." \
      /SD IDOK
    SetErrorLevel ${EXIT_REFUSED}
    Quit
  ${EndIf}
!macroend

Function .onInit
  SetShellVarContext all
  Call WaitUntilClosed
  !insertmacro RefuseDowngrade 32
  !if ${ARCH} == win64
    !insertmacro RefuseDowngrade 64
  !else
    ${If} ${RunningX64}
      !insertmacro RefuseDowngrade 64
    ${EndIf}
  !endif
  !insertmacro OwnView
FunctionEnd

Function un.onInit
  SetShellVarContext all
  Call un.WaitUntilClosed
  !insertmacro OwnView
FunctionEnd

Section "figmerg"
  ; figmerg may have been started while the pages were open.
  Call WaitUntilClosed
  !insertmacro FindInstalled
  SetOutPath "$INSTDIR"
  SetOverwrite try
  !insertmacro NewFile figmerg.exe
  !insertmacro NewFile figmerg-cli.exe
  !insertmacro NewFile README.txt
  !insertmacro NewFile LICENSE.txt
  SetOverwrite on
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

  !insertmacro RemoveOthers
SectionEnd

; Takes away what the installer added and nothing else: a file the user put in the folder keeps
; the folder, and another program's verb or value on .obj keeps the keys above the verb.
Section "Uninstall"
  Call un.WaitUntilClosed
  !insertmacro DeleteFiles "$INSTDIR"

  Delete "${SHORTCUT}"

  !insertmacro NativeView
  DeleteRegKey HKLM "${VERB_KEY}"
  DeleteRegKey /ifempty HKLM "${VERB_PARENT}\shell"
  DeleteRegKey /ifempty HKLM "${VERB_PARENT}"
  DeleteRegKey /ifempty HKLM "Software\Classes\SystemFileAssociations"

  !insertmacro OwnView
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
