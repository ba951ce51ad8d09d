#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job: a complete update
# with the demo release (build/demo-release). Without a real board named
# (--port PATH) it updates the virtual board (about 2 minutes: the line runs
# at the board's 57600 baud; on a terminal a real board's update shows its
# plan and asks once before it writes). Further arguments go to
# `qv7flash-cli update`.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
extra=()
[[ " $* " == *" --port"* || " $* " == *" -P"* ]] || extra+=(--virtual-board --yes)
[[ " $* " == *" --app-dir"* ]] || extra+=(--app-dir build/demo-release)
exec build/cli/qv7flash-cli update "${extra[@]}" "$@"
