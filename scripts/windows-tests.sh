#!/usr/bin/env bash
# Builds the core, the window qv7flash.exe, qv7flash-cli.exe, the installer
# qv7flash-setup.exe and the tests for 64-bit Windows with mingw-w64 and runs
# them under wine (the window's tests on a private Xvfb display). Installs
# what is missing (Debian 12, needs root or sudo). The build goes to
# build-win/ (BUILD_DIR overrides); wine gets a private prefix inside it.
#
# Left out on Windows: the Qt window, the benchmarks, the integration tests
# (pseudo-terminals, qv7-virtual-board, the real avrdude) and the Linux
# serial driver's tests; see tests/CMakeLists.txt. In their place
# scripts/windows-e2e-test.sh runs the Windows programs and avrdude.exe
# (built from Debian's avrdude source package, see
# packaging/windows/avrdude/) against the Linux qv7-virtual-board on a COM
# port; the Linux programs it needs are built into BUILD_DIR/host.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build-win}"

packages=(cmake make g++-mingw-w64-x86-64-posix googletest nlohmann-json3-dev wine wine64 nsis xvfb
          librsvg2-bin icoutils tmux bison flex dpkg-dev patch bc)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

mkdir -p "$BUILD_DIR"

# The window tests need an X display for wine: a private Xvfb unless one is given.
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 120); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] || { display_number=$n; break; }
  done
  Xvfb ":$display_number" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
  export DISPLAY=":$display_number"
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display_number" ] && break; sleep 0.1; done
fi

export WINEPREFIX="$(cd "$BUILD_DIR" && pwd)/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono/Gecko installer prompts
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i >/dev/null 2>&1
  wineserver -w
fi
# Without a window manager on the display, wine would wait for one at every
# window shown or hidden: wine draws the windows' frames itself instead.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
# The screen's DPI: 96 (one run of the window test below sets 144).
set_dpi() { wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1; }
set_dpi 96

# The build runs qv7-make-demo-release.exe through wine too.
cmake -S . -B "$BUILD_DIR" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DQV7_BUILD_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" --target all installer

# The Linux qv7-virtual-board (the board on a COM port) and qv7flash-cli (the
# same update on Linux, for the times) for scripts/windows-e2e-test.sh.
host_dir="$BUILD_DIR/host"
env -u CMAKE_TOOLCHAIN_FILE cmake -S . -B "$host_dir" -DQV7_BUILD_GUI=OFF -DQV7_BUILD_TESTS=OFF \
  -DQV7_BUILD_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$host_dir" -j"$(nproc)" --target qv7-virtual-board qv7flash-cli >/dev/null

status=0
log="$BUILD_DIR/cli-check.log"
pass() { echo "$1: passed"; }
fail() { echo "$1: FAILED${2:+ ($2)}"; cat "$log"; status=1; }

ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)" || status=1

# The window's screenshot after start-up (saved by win32_window_tests).
shot="$BUILD_DIR/tests/win32/qv7flash-win32-window.png"
[ -s "$shot" ] && echo "Screenshot of the Win32 window: $shot"

# The window on a screen of 144 dpi: its layout and fonts scaled (and a
# screenshot of it).
shot144="$BUILD_DIR/tests/win32/qv7flash-win32-window-144dpi.png"
rm -f "$shot144"
set_dpi 144
set +e
(cd "$BUILD_DIR/tests/win32" && timeout 300 wine ./win32_window_tests.exe --gtest_filter='Win32Dpi.*') >"$log" 2>&1
code=$?
set -e
set_dpi 96
what="the window at 144 dpi"
if [ "$code" -eq 0 ] && [ -s "$shot144" ]; then pass "$what (screenshot $shot144)"; else fail "$what" "exit status $code"; fi

# qv7flash.exe's own command line: --help where its output goes, and a
# wrong argument refused with exit status 2 before any window opens.
set +e
timeout 120 wine "$BUILD_DIR/app/qv7flash.exe" --help >"$log" 2>&1
code=$?
timeout 120 wine "$BUILD_DIR/app/qv7flash.exe" --no-such-option >>"$log" 2>&1
wrong=$?
set -e
what="qv7flash.exe --help and a wrong argument"
if [ "$code" -eq 0 ] && [ "$wrong" -eq 2 ] && grep -q "^Usage: qv7flash" "$log" \
   && grep -q 'Unknown argument "--no-such-option"' "$log"; then
  pass "$what"
else
  fail "$what" "exit status $code, $wrong"
fi

# Both programs' help in Windows terms: no XDG folders, ttys, the Linux-only
# qv7-virtual-board or /usr/share/doc.
cli="$BUILD_DIR/cli/qv7flash-cli.exe"
set +e
{ timeout 120 wine "$BUILD_DIR/app/qv7flash.exe" --help; timeout 120 wine "$cli" --help; } >"$log" 2>&1
code=$?
set -e
what="the programs' --help in Windows terms"
if [ "$code" -eq 0 ] && grep -q '%LOCALAPPDATA%' "$log" && grep -q 'COM3' "$log" \
   && ! grep -qE 'XDG_|~/\.local|tty|qv7-virtual-board|/usr/share|/dev/' "$log"; then
  pass "$what"
else
  fail "$what" "exit status $code"
fi

# Non-ASCII letters in arguments (the CLI reads the UTF-16 command line):
# Ü, é and € (the last one in Windows-1252, not in Latin-1) in a folder and
# in a user name, which reaches the virtual board and is read back.
intl_dir="$BUILD_DIR/Übung-é€"
rm -rf "$intl_dir"
set +e
LC_ALL=C.UTF-8 wine "$cli" demo-release "$intl_dir" >"$log" 2>&1
code=$?
# (The demo release names a controller firmware, and no avrdude.exe is
# here: the check ends with exit status 10 after reading the folder.)
LC_ALL=C.UTF-8 wine "$cli" check --app-dir "$intl_dir" >>"$log" 2>&1
LC_ALL=C.UTF-8 wine "$cli" set-user-name 'Kirche Zürich €' --virtual-board --app-dir "$intl_dir" >>"$log" 2>&1
named=$?
set -e
what="qv7flash-cli.exe with Ü, é and € in a path and in a user name"
if [ "$code" -eq 0 ] && [ "$named" -eq 0 ] && [ -f "$intl_dir/qv7_flash_config.ini" ] \
   && grep -q '^OK: configuration qv7_flash_config.ini' "$log" && grep -q 'Übung-é€\\' "$log" \
   && grep -q 'Customer Name: Kirche Zürich €' "$log" && ! grep -q 'Cannot convert' "$log"; then
  pass "$what"
else
  fail "$what" "exit status $code, $named"
fi

# The blank rule is the program folder's: qv7flash-cli.exe in a folder with
# a blank refuses to start (exit status 6); a release folder with blanks works
# (the virtual board inside the program has no serial port on Windows: the
# release without controller firmware).
blank_program="$BUILD_DIR/QV7 Flash Blank"
blank_release="$BUILD_DIR/My Releases/QV7 4.2"
rm -rf "$blank_program" "$BUILD_DIR/My Releases" && mkdir -p "$blank_program" "$blank_release"
cp "$cli" "$blank_program/"
cp -r "$BUILD_DIR/demo-release-without-controller/." "$blank_release/"
set +e
wine "$blank_program/qv7flash-cli.exe" --virtual-board --app-dir "$blank_release" >"$log" 2>&1
refused=$?
wine "$cli" update --virtual-board --app-dir "$blank_release" >>"$log" 2>&1
code=$?
set -e
what="a program folder with a blank refused, a release folder with blanks updated"
if [ "$refused" -eq 6 ] && grep -q "Path of QV Flash app contains blank(s):" "$log" && [ "$code" -eq 0 ] \
   && grep -q "Operation succesfull." "$log" && [ -s "$blank_release/qv7_update_log.txt" ]; then
  pass "$what"
else
  fail "$what" "exit status $refused, $code"
fi

# qv7flash-cli.exe itself: connect to the virtual board with the demo
# release, and no device without cables.
cli="$BUILD_DIR/cli/qv7flash-cli.exe"
app_dir="$BUILD_DIR/cli-check"
rm -rf "$app_dir" && cp -r "$BUILD_DIR/demo-release" "$app_dir"
what="qv7flash-cli.exe connect --virtual-board"
if wine "$cli" connect --virtual-board --app-dir "$app_dir" >"$log" 2>&1 \
   && grep -q "Connection to QV7 established." "$log"; then
  pass "$what"
else
  fail "$what"
fi
set +e
wine "$cli" devices >"$log" 2>&1
code=$?
set -e
what="qv7flash-cli.exe devices without cables names FTDI's driver"
if [ "$code" -eq 3 ] && grep -q "FTDI's USB driver, which Windows Update installs" "$log"; then
  pass "$what (exit status 3)"
else
  fail "$what" "exit status $code"
fi

# The virtual board inside the program has no serial port on Windows: a
# whole update of it (FPGA, slots, parameters, factory defaults) with the
# demo release without controller firmware. The controller stage runs in
# scripts/windows-e2e-test.sh, against a board on a COM port.
rm -rf "$app_dir" && cp -r "$BUILD_DIR/demo-release-without-controller" "$app_dir"
what="qv7flash-cli.exe update --virtual-board with the demo release without controller firmware"
if wine "$cli" update --virtual-board --app-dir "$app_dir" </dev/null >"$log" 2>&1 && grep -q "Operation succesfull." "$log"; then
  pass "$what"
else
  fail "$what"
fi

# The progress line on a console (tmux gives wine a terminal): wine's
# console takes VT mode without honouring it, so the line is redrawn with
# blanks; no escape sequence shows and no console line keeps a piece of it.
rm -rf "$app_dir" && cp -r "$BUILD_DIR/demo-release-without-controller" "$app_dir"
tmux_server="qv7-console-$$"  # a server of its own: it has this script's environment
screen_log="$BUILD_DIR/console-screen.txt"
tmux -L "$tmux_server" new-session -d -x 150 -y 50 \
  "wine '$cli' update --yes --virtual-board --app-dir '$app_dir'; echo EXIT=\$?; sleep 600"
for _ in $(seq 600); do
  tmux -L "$tmux_server" capture-pane -p -S - >"$screen_log" 2>/dev/null || true
  grep -q '^EXIT=' "$screen_log" && break
  sleep 0.5
done
tmux -L "$tmux_server" kill-server 2>/dev/null || true
cp "$screen_log" "$log"
what="qv7flash-cli.exe's progress line on wine's console"
if grep -q '^EXIT=0' "$screen_log" && grep -q "Operation succesfull." "$screen_log" \
   && ! grep -qE $'\x1b|\\[K|←' "$screen_log" && ! grep -qE ' left|block [0-9]|kB/s|stage [0-9]+ of' "$screen_log"; then
  pass "$what"
else
  fail "$what"
fi

# --provider d2xx: qv7flash-cli.exe loads FTD2XX.DLL from the system folder
# only. One planted beside the program and in the release folder (the
# working folder too) is not loaded: no device. The tests name the virtual
# board's stand-in by its path (QV7_TEST_D2XX_LIBRARY).
d2xx_dir="$BUILD_DIR/d2xx-check"
rm -rf "$d2xx_dir" "$app_dir" && mkdir -p "$d2xx_dir" && cp -r "$BUILD_DIR/demo-release" "$app_dir"
cp "$cli" "$d2xx_dir/"
cp "$BUILD_DIR/d2xx-stand-in/FTD2XX.DLL" "$d2xx_dir/"
cp "$BUILD_DIR/d2xx-stand-in/FTD2XX.DLL" "$app_dir/"
set +e
d2xx_cli="$(cd "$d2xx_dir" && pwd)/qv7flash-cli.exe"
log_path="$(cd "$(dirname "$log")" && pwd)/$(basename "$log")"
(cd "$app_dir" && wine "$d2xx_cli" devices --provider d2xx --app-dir . >"$log_path" 2>&1)
code=$?
set -e
what="qv7flash-cli.exe devices --provider d2xx with FTD2XX.DLL planted beside it and in the release folder"
if [ "$code" -eq 3 ] && grep -q "d2xx: FTD2XX.DLL" "$log"; then
  pass "$what (not loaded, exit status 3)"
else
  fail "$what" "exit status $code"
fi
rm -f "$d2xx_dir/FTD2XX.DLL" "$app_dir/FTD2XX.DLL"
what="qv7flash-cli.exe connect --provider d2xx with the stand-in named by QV7_TEST_D2XX_LIBRARY"
if QV7_TEST_D2XX_LIBRARY="$(winepath -w "$BUILD_DIR/d2xx-stand-in/FTD2XX.DLL")" QV7_VIRTUAL_BOARD=no-pacing \
     wine "$d2xx_dir/qv7flash-cli.exe" connect --provider d2xx --app-dir "$app_dir" >"$log" 2>&1 \
   && grep -q "Connection to QV7 established." "$log"; then
  pass "$what"
else
  fail "$what"
fi

# The Windows programs and avrdude.exe against a board on a COM port.
scripts/windows-e2e-test.sh "$BUILD_DIR" "$host_dir/sim/qv7-virtual-board" "$host_dir/cli/qv7flash-cli" || status=1

# qv7flash-setup.exe: installed and uninstalled silently in a prefix of its own.
scripts/windows-installer-test.sh "$BUILD_DIR" "$host_dir/sim/qv7-virtual-board" || status=1

wineserver -w || true  # let this prefix's server end before we return
exit $status
