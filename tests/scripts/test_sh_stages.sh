#!/usr/bin/env bash
# scripts/test.sh in a copy of the tree whose cmake, ctest and package query
# are stand-ins that log their calls: the plain build fails, and so does one
# program under the sanitizers. Every later stage must still run, the end
# must list both failures, and the status must be 1.
#   test_sh_stages.sh SOURCE_DIR
set -u
src="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
bin="$work/bin"
log="$work/calls.log"
mkdir -p "$tree/scripts" "$tree/tests/runtime" "$bin"
cp "$src/scripts/test.sh" "$src/scripts/debian-packages" "$tree/scripts/"
touch "$tree/tests/runtime/clock.cpp"
# The sabotage pass only says it ran.
printf '#!/usr/bin/env bash\necho "sabotage $*" >> "%s"\n' "$log" > "$tree/scripts/layer_sabotage.sh"

# cmake: "--build build" fails; every other call passes. The sanitizer
# build "builds" one program that fails and one that passes.
cat > "$bin/cmake" <<STUB
#!/usr/bin/env bash
echo "cmake \$*" >> "$log"
if [ "\$1" = --build ] && [ "\$2" = build ]; then exit 2; fi
if [ "\$1" = --build ] && [ "\$2" = build-asan ]; then
  mkdir -p build-asan/tests/app
  printf '#!/bin/sh\nexit 0\n' > build-asan/tests/rt_clock
  printf '#!/bin/sh\nexit 1\n' > build-asan/tests/app/app_entry_options
  chmod +x build-asan/tests/rt_clock build-asan/tests/app/app_entry_options
fi
exit 0
STUB
printf '#!/usr/bin/env bash\necho "ctest $*" >> "%s"\nexit 0\n' "$log" > "$bin/ctest"
printf '#!/bin/sh\nprintf "install ok installed"\n' > "$bin/dpkg-query"
chmod +x "$bin"/* "$tree/scripts/layer_sabotage.sh"

out="$work/out.txt"
PATH="$bin:$PATH" KESTRUN_JOBS=1 bash "$tree/scripts/test.sh" > "$out" 2>&1
status=$?

fail=0
expect() {  # expect WHAT PATTERN FILE
  if ! grep -q -- "$2" "$3"; then
    echo "missing: $1 (no '$2' in $(basename "$3"))"
    fail=1
  fi
}
[ "$status" = 1 ] || { echo "status $status, not 1"; fail=1; }
expect "ctest after the failed build" "^ctest --test-dir build" "$log"
expect "the sabotage pass after it" "^sabotage build" "$log"
expect "the sanitizer build" "^cmake -S . -B build-asan" "$log"
expect "the ThreadSanitizer build" "^cmake -S . -B build-tsan" "$log"
expect "the failed build in the closing list" "^  build build/ (status 2)" "$out"
expect "the failed sanitizer program in the closing list" "^  under sanitizers: app/app_entry_options$" "$out"
if grep -q "^  under sanitizers: rt_clock" "$out"; then
  echo "a program that passed is listed as failed"
  fail=1
fi
if [ "$fail" != 0 ]; then
  echo "---- test.sh output"
  cat "$out"
  echo "---- calls"
  cat "$log"
fi
exit "$fail"
