#!/usr/bin/env bash
# One fault of the game layer, made in a copy of its source file, built into
# a copy of the layer's library (or of its options store's); the test
# programs that link that library are relinked against the copy one after
# the other, each only when the ones before it passed, and run under a
# time-out. Run by layer_sabotage.sh and
# layer_value_faults.sh, never by hand:
#   layer_fault_run.sh WORK N
# WORK holds the build's facts and the programs with their time-outs (see
# layer_fault_lib.sh), and
# WORK/N/fault the fault: its file, its kind (body: a function's body
# replaced; drop: a line dropped; line: a line replaced), the line it acts
# on, what it becomes, and the programs to try first. The verdict goes to
# WORK/N/result as one line: caught, crash, hang or passed, a tab, what was
# faulted, a tab, what showed it.
set -uo pipefail
work="$1"
n="$2"
dir="$work/$n"
# shellcheck source=/dev/null
. "$work/facts"
{
  IFS= read -r file
  IFS= read -r kind
  IFS= read -r anchor
  IFS= read -r body
  IFS= read -r first
} <"$dir/fault"
copy="$dir/$(basename "$file")"
what="$file: ${anchor#"${anchor%%[! ]*}"}"
[ "$kind" = line ] && what="$what -> $body"

verdict() {
  printf '%s\t%s\t%s\n' "$1" "$what" "$2" >"$dir/result"
  rm -f "$dir"/*.a "$dir"/*.o
  exit 0
}

# The copy. Lines are compared with their indentation taken off, and read
# through the environment, so that backslashes stay as written.
case "$kind" in
drop | line)
  A="$anchor" B="$body" K="$kind" awk '
    BEGIN { a = ENVIRON["A"]; sub(/^[ \t]+/, "", a); sub(/[ \t]+$/, "", a) }
    { t = $0; sub(/^[ \t]+/, "", t); sub(/[ \t]+$/, "", t) }
    t == a {
      ++found
      if (ENVIRON["K"] == "drop") next
      match($0, /^[ \t]*/); print substr($0, 1, RLENGTH) ENVIRON["B"]; next
    }
    { print }
    END { exit ENVIRON["K"] == "drop" ? !found : found != 1 }' "$src/$file" >"$copy" ||
    verdict error "the line is not once in $file"
  ;;
body)
  A="$anchor" B="$body" awk '
    skip && $0 == "}" { skip = 0 }
    skip { next }
    $0 == ENVIRON["A"] { print; if (ENVIRON["B"] != "") print "    " ENVIRON["B"]; skip = 1; ++found; next }
    { print }
    END { exit ENVIRON["K"] == "drop" ? !found : found != 1 }' "$src/$file" >"$copy" ||
    verdict error "no function opens once with that line in $file"
  ;;
*) verdict error "unknown kind $kind" ;;
esac
member="$(basename "$file").o"
# The options store's files are built into an archive of their own, with
# its flags; a program that does not link the faulted archive is not tried.
archive="$lib" archive_name=libkestrun_game
defines="$cxx_defines" includes="$cxx_includes" flags="$cxx_flags"
if [ -f "$build/game/CMakeFiles/kestrun_game_options.dir/${file#game/}.o" ]; then
  archive="$options_lib" archive_name=libkestrun_game_options
  defines="$options_cxx_defines" includes="$options_cxx_includes" flags="$options_cxx_flags"
fi
# shellcheck disable=SC2086
"$cxx" $defines $includes -iquote "$src/$(dirname "$file")" $flags -w -c "$copy" \
  -o "$dir/$member" 2>"$dir/compile.log" || verdict error "the faulted copy does not compile"
cp "$archive" "$dir/lib.a"
(cd "$dir" && ar r lib.a "$member" 2>/dev/null) || verdict error "ar failed"

# The programs: the ones named first, then the others in the order given
# (the quickest first).
order=()
for p in $first; do order+=("$p"); done
while read -r p _; do
  case " $first " in *" $(basename "$p") "*) continue ;; esac
  order+=("$p")
done <"$work/programs"
crashes=""
hangs=""
for p in "${order[@]}"; do
  path="" limit=""
  read -r path limit < <(grep -m1 -e "/$p " -e "^$p " "$work/programs")
  [ -n "${path:-}" ] || verdict error "no program $p links the layer"
  t="$(basename "$path")"
  tests_dir="$build/tests/$(dirname "$path")"
  link="$(cat "$tests_dir/CMakeFiles/$t.dir/link.txt")"
  grep -q "game/$archive_name\\.a" <<<"$link" || continue
  link="$(printf '%s' "$link" | sed "s#[^ ]*game/$archive_name\\.a#$dir/lib.a#g")"
  link="${link/ -o $t / -o $dir/$t }"
  (cd "$tests_dir" && eval "$link") >"$dir/link.log" 2>&1 || verdict error "relinking $t failed"
  # (The shell's own note of a program killed by a signal goes nowhere: the
  # verdict says it.)
  # Programs that open windows run one at a time across the runners.
  lock=/dev/null
  case "$t" in *window*) lock="$work/window.lock" ;; esac
  { (cd "$tests_dir" && exec flock "$lock" timeout -k 5 "$limit" "$dir/$t" --gtest_brief=1) >"$dir/$t.log" 2>&1; } \
    2>/dev/null
  rc=$?
  rm -f "$dir/$t"
  # A failed assertion counts even when the program crashed after it; a
  # run the time-out ended does not.
  if [ "$rc" = 0 ]; then
    continue
  elif [ "$rc" = 124 ] || [ "$rc" = 137 ]; then
    hangs="$hangs $t"
  elif grep -q '^\[  FAILED  \]' "$dir/$t.log"; then
    verdict caught "$t: $(grep -m1 -o '^\[  FAILED  \] [A-Za-z0-9_./]*' "$dir/$t.log" | sed 's/^\[  FAILED  \] //')"
  else
    crashes="$crashes $t (status $rc)"
  fi
done
if [ -n "$crashes" ]; then
  verdict crash "only a crash:$crashes${hangs:+; timed out:$hangs}"
elif [ -n "$hangs" ]; then
  verdict hang "timed out:$hangs"
fi
verdict passed "every program passed"
