#!/usr/bin/env bash
# Builds Paperlift and runs every test: the Windows tests under Wine (with Xvfb when there
# is no display) and the emulator's own tests. Extra arguments go to ctest (e.g. -R queue).
set -euo pipefail
source "$(dirname "$0")/lib/fixed-layout.sh"
cd "$(dirname "$0")/.."

scripts/bootstrap.sh
build=${PAPERLIFT_BUILD_DIR:-build}
[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build"

# Every certificate authority the tests use is made here, before any test starts.
scripts/make-test-ca.sh "$build/test-ca" >/dev/null
scripts/make-test-ca.sh "$build/test-ca-untrusted" >/dev/null
source scripts/lib/wine-env.sh
trap wine_env_cleanup EXIT
wine_use_display
wine_use_prefix "$build/wineprefix"
"$build/wine-run.sh" "$build/tests/support/trust-ca.exe" "$(winepath -w "$build/test-ca/ca.der")" </dev/null

ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@"
