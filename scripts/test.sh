#!/usr/bin/env bash
# Builds everything in build/ and runs every test; then builds the runtime's
# unit tests with AddressSanitizer and UBSan in build-asan/ and runs them.
#   KESTRUN_JOBS=N      parallel jobs (default: all cores)
#   KESTRUN_SKIP_ASAN=1 skip the sanitizer pass
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${KESTRUN_JOBS:-$(nproc)}"

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

if [ "${KESTRUN_SKIP_ASAN:-0}" = 1 ]; then
  exit 0
fi

# The runtime's own unit tests, one program per tests/runtime/*.cpp. The
# public test ROMs are left out here: under the sanitizers they take long
# and the plain pass above already runs them.
targets=()
for src in tests/runtime/*.cpp; do
  stem="$(basename "$src" .cpp)"
  targets+=("rt_$stem")
done
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRUN_SANITIZE=ON
# One target at a time: several targets in one Makefile run would build
# their shared objects concurrently.
for target in "${targets[@]}"; do
  cmake --build build-asan -j"$jobs" --target "$target"
done
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export KESTRUN_TESTROMS=/nonexistent-testroms
status=0
for target in "${targets[@]}"; do
  bin="build-asan/tests/$target"
  [ -x "$bin" ] || continue
  echo "== $target (sanitizers)"
  if ! "$bin" --gtest_brief=1; then
    echo "FAILED under sanitizers: $target"
    status=1
  fi
done
exit "$status"
