#!/usr/bin/env bash
# Installs qv7flash-setup.exe silently under wine into a fresh prefix of its
# own (BUILD_DIR/installer-prefix), into its default folder C:\QV7Flash, and
# runs the installed programs: qv7flash-cli.exe with a release folder named,
# then, with the demo release unpacked next to them, the window (its
# start-up read from outside by qv7-window-probe.exe) and a whole update
# with controller firmware through the installed qv7flash-cli.exe and
# avrdude.exe, against HOST_BOARD (the Linux qv7-virtual-board) on COM5 (see
# scripts/wine-com-port.sh). Uninstalls silently and checks what is left: the
# programs, the shortcut and the registry key are gone, the release stays.
# A silent install into a folder with a blank is refused; so is such a
# folder on the directory page, when qv7-installer-pages.exe goes through
# the installer's pages (screenshots of them in BUILD_DIR/tests/win32).
#
#   scripts/windows-installer-test.sh [BUILD_DIR [HOST_BOARD]]  (default build-win,
#                                     BUILD_DIR/host/sim/qv7-virtual-board)
#
# The Windows build must have made the installer first
# (cmake --build BUILD_DIR --target installer); scripts/windows-tests.sh does
# both. Prints a "passed" or "FAILED" line per check, exits 1 if one failed.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-${BUILD_DIR:-build-win}}"
build="$(cd "$BUILD_DIR" && pwd)"
host_board="${2:-$build/host/sim/qv7-virtual-board}"
setup="$build/qv7flash-setup.exe"
if [ ! -f "$setup" ]; then
  echo "qv7flash-setup.exe: FAILED ($setup is missing: cmake --build $BUILD_DIR --target installer)"
  exit 1
fi

export WINEPREFIX="$build/installer-prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono/Gecko installer prompts
# A server left from an interrupted run would hold on to the old prefix.
[ -d "$WINEPREFIX" ] && { wineserver -k 2>/dev/null || true; }
rm -rf "$WINEPREFIX"
wineboot -i >/dev/null 2>&1
wineserver -w
# The window is started too: no waiting for a window manager (see windows-tests.sh).
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1

program_dir="$WINEPREFIX/drive_c/QV7Flash"
program_dir_win='C:\QV7Flash'
probe="$build/tests/win32/qv7-window-probe.exe"
# wine's icacls.exe does nothing: a stand-in records what the installer asks
# of it (loaded instead of wine's own: the override).
recorded="$WINEPREFIX/drive_c/windows/system32/recorded-arguments.txt"
cp "$build/tests/win32/qv7-record-arguments.exe" "$WINEPREFIX/drive_c/windows/system32/icacls.exe"
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;icacls.exe=n"
shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/QV7 Flash.lnk"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\QV7 Flash'
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
programs=(qv7flash.exe qv7flash-cli.exe Uninstall.exe)
# avrdude beside the program, its source and licence in a subfolder; the
# program's licence and the user documentation.
carried=(avrdude.exe avrdude.conf avrdude-version.txt LICENSE.txt README.txt)
# shellcheck source=scripts/wine-com-port.sh
. scripts/wine-com-port.sh
com_install_trap
log="$build/installer-test.log"
status=0

pass() { echo "$1: passed"; }
fail() { echo "$1: FAILED${2:+ ($2)}"; [ -s "$log" ] && cat "$log"; status=1; }

# One value of the uninstall key in the 64-bit registry view, without the
# type column and wine's carriage return; empty when the value is missing.
reg_value() {
  wine reg query "$key" /v "$1" /reg:64 2>/dev/null | tr -d '\r' \
    | sed -n "s/^ *$1 *REG_[A-Z_]* *//p" || true
}

# Runs the installer or the uninstaller, then waits for every process of the
# prefix: the uninstaller copies itself to %TEMP%, starts the copy and returns
# at once.
run_and_wait() {
  local code=0
  wine "$@" >"$log" 2>&1 || code=$?
  wineserver -w
  return $code
}

install() {
  : >"$log"
  if run_and_wait "$setup" /S; then pass "qv7flash-setup.exe /S"; else fail "qv7flash-setup.exe /S" "exit status $?"; fi
}

# Everything the installer writes outside the program's folder is gone, and
# so are the programs.
check_uninstalled() {
  local what="$1" left=()
  : >"$log"
  for f in "${programs[@]}" "${carried[@]}" avrdude-source docs; do [ -e "$program_dir/$f" ] && left+=("$f"); done
  [ -e "$shortcut" ] && left+=("the Start-menu shortcut")
  wine reg query "$key" /reg:64 >/dev/null 2>&1 && left+=("the uninstall key")
  if [ ${#left[@]} -eq 0 ]; then pass "$what"; else fail "$what" "left: ${left[*]}"; fi
}

# --- 1: install, the installed programs, the uninstaller the registry names --
install

: >"$log"
missing=()
for f in "${programs[@]}"; do [ -f "$program_dir/$f" ] || missing+=("$f"); done
if [ ${#missing[@]} -eq 0 ] && cmp -s "$build/cli/qv7flash-cli.exe" "$program_dir/qv7flash-cli.exe"; then
  pass "installed into \"$program_dir_win\": ${programs[*]}"
else
  fail "installed into \"$program_dir_win\"" "missing or not the built qv7flash-cli.exe: ${missing[*]:-}"
fi

# Uninstall.exe has a version description of its own, not the installer's.
what="Uninstall.exe's own version description"
strings -el "$program_dir/Uninstall.exe" >"$log" 2>/dev/null || : >"$log"
if grep -qx "QV7 Flash $version Uninstaller" "$log" && ! grep -qx "QV7 Flash $version Setup" "$log"; then
  pass "$what (QV7 Flash $version Uninstaller)"
else
  fail "$what"
fi

what="installed beside the programs: ${carried[*]}, avrdude-source\\ with avrdude's source and licence"
: >"$log"
for f in "${carried[@]}"; do [ -f "$program_dir/$f" ] || echo "missing: $f" >>"$log"; done
cmp -s "$build/avrdude/avrdude.exe" "$program_dir/avrdude.exe" || echo "not the built avrdude.exe" >>"$log"
for f in "$build/avrdude/source/"*; do
  cmp -s "$f" "$program_dir/avrdude-source/$(basename "$f")" || echo "missing or changed: avrdude-source/$(basename "$f")" >>"$log"
done
ls "$program_dir/avrdude-source/"*.orig.tar.* "$program_dir/avrdude-source/"*.dsc \
   "$program_dir/avrdude-source/COPYING" "$program_dir/avrdude-source/"*.patch >/dev/null 2>>"$log" || true
if [ ! -s "$log" ]; then pass "$what"; else fail "$what"; fi

# The shortcut names the window by its full path (a .lnk keeps it in ANSI).
if [ -f "$shortcut" ] && grep -qaF "$program_dir_win\\qv7flash.exe" "$shortcut"; then
  pass "Start-menu shortcut for all users to qv7flash.exe"
else
  fail "Start-menu shortcut for all users to qv7flash.exe" "$shortcut"
fi

# EstimatedSize: the three programs in KiB, rounded up, and so avrdude and
# the documents beside them.
bytes=0
for f in "${programs[@]}"; do bytes=$((bytes + $(stat -c %s "$program_dir/$f" 2>/dev/null || echo 0))); done
more=0
for f in avrdude.exe avrdude.conf LICENSE.txt README.txt; do
  more=$((more + $(stat -c %s "$program_dir/$f" 2>/dev/null || echo 0)))
done
estimated="$(printf '0x%x' $(((bytes + 1023) / 1024 + (more + 1023) / 1024)))"
expected_values=(
  "DisplayName|QV7 Flash"
  "DisplayVersion|$version"
  "DisplayIcon|\"$program_dir_win\\qv7flash.exe\",0"
  "EstimatedSize|$estimated"
  "InstallLocation|$program_dir_win"
  "UninstallString|\"$program_dir_win\\Uninstall.exe\""
  "QuietUninstallString|\"$program_dir_win\\Uninstall.exe\" /S"
  "NoModify|0x1"
  "NoRepair|0x1"
)
wrong=()
for pair in "${expected_values[@]}"; do
  name="${pair%%|*}" want="${pair#*|}"
  got="$(reg_value "$name")"
  [ "$got" = "$want" ] || wrong+=("$name='$got', expected '$want'")
done
: >"$log"
if [ ${#wrong[@]} -eq 0 ]; then
  pass "uninstall key $key"
else
  printf '%s\n' "${wrong[@]}" >"$log"; fail "uninstall key $key"
fi

# The program's folder: an explicit ACL, inheritance removed, only
# Administrators and SYSTEM may change it, Users read and execute. The
# release folder: Users may change its files (a release unpacked by an
# ordinary user, the logs); the program finds it in the registry.
release_dir_win="$(wine reg query 'HKLM\Software\qv7flash\qv7flash' /v releaseFolder /reg:64 2>/dev/null | tr -d '\r' \
  | sed -n 's/^ *releaseFolder *REG_SZ *//p' || true)"
release_dir="$(winepath -u "$release_dir_win" 2>/dev/null || true)"
what="icacls: $program_dir_win for administrators only (Users read and execute), the release folder $release_dir_win for Users to change"
cp "$recorded" "$log" 2>/dev/null || : >"$log"
if grep -qF "\"$program_dir_win\" /inheritance:r /grant:r *S-1-5-32-544:(OI)(CI)F *S-1-5-18:(OI)(CI)F *S-1-5-32-545:(OI)(CI)RX" "$log" \
   && ! grep -qF "\"$program_dir_win\" /grant *S-1-5-32-545:(OI)(CI)M" "$log" \
   && grep -qiE ' "C:\\users\\Public\\Documents\\QV7Flash" /grant \*S-1-5-32-545:\(OI\)\(CI\)M' "$log" \
   && [ -n "$release_dir" ] && [ -d "$release_dir" ]; then
  pass "$what"
else
  fail "$what"
fi

cli="$program_dir/qv7flash-cli.exe"
if wine "$cli" --help >"$log" 2>&1 && grep -q "^Usage: qv7flash-cli" "$log"; then
  pass "installed qv7flash-cli.exe --help"
else
  fail "installed qv7flash-cli.exe --help"
fi

app_dir="$build/installer-check-release"
rm -rf "$app_dir" && cp -r "$build/demo-release" "$app_dir"
if wine "$cli" connect --virtual-board --app-dir "$app_dir" >"$log" 2>&1 \
   && grep -q "Connection to QV7 established." "$log"; then
  pass "installed qv7flash-cli.exe connect --virtual-board --app-dir"
else
  fail "installed qv7flash-cli.exe connect --virtual-board --app-dir"
fi

# The silent uninstall as Apps & Features runs it: the QuietUninstallString.
quiet="$(reg_value QuietUninstallString)"
uninstaller="$(sed -n 's/^"\([^"]*\)" \/S$/\1/p' <<<"$quiet")"
if [ -n "$uninstaller" ] && run_and_wait "$uninstaller" /S; then
  pass "QuietUninstallString: $quiet"
else
  fail "QuietUninstallString: $quiet"
fi
check_uninstalled "uninstalled: programs, shortcut and uninstall key gone"
if [ ! -e "$program_dir" ]; then
  pass "uninstalled: the empty program folder gone"
else
  : >"$log"; fail "uninstalled: the empty program folder gone" "left: $(find "$program_dir" -mindepth 1 -printf '%f ')"
fi

# --- 2: the installed programs with the demo release in the release folder --
install
release_dir="$(winepath -u "$release_dir_win" 2>/dev/null || echo "$WINEPREFIX/drive_c/users/Public/Documents/QV7Flash")"
cp -r "$build/demo-release/." "$release_dir/"

# A FTD2XX.DLL planted in the release folder (which every user may write) is
# not loaded, also with the release folder as the working folder: no device.
cp "$build/d2xx-stand-in/FTD2XX.DLL" "$release_dir/"
what="a FTD2XX.DLL planted in the release folder is not loaded"
code=0
(cd "$release_dir" && wine "$cli" devices --provider d2xx >"$log" 2>&1) || code=$?
if [ "$code" -eq 3 ] && grep -q "d2xx: FTD2XX.DLL" "$log"; then pass "$what (exit status 3)"; else fail "$what" "exit status $code"; fi
rm -f "$release_dir/FTD2XX.DLL"

# The window starts on it without being told where it is: no installation
# error, connected, Connect and Update enabled. While it runs, the installer
# refuses to write (exit status 3) and changes nothing. The probe reads the
# window's console and closes it.
what="installed qv7flash.exe --virtual-board starts up connected in the release folder"
if [ ! -f "$probe" ]; then
  echo "$probe is missing" >"$log"; fail "$what"
else
  # Ended in any case: a window that does not close must not hold the test.
  timeout 180 wine "$program_dir/qv7flash.exe" --virtual-board >/dev/null 2>&1 &
  window_pid=$!
  sleep 5
  what_running="qv7flash-setup.exe /S while QV7 Flash runs asks to close it and writes nothing"
  before="$(stat -c %Y "$program_dir/qv7flash.exe")"
  code=0
  wine "$setup" /S >"$log" 2>&1 || code=$?
  if [ "$code" -eq 3 ] && [ "$(stat -c %Y "$program_dir/qv7flash.exe")" = "$before" ]; then
    pass "$what_running (exit status 3)"
  else
    fail "$what_running" "exit status $code"
  fi
  if wine "$probe" 90 >"$log" 2>&1; then pass "$what"; else fail "$what"; fi
  wait "$window_pid" || true
fi

# A whole update with controller firmware as an owner runs it: the installed
# programs with their defaults (the demo release in the release folder the
# installer made), the installed avrdude.exe, the board on COM5.
what="installed qv7flash-cli.exe update on COM5 with the installed avrdude.exe, the demo release in the release folder"
: >"$log"
if com_board_start installer "$host_board" no-pacing >>"$log" 2>&1 && com_port_map COM5 >>"$log" 2>&1; then
  code=0
  com_run wine "$cli" update --port COM5 </dev/null >"$log" 2>&1 || code=$?
  if [ "$code" -eq 0 ] && ! grep -q "Installation error!" "$log" && grep -q "Operation succesfull." "$log" \
     && grep -qF "avrdude: verifying flash memory against $release_dir_win\qv7_controller_4.2.hex" "$log" \
     && grep -q "bytes of eeprom verified" "$log" && [ -s "$release_dir/qv7_update_log.txt" ]; then
    pass "$what"
  else
    fail "$what" "exit status $code"
  fi
else
  fail "$what" "no board on COM5"
fi
com_cleanup

# A remembered release folder of the uninstalling user: its key goes too.
wine reg add 'HKCU\Software\qv7flash\qv7flash' /v releaseFolder /d "$release_dir_win" /f >/dev/null 2>&1
: >"$log"
if run_and_wait "$program_dir/Uninstall.exe" /S; then pass "Uninstall.exe /S"; else fail "Uninstall.exe /S" "exit status $?"; fi
check_uninstalled "uninstalled with a release in the release folder: programs, shortcut and uninstall key gone"
what="uninstalled: the program's keys gone (HKLM release folder, HKCU remembered folder)"
if ! wine reg query 'HKLM\Software\qv7flash\qv7flash' /reg:64 >/dev/null 2>&1 \
   && ! wine reg query 'HKCU\Software\qv7flash\qv7flash' >/dev/null 2>&1; then
  pass "$what"
else
  : >"$log"; fail "$what"
fi
kept=yes
for f in "$build/demo-release"/* "$release_dir/qv7_update_log.txt"; do
  [ -e "$f" ] || { kept=no; echo "missing: $f" >>"$log"; continue; }
  [ "$f" = "$release_dir/qv7_update_log.txt" ] && continue
  cmp -s "$f" "$release_dir/$(basename "$f")" || { kept=no; echo "lost: $(basename "$f")" >>"$log"; }
done
if [ "$kept" = yes ]; then
  pass "uninstalled: the release files, the update log and the release folder stay"
else
  fail "uninstalled: the release files, the update log and the release folder stay"
fi

# --- 3: a folder with a blank is refused -------------------------------------
# /D= takes the rest of the command line unquoted: through cmd, which
# passes it on as it is (wine would quote an argument with blanks).
blank_dir="$WINEPREFIX/drive_c/QV7 Flash Test"
code=0
run_and_wait cmd /c "$(winepath -w "$setup")" /S '/D=C:\QV7' Flash Test || code=$?
what="qv7flash-setup.exe /S into a folder with a blank is refused"
if [ "$code" -ne 0 ] && [ ! -e "$blank_dir" ] && ! wine reg query "$key" /reg:64 >/dev/null 2>&1; then
  pass "$what (exit status $code)"
else
  fail "$what" "exit status $code"
fi

# --- 4: the installer's pages, as a user goes through them --------------------
# qv7-installer-pages.exe clicks through them (a folder with a blank refused
# on the way, "Run QV7 Flash" unticked) and saves a screenshot of each.
pages="$build/tests/win32/qv7-installer-pages.exe"
what="qv7flash-setup.exe's pages: where a release goes, a folder with a blank refused, Run QV7 Flash"
: >"$log"
wine "$setup" >/dev/null 2>&1 &
setup_pid=$!
if wine "$pages" "$(winepath -w "$build/tests/win32")" >"$log" 2>&1 && wait "$setup_pid" \
   && [ -f "$program_dir/qv7flash.exe" ]; then
  pass "$what (screenshots $build/tests/win32/installer-*.png)"
else
  fail "$what"
fi
wineserver -k 2>/dev/null || true  # a setup left on a page that did not come
run_and_wait "$program_dir/Uninstall.exe" /S || true

wineserver -w || true
exit $status
