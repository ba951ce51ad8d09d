#!/usr/bin/env bash
# Installs qv7flash-setup.exe silently under wine into a fresh prefix of its
# own (BUILD_DIR/installer-prefix), runs the installed qv7flash-cli.exe,
# uninstalls silently and checks what is left: the programs, the shortcut and
# the registry key are gone, a release unpacked next to the program stays.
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

program_dir="$WINEPREFIX/drive_c/Program Files/QV7 Flash"
program_dir_win='C:\Program Files\QV7 Flash'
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

expected_values=(
  "DisplayName|QV7 Flash"
  "DisplayVersion|$version"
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

# --- 2: a release unpacked next to the program is its default and stays -----
install
cp -r "$build/demo-release/." "$program_dir/"
if wine "$cli" connect --virtual-board >"$log" 2>&1 && grep -q "Connection to QV7 established." "$log"; then
  pass "installed qv7flash-cli.exe connect --virtual-board, release next to the program"
else
  fail "installed qv7flash-cli.exe connect --virtual-board, release next to the program"
fi

: >"$log"
if run_and_wait "$program_dir/Uninstall.exe" /S; then pass "Uninstall.exe /S"; else fail "Uninstall.exe /S" "exit status $?"; fi
check_uninstalled "uninstalled with a release in the program folder: programs, shortcut and uninstall key gone"
kept=yes
for f in "$build/demo-release"/*; do
  cmp -s "$f" "$program_dir/$(basename "$f")" || { kept=no; echo "lost: $(basename "$f")" >>"$log"; }
done
if [ "$kept" = yes ]; then
  pass "uninstalled: the release files and their folder stay"
else
  fail "uninstalled: the release files and their folder stay"
fi

wineserver -w || true
exit $status
