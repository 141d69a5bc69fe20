; figmerg's Windows installer, one per architecture, made by scripts/release.sh with makensis:
;   makensis -DVERSION=1.2.3 -DVERSION_QUAD=1.2.3.0 -DARCH=win64 -DFILES=folder -DOUTFILE=setup.exe
;            -DICON=figmerg.ico (the build's, drawn by res/make_icon.py)
; FILES holds what the ZIP holds: figmerg.exe, figmerg-cli.exe, parts-classic.txt, README.txt,
; LICENSE.txt. It installs them to Program Files\figmerg (the 64-bit one for the 64-bit build),
; with a Start menu shortcut, an Add/Remove Programs entry, the Explorer verb "Consolidate with
; figmerg" on .obj files and, unless it is unticked or /NOPATH is given, the folder on the
; machine's PATH; its uninstaller takes away exactly that. /S installs and uninstalls silently.
; Neither touches anything while a file they would replace or remove is held by another program
; (figmerg.exe or figmerg-cli.exe running from the folder, for one), nor the installer while any
; figmerg runs: they name it and ask the user to close it,
; and with /S they end with exit code 2 and change nothing; the entry's uninstall commands end
; with that code too. An older version over a newer one asks first; with /S it is refused
; (exit code 2) unless /DOWNGRADE is given.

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
!include TextFunc.nsh
!include WordFunc.nsh
!include x64.nsh
!include Sections.nsh
!include WinMessages.nsh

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
; The option that starts the uninstaller's last step (un.onUninstSuccess), and how long that
; waits for the uninstaller that started it to end: tries a tenth of a second apart.
!define CLEANUP_OPTION /REMOVE-UNINSTALLER
!define CLEANUP_TRIES 600
!define CLEANUP_TRY_MS 100
; The Windows API's numbers that WaitUntilFree passes and reads.
!define GENERIC_WRITE_DELETE 0x40010000
!define FILE_SHARE_READ 1
!define OPEN_EXISTING 3
!define ERROR_FILE_NOT_FOUND 2
!define ERROR_PATH_NOT_FOUND 3
!define ERROR_SHARING_VIOLATION 32
; FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS
!define FORMAT_MESSAGE_SYSTEM 0x1200
; The machine's PATH, which every user's consoles get: an installation for the machine, in Program
; Files and HKLM, puts its folder there. (The user's own PATH, under HKCU, would be the PATH of
; whoever gave the installer its administrator's rights, often not the user who runs figmerg.)
; It is a value of the Session Manager's Environment key, which both registry views share. The
; entry's value PATH_ADDED holds what this installation appended to it ("" or none: nothing), so
; that the uninstaller takes off that entry and no other.
!define ENVIRONMENT_KEY "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"
; What the running programs are told has changed, so that they read the PATH again.
!define ENVIRONMENT_AREA Environment
!define PATH_ADDED PathAdded
!define NO_PATH_OPTION /NOPATH
!define HKEY_LOCAL_MACHINE 0x80000002
; RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND: the value as stored, of either string type.
!define RRF_PATH_VALUE 0x10000006
!define REG_SZ 1
; How long the programs that are told of the new PATH may take to answer, each.
!define SETTINGCHANGE_TIMEOUT_MS 5000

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
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_COMPONENTS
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

; WaitUntilClosed: returns only once no figmerg.exe runs, wherever it was started from. While one
; does, the user is asked to close it (Retry or Cancel); Cancel, and /S, end the installer with
; EXIT_REFUSED before it has changed anything. The uninstaller asks only about the files it
; removes (un.WaitUntilAllFree): a copy of figmerg run from elsewhere keeps none of them.
Function WaitUntilClosed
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

; WaitUntilFree: returns only once the file $0 can be replaced and deleted, or is not there. $1
; names the program the file is ("" for a file that is no program), $2 says what is to be done
; with it (replace or remove). While another program holds it, the user is asked to close that
; (Retry or Cancel); Cancel, and /S, end with EXIT_REFUSED. Uses $3 to $5.
!macro WaitUntilFree prefix
Function ${prefix}WaitUntilFree
  again:
    ; Replacing and deleting ask for write and delete access, sharing reads only, which Windows
    ; refuses for a running program's own file and for a file another program keeps open.
    ; Asking for them changes nothing: the file is opened as it is and closed again.
    System::Call 'kernel32::CreateFileW(w r0, i ${GENERIC_WRITE_DELETE}, i ${FILE_SHARE_READ}, \
      p 0, i ${OPEN_EXISTING}, i 0, p 0) p .r3 ?e'
    Pop $4
    ${If} $3 P<> -1
      System::Call 'kernel32::CloseHandle(p r3)'
      Return
    ${ElseIf} $4 = ${ERROR_FILE_NOT_FOUND}
      Return
    ${ElseIf} $4 = ${ERROR_PATH_NOT_FOUND}
      Return
    ${ElseIf} $4 = ${ERROR_SHARING_VIOLATION}
      ${If} $1 == ""
        StrCpy $5 "Another program has $0 open, so I can't $2 it. Close it, then choose Retry."
      ${Else}
        StrCpy $5 "$1 is running, so I can't $2 $0. Close it, then choose Retry."
      ${EndIf}
    ${Else}
      System::Call 'kernel32::FormatMessageW(i ${FORMAT_MESSAGE_SYSTEM}, p 0, i r4, i 0, \
        w .r5, i ${NSIS_MAX_STRLEN}, p 0)'
      ${TrimNewLines} "$5" $5
      StrCpy $5 "I can't $2 $0: $5 Choose Retry to try again."
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$5" /SD IDCANCEL IDRETRY again
    SetErrorLevel ${EXIT_REFUSED}
    Quit
FunctionEnd
!macroend
!insertmacro WaitUntilFree ""
!insertmacro WaitUntilFree "un."

; FileFree PREFIX PATH PROGRAM VERB: WaitUntilFree for one file.
!macro FileFree prefix path program verb
  StrCpy $0 "${path}"
  StrCpy $1 "${program}"
  StrCpy $2 "${verb}"
  Call ${prefix}WaitUntilFree
!macroend

; FolderFree PREFIX FOLDER VERB: WaitUntilFree for every file figmerg installs in FOLDER, but for
; the uninstaller's own file in the uninstaller (below, Section "Uninstall").
!macro FolderFree prefix folder verb
  !insertmacro FileFree "${prefix}" "${folder}\figmerg.exe" figmerg ${verb}
  !insertmacro FileFree "${prefix}" "${folder}\figmerg-cli.exe" figmerg-cli ${verb}
  !insertmacro FileFree "${prefix}" "${folder}\parts-classic.txt" "" ${verb}
  !insertmacro FileFree "${prefix}" "${folder}\README.txt" "" ${verb}
  !insertmacro FileFree "${prefix}" "${folder}\LICENSE.txt" "" ${verb}
  !if "${prefix}" == ""
    !insertmacro FileFree "" "${folder}\${UNINSTALLER}" "figmerg's uninstaller" ${verb}
  !endif
!macroend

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

; What each entry's installation appended to the PATH (PATH_ADDED), read before this
; version writes its own entry and takes the other view's away.
Var OwnPathAdded
Var OtherPathAdded

; Where figmerg is installed now, before this version writes its own entry: the folder of the
; entry in this installer's own view in $R8, of the entry in the other view in $R9 ("" for none),
; and what each appended to the PATH.
!macro FindInstalled
  !insertmacro OwnView
  ReadRegStr $R8 HKLM "${UNINSTALL_KEY}" InstallLocation
  ReadRegStr $OwnPathAdded HKLM "${UNINSTALL_KEY}" ${PATH_ADDED}
  StrCpy $R9 ""
  StrCpy $OtherPathAdded ""
  !if ${ARCH} == win64
    SetRegView 32
    ReadRegStr $R9 HKLM "${UNINSTALL_KEY}" InstallLocation
    ReadRegStr $OtherPathAdded HKLM "${UNINSTALL_KEY}" ${PATH_ADDED}
  !else
    ${If} ${RunningX64}
      SetRegView 64
      ReadRegStr $R9 HKLM "${UNINSTALL_KEY}" InstallLocation
      ReadRegStr $OtherPathAdded HKLM "${UNINSTALL_KEY}" ${PATH_ADDED}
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
  Delete "${folder}\parts-classic.txt"
  Delete "${folder}\README.txt"
  Delete "${folder}\LICENSE.txt"
  Delete "${folder}\${UNINSTALLER}"
  RMDir "${folder}"
!macroend

; Removed PATH: a file the uninstall could not delete ends it before the entry goes.
!macro Removed path
  ${If} ${FileExists} "${path}"
    MessageBox MB_OK|MB_ICONSTOP \
      "I can't remove ${path}: another program has it open. Close it and try again." /SD IDOK
    SetErrorLevel ${EXIT_REFUSED}
    Quit
  ${EndIf}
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

; The machine's PATH, as MachinePath (unexpanded) and MachinePathType (0 when there is no Path
; value).
; NSIS's strings hold NSIS_MAX_STRLEN characters: a Path that long is left alone, never read in
; part and written back cut.
Var MachinePath
Var MachinePathType

!macro PathFunctions prefix
; ReadMachinePath: the machine's Path into MachinePath and MachinePathType. Sets the error flag,
; with MachinePath "", when the value cannot be changed whole: too long, or of a type that is no string. Uses $0
; to $2.
Function ${prefix}ReadMachinePath
  StrCpy $MachinePath ""
  StrCpy $MachinePathType 0
  ClearErrors
  System::Call 'advapi32::RegGetValueW(p ${HKEY_LOCAL_MACHINE}, w "${ENVIRONMENT_KEY}", w "Path", \
    i ${RRF_PATH_VALUE}, *i .r0, p 0, *i .r1) i .r2'
  ${If} $2 = ${ERROR_FILE_NOT_FOUND}
    Return
  ${EndIf}
  ; The size in bytes, of UTF-16 characters and the terminating NUL.
  IntOp $1 $1 / 2
  ${If} $2 <> 0
  ${OrIf} $1 > ${NSIS_MAX_STRLEN}
    SetErrors
    Return
  ${EndIf}
  ReadRegStr $MachinePath HKLM "${ENVIRONMENT_KEY}" Path
  StrCpy $MachinePathType $0
FunctionEnd

; PathEntryFolder: the folder the PATH entry $3 names, as entries are compared: without the
; quotes around it or a backslash at its end, its variables expanded. Uses $4.
Function ${prefix}PathEntryFolder
  StrCpy $4 $3 1
  ${If} $4 == '"'
    StrCpy $4 $3 "" -1
    ${If} $4 == '"'
      StrCpy $3 $3 -1 1
    ${EndIf}
  ${EndIf}
  ExpandEnvStrings $3 $3
  StrCpy $4 $3 "" -1
  ${If} $4 == "\"
    StrCpy $3 $3 -1
  ${EndIf}
FunctionEnd

; FindPathEntry: the last entry of MachinePath that names the folder $R4, in any case: its offset in
; $R5 (-1 when none does) and its length in $R6. Uses $0 to $4.
Function ${prefix}FindPathEntry
  StrCpy $R5 -1
  StrCpy $R6 0
  StrLen $0 $MachinePath
  StrCpy $1 0
  StrCpy $2 0
  ; $1 is where the entry being read starts, $2 the character looked at; the value's end ends
  ; the last entry.
  ${Do}
    StrCpy $3 $MachinePath 1 $2
    ${If} $3 == ";"
    ${OrIf} $2 >= $0
      IntOp $4 $2 - $1
      StrCpy $3 $MachinePath $4 $1
      Call ${prefix}PathEntryFolder
      ${If} $3 == $R4
        StrCpy $R5 $1
        IntOp $R6 $2 - $1
      ${EndIf}
      IntOp $1 $2 + 1
    ${EndIf}
    IntOp $2 $2 + 1
  ${LoopUntil} $2 > $0
FunctionEnd

; RemovePathEntry: takes the entry that an installation appended to MachinePath, as its record $R7
; says (";FOLDER", or "FOLDER" where no separator was needed), off MachinePath again with one
; separator: the one after it when entries follow, else the one it was appended with, so that
; the rest reads as before. Nothing when no entry names the folder. Uses $0 to $4 and $R4 to $R6.
Function ${prefix}RemovePathEntry
  StrCpy $R4 $R7
  StrCpy $0 $R7 1
  ${If} $0 == ";"
    StrCpy $R4 $R7 "" 1
  ${EndIf}
  Call ${prefix}FindPathEntry
  ${If} $R5 < 0
    Return
  ${EndIf}
  StrLen $0 $MachinePath
  IntOp $1 $R5 + $R6
  ${If} $1 < $0
    IntOp $1 $1 + 1
  ${Else}
    StrCpy $2 $R7 1
    ${If} $2 == ";"
    ${AndIf} $R5 > 0
      IntOp $R5 $R5 - 1
    ${EndIf}
  ${EndIf}
  StrCpy $2 $MachinePath $R5
  StrCpy $3 $MachinePath "" $1
  StrCpy $MachinePath "$2$3"
FunctionEnd

; WriteMachinePath: MachinePath back as the machine's Path, of the type it had (REG_EXPAND_SZ for a new
; one, as Windows makes it), or no value when it is empty, which Windows reads alike. Then the
; running programs are told, so that the consoles started from now on have it.
Function ${prefix}WriteMachinePath
  ${If} $MachinePath == ""
    DeleteRegValue HKLM "${ENVIRONMENT_KEY}" Path
  ${ElseIf} $MachinePathType = ${REG_SZ}
    WriteRegStr HKLM "${ENVIRONMENT_KEY}" Path $MachinePath
  ${Else}
    WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" Path $MachinePath
  ${EndIf}
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:${ENVIRONMENT_AREA}" \
    /TIMEOUT=${SETTINGCHANGE_TIMEOUT_MS}
FunctionEnd
!macroend
!insertmacro PathFunctions ""
!insertmacro PathFunctions "un."

; Returns only once no figmerg runs and every file this installer replaces or removes is free:
; those in $INSTDIR, and those of an installation elsewhere ($R8 and $R9, from FindInstalled).
; Uses $0 to $5.
Function WaitUntilAllFree
  Call WaitUntilClosed
  !insertmacro FolderFree "" "$INSTDIR" replace
  ${If} $R8 != ""
  ${AndIf} $R8 != $INSTDIR
    !insertmacro FolderFree "" "$R8" remove
  ${EndIf}
  ${If} $R9 != ""
  ${AndIf} $R9 != $INSTDIR
    !insertmacro FolderFree "" "$R9" remove
  ${EndIf}
FunctionEnd

; The uninstaller's own file is left out: the uninstaller runs from it, and its last step waits
; for it (un.onUninstSuccess). A figmerg.exe that runs from the folder holds its file, and is
; named.
Function un.WaitUntilAllFree
  !insertmacro FolderFree "un." "$INSTDIR" remove
FunctionEnd

Function .onInit
  SetShellVarContext all
  !insertmacro FindInstalled
  Call WaitUntilAllFree
  !insertmacro RefuseDowngrade 32
  !if ${ARCH} == win64
    !insertmacro RefuseDowngrade 64
  !else
    ${If} ${RunningX64}
      !insertmacro RefuseDowngrade 64
    ${EndIf}
  !endif
  !insertmacro OwnView
  Call ReadPathOption
FunctionEnd

Function un.onInit
  SetShellVarContext all
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} "$0" "${CLEANUP_OPTION}" $1
  ${IfNot} ${Errors}
    Call un.Cleanup
  ${EndIf}
  Call un.WaitUntilAllFree
  !insertmacro OwnView
FunctionEnd

Section "figmerg" SecProgram
  SectionIn RO
  ; figmerg may have been started while the pages were open, and the folder may be another.
  !insertmacro FindInstalled
  Call WaitUntilAllFree
  SetOutPath "$INSTDIR"
  SetOverwrite try
  !insertmacro NewFile figmerg.exe
  !insertmacro NewFile figmerg-cli.exe
  !insertmacro NewFile parts-classic.txt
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
  ; The commands run the uninstaller where it is (_?=, unquoted and last), so that whoever runs
  ; them gets its exit code. Without _?=, an uninstaller copies itself to the temp folder, starts
  ; the copy and ends at once with 0, refused or not. Run where it is, it cannot delete its own
  ; file: its last step does that (un.onUninstSuccess).
  WriteRegStr HKLM "${UNINSTALL_KEY}" UninstallString '"$INSTDIR\${UNINSTALLER}" _?=$INSTDIR'
  WriteRegStr HKLM "${UNINSTALL_KEY}" QuietUninstallString \
    '"$INSTDIR\${UNINSTALLER}" /S _?=$INSTDIR'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" EstimatedSize $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" NoModify 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" NoRepair 1

  !insertmacro RemoveOthers
SectionEnd

; The choice alone: UpdatePath, below, puts the folder on the PATH when this is ticked, and takes
; an earlier figmerg's entry off either way.
Section "figmerg-cli on the PATH" SecPath
SectionEnd

Section "-PATH"
  Call UpdatePath
SectionEnd

; The PATH as chosen: entries that earlier figmerg installations appended go, except one naming
; this folder while SecPath is ticked; with SecPath the folder is on it, appended at its end unless
; an entry names it already (one made by hand, which stays as it is, or an earlier figmerg's). The entry
; records what this installation appended, if anything. Uses $0 to $4 and $R2 to $R7.
Function UpdatePath
  StrCpy $R3 ""
  Call ReadMachinePath
  ${If} ${Errors}
    ${If} ${SectionIsSelected} ${SecPath}
      DetailPrint "the PATH is too long for me to change: add $INSTDIR to it yourself"
    ${EndIf}
    Goto record
  ${EndIf}
  StrCpy $R2 $MachinePath
  StrCpy $R7 $OwnPathAdded
  Call KeepOrRemovePathEntry
  StrCpy $R7 $OtherPathAdded
  Call KeepOrRemovePathEntry
  ${If} ${SectionIsSelected} ${SecPath}
    StrCpy $R4 $INSTDIR
    Call FindPathEntry
    ${If} $R5 < 0
      StrCpy $0 $MachinePath "" -1
      ${If} $MachinePath == ""
      ${OrIf} $0 == ";"
        StrCpy $1 $INSTDIR
      ${Else}
        StrCpy $1 ";$INSTDIR"
      ${EndIf}
      StrLen $2 $MachinePath
      StrLen $3 $1
      IntOp $2 $2 + $3
      ${If} $2 < ${NSIS_MAX_STRLEN}
        StrCpy $MachinePath "$MachinePath$1"
        StrCpy $R3 $1
      ${Else}
        DetailPrint "the PATH is too long for me to change: add $INSTDIR to it yourself"
      ${EndIf}
    ${EndIf}
  ${EndIf}
  ${If} $MachinePath S!= $R2
    Call WriteMachinePath
  ${EndIf}
  record:
  !insertmacro OwnView
  ${If} $R3 == ""
    DeleteRegValue HKLM "${UNINSTALL_KEY}" ${PATH_ADDED}
  ${Else}
    WriteRegStr HKLM "${UNINSTALL_KEY}" ${PATH_ADDED} $R3
  ${EndIf}
FunctionEnd

; KeepOrRemovePathEntry: an earlier installation's record $R7 becomes this one's ($R3) when it
; names this folder and SecPath is ticked; otherwise its entry is taken off MachinePath.
Function KeepOrRemovePathEntry
  ${If} $R7 == ""
    Return
  ${EndIf}
  StrCpy $0 $R7 1
  StrCpy $1 $R7
  ${If} $0 == ";"
    StrCpy $1 $R7 "" 1
  ${EndIf}
  ${If} ${SectionIsSelected} ${SecPath}
  ${AndIf} $1 == $INSTDIR
    StrCpy $R3 $R7
  ${Else}
    Call RemovePathEntry
  ${EndIf}
FunctionEnd

; /NOPATH leaves the PATH section unticked, silent or not.
Function ReadPathOption
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} "$0" "${NO_PATH_OPTION}" $1
  ${IfNot} ${Errors}
    !insertmacro UnselectSection ${SecPath}
  ${EndIf}
FunctionEnd

; The uninstaller takes off the entry its installation appended to the PATH, and nothing else: an
; entry someone else had made stays. Uses $0 to $4 and $R2 to $R7.
Function un.UpdatePath
  ReadRegStr $R7 HKLM "${UNINSTALL_KEY}" ${PATH_ADDED}
  ${If} $R7 == ""
    Return
  ${EndIf}
  Call un.ReadMachinePath
  ${If} ${Errors}
    DetailPrint "the PATH is too long for me to change: take $INSTDIR off it yourself"
    Return
  ${EndIf}
  StrCpy $R2 $MachinePath
  Call un.RemovePathEntry
  ${If} $MachinePath S!= $R2
    Call un.WriteMachinePath
  ${EndIf}
FunctionEnd

; Takes away what the installer added and nothing else: a file the user put in the folder keeps
; the folder, and another program's verb or value on .obj keeps the keys above the verb.
Section "Uninstall"
  ; figmerg may have been started while the page was open.
  Call un.WaitUntilAllFree
  !insertmacro DeleteFiles "$INSTDIR"
  ; A program that opened a file since the check keeps it, and the entry stays to be run again.
  !insertmacro Removed "$INSTDIR\figmerg.exe"
  !insertmacro Removed "$INSTDIR\figmerg-cli.exe"
  !insertmacro Removed "$INSTDIR\parts-classic.txt"
  !insertmacro Removed "$INSTDIR\README.txt"
  !insertmacro Removed "$INSTDIR\LICENSE.txt"

  Delete "${SHORTCUT}"

  !insertmacro NativeView
  DeleteRegKey HKLM "${VERB_KEY}"
  DeleteRegKey /ifempty HKLM "${VERB_PARENT}\shell"
  DeleteRegKey /ifempty HKLM "${VERB_PARENT}"
  DeleteRegKey /ifempty HKLM "Software\Classes\SystemFileAssociations"

  !insertmacro OwnView
  Call un.UpdatePath
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

; The uninstaller's last step when it ran where it is installed, and so could not delete its own
; file: it starts that file without _?=, which runs as a copy in the temp folder, the way every
; uninstaller started so runs, and ends. The copy (un.Cleanup) waits for this process to end, then
; deletes the file and the folder.
Function un.onUninstSuccess
  ${If} ${FileExists} "$INSTDIR\${UNINSTALLER}"
    ; The copy's working folder is the temp folder; the folder must be nobody's to be removed.
    SetOutPath "$TEMP"
    Exec '"$INSTDIR\${UNINSTALLER}" ${CLEANUP_OPTION}'
  ${EndIf}
FunctionEnd

; The copy un.onUninstSuccess starts: once no process runs the uninstaller's file in the folder,
; it deletes it and the folder, if that leaves it empty. It touches only a folder without
; figmerg.exe and figmerg-cli.exe, so that the option given by hand to an installed figmerg's
; uninstaller does nothing.
Function un.Cleanup
  ${IfNot} ${FileExists} "$INSTDIR\figmerg.exe"
  ${AndIfNot} ${FileExists} "$INSTDIR\figmerg-cli.exe"
    StrCpy $0 0
    ${Do}
      Delete "$INSTDIR\${UNINSTALLER}"
      ${IfNot} ${FileExists} "$INSTDIR\${UNINSTALLER}"
        RMDir "$INSTDIR"
        ${Break}
      ${EndIf}
      Sleep ${CLEANUP_TRY_MS}
      IntOp $0 $0 + 1
    ${LoopUntil} $0 >= ${CLEANUP_TRIES}
  ${EndIf}
  Quit
FunctionEnd
