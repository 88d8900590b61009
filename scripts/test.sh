#!/usr/bin/env bash
# Installs any missing Debian package, builds everything in build/ and runs
# every test; then builds the runtime's unit tests and the program with
# AddressSanitizer and UBSan in build-asan/ (the program plays 300 frames
# headless there), and the threaded link and LAN tests with ThreadSanitizer
# in build-tsan/, and runs them. After the plain pass, each action of the
# game layer is emptied in turn in a copy and must fail a translated-code
# test, and each value fault of scripts/layer_value_faults.list must fail a
# test of a program that links the layer (scripts/layer_sabotage.sh).
#   KESTRUN_JOBS=N      parallel jobs (default: all cores)
#   KESTRUN_SKIP_ASAN=1 skip both sanitizer passes
#   KESTRUN_SKIP_TSAN=1 skip the ThreadSanitizer pass
# Every stage runs whatever failed before it, so one run tells about all of
# them; the failures are listed at the end and the status is 1 if any.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
# shellcheck source=debian-packages
. scripts/debian-packages
jobs="${KESTRUN_JOBS:-$(nproc)}"

failures=()
# stage NAME COMMAND...: runs the command; a failure is noted with its
# status and the next stage runs all the same.
stage() {
  local name="$1" status
  shift
  echo "== $name"
  "$@"
  status=$?
  if [ "$status" != 0 ]; then
    echo "FAILED: $name (status $status)"
    failures+=("$name (status $status)")
  fi
}
# The list of failures and the status of the whole run.
finish() {
  echo
  if [ "${#failures[@]}" = 0 ]; then
    echo "test.sh: every stage passed"
    exit 0
  fi
  echo "test.sh: ${#failures[@]} failed:"
  printf '  %s\n' "${failures[@]}"
  exit 1
}

stage "install the Debian packages" kestrun_install_packages
stage "configure build/" cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
stage "build build/" cmake --build build -j"$jobs"
stage "ctest in build/ (the failed tests are listed above)" ctest --test-dir build --output-on-failure -j"$jobs"
# Each game-layer action emptied in turn must fail a translated-code test,
# and each value fault a test of the programs that link the layer.
stage "layer sabotage and value faults" bash scripts/layer_sabotage.sh build

if [ "${KESTRUN_SKIP_ASAN:-0}" = 1 ]; then
  finish
fi

# The runtime's own unit tests, one program per tests/runtime/*.cpp, and the
# game layer's tests on synthetic images. The
# public test ROMs are left out here: under the sanitizers they take long
# and the plain pass above already runs them.
targets=()
for src in tests/runtime/*.cpp; do
  stem="$(basename "$src" .cpp)"
  targets+=("rt_$stem")
done
# The program entry's options, the files the program writes and the battery
# file's run files (those two start build-asan/kestrun, built below).
targets+=("app/app_entry_options" "app/app_written_files" "app/app_battery_runs")
# (game_option_package is left out: it re-runs itself under an X server, and
# the display's client libraries keep allocations the leak checker reports.)
for t in game_install game_routing game_timing game_slots game_moves game_forms game_hud game_rom_read game_map game_debug game_view_size game_options_panel \
    game_options game_view_rooms game_view_capture game_view_render; do
  targets+=("game/$t")
done
stage "configure build-asan/" cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRUN_SANITIZE=ON
# One aggregate target: several targets named in one Makefile run would
# build their shared objects concurrently.
stage "build the unit tests in build-asan/" cmake --build build-asan -j"$jobs" --target kestrun_unit_tests
# The debug server's programs and the demo's state files (loaded from files
# anyone may hand the game) are in that target too.
for t in debug_server debug_history debug_commands debug_frontend; do
  targets+=("diagnostics/$t")
done
targets+=("frontend_slots/fe_demo_states")
# The border pictures (files anyone may put in the borders folder).
targets+=("frontend_present/fe_borders")
# The host's file helpers and the preference store are in that target too.
targets+=("host/fe_host_files" "host/fe_host_prefs_file" "frontend_prefs/fe_prefs" "frontend_prefs/fe_input_script")
# The pass-source reader and the compiled-pass cache (they read what presets
# and the cache folder hold) are in that target too.
targets+=("slang_runtime/slang_source" "slang_runtime/slang_cache")
# The driver's program-blob cache beside it is in that target too.
targets+=("video_gl/video_program_cache")
# The launcher library's programs (tests/launcher) are in that target too.
for bin in build-asan/tests/launcher/lk_*; do
  if [ -x "$bin" ]; then targets+=("launcher/$(basename "$bin")"); fi
done
# The game layer's tests have a target of their own.
stage "build the game layer's tests in build-asan/" cmake --build build-asan -j"$jobs" --target kestrun_game_tests
# The launcher window's headless programs (the harness and the emoji table).
for name in lk_window lk_emoji; do
  targets+=("launcher_window/$name")
done
for name in lk_binds lk_ini_upsert lk_controller_page; do
  targets+=("launcher_binds/$name")
done
# The netplay groundwork and pages, headless.
for name in lk_emoji_raster lk_udp lk_moderation lk_netplay_core lk_netplay_views; do
  targets+=("launcher_netplay/$name")
done
# The cards of other consoles' hosts, headless.
targets+=("launcher_pages/lk_host_cards")
# The program itself, in a run of its own (see above).
stage "build the program in build-asan/" cmake --build build-asan -j"$jobs" --target kestrun
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export KESTRUN_TESTROMS=/nonexistent-testroms
passed=0
failed=0
for target in "${targets[@]}"; do
  bin="build-asan/tests/$target"
  # A listed program that was not built would pass by not running.
  if [ ! -x "$bin" ]; then
    echo "FAILED under sanitizers: $target was not built"
    failed=$((failed + 1))
    failures+=("under sanitizers: $target was not built")
    continue
  fi
  echo "== $target (sanitizers)"
  if "$bin" --gtest_brief=1; then
    passed=$((passed + 1))
  else
    echo "FAILED under sanitizers: $target"
    failed=$((failed + 1))
    failures+=("under sanitizers: $target")
  fi
done
# The whole program once under the sanitizers: a headless run of the demo
# cartridge must end with exit 0 and nothing leaked.
if [ -f build-asan/roms/demo.gbc ]; then
  echo "== kestrun --benchmark --limit-frames 300 (sanitizers)"
  state_dir="$(mktemp -d)"
  printf '%s\n' "$PWD/build-asan/roms/demo.gbc" > "$state_dir/rom.cfg"
  if env -u DISPLAY -u WAYLAND_DISPLAY KESTRUN_STATE_DIR="$state_dir" \
      build-asan/kestrun --benchmark --limit-frames 300 > "$state_dir/run.log" 2>&1; then
    passed=$((passed + 1))
  else
    cat "$state_dir/run.log"
    echo "FAILED under sanitizers: kestrun --benchmark --limit-frames 300"
    failed=$((failed + 1))
    failures+=("under sanitizers: kestrun --benchmark --limit-frames 300")
  fi
  rm -rf "$state_dir"
fi
unset ASAN_OPTIONS UBSAN_OPTIONS

# The link cable and LAN discovery run threads: their tests once more under
# ThreadSanitizer.
if [ "${KESTRUN_SKIP_TSAN:-0}" != 1 ]; then
  stage "configure build-tsan/" cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRUN_TSAN=ON
  stage "build the thread tests in build-tsan/" cmake --build build-tsan -j"$jobs" --target kestrun_thread_tests
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
  for target in rt_link_bgb rt_link_pair rt_lan_discovery rt_printer_protocol rt_ir_port launcher/lk_jobs; do
    bin="build-tsan/tests/$target"
    if [ ! -x "$bin" ]; then
      echo "FAILED under ThreadSanitizer: $target was not built"
      failed=$((failed + 1))
      failures+=("under ThreadSanitizer: $target was not built")
      continue
    fi
    echo "== $target (ThreadSanitizer)"
    if "$bin" --gtest_brief=1; then
      passed=$((passed + 1))
    else
      echo "FAILED under ThreadSanitizer: $target"
      failed=$((failed + 1))
      failures+=("under ThreadSanitizer: $target")
    fi
  done
  unset TSAN_OPTIONS
fi

echo "sanitizer programs: $passed passed, $failed failed"
finish
