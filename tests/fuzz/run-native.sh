#!/usr/bin/env bash
# run-native.sh SOURCE_DIR BUILD_DIR: builds the portable parsers and their fuzz tests with
# the host compiler under the sanitizers into BUILD_DIR, then runs them. The build's output
# is shown only when it fails.
set -euo pipefail
source_dir=$1
build_dir=$2
quiet() {
  local output
  if ! output=$("$@" 2>&1); then
    echo "$output"
    return 1
  fi
}
if [ ! -f "$build_dir/build.ninja" ]; then
  # The host's own compilers, whatever the cross build uses.
  quiet env -u CMAKE_TOOLCHAIN_FILE -u CC -u CXX cmake -S "$source_dir/tests/fuzz/native" -B "$build_dir" -G Ninja \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++
fi
quiet cmake --build "$build_dir"
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} exec "$build_dir/native_fuzz_tests"
