#!/usr/bin/env bash
# The demo: builds Paperlift, starts the local documents-service emulator with a demo
# account, runs Paperlift in a private Wine prefix, hands it the sample documents of
# demo/samples, waits for the uploads to end, takes a screenshot of its window and prints
# where to look. Paperlift and the emulator then keep running until Ctrl+C.
#
#   scripts/run.sh [--once] [--screenshots DIR] [--service drive|webdav]
#     --once: stop everything and exit after printing
#     --screenshots DIR: also store the main window, the Settings dialog, the window during
#       an upload and after a failure, a row's menu and the Add menu as PNG files in DIR (for
#       the README; scripts/screenshots.sh), then stop as with --once
#     --service drive: the Drive account instead of the Documents List one: the emulator
#       gets a desktop sign-in client, the program is configured for it and signs in through
#       the emulator's consent page with a scripted browser (the prefix's handler of https
#       addresses); nothing is handed over, the window shows the signed-in account
#     --service webdav: a WebDAV server instead: a private Apache httpd (mod_dav, Basic
#       authentication, HTTPS with the demo's certificate authority) serves the demo's
#       webdav-data folder, which persists from run to run; the samples go there
#
# PAPERLIFT_BUILD_DIR names the build directory (default build); PAPERLIFT_DEMO_DIR the
# demo's own state (default BUILD/demo): the emulator's data, which persists from run to
# run, the Wine prefix, the certificates, the screenshot and the logs. PAPERLIFT_DEMO_DPI
# sets the prefix's screen to that many dots per inch (default 96); the screenshots of
# another DPI carry its percentage in their names (main-window-150.png for 144).
set -euo pipefail
source "$(dirname "$0")/lib/fixed-layout.sh"
cd "$(dirname "$0")/.."

usage() { echo "usage: scripts/run.sh [--once] [--screenshots DIR] [--service drive|webdav]" >&2; exit 2; }
arguments=("$@")
once=0
screenshots=
service=documents-list
while [ $# -gt 0 ]; do
  case "$1" in
    --once) once=1 ;;
    --screenshots) [ $# -ge 2 ] || usage; screenshots=$(realpath -m "$2"); once=1; shift ;;
    --service) [ $# -ge 2 ] && { [ "$2" = drive ] || [ "$2" = webdav ]; } || usage; service=$2; shift ;;
    *) usage ;;
  esac
  shift
done
# The screenshots are the Documents List demo's.
[ "$service" = documents-list ] || [ -z "$screenshots" ] || usage

scripts/bootstrap.sh
build=${PAPERLIFT_BUILD_DIR:-build}
[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build"
build=$(realpath "$build")
demo=$(realpath -m "${PAPERLIFT_DEMO_DIR:-$build/demo}")
samples=$PWD/demo/samples
account=demo@example.com
password=paperlift-demo
# The demo's own desktop sign-in client, as a user registers one with the real service.
client_id=paperlift-demo.apps.example.com
client_secret=paperlift-demo-secret
drive_args=()
seed_client=()
if [ "$service" = drive ]; then
  drive_args=(--drive-client "$client_id:$client_secret")
  seed_client=("$client_id" "$client_secret")
fi
mkdir -p "$demo"
# The WebDAV demo runs beside a private Apache, which serves the demo's own folder with the
# demo's certificate authority; the script starts again under it.
if [ "$service" = webdav ] && [ -z "${PAPERLIFT_WEBDAV_URL:-}" ]; then
  scripts/make-test-ca.sh "$demo/ca" >/dev/null
  PAPERLIFT_TEST_CA_DIR=$demo/ca PAPERLIFT_WEBDAV_KEEP=$demo/webdav-data exec tests/support/with-webdav.sh \
    "$0" "${arguments[@]}"
fi
: >"$demo/wine.log"

source scripts/lib/wine-env.sh
# Background jobs get process groups of their own: Ctrl+C reaches only this script, which
# then ends them in order, the program first so that it saves its settings on the way out.
set -m
emulator_pid=
program_pid=
stop() {
  trap - EXIT INT TERM HUP
  set +e
  if [ -n "$program_pid" ]; then
    wine "$build/demo/demo-window.exe" exit </dev/null >>"$demo/wine.log" 2>&1
    kill "$program_pid" 2>/dev/null
    wait "$program_pid" 2>/dev/null
  fi
  if [ -n "$emulator_pid" ]; then
    kill "$emulator_pid" 2>/dev/null
    wait "$emulator_pid" 2>/dev/null
  fi
  wine_env_cleanup
}
trap stop EXIT
trap 'exit 130' INT TERM HUP

# wine_quiet PROGRAM ARGS...: runs a Windows program; its output and Wine's go to the log.
wine_quiet() {
  wine "$@" </dev/null >>"$demo/wine.log" 2>&1
}
# The port file's field $1.
emulator_port() {
  python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$demo/emulator.json" "$1"
}

# The emulator: the usual port when it is free, else any free one.
scripts/make-test-ca.sh "$demo/ca" >/dev/null
for port in 8443 0; do
  rm -f "$demo/emulator.json"
  python3 emulator/docs_emulator.py --data "$demo/emulator-data" \
    --cert "$demo/ca/server.pem" --key "$demo/ca/server.key" --port "$port" \
    --port-file "$demo/emulator.json" --account "$account:$password" "${drive_args[@]}" \
    </dev/null >"$demo/emulator.log" 2>&1 &
  emulator_pid=$!
  for _ in $(seq 1 100); do
    [ -s "$demo/emulator.json" ] && break 2
    kill -0 "$emulator_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$emulator_pid" 2>/dev/null || true
  wait "$emulator_pid" 2>/dev/null || true
  emulator_pid=
done
if [ -z "$emulator_pid" ]; then
  echo "The emulator did not start:" >&2
  cat "$demo/emulator.log" >&2
  exit 1
fi
port=$(emulator_port port)
control=127.0.0.1:$(emulator_port controlPort)

# The prefix: the emulator's certificate authority trusted, the account stored the way
# the program stores it, both service hosts pointing at the emulator.
wine_use_display
wine_use_prefix "$demo/prefix"
dpi=${PAPERLIFT_DEMO_DPI:-96}
wine_quiet reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f
suffix=
[ "$dpi" = 96 ] || suffix=-$((dpi * 100 / 96))
wine_quiet "$build/tests/support/trust-ca.exe" "$(winepath -w "$demo/ca/ca.der")" ||
  { echo "Cannot trust the emulator's certificate authority; see $demo/wine.log" >&2; exit 1; }
[ "$service" != webdav ] ||
  seed_client=(--webdav "$PAPERLIFT_WEBDAV_URL" "$PAPERLIFT_WEBDAV_USER" "$PAPERLIFT_WEBDAV_PASSWORD")
wine_quiet "$build/demo/seed-settings.exe" "$account" "$password" "localhost:$port" "${seed_client[@]}" ||
  { echo "Cannot store the demo's settings; see $demo/wine.log" >&2; exit 1; }
if [ "$service" = drive ]; then
  # The prefix's browser follows the consent page's answer, which the emulator gives at once.
  wine_quiet reg add 'HKCR\https\shell\open\command' /ve /f \
    /d "\"$(winepath -w "$build/tests/support/scripted-browser.exe")\" \"%1\""
  curl -s -X POST "http://$control/drive/config" -d '{"consent": "allow"}' >/dev/null
fi

# The end: with --once at once, else once Ctrl+C (or the emulator's end) stops everything.
keep_running() {
  [ $once -eq 0 ] || exit 0
  echo "Paperlift and the emulator keep running; press Ctrl+C to stop them."
  while kill -0 "$emulator_pid" 2>/dev/null; do
    sleep 1
  done
  echo "The emulator stopped; see $demo/emulator.log" >&2
  exit 1
}
# capture WHAT FILE: the screen cut to a window (demo-window's rect, settings-rect or
# menu-rect), which Wine places in screen coordinates.
capture() {
  local left top right bottom
  rm -f "$2"
  wine "$build/demo/demo-window.exe" "$1" </dev/null >"$demo/last-run/window-rect" 2>>"$demo/wine.log" &&
    read -r left top right bottom < <(tr -d '\r' <"$demo/last-run/window-rect") &&
    left=$((left < 0 ? 0 : left)) && top=$((top < 0 ? 0 : top)) &&
    import -display "$DISPLAY" -window root -crop "$((right - left))x$((bottom - top))+$left+$top" +repage \
      "$2" 2>>"$demo/wine.log"
}
echo "Starting Paperlift on display $DISPLAY${WINE_ENV_XVFB_PID:+ (a virtual display, Xvfb)}"
wine "$build/shell/Paperlift.exe" </dev/null >>"$demo/wine.log" 2>&1 &
program_pid=$!
window_shown() { wine_quiet "$build/demo/demo-window.exe" rect; }
for _ in $(seq 1 300); do
  window_shown && break
  kill -0 "$program_pid" 2>/dev/null || break
  sleep 0.1
done
window_shown || { echo "Paperlift showed no window; see $demo/wine.log" >&2; exit 1; }

if [ "$service" = drive ]; then
  echo "Signing in to the Drive account through the browser..."
  mkdir -p "$demo/last-run"
  signed_in=$(wine "$build/demo/demo-window.exe" drive-sign-in </dev/null 2>>"$demo/wine.log" | tr -d '\r') ||
    { echo "The sign-in failed; see $demo/wine.log" >&2; exit 1; }
  sleep 0.5
  screenshot=$demo/screenshot.png
  capture rect "$screenshot" || echo "No screenshot could be taken." >&2
  cat <<EOF

Signed in to the Drive account as $signed_in (the window's title shows it).
Where to look:
  Paperlift's window   $screenshot
  The Drive side       http://$control/drive/state?account=$account
  The sign-in grants   http://$control/drive/grants
  The requests         http://$control/log
EOF
  keep_running
fi

echo "Handing over $samples"
[ "$service" != webdav ] || log_offset=$(stat -c %s "$PAPERLIFT_WEBDAV_LOG")
wine_quiet "$build/companion/paperlift-send.exe" "$(winepath -w "$samples")" ||
  { echo "paperlift-send failed; see $demo/wine.log" >&2; exit 1; }
echo "Waiting for the uploads to end..."
run_status=0
if [ "$service" = webdav ]; then
  python3 demo/await_webdav.py --url "$PAPERLIFT_WEBDAV_URL" --data "$PAPERLIFT_WEBDAV_DATA" \
    --log "$PAPERLIFT_WEBDAV_LOG" --log-offset "$log_offset" --samples "$samples" --save "$demo/last-run" ||
    run_status=$?
else
  python3 demo/await_run.py --control "$control" --account "$account" --samples "$samples" \
    --save "$demo/last-run" || run_status=$?
fi
[ $run_status -ne 130 ] || exit 130

screenshot=$demo/screenshot.png
capture rect "$screenshot" || echo "No screenshot could be taken." >&2
if [ -n "$screenshots" ]; then
  mkdir -p "$screenshots"
  cp "$screenshot" "$screenshots/main-window$suffix.png"
  sleep 11 # the run's balloon (10 s) would cover the dialog
  wine_quiet "$build/demo/demo-window.exe" settings
  for _ in $(seq 1 100); do
    wine_quiet "$build/demo/demo-window.exe" settings-rect && break
    sleep 0.1
  done
  sleep 0.5
  capture settings-rect "$screenshots/settings-dialog$suffix.png" || echo "No screenshot of the Settings dialog." >&2
  wine_quiet "$build/demo/demo-window.exe" settings-cancel
  # During an upload: a large new file, whose answer the emulator holds back for a while,
  # taken once the balloon of its batch (shown for 10 s after a moment) has gone.
  mkdir -p "$demo/large"
  head -c $((192 << 20)) /dev/zero >"$demo/large/scanned-archive.pdf"
  curl -s -X POST "http://$control/faults" -d '{"method": "POST", "path": "private/full", "delay": 60}' >/dev/null
  wine_quiet "$build/companion/paperlift-send.exe" "$(winepath -w "$demo/large/scanned-archive.pdf")"
  sleep 14
  capture rect "$screenshots/uploading$suffix.png" || echo "No screenshot during the upload." >&2
  curl -s -X POST "http://$control/faults/clear" >/dev/null
  # After a failure: the large upload stopped and the list cleared, then two files of which
  # the service refuses the first, each of its four tries (2 + 10 + 30 s of waits); a click
  # on the end balloon, once it has gone, selects it.
  wine_quiet "$build/demo/demo-window.exe" upload-button
  sleep 1
  wine_quiet "$build/demo/demo-window.exe" clear-list
  printf 'Signed.\n' >"$demo/large/contract.docx"
  printf 'Monday: the contract.\n' >"$demo/large/agenda.txt"
  curl -s -X POST "http://$control/faults" \
    -d '{"method": "POST", "path": "private/full", "status": 415, "count": 4,
         "code": "UnsupportedMediaType", "reason": "Conversion not supported for this file"}' >/dev/null
  wine_quiet "$build/companion/paperlift-send.exe" "$(winepath -w "$demo/large/contract.docx")" \
    "$(winepath -w "$demo/large/agenda.txt")"
  sleep 60
  wine_quiet "$build/demo/demo-window.exe" balloon-click
  sleep 0.5
  capture rect "$screenshots/failed$suffix.png" || echo "No screenshot after the failure." >&2
  curl -s -X POST "http://$control/faults/clear" >/dev/null
  # The menu of the uploaded file's row, and of the Add button's arrow.
  wine_quiet "$build/demo/demo-window.exe" row-menu 1
  sleep 0.5
  capture menu-rect "$screenshots/row-menu$suffix.png" || echo "No screenshot of the row's menu." >&2
  wine_quiet "$build/demo/demo-window.exe" close-menu
  wine_quiet "$build/demo/demo-window.exe" add-menu
  sleep 0.5
  capture menu-rect "$screenshots/add-menu$suffix.png" || echo "No screenshot of the Add menu." >&2
  wine_quiet "$build/demo/demo-window.exe" close-menu
  echo "Screenshots in $screenshots"
fi

if [ "$service" = webdav ]; then
  cat <<EOF

Where to look:
  The uploaded tree    $PAPERLIFT_WEBDAV_URL (user $PAPERLIFT_WEBDAV_USER, password $PAPERLIFT_WEBDAV_PASSWORD)
                       (its certificate authority is $demo/ca/ca.pem)
  The served folder    $PAPERLIFT_WEBDAV_DATA (kept from run to run)
  Paperlift's window   $screenshot
  This run's requests  $demo/last-run/log.json
EOF
  [ $run_status -eq 0 ] || exit $run_status
  echo "A second run of scripts/run.sh --service webdav finds every file unchanged on the server."
  keep_running
fi
cat <<EOF

Where to look:
  The uploaded tree    https://localhost:$port/
                       (the emulator's page; its certificate authority is $demo/ca/ca.pem)
  Paperlift's window   $screenshot
  The emulator's data  $demo/emulator-data (kept from run to run)
  Its state as JSON    http://$control/state?account=$account
  This run's requests  $demo/last-run/log.json
EOF
[ $run_status -eq 0 ] || exit $run_status
echo "A second run of scripts/run.sh finds every file unchanged on the server."
keep_running
