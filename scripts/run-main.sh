#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job. Without a real
# board named (--port PATH) it runs against the virtual board.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
exec build/cli/qv7flash-cli devices "$@"
