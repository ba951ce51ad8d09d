#!/usr/bin/env bash
# The Windows programs against a board on a COM port, end to end under wine:
# the Linux qv7-virtual-board on a pseudo-terminal, mapped to a COM port of a
# prefix of this test's own (BUILD_DIR/e2e-prefix, see scripts/wine-com-port.sh),
# qv7flash-cli.exe with avrdude.exe and avrdude.conf beside it as the
# installer puts them, the demo release in a folder of its own.
#
#   scripts/windows-e2e-test.sh BUILD_DIR HOST_BOARD HOST_CLI
#
# HOST_BOARD is the Linux qv7-virtual-board, HOST_CLI the Linux qv7flash-cli
# (the same update on Linux, with Debian's avrdude, for the times). Rows:
# - a whole update with controller firmware on COM5: exit 0, the firmware
#   version changed, every carried value and the user name as before (a
#   backup taken afterwards holds the values of the one taken before), that
#   backup marked restored;
# - the Win32 window on COM5: a whole update with controller firmware started
#   by a click on Update (qv7-window-probe.exe --update), its outcome box
#   saying "Operation succesfull.", and the update log in the release folder
#   with avrdude's verified flash and the new firmware's readout;
# - a bootloader that never answers (on COM12): avrdude's lines reach the
#   console while it runs, the first attempt's lines within 15 s; the end is
#   no success; avrdude wrote nothing and the backup written before holds
#   the values and the name the board had (the board itself stays in its
#   bootloader until it is switched off and on);
# - COM12: the \\.\COM12 form reaches avrdude (a stand-in records its
#   arguments), and the terminal says COM12, never \\.\COM12.
# The times (avrdude stage, whole update, wine and Linux) go to
# BUILD_DIR/e2e/times.txt. Prints a "passed" or "FAILED" line per row, exits 1
# if one failed.
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(cd "${1:?BUILD_DIR}" && pwd)"
host_board="${2:?HOST_BOARD}"
host_cli="${3:?HOST_CLI}"

export WINEPREFIX="$build/e2e-prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
[ -d "$WINEPREFIX" ] && { wineserver -k 2>/dev/null || true; }
rm -rf "$WINEPREFIX"
wineboot -i >/dev/null 2>&1
wineserver -w
# The window row: no waiting for a window manager (see windows-tests.sh).
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1

# shellcheck source=scripts/wine-com-port.sh
. scripts/wine-com-port.sh
com_install_trap

work="$build/e2e"
rm -rf "$work" && mkdir -p "$work"
program="$work/program"
mkdir -p "$program"
cp "$build/cli/qv7flash-cli.exe" "$build/app/qv7flash.exe" "$build/avrdude/avrdude.exe" "$build/avrdude/avrdude.conf" \
  "$program/"
knobs=no-pacing
log="$work/row.log"
times="$work/times.txt"
: >"$times"
status=0
pass() { echo "$1: passed"; }
fail() { echo "$1: FAILED${2:+ ($2)}"; [ -s "$log" ] && cat "$log"; status=1; }

# Runs a program with each output line stamped with seconds since the start
# (stdout and stderr together, as a console shows them); the last line is
# "EXIT=<status>".
stamped() {
  local out="$1" start code=0
  shift
  start=$EPOCHREALTIME
  { "$@" 2>&1 || code=$?; echo "EXIT=$code"; } | while IFS= read -r line; do
    printf '%.2f %s\n' "$(bc <<<"$EPOCHREALTIME - $start")" "${line%$'\r'}"
  done >"$out" &
  wait $!
}
exit_of() { sed -n 's/^[0-9.]* EXIT=//p' "$1"; }
# Seconds (stamp) of the first line matching a pattern; empty when none.
stamp_of() { grep -m1 -E "^[0-9.]+ .*$2" "$1" | cut -d' ' -f1 || true; }
# A backup's user name and values (its [Parameters] section and after).
values_of() { tr -d '\r' <"$1" | sed -n '/^user_name=/p; /^\[Parameters\]/,$p'; }
firmware_of() { tr -d '\r' <"$1" | sed -n 's/^firmware_version=//p'; }
only_file() { find "$1" -name '*.ini' 2>/dev/null | head -n 1 || true; }
fresh_release() { rm -rf "$work/release" && cp -r "$build/demo-release" "$work/release"; }
cli() { wine "$program/qv7flash-cli.exe" "$@"; }
win_dir() { winepath -w "$1"; }

# --- 1: a whole update with controller firmware on COM5 -----------------------
fresh_release
com_board_start com5 "$host_board" "$knobs"
com_port_map COM5
stamped "$work/update-com5.txt" cli update --port COM5 --app-dir "$(win_dir "$work/release")" \
  --backup-dir "$(win_dir "$work/backup-before")"
cli backup --port COM5 --backup-dir "$(win_dir "$work/backup-after")" >"$work/backup-after.txt" 2>&1 || true
before="$(only_file "$work/backup-before")"
after="$(only_file "$work/backup-after")"
what="qv7flash-cli.exe update on COM5 with controller firmware"
cp "$work/update-com5.txt" "$log"
if [ "$(exit_of "$work/update-com5.txt")" = 0 ] && grep -q "Operation succesfull." "$log" \
   && grep -q "avrdude: .* bytes of flash verified" "$log" \
   && [ -n "$before" ] && [ -n "$after" ] && [ "$(firmware_of "$before")" != "$(firmware_of "$after")" ] \
   && [ "$(firmware_of "$after")" = 4.2 ] && diff <(values_of "$before") <(values_of "$after") >>"$log" \
   && [ "$(values_of "$before" | wc -l)" -gt 700 ] && tr -d '\r' <"$before" | grep -q '^restored='; then
  pass "$what (firmware $(firmware_of "$before") -> $(firmware_of "$after"), $(values_of "$before" | wc -l) values and the name as before, backup marked restored)"
else
  fail "$what" "exit status $(exit_of "$work/update-com5.txt")"
fi
a0="$(stamp_of "$work/update-com5.txt" 'Update takes approx')"
a1="$(stamp_of "$work/update-com5.txt" 'avrdude done')"
w1="$(stamp_of "$work/update-com5.txt" 'EXIT=')"
com_cleanup

# The same board on Linux with Debian's avrdude, for the times.
fresh_release
com_board_start linux "$host_board" "$knobs"
stamped "$work/update-linux.txt" "$host_cli" update --port "$com_board_link" --app-dir "$work/release" \
  --backup-dir "$work/backup-linux"
l0="$(stamp_of "$work/update-linux.txt" 'Update takes approx')"
l1="$(stamp_of "$work/update-linux.txt" 'avrdude done')"
lw="$(stamp_of "$work/update-linux.txt" 'EXIT=')"
com_cleanup
{
  echo "board: qv7-virtual-board $knobs, demo release"
  echo "wine  (qv7flash-cli.exe, avrdude.exe from Debian's source): avrdude stage $(bc <<<"${a1:-0} - ${a0:-0}") s, whole update $w1 s"
  echo "Linux (qv7flash-cli, Debian's avrdude):                     avrdude stage $(bc <<<"${l1:-0} - ${l0:-0}") s, whole update $lw s, exit $(exit_of "$work/update-linux.txt")"
} >>"$times"

# avrdude alone at the board's own pace (57600 baud each way), on a board
# that sits in its bootloader: avrdude.exe under wine, then Debian's avrdude.
paced_avrdude() {  # PROGRAM CONF PORT HEX EEP LOG
  local start=$EPOCHREALTIME code=0
  "$1" -C "$2" -pm644p -cstk500v1 -P "$3" -b57600 -U "flash:w:$4:i" -U "eeprom:w:$5:i" -e -l "$6" >/dev/null 2>&1 \
    || code=$?
  printf '%.2f s (exit %s)' "$(bc <<<"$EPOCHREALTIME - $start")" "$code"
}
hex="$work/release/qv7_controller_4.2.hex"
com_board_start paced "$host_board" no-firmware
com_port_map COM7
wine_avrdude() { wine "$program/avrdude.exe" "$@"; }
wine_paced="$(paced_avrdude wine_avrdude "$(win_dir "$program/avrdude.conf")" COM7 "$(win_dir "$hex")" \
  "$(win_dir "${hex%.hex}.eep")" "$(win_dir "$work/paced-wine.log")")"
com_cleanup
linux_paced="not measured (no Debian avrdude installed)"
if command -v avrdude >/dev/null && [ -f /etc/avrdude.conf ]; then
  com_board_start paced-linux "$host_board" no-firmware
  linux_paced="$(paced_avrdude avrdude /etc/avrdude.conf "$com_board_link" "$hex" "${hex%.hex}.eep" "$work/paced-linux.log")"
  com_cleanup
fi
echo "avrdude alone, flash and EEPROM written and verified at 57600 baud: wine $wine_paced, Linux $linux_paced" >>"$times"
cat "$times"

# --- 2: the window, a whole update started by a click --------------------------
fresh_release
com_board_start window "$host_board" "$knobs"
com_port_map COM5
what="qv7flash.exe on COM5: a whole update with controller firmware started by a click, its outcome box and log"
: >"$log"
if [ -z "${DISPLAY:-}" ]; then
  echo "no X display for the window" >"$log"; fail "$what"
else
  timeout 400 wine "$program/qv7flash.exe" --port COM5 --app-dir "$(win_dir "$work/release")" \
    --backup-dir "$(win_dir "$work/window-backup")" >/dev/null 2>&1 &
  window_pid=$!
  code=0
  com_run wine "$build/tests/win32/qv7-window-probe.exe" 300 --update >"$log" 2>&1 || code=$?
  wait "$window_pid" || true
  update_log="$work/release/qv7_update_log.txt"
  if [ "$code" -eq 0 ] && grep -q '^Box ' "$log" && grep -q "bytes of flash verified" "$log" \
     && grep -A1 '^Box ' "$log" | grep -q "Operation succesfull." \
     && grep -q "bytes of flash verified" "$update_log" && grep -q "Firmware Version: QV7 Standard #4.2" "$update_log"; then
    pass "$what"
  else
    [ -s "$update_log" ] && cat "$update_log" >>"$log"
    fail "$what" "probe exit status $code"
  fi
fi
com_cleanup

# --- 3: a bootloader that never answers, on COM12 -----------------------------
fresh_release
com_board_start silent "$host_board" "$knobs" bootloader-silent
com_port_map COM12
cli backup --port COM12 --backup-dir "$(win_dir "$work/silent-before")" >"$work/silent-before.txt" 2>&1 || true
stamped "$work/update-silent.txt" cli update --port COM12 --app-dir "$(win_dir "$work/release")" \
  --backup-dir "$(win_dir "$work/silent-backup")" --boot-timeout 20
before="$(only_file "$work/silent-before")"
after="$(only_file "$work/silent-backup")"
started="$(stamp_of "$work/update-silent.txt" 'Update takes approx')"
first="$(stamp_of "$work/update-silent.txt" 'attempt 1 of')"
ended="$(stamp_of "$work/update-silent.txt" 'EXIT=')"
what="a bootloader that never answers: avrdude's lines while it runs, a truthful end, nothing lost"
cp "$work/update-silent.txt" "$log"
if [ -n "$first" ] && [ -n "$started" ] && [ "$(bc <<<"$first - $started < 15")" = 1 ] \
   && [ "$(bc <<<"$ended - $first > 15")" = 1 ] \
   && [ "$(exit_of "$work/update-silent.txt")" != 0 ] && ! grep -q "Operation succesfull." "$log" \
   && grep -q "not written\|update failed" "$log" && ! grep -qE "erasing chip|bytes of (flash|eeprom) written" "$log" \
   && [ -n "$before" ] && [ -n "$after" ] && [ "$(values_of "$before" | wc -l)" -gt 700 ] \
   && diff <(values_of "$before") <(values_of "$after") >>"$log"; then
  pass "$what (first attempt's lines $(bc <<<"$first - $started") s after avrdude started, end at $ended s, exit $(exit_of "$work/update-silent.txt"))"
else
  fail "$what" "first attempt at ${first:-never}, avrdude from ${started:-never}, exit $(exit_of "$work/update-silent.txt")"
fi
echo "silent bootloader under wine: first attempt's lines $(bc <<<"${first:-0} - ${started:-0}") s after avrdude started, update ended after $ended s" >>"$times"

# --- 4: COM12 reaches avrdude as \\.\COM12, the terminal says COM12 -----------
# A stand-in avrdude.exe records its command line; the board it leaves in its
# bootloader is this row's own.
com_cleanup
com_board_start recorded "$host_board" "$knobs"
com_port_map COM12
recorder="$work/recorder"
mkdir -p "$recorder"
cp "$build/cli/qv7flash-cli.exe" "$build/avrdude/avrdude.conf" "$recorder/"
cp "$build/tests/win32/qv7-record-arguments.exe" "$recorder/avrdude.exe"
fresh_release
stamped "$work/update-recorded.txt" wine "$recorder/qv7flash-cli.exe" update --port COM12 --verbose \
  --app-dir "$(win_dir "$work/release")" --backup-dir "$(win_dir "$work/recorded-backup")" --boot-timeout 5
what="COM12: avrdude gets \\\\.\\COM12, the terminal says COM12"
{ cat "$work/update-recorded.txt"; cat "$recorder/recorded-arguments.txt" 2>/dev/null; } >"$log"
if grep -qF -- '-P \\.\COM12 ' "$recorder/recorded-arguments.txt" 2>/dev/null \
   && grep -q "COM12" "$work/update-recorded.txt" && ! grep -qF '\\.\COM12' "$work/update-recorded.txt"; then
  pass "$what"
else
  fail "$what"
fi
com_cleanup

what="no COM port mapping left in the prefix"
: >"$log"
left="$(wine reg query 'HKLM\Software\Wine\Ports' 2>/dev/null | tr -d '\r' | grep -i '^ *COM' || true)"
links="$(find "$WINEPREFIX/dosdevices" -maxdepth 1 -name 'com*' ! -name com1 -printf '%f ' || true)"
if [ -z "$left" ] && [ -z "$links" ]; then pass "$what"; else echo "$left $links" >"$log"; fail "$what"; fi

wineserver -w || true
exit $status
