#!/usr/bin/env bash
# Redraws the README's screenshots (docs/images): the demo from a fresh state on a virtual
# display, the main window after the first run, and the Settings dialog.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${PAPERLIFT_BUILD_DIR:-build}
export PAPERLIFT_DEMO_DIR=$build/screenshots-demo
rm -rf "$PAPERLIFT_DEMO_DIR"
unset DISPLAY
exec scripts/run.sh --screenshots docs/images
