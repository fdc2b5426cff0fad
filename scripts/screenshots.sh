#!/usr/bin/env bash
# Redraws the README's screenshots (docs/images): the demo from a fresh state on a virtual
# display, the main window after the first run, the Settings dialog and the window during an
# upload, at 100 % and again at 150 % (144 DPI, names ending in -150).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${PAPERLIFT_BUILD_DIR:-build}
unset DISPLAY
for dpi in 96 144; do
  export PAPERLIFT_DEMO_DIR=$build/screenshots-demo-$dpi PAPERLIFT_DEMO_DPI=$dpi
  rm -rf "$PAPERLIFT_DEMO_DIR"
  scripts/run.sh --screenshots docs/images
done
