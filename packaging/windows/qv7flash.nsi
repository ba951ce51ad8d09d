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
; The program's folder is also its default release folder, so:
; - its path has no blank: the program refuses a release folder with one at
;   start-up ("Installation error!"); the directory page says so and refuses
;   such a folder, and so does a silent install given one with /D=;
; - the Users group may change its files, so that an ordinary user can unpack
;   a release there and the program can write its logs beside it;
; - the uninstaller deletes only the files this installer wrote, by name, and
;   leaves the folder in place while it still holds a release or logs.
;
; The installer itself is a 64-bit program (the amd64 stub), like the
; programs it carries; it runs on 64-bit Windows and under wine64.

!ifndef VERSION | FILE_VERSION | WINDOW_EXE | CLI_EXE | ICON | OUTFILE
  !error "Define VERSION, FILE_VERSION, WINDOW_EXE, CLI_EXE, ICON and OUTFILE (makensis -DVERSION=... )"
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
; The Users group by its well-known SID, whatever the system's language.
!define USERS_SID "*S-1-5-32-545"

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
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

!include MUI2.nsh
!include LogicLib.nsh

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TEXT "Setup will install ${PRODUCT} ${VERSION}, the firmware updater for QV7 organ boards, for all users of this computer.$\r$\n$\r$\nThe program's folder (${DEFAULT_FOLDER} unless you choose another) is also its release folder: unpack a firmware release there, next to qv7flash.exe (qv7_flash_config.ini and its image files, with avrdude.exe and avrdude.conf when it updates the controller). Or choose the release's folder in the window with File > Choose Release Folder... (qv7flash-cli.exe: --app-dir).$\r$\n$\r$\nClick Next to continue."
!define MUI_DIRECTORYPAGE_TEXT_TOP "Setup will install ${PRODUCT} in the following folder, which is also where a firmware release is unpacked.$\r$\n$\r$\nChoose a folder whose path has no blanks: QV7 Flash does not start in a folder with a blank in its path (so not in Program Files)."
!define MUI_FINISHPAGE_TEXT "${PRODUCT} has been installed in $INSTDIR.$\r$\n$\r$\nUnpack a firmware release into $INSTDIR, next to qv7flash.exe, or choose its folder in the window with File > Choose Release Folder..."
!define MUI_FINISHPAGE_RUN "$INSTDIR\qv7flash.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Run ${PRODUCT}"
!insertmacro MUI_PAGE_WELCOME
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE RefuseFolderWithBlank  ; for the next page only
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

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

Function RefuseFolderWithBlank
  Call InstallDirHasBlank
  ${If} $0 == 1
    MessageBox MB_OK|MB_ICONEXCLAMATION "The folder $\"$INSTDIR$\" has a blank in its path.$\r$\n$\r$\nQV7 Flash does not start in such a folder: choose one without blanks, for example ${DEFAULT_FOLDER}."
    Abort
  ${EndIf}
FunctionEnd

Function .onInit
  SetShellVarContext all
  SetRegView 64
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
FunctionEnd

Section "QV7 Flash"
  SetOutPath "$INSTDIR"
  File "/oname=qv7flash.exe" "${WINDOW_EXE}"
  File "/oname=qv7flash-cli.exe" "${CLI_EXE}"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  ; Users may change the folder's files (unpack a release, the logs).
  nsExec::ExecToLog '"$SYSDIR\icacls.exe" "$INSTDIR" /grant ${USERS_SID}:(OI)(CI)M'
  Pop $0
  ${If} $0 != 0
    DetailPrint "Users could not be given the right to change $INSTDIR (icacls: $0)"
  ${EndIf}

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
  Delete "${SHORTCUT}"
  Delete "$INSTDIR\qv7flash.exe"
  Delete "$INSTDIR\qv7flash-cli.exe"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
