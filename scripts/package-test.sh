#!/usr/bin/env bash
# Builds the Debian package, installs it with apt-get, runs the installed
# programs (help, man page, a whole update of the virtual board with the demo
# release, as JSON) and removes the package again. Needs root (or sudo).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${BUILD_DIR:-build-deb}"

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive

cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DQV7_BUILD_TESTS=OFF -DQV7_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build_dir" -j"$(nproc)"
(cd "$build_dir" && rm -f qv7flash_*.deb && cpack -G DEB >/dev/null)
deb=$(ls "$build_dir"/qv7flash_*.deb)
echo "package: $deb"
dpkg-deb --info "$deb" | grep -E '^ (Package|Version|Depends):'

work=$(mktemp -d)
cleanup() {
  $SUDO apt-get remove -y -qq qv7flash >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

$SUDO apt-get install -y -qq "./$deb" >/dev/null
for f in /usr/bin/qv7flash /usr/bin/qv7flash-cli /usr/lib/udev/rules.d/60-qv7flash.rules \
         /usr/share/applications/qv7flash.desktop /usr/share/icons/hicolor/scalable/apps/qv7flash.svg \
         /usr/share/man/man1/qv7flash-cli.1.gz /usr/share/man/man1/qv7flash.1.gz; do
  [ -e "$f" ] || { echo "missing after install: $f" >&2; exit 1; }
done
[ "$(command -v qv7flash-cli)" = /usr/bin/qv7flash-cli ]
# The whole help is read before its first line is shown: a reader that stops early would
# end the program with SIGPIPE, which pipefail reports as a failure.
help_text=$(qv7flash-cli --help)
echo "${help_text%%$'\n'*}"

# A whole update from the installed program, with a release folder of its own.
cp -r "$build_dir/demo-release" "$work/release"
qv7flash-cli update --json --yes --virtual-board no-pacing --app-dir "$work/release" \
  >"$work/report.json" 2>"$work/console.txt"
python3 -m json.tool "$work/report.json" >/dev/null
grep -q '"outcome": "done"' "$work/report.json"
grep -q "Operation succesfull." "$work/console.txt"
[ -s "$work/release/qv7_update_log.txt" ]

$SUDO apt-get remove -y -qq qv7flash >/dev/null
[ ! -e /usr/bin/qv7flash-cli ] || { echo "qv7flash-cli still there after remove" >&2; exit 1; }
echo "package test passed"
