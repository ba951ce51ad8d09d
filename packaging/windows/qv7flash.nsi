; qv7flash-setup.exe: installs QV7 Flash for 64-bit Windows, per machine.
;
;   makensis -DVERSION=4.2 -DFILE_VERSION=4.2.0.0 -DWINDOW_EXE=path/qv7flash.exe
;            -DCLI_EXE=path/qv7flash-cli.exe -DOUTFILE=path/qv7flash-setup.exe qv7flash.nsi
;
; (packaging/windows/CMakeLists.txt: cmake --build build-win --target installer).
;
; Installs qv7flash.exe (the window) and qv7flash-cli.exe into
; "Program Files\QV7 Flash", a Start-menu shortcut for all users and the
; uninstaller, registered under Uninstall\QV7 Flash in the 64-bit registry.
; The program's folder is also its default release folder: the uninstaller
; deletes only the files this installer wrote, by name, and leaves the folder
; in place while it still holds a release or logs.
;
; The installer itself is a 64-bit program (the amd64 stub), like the
; programs it carries; it runs on 64-bit Windows and under wine64.

!ifndef VERSION | FILE_VERSION | WINDOW_EXE | CLI_EXE | OUTFILE
  !error "Define VERSION, FILE_VERSION, WINDOW_EXE, CLI_EXE and OUTFILE (makensis -DVERSION=... )"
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

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\QV7 Flash"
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

!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TEXT "Setup will install ${PRODUCT} ${VERSION}, the firmware updater for QV7 organ boards, for all users of this computer.$\r$\n$\r$\nThe program's folder is also its release folder: unpack a firmware release (qv7_flash_config.ini, its image files, avrdude.exe and avrdude.conf) next to the program, or choose another folder in the window with File > Choose Release Folder... (qv7flash-cli.exe: --app-dir).$\r$\n$\r$\nClick Next to continue."
!define MUI_FINISHPAGE_TEXT "${PRODUCT} has been installed. Start it from the Start menu.$\r$\n$\r$\nUnpack a firmware release into $INSTDIR, or choose its folder in the window with File > Choose Release Folder...$\r$\n$\r$\nUninstalling leaves a release unpacked there in place."
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

Function .onInit
  SetShellVarContext all
  SetRegView 64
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

  CreateShortcut "${SHORTCUT}" "$INSTDIR\qv7flash.exe" "" "$INSTDIR\qv7flash.exe" 0 \
                 SW_SHOWNORMAL "" "Update the firmware of a QV7 organ board"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$\"$INSTDIR\qv7flash.exe$\""
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" "$\"$INSTDIR\Uninstall.exe$\""
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" "$\"$INSTDIR\Uninstall.exe$\" /S"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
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
