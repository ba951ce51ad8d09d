#!/usr/bin/env bash
# Installs qv7flash-setup.exe silently under wine into a fresh prefix of its
# own (BUILD_DIR/installer-prefix), into its default folder C:\QV7Flash, and
# runs the installed programs: qv7flash-cli.exe with a release folder named,
# then, with the demo release unpacked next to them, the window (its
# start-up read from outside by qv7-window-probe.exe) and a whole update
# through qv7flash-cli.exe. Uninstalls silently and checks what is left: the
# programs, the shortcut and the registry key are gone, the release stays.
# A silent install into a folder with a blank is refused; so is such a
# folder on the directory page, when qv7-installer-pages.exe goes through
# the installer's pages (screenshots of them in BUILD_DIR/tests/win32).
#
#   scripts/windows-installer-test.sh [BUILD_DIR]     (default build-win)
#
# The Windows build must have made the installer first
# (cmake --build BUILD_DIR --target installer); scripts/windows-tests.sh does
# both. Prints a "passed" or "FAILED" line per check, exits 1 if one failed.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-${BUILD_DIR:-build-win}}"
build="$(cd "$BUILD_DIR" && pwd)"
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
  for f in "${programs[@]}"; do [ -e "$program_dir/$f" ] && left+=("$f"); done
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

# The shortcut names the window by its full path (a .lnk keeps it in ANSI).
if [ -f "$shortcut" ] && grep -qaF "$program_dir_win\\qv7flash.exe" "$shortcut"; then
  pass "Start-menu shortcut for all users to qv7flash.exe"
else
  fail "Start-menu shortcut for all users to qv7flash.exe" "$shortcut"
fi

# EstimatedSize: the three files in KiB, rounded up.
bytes=0
for f in "${programs[@]}"; do bytes=$((bytes + $(stat -c %s "$program_dir/$f" 2>/dev/null || echo 0))); done
estimated="$(printf '0x%x' $(((bytes + 1023) / 1024)))"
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

# The Users group may change the folder's files (a release unpacked by an
# ordinary user, the logs): modify rights, inherited by files and folders.
what="icacls gives Users modify rights on $program_dir_win"
cp "$recorded" "$log" 2>/dev/null || : >"$log"
if grep -qF "\"$program_dir_win\" /grant *S-1-5-32-545:(OI)(CI)M" "$log"; then pass "$what"; else fail "$what"; fi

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

# --- 2: the installed programs with the demo release next to them -----------
install
cp -r "$build/demo-release/." "$program_dir/"

# The window starts on it: no installation error, connected, Connect and
# Update enabled. The probe reads its console and closes it.
what="installed qv7flash.exe --virtual-board starts up connected, the release next to it"
if [ ! -f "$probe" ]; then
  echo "$probe is missing" >"$log"; fail "$what"
else
  # Ended in any case: a window that does not close must not hold the test.
  timeout 180 wine "$program_dir/qv7flash.exe" --virtual-board >/dev/null 2>&1 &
  window_pid=$!
  if wine "$probe" 90 >"$log" 2>&1; then pass "$what"; else fail "$what"; fi
  wait "$window_pid" || true
fi

what="installed qv7flash-cli.exe update --virtual-board, the release next to it"
if wine "$cli" update --virtual-board </dev/null >"$log" 2>&1 && ! grep -q "Installation error!" "$log" \
   && grep -q "Operation succesfull." "$log" && [ -s "$program_dir/qv7_update_log.txt" ]; then
  pass "$what"
else
  fail "$what" "exit status or console"
fi

: >"$log"
if run_and_wait "$program_dir/Uninstall.exe" /S; then pass "Uninstall.exe /S"; else fail "Uninstall.exe /S" "exit status $?"; fi
check_uninstalled "uninstalled with a release in the program folder: programs, shortcut and uninstall key gone"
kept=yes
for f in "$build/demo-release"/* "$program_dir/qv7_update_log.txt"; do
  [ -e "$f" ] || { kept=no; echo "missing: $f" >>"$log"; continue; }
  [ "$f" = "$program_dir/qv7_update_log.txt" ] && continue
  cmp -s "$f" "$program_dir/$(basename "$f")" || { kept=no; echo "lost: $(basename "$f")" >>"$log"; }
done
if [ "$kept" = yes ]; then
  pass "uninstalled: the release files, the update log and their folder stay"
else
  fail "uninstalled: the release files, the update log and their folder stay"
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
