#!/usr/bin/env bash
# stress-test.sh [--runs N] [--cores K] [--hog H] [--logs DIR] [-- CTEST_ARGS...]
# Runs the whole test command (scripts/test.sh) N times in a row (default 10) to find tests
# that fail only now and then. Each run's output and its ctest JUnit report stay in DIR
# (default build/stress); every failing test is printed with its first failing line, and a
# summary ends the output. The exit status is 0 only when every run passed.
#   --cores K  pins each run to K processors (taskset), so ctest runs K tests at a time
#   --hog H    keeps H busy loops running on those same processors beside every run
set -uo pipefail
cd "$(dirname "$0")/.."

runs=10 cores= hogs=0
logs=${PAPERLIFT_BUILD_DIR:-build}/stress
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --cores) cores=$2; shift 2 ;;
    --hog) hogs=$2; shift 2 ;;
    --logs) logs=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "usage: $0 [--runs N] [--cores K] [--hog H] [--logs DIR] [-- CTEST_ARGS...]" >&2; exit 2 ;;
  esac
done
mkdir -p "$logs"
logs=$(realpath "$logs")

pin=()
if [ -n "$cores" ]; then
  cpus=$(python3 -c 'import os, sys; print(",".join(map(str, sorted(os.sched_getaffinity(0))[:int(sys.argv[1])])))' "$cores")
  pin=(taskset -c "$cpus")
  echo "pinned to processors $cpus"
fi

hog_pids=()
stop_hogs() {
  for pid in "${hog_pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${hog_pids[@]}"; do wait "$pid" 2>/dev/null; done
  hog_pids=()
}
trap stop_hogs EXIT
for _ in $(seq 1 "$hogs"); do
  "${pin[@]}" sh -c 'while :; do :; done' &
  hog_pids+=($!)
done
[ "$hogs" -gt 0 ] && echo "$hogs busy loop(s) running beside the tests"

failed_runs=0
failures=()
for run in $(seq 1 "$runs"); do
  log=$logs/run-$run.log report=$logs/run-$run.xml
  rm -f "$report"
  start=$(date +%s)
  "${pin[@]}" scripts/test.sh --output-junit "$report" "$@" >"$log" 2>&1
  status=$?
  seconds=$(($(date +%s) - start))
  if [ $status -eq 0 ]; then
    echo "run $run/$runs: passed in ${seconds}s"
    continue
  fi
  failed_runs=$((failed_runs + 1))
  echo "run $run/$runs: FAILED in ${seconds}s (log: $log)"
  if [ -s "$report" ]; then
    while IFS= read -r line; do
      echo "  $line"
      failures+=("${line%%:*}")
    done < <(python3 scripts/lib/test_failures.py "$report")
  else
    echo "  before the tests: $(grep -m1 -iE 'error|failed' "$log" || tail -n 1 "$log")"
    failures+=("(build or set-up)")
  fi
done

echo
echo "summary: $runs run(s), $((runs - failed_runs)) passed, $failed_runs failed"
if [ ${#failures[@]} -gt 0 ]; then
  printf '%s\n' "${failures[@]}" | sort | uniq -c | sort -rn | sed 's/^/  /'
fi
[ $failed_runs -eq 0 ]
