#!/usr/bin/env bash
# with-screen-dpi.sh DPI PREFIX PROGRAM [ARGS...]: runs a Windows program in a Wine prefix of
# its own whose screen has DPI dots per inch. Every Wine program reads the DPI when it starts,
# so the build's shared prefix, where other tests run at the same time, is never changed.
# The prefix is made on first use and kept; its server ends with the program.
set -euo pipefail
dpi=$1 prefix=$2
shift 2
source "$(dirname "$0")/../../scripts/lib/wine-env.sh"
trap wine_env_cleanup EXIT
wine_use_prefix "$prefix"
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f </dev/null >/dev/null 2>&1
wine "$@"
