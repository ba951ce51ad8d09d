#!/usr/bin/env bash
# Builds the core, qv7flash-cli.exe and the tests for 64-bit Windows with
# mingw-w64 and runs them under wine. Installs what is missing (Debian 12,
# needs root or sudo). The build goes to build-win/ (BUILD_DIR overrides);
# wine gets a private prefix inside it.
#
# Left out on Windows: the Qt window, the benchmarks, the integration tests
# (pseudo-terminals, qv7-virtual-board, the real avrdude) and the Linux
# serial driver's tests; see tests/CMakeLists.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build-win}"

packages=(cmake make g++-mingw-w64-x86-64-posix googletest nlohmann-json3-dev wine wine64 nsis)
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
export WINEPREFIX="$(cd "$BUILD_DIR" && pwd)/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono/Gecko installer prompts
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i >/dev/null 2>&1
  wineserver -w
fi

# The build runs qv7-make-demo-release.exe through wine too.
cmake -S . -B "$BUILD_DIR" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DQV7_BUILD_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" --target all installer

status=0
ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)" || status=1

# qv7flash-cli.exe itself: connect to the virtual board with the demo
# release, and no device without cables.
cli="$BUILD_DIR/cli/qv7flash-cli.exe"
app_dir="$BUILD_DIR/cli-check"
rm -rf "$app_dir" && cp -r "$BUILD_DIR/demo-release" "$app_dir"
if wine "$cli" connect --virtual-board --app-dir "$app_dir" >"$BUILD_DIR/cli-check.log" 2>&1 \
   && grep -q "Connection to QV7 established." "$BUILD_DIR/cli-check.log"; then
  echo "qv7flash-cli.exe connect --virtual-board: passed"
else
  echo "qv7flash-cli.exe connect --virtual-board: FAILED"; cat "$BUILD_DIR/cli-check.log"; status=1
fi
set +e
wine "$cli" devices >"$BUILD_DIR/cli-check.log" 2>&1
code=$?
set -e
if [ "$code" -eq 3 ]; then
  echo "qv7flash-cli.exe devices without cables: passed (exit status 3)"
else
  echo "qv7flash-cli.exe devices without cables: FAILED (exit status $code)"; cat "$BUILD_DIR/cli-check.log"; status=1
fi

# --provider d2xx: qv7flash-cli.exe loads FTD2XX.DLL from its own folder,
# here the virtual board's stand-in; without the DLL there is no device.
d2xx_dir="$BUILD_DIR/d2xx-check"
rm -rf "$d2xx_dir" && mkdir -p "$d2xx_dir"
cp "$cli" "$d2xx_dir/"
set +e
wine "$d2xx_dir/qv7flash-cli.exe" devices --provider d2xx >"$BUILD_DIR/cli-check.log" 2>&1
code=$?
set -e
if [ "$code" -eq 3 ] && grep -q "d2xx: FTD2XX.DLL" "$BUILD_DIR/cli-check.log"; then
  echo "qv7flash-cli.exe devices --provider d2xx without FTD2XX.DLL: passed (exit status 3)"
else
  echo "qv7flash-cli.exe devices --provider d2xx without FTD2XX.DLL: FAILED (exit status $code)"
  cat "$BUILD_DIR/cli-check.log"; status=1
fi
cp "$BUILD_DIR/d2xx-stand-in/FTD2XX.DLL" "$d2xx_dir/"
rm -rf "$app_dir" && cp -r "$BUILD_DIR/demo-release" "$app_dir"
if QV7_VIRTUAL_BOARD=no-pacing wine "$d2xx_dir/qv7flash-cli.exe" connect --provider d2xx --app-dir "$app_dir" \
     >"$BUILD_DIR/cli-check.log" 2>&1 \
   && grep -q "Connection to QV7 established." "$BUILD_DIR/cli-check.log"; then
  echo "qv7flash-cli.exe connect --provider d2xx with the stand-in FTD2XX.DLL: passed"
else
  echo "qv7flash-cli.exe connect --provider d2xx with the stand-in FTD2XX.DLL: FAILED"
  cat "$BUILD_DIR/cli-check.log"; status=1
fi

# qv7flash-setup.exe: installed and uninstalled silently in a prefix of its own.
scripts/windows-installer-test.sh "$BUILD_DIR" || status=1

wineserver -w || true  # let this prefix's server end before we return
exit $status
