#!/usr/bin/env bash
# Runs a GUI test program on a private Xvfb screen of 1600 x 1000 under the
# openbox window manager, at Qt's scale factor 2: tests/gui/WindowManagerTest.cpp.
# Usage: run-under-window-manager.sh PROGRAM [ARGS...]
set -euo pipefail
command -v Xvfb >/dev/null || { echo "Xvfb is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
command -v openbox >/dev/null || { echo "openbox is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }

work=$(mktemp -d)
exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill "$wm" 2>/dev/null || true; kill "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=":$(head -n1 "$work/display")"
DISPLAY=$display openbox --sm-disable > "$work/openbox.log" 2>&1 &
wm=$!
sleep 1

# Under AddressSanitizer: the X and font libraries keep memory to the end of
# the process, which is no leak of ours.
if [ -n "${ASAN_OPTIONS:-}" ]; then export ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0"; fi
DISPLAY=$display QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=2 "$@"
