#!/usr/bin/env bash
# Builds Paperlift and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/bootstrap.sh
build=${PAPERLIFT_BUILD_DIR:-build}
[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build"
echo "Built the Paperlift libraries and tests in $build."
