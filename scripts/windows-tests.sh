#!/usr/bin/env bash
# Builds the core, the window qv7flash.exe, qv7flash-cli.exe, the installer
# qv7flash-setup.exe and the tests for 64-bit Windows with mingw-w64 and runs
# them under wine (the window's tests on a private Xvfb display). Installs
# what is missing (Debian 12, needs root or sudo). The build goes to
# build-win/ (BUILD_DIR overrides); wine gets a private prefix inside it.
#
# Left out on Windows: the Qt window, the benchmarks, the integration tests
# (pseudo-terminals, qv7-virtual-board, the real avrdude) and the Linux
# serial driver's tests; see tests/CMakeLists.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build-win}"

packages=(cmake make g++-mingw-w64-x86-64-posix googletest nlohmann-json3-dev wine wine64 nsis xvfb)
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

# The build runs qv7-make-demo-release.exe through wine too.
cmake -S . -B "$BUILD_DIR" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DQV7_BUILD_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" --target all installer

status=0
log="$BUILD_DIR/cli-check.log"
pass() { echo "$1: passed"; }
fail() { echo "$1: FAILED${2:+ ($2)}"; cat "$log"; status=1; }

ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)" || status=1

# The window's screenshot after start-up (saved by win32_window_tests).
shot="$BUILD_DIR/tests/win32/qv7flash-win32-window.png"
[ -s "$shot" ] && echo "Screenshot of the Win32 window: $shot"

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
what="qv7flash-cli.exe devices without cables"
if [ "$code" -eq 3 ]; then pass "$what (exit status 3)"; else fail "$what" "exit status $code"; fi

# --provider d2xx: qv7flash-cli.exe loads FTD2XX.DLL from its own folder,
# here the virtual board's stand-in; without the DLL there is no device.
d2xx_dir="$BUILD_DIR/d2xx-check"
rm -rf "$d2xx_dir" && mkdir -p "$d2xx_dir"
cp "$cli" "$d2xx_dir/"
set +e
wine "$d2xx_dir/qv7flash-cli.exe" devices --provider d2xx >"$log" 2>&1
code=$?
set -e
what="qv7flash-cli.exe devices --provider d2xx without FTD2XX.DLL"
if [ "$code" -eq 3 ] && grep -q "d2xx: FTD2XX.DLL" "$log"; then
  pass "$what (exit status 3)"
else
  fail "$what" "exit status $code"
fi
cp "$BUILD_DIR/d2xx-stand-in/FTD2XX.DLL" "$d2xx_dir/"
rm -rf "$app_dir" && cp -r "$BUILD_DIR/demo-release" "$app_dir"
what="qv7flash-cli.exe connect --provider d2xx with the stand-in FTD2XX.DLL"
if QV7_VIRTUAL_BOARD=no-pacing wine "$d2xx_dir/qv7flash-cli.exe" connect --provider d2xx --app-dir "$app_dir" \
     >"$log" 2>&1 \
   && grep -q "Connection to QV7 established." "$log"; then
  pass "$what"
else
  fail "$what"
fi

# qv7flash-setup.exe: installed and uninstalled silently in a prefix of its own.
scripts/windows-installer-test.sh "$BUILD_DIR" || status=1

wineserver -w || true  # let this prefix's server end before we return
exit $status
