; qv7flash-setup.exe: installs QV7 Flash for 64-bit Windows, per machine.
;
;   makensis -DVERSION=4.2 -DFILE_VERSION=4.2.0.0 -DWINDOW_EXE=path/qv7flash.exe
;            -DCLI_EXE=path/qv7flash-cli.exe -DICON=path/qv7flash.ico
;            -DOUTFILE=path/qv7flash-setup.exe qv7flash.nsi
;
; (packaging/windows/CMakeLists.txt: cmake --build build-win --target installer).
;
; Installs qv7flash.exe (the window) and qv7flash-cli.exe into C:\QV7Flash
; (on the drive Windows is on), a Start-menu shortcut for all users and the
; uninstaller, registered under Uninstall\QV7 Flash in the 64-bit registry.
;
; The layout keeps what is run or loaded out of the reach of ordinary users:
; - the program's folder gets an explicit ACL, inheritance removed:
;   Administrators and SYSTEM full control, Users read and execute (icacls);
; - its path has no blank: the program refuses to start in such a folder
;   ("Installation error!"); the directory page says so and refuses such a
;   folder, and so does a silent install given one with /D=;
; - the releases and the logs live in the release folder, $DOCUMENTS\QV7Flash
;   of all users (C:\Users\Public\Documents\QV7Flash), which Users may
;   change and from which nothing is run or loaded; the program finds it
;   through HKLM\Software\qv7flash\qv7flash, value releaseFolder;
; - nothing is written while QV7 Flash runs: the installer and the
;   uninstaller ask to close it first;
; - the uninstaller deletes only the files this installer wrote, by name,
;   and its registry keys; it leaves the release folder (releases, logs) and
;   each user's settings backups, and says so.
;
; The installer itself is a 64-bit program (the amd64 stub), like the
; programs it carries; it runs on 64-bit Windows and under wine64.

!ifndef VERSION | FILE_VERSION | WINDOW_EXE | CLI_EXE | ICON | OUTFILE
  !error "Define VERSION, FILE_VERSION, WINDOW_EXE, CLI_EXE, ICON and OUTFILE (makensis -DVERSION=... )"
!endif

; Uninstall.exe has its own version information ("... Uninstaller"), which
; an uninstaller written by the installer cannot have (it is a copy of the
; installer's stub). So the build makes it in two passes:
;   makensis -DINNER ... -DOUTFILE=make-uninstaller.exe   (this script)
;   make-uninstaller.exe      writes Uninstall.exe beside itself, and ends
;   makensis -DUNINSTALLER=path/Uninstall.exe ...          the installer
; Without UNINSTALLER the installer writes its uninstaller itself.
!ifdef UNINSTALLER
  !pragma warning disable 6020  ; the uninstaller's code: compiled, written by the first pass
!endif

; avrdude and the documents (packaging/windows/CMakeLists.txt):
;   -DAVRDUDE_DIR=path   avrdude.exe, avrdude.conf, avrdude-version.txt and
;                        source/ (Debian's source package, the project's patch,
;                        avrdude's licence COPYING), from build-avrdude.sh
;   -DLICENSE_FILE=path  the program's licence, installed as LICENSE.txt
;   -DREADME_FILE=path   the user documentation, installed as README.txt
;   -DDOCS_DIR=path      further user documents (*.md) for the docs subfolder
!ifndef AVRDUDE_DIR | LICENSE_FILE | README_FILE | DOCS_DIR
  !error "Define AVRDUDE_DIR, LICENSE_FILE, README_FILE and DOCS_DIR (makensis -DAVRDUDE_DIR=... )"
!endif

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!define PRODUCT "QV7 Flash"
!define PUBLISHER "QV7 Flash developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\QV7 Flash"
!define SHORTCUT "$SMPROGRAMS\QV7 Flash.lnk"
!define DEFAULT_FOLDER "C:\QV7Flash"
; The Users group, Administrators and SYSTEM by their well-known SIDs,
; whatever the system's language.
!define USERS_SID "*S-1-5-32-545"
!define ADMINS_SID "*S-1-5-32-544"
!define SYSTEM_SID "*S-1-5-18"
; The program's own key: the release folder it made (the window keeps the
; user's choices under HKCU with the same path).
!define PROGRAM_KEY "Software\qv7flash\qv7flash"
!define RELEASE_FOLDER_NAME "QV7Flash"
Var ReleaseDir

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "${DEFAULT_FOLDER}"
; An update installs over the folder chosen the first time.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${FILE_VERSION}"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${FILE_VERSION}"
!ifdef INNER
  VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} Uninstaller"
  VIAddVersionKey "OriginalFilename" "Uninstall.exe"
!else
  VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} Setup"
!endif
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

!include MUI2.nsh
!include LogicLib.nsh

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TEXT "Setup will install ${PRODUCT} ${VERSION}, the firmware updater for QV7 organ boards, for all users of this computer.$\r$\n$\r$\nFirmware releases go into the release folder $ReleaseDir, which every user may change: unpack a release there (qv7_flash_config.ini and its image files). The update logs are written there too. Or choose a release's folder in the window with File > Choose Release Folder... (qv7flash-cli.exe: --app-dir).$\r$\n$\r$\nClick Next to continue."
!define MUI_DIRECTORYPAGE_TEXT_TOP "Setup will install ${PRODUCT} in the following folder. Only administrators may change it; releases go into $ReleaseDir.$\r$\n$\r$\nChoose a folder whose path has no blanks: QV7 Flash does not start in a folder with a blank in its path (so not in Program Files)."
!define MUI_FINISHPAGE_TEXT "${PRODUCT} has been installed in $INSTDIR.$\r$\n$\r$\nUnpack a firmware release into the release folder $ReleaseDir, or choose its folder in the window with File > Choose Release Folder..."
!define MUI_FINISHPAGE_RUN "$INSTDIR\qv7flash.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Run ${PRODUCT}"
!insertmacro MUI_PAGE_WELCOME
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE RefuseFolderWithBlank  ; for the next page only
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!define MUI_UNCONFIRMPAGE_TEXT_TOP "${PRODUCT} will be removed from $INSTDIR.$\r$\n$\r$\nKept: the release folder $ReleaseDir (your releases and the update logs) and the settings backups in each user's %LOCALAPPDATA%\qv7flash. Delete them yourself when you no longer need them."
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; $1 += the size of FILE in bytes.
!macro AddFileSize FILE
  FileOpen $4 "${FILE}" r
  FileSeek $4 0 END $5
  FileClose $4
  IntOp $1 $1 + $5
!macroend

; $0 := 1 when $INSTDIR has a blank, else 0.
Function InstallDirHasBlank
  Push $1
  Push $2
  StrCpy $0 0
  StrCpy $1 0
  ${Do}
    StrCpy $2 "$INSTDIR" 1 $1
    ${IfThen} $2 == "" ${|} ${ExitDo} ${|}
    ${If} $2 == " "
      StrCpy $0 1
      ${ExitDo}
    ${EndIf}
    IntOp $1 $1 + 1
  ${Loop}
  Pop $2
  Pop $1
FunctionEnd

; Waits until no QV7 Flash program of $INSTDIR runs: a running program's
; file cannot be opened for writing. Retry asks again; Cancel (and a silent
; run) ends with exit status 3 before anything was written.
!macro RefuseWhileRunning UN
Function ${UN}RefuseWhileRunning
  Push $0
  Push $1
  ${Do}
    StrCpy $0 ""
    ${If} ${FileExists} "$INSTDIR\qv7flash.exe"
      ClearErrors
      FileOpen $1 "$INSTDIR\qv7flash.exe" a
      ${If} ${Errors}
        StrCpy $0 "qv7flash.exe"
      ${Else}
        FileClose $1
      ${EndIf}
    ${EndIf}
    ${If} ${FileExists} "$INSTDIR\qv7flash-cli.exe"
      ClearErrors
      FileOpen $1 "$INSTDIR\qv7flash-cli.exe" a
      ${If} ${Errors}
        StrCpy $0 "$0 qv7flash-cli.exe"
      ${Else}
        FileClose $1
      ${EndIf}
    ${EndIf}
    ${IfThen} $0 == "" ${|} ${ExitDo} ${|}
    DetailPrint "QV7 Flash is running ($0)"
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "QV7 Flash is running ($0).$\r$\n$\r$\nClose the QV7 Flash window and any qv7flash-cli.exe (let an update end first), then click Retry." /SD IDCANCEL IDRETRY again
    SetErrorLevel 3
    Quit
    again:
  ${Loop}
  Pop $1
  Pop $0
FunctionEnd
!macroend
!insertmacro RefuseWhileRunning ""
!insertmacro RefuseWhileRunning "un."

Function RefuseFolderWithBlank
  Call InstallDirHasBlank
  ${If} $0 == 1
    MessageBox MB_OK|MB_ICONEXCLAMATION "The folder $\"$INSTDIR$\" has a blank in its path.$\r$\n$\r$\nQV7 Flash does not start in such a folder: choose one without blanks, for example ${DEFAULT_FOLDER}."
    Abort
  ${EndIf}
FunctionEnd

Function .onInit
!ifdef INNER
  ; The first pass: only the uninstaller, beside this program.
  WriteUninstaller "$EXEDIR\Uninstall.exe"
  SetErrorLevel 0
  Quit
!endif
  SetShellVarContext all
  SetRegView 64
  StrCpy $ReleaseDir "$DOCUMENTS\${RELEASE_FOLDER_NAME}"
  ; The default folder on the drive Windows is on.
  ${If} $INSTDIR == "${DEFAULT_FOLDER}"
    StrCpy $0 "$WINDIR" 2
    StrCpy $INSTDIR "$0\QV7Flash"
  ${EndIf}
  ; A silent install has no directory page: a folder with a blank ends it.
  ${If} ${Silent}
    Call InstallDirHasBlank
    ${If} $0 == 1
      SetErrorLevel 2
      Quit
    ${EndIf}
  ${EndIf}
FunctionEnd

Function un.onInit
  SetShellVarContext all
  SetRegView 64
  ReadRegStr $ReleaseDir HKLM "${PROGRAM_KEY}" "releaseFolder"
  ${IfThen} $ReleaseDir == "" ${|} StrCpy $ReleaseDir "$DOCUMENTS\${RELEASE_FOLDER_NAME}" ${|}
FunctionEnd

Section "QV7 Flash"
  Call RefuseWhileRunning

  ; The program's folder: only administrators (and SYSTEM) may change what
  ; is run from it; its ACL is set before the programs are written, so they
  ; take it on. Inheritance removed: a parent that lets users write (C:\
  ; lets them make folders) gives nothing.
  CreateDirectory "$INSTDIR"
  nsExec::ExecToLog '"$SYSDIR\icacls.exe" "$INSTDIR" /inheritance:r /grant:r ${ADMINS_SID}:(OI)(CI)F ${SYSTEM_SID}:(OI)(CI)F ${USERS_SID}:(OI)(CI)RX'
  Pop $0
  ${If} $0 != 0
    DetailPrint "The access rights of $INSTDIR could not be set (icacls: $0)"
    MessageBox MB_OK|MB_ICONEXCLAMATION "The access rights of $INSTDIR could not be set (icacls: $0): users who are not administrators may be able to change the program." /SD IDOK
  ${EndIf}

  SetOutPath "$INSTDIR"
  File "/oname=qv7flash.exe" "${WINDOW_EXE}"
  File "/oname=qv7flash-cli.exe" "${CLI_EXE}"
!ifdef UNINSTALLER
  File "/oname=Uninstall.exe" "${UNINSTALLER}"
!else
  WriteUninstaller "$INSTDIR\Uninstall.exe"
!endif

  ; The release folder: Users may change its files (unpack a release, the
  ; logs); the program runs and loads nothing from it.
  CreateDirectory "$ReleaseDir"
  nsExec::ExecToLog '"$SYSDIR\icacls.exe" "$ReleaseDir" /grant ${USERS_SID}:(OI)(CI)M'
  Pop $0
  ${If} $0 != 0
    DetailPrint "Users could not be given the right to change $ReleaseDir (icacls: $0)"
  ${EndIf}
  WriteRegStr HKLM "${PROGRAM_KEY}" "releaseFolder" "$ReleaseDir"

  CreateShortcut "${SHORTCUT}" "$INSTDIR\qv7flash.exe" "" "$INSTDIR\qv7flash.exe" 0 \
                 SW_SHOWNORMAL "" "Update the firmware of a QV7 organ board"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$\"$INSTDIR\qv7flash.exe$\",0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" "$\"$INSTDIR\Uninstall.exe$\""
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" "$\"$INSTDIR\Uninstall.exe$\" /S"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ; The size of what this installer wrote, in KiB (Apps shows it).
  StrCpy $1 0
  !insertmacro AddFileSize "$INSTDIR\qv7flash.exe"
  !insertmacro AddFileSize "$INSTDIR\qv7flash-cli.exe"
  !insertmacro AddFileSize "$INSTDIR\Uninstall.exe"
  IntOp $1 $1 + 1023
  IntOp $1 $1 / 1024
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $1
SectionEnd

; avrdude.exe and avrdude.conf beside the program, where it looks first for
; them; avrdude is GPL, so its corresponding source (Debian's source package
; and the project's patch) and its licence come along in avrdude-source\.
Section "-avrdude"
  SetOutPath "$INSTDIR"
  File "/oname=avrdude.exe" "${AVRDUDE_DIR}/avrdude.exe"
  File "/oname=avrdude.conf" "${AVRDUDE_DIR}/avrdude.conf"
  File "/oname=avrdude-version.txt" "${AVRDUDE_DIR}/avrdude-version.txt"
  SetOutPath "$INSTDIR\avrdude-source"
  File "${AVRDUDE_DIR}/source/*"
  SetOutPath "$INSTDIR"
SectionEnd

; The program's licence and the user documentation beside the program (the
; About box points at them).
Section "-Licence and documentation"
  SetOutPath "$INSTDIR"
  File "/oname=LICENSE.txt" "${LICENSE_FILE}"
  File "/oname=README.txt" "${README_FILE}"
  SetOutPath "$INSTDIR\docs"
  File /nonfatal "${DOCS_DIR}/*.md"
  SetOutPath "$INSTDIR"
  ; What these two sections wrote, added to the size the main section noted.
  StrCpy $1 0
  !insertmacro AddFileSize "$INSTDIR\avrdude.exe"
  !insertmacro AddFileSize "$INSTDIR\avrdude.conf"
  !insertmacro AddFileSize "$INSTDIR\LICENSE.txt"
  !insertmacro AddFileSize "$INSTDIR\README.txt"
  IntOp $1 $1 + 1023
  IntOp $1 $1 / 1024
  ReadRegDWORD $6 HKLM "${UNINSTALL_KEY}" "EstimatedSize"
  IntOp $1 $1 + $6
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $1
SectionEnd

Section "un.avrdude, licence and documentation"
  Delete "$INSTDIR\avrdude.exe"
  Delete "$INSTDIR\avrdude.conf"
  Delete "$INSTDIR\avrdude-version.txt"
  RMDir /r "$INSTDIR\avrdude-source"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\README.txt"
  RMDir /r "$INSTDIR\docs"
SectionEnd

; Only what the installer wrote, each file by name; RMDir without /r leaves
; the folder while the user's release files are in it.
Section "Uninstall"
  Call un.RefuseWhileRunning
  Delete "${SHORTCUT}"
  Delete "$INSTDIR\qv7flash.exe"
  Delete "$INSTDIR\qv7flash-cli.exe"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ; The program's keys: the release folder the installer made, and the
  ; uninstalling user's remembered release folder and window place.
  DeleteRegKey HKLM "${PROGRAM_KEY}"
  DeleteRegKey /ifempty HKLM "Software\qv7flash"
  DeleteRegKey HKCU "${PROGRAM_KEY}"
  DeleteRegKey /ifempty HKCU "Software\qv7flash"
  DetailPrint "Kept: the release folder $ReleaseDir (releases, update logs) and the settings backups in %LOCALAPPDATA%\qv7flash"
SectionEnd
