# Shared by layer_sabotage.sh and layer_value_faults.sh (sourced): the build's
# facts, the programs a fault is tried on, the faults run in parallel by
# layer_fault_run.sh, and the tally.
#   fault_setup BUILD_DIR PROGRAM...   (no PROGRAM: every test program that
#                                       links the layer's library or its
#                                       options store)
#   fault_add KIND FILE ANCHOR BODY [FIRST]
#   fault_run_all
#   fault_report NOUN          prints the verdicts; fails unless all caught
# KESTRUN_JOBS sets the parallel faults (default: all cores).

fault_src="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

fault_setup() {
  local build p t dir secs start rc
  build="$(cd "$1" && pwd)"
  shift
  fault_work="$(mktemp -d /tmp/kestrun-faults-XXXXXX)"
  # shellcheck disable=SC2064
  trap "rm -rf '$fault_work'" EXIT
  local flags="$build/game/CMakeFiles/kestrun_game.dir/flags.make"
  local lib="$build/game/libkestrun_game.a"
  # The options store is an archive of its own, built with its own flags.
  local options_flags="$build/game/CMakeFiles/kestrun_game_options.dir/flags.make"
  local options_lib="$build/game/libkestrun_game_options.a"
  for f in "$flags" "$lib" "$options_flags" "$options_lib"; do
    [ -f "$f" ] || { echo "layer faults: $f is missing; build the tests of the layer first" >&2; exit 2; }
  done
  local programs=("$@")
  if [ "${#programs[@]}" = 0 ]; then
    while IFS= read -r link; do
      dir="$(dirname "$(dirname "$(dirname "$link")")")"
      t="$(basename "$(dirname "$link")" .dir)"
      # kestrun-*: the tools and programs built beside the tests, not tests.
      case "$t" in kestrun-*) continue ;; esac
      [ -x "$dir/$t" ] && programs+=("${dir#"$build/tests/"}/$t")
    done < <(grep -lE 'game/libkestrun_game(_options)?\.a' "$build"/tests/*/CMakeFiles/*.dir/link.txt | sort)
  fi
  local first_link="$build/tests/$(dirname "${programs[0]}")/CMakeFiles/$(basename "${programs[0]}").dir/link.txt"
  {
    printf 'src=%q\nbuild=%q\nlib=%q\noptions_lib=%q\n' "$fault_src" "$build" "$lib" "$options_lib"
    printf 'cxx=%q\n' "$(awk '{print $1; exit}' "$first_link")"
    local prefix f
    for prefix in "" options_; do
      f="$flags"
      [ -z "$prefix" ] || f="$options_flags"
      printf '%scxx_flags=%q\n' "$prefix" "$(sed -n 's/^CXX_FLAGS = //p' "$f")"
      printf '%scxx_defines=%q\n' "$prefix" "$(sed -n 's/^CXX_DEFINES = //p' "$f")"
      printf '%scxx_includes=%q\n' "$prefix" "$(sed -n 's/^CXX_INCLUDES = //p' "$f")"
    done
  } >"$fault_work/facts"
  # The programs as built must pass: a failure later is then the fault's.
  # Each one's time sets its time-out and the order they are tried in. The
  # ones that open windows run one at a time (here and in the runners).
  : >"$fault_work/times"
  local windowed=()
  for p in "${programs[@]}"; do
    [ -f "$build/tests/$(dirname "$p")/CMakeFiles/$(basename "$p").dir/link.txt" ] ||
      { echo "layer faults: $p is not built" >&2; exit 2; }
    case "$(basename "$p")" in
    *window*) windowed+=("$p") ;;
    *) fault_baseline "$build" "$p" & ;;
    esac
  done
  wait
  for p in "${windowed[@]}"; do fault_baseline "$build" "$p"; done
  if grep -q FAIL "$fault_work/times"; then exit 2; fi
  sort -n "$fault_work/times" | awk '{print $2, $3}' >"$fault_work/programs"
  fault_count=0
}

# One program as built, timed (see fault_setup).
fault_baseline() {
  local build="$1" p="$2" start rc secs
  start=$(date +%s%N)
  rc=0
  (cd "$build/tests/$(dirname "$p")" &&
    exec timeout -k 5 600 "./$(basename "$p")" --gtest_brief=1) >"$fault_work/$(basename "$p").base.log" 2>&1 || rc=$?
  secs=$(( ($(date +%s%N) - start) / 1000000000 ))
  if [ "$rc" != 0 ]; then
    echo "layer faults: $p fails on the tree as it is (status $rc)" >&2
    echo "FAIL" >>"$fault_work/times"
  fi
  # A loaded machine runs a program several times slower than alone.
  echo "$secs $p $((60 + 6 * secs))" >>"$fault_work/times"
}

fault_add() {
  fault_count=$((fault_count + 1))
  mkdir -p "$fault_work/$fault_count"
  printf '%s\n' "$2" "$1" "$3" "$4" "${5:-}" >"$fault_work/$fault_count/fault"
}

fault_run_all() {
  local jobs="${KESTRUN_JOBS:-$(nproc)}"
  [ "$fault_count" = 0 ] && return 0
  # A runner that fails leaves no verdict: the tally counts it as not tried.
  seq 1 "$fault_count" | xargs -P "$jobs" -n 1 bash "$fault_src/scripts/layer_fault_run.sh" "$fault_work" || true
}

# One line per fault, then the tally: a fault caught only by a crash and one
# whose every catching run timed out are listed apart; neither counts.
fault_report() {
  local noun="$1" i verdict what how caught=0 crash=() hang=() passed=() error=()
  for i in $(seq 1 "$fault_count"); do
    if [ ! -f "$fault_work/$i/result" ]; then
      verdict=error what="$(sed -n 3p "$fault_work/$i/fault")" how="no verdict"
    else
      IFS=$'\t' read -r verdict what how <"$fault_work/$i/result"
    fi
    case "$verdict" in
    caught) echo "caught by an assertion: $what ($how)"; caught=$((caught + 1)) ;;
    crash) crash+=("$what ($how)") ;;
    hang) hang+=("$what ($how)") ;;
    passed) passed+=("$what") ;;
    *) error+=("$what ($how)") ;;
    esac
  done
  local x
  for x in "${crash[@]}"; do echo "caught only by a crash, not counted: $x"; done
  for x in "${hang[@]}"; do echo "ended by the time-out, not counted: $x"; done
  for x in "${passed[@]}"; do echo "every test passed: $x"; done
  for x in "${error[@]}"; do echo "could not be tried: $x"; done
  echo "$noun: $caught of $fault_count"
  [ "$caught" = "$fault_count" ]
}
