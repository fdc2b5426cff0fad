#!/usr/bin/env bash
# with-emulator.sh COMMAND...: runs COMMAND beside a private documents-service emulator.
# COMMAND sees:
#   PAPERLIFT_TEST_HOST            localhost:PORT, the emulator's HTTPS address (trusted CA)
#   PAPERLIFT_TEST_CONTROL         127.0.0.1:PORT, its control interface (plain HTTP)
#   PAPERLIFT_TEST_UNTRUSTED_HOST  localhost:PORT, another emulator whose CA nobody trusts
#   PAPERLIFT_TEST_SECOND_HOST     localhost:PORT, a second trusted emulator (another host)
#   PAPERLIFT_TEST_SECOND_CONTROL  127.0.0.1:PORT, its control interface
# Needs PAPERLIFT_TEST_CA_DIR (made by scripts/make-test-ca.sh; its -untrusted sibling too).
set -uo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
ca=${PAPERLIFT_TEST_CA_DIR:?}
work=$(mktemp -d)
pids=()

cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

# start NAME CERTDIR: starts one emulator, waits for its port file (written once both ports
# listen), however long a busy machine takes, unless the emulator ends first.
start() {
  "$source_dir/scripts/make-test-ca.sh" "$2" >/dev/null || return 1
  python3 "$source_dir/emulator/docs_emulator.py" --data "$work/$1" --cert "$2/server.pem" --key "$2/server.key" \
    --port 0 --control-port 0 --port-file "$work/$1.json" --page-size 2 \
    --account tester@example.com:secret </dev/null >"$work/$1.log" 2>&1 &
  local pid=$!
  pids+=($pid)
  until [ -s "$work/$1.json" ]; do
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "the emulator did not start:" >&2
      cat "$work/$1.log" >&2
      return 1
    fi
    sleep 0.05
  done
}
port() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$work/$1.json" "$2"; }

start main "$ca" || exit 1
start untrusted "$ca-untrusted" || exit 1
start second "$ca" || exit 1
export PAPERLIFT_TEST_HOST="localhost:$(port main port)"
export PAPERLIFT_TEST_CONTROL="127.0.0.1:$(port main controlPort)"
export PAPERLIFT_TEST_UNTRUSTED_HOST="localhost:$(port untrusted port)"
export PAPERLIFT_TEST_SECOND_HOST="localhost:$(port second port)"
export PAPERLIFT_TEST_SECOND_CONTROL="127.0.0.1:$(port second controlPort)"
"$@"
status=$?
if [ $status -ne 0 ]; then
  echo "--- emulator log ---" >&2
  tail -n 50 "$work/main.log" >&2
fi
exit $status
