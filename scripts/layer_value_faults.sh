#!/usr/bin/env bash
# Makes each value fault of layer_value_faults.list in turn, in a copy of
# its source file built into a copy of the layer's library (or of its
# options store's archive, for the store's files), relinks every test
# program that links that archive against it (only those) and expects one
# of them to fail by an assertion: a figure or an edge that can move by one
# without a test noticing is not proven. A run that outlasts its time-out
# does not count, and a fault seen only by a crash is listed apart. The
# faults run in parallel (KESTRUN_JOBS). The tree and the build are left as
# they are.
#   scripts/layer_value_faults.sh [BUILD_DIR [TEXT]]
# BUILD_DIR defaults to build and must be built; with TEXT only the faults
# whose line in the list matches it (an extended regular expression) are made.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
only="${2:-}"
# shellcheck source=layer_fault_lib.sh
. scripts/layer_fault_lib.sh

fault_setup "$build"
while IFS= read -r line; do
  case "$line" in '#'* | '') continue ;; esac
  [ -z "$only" ] || grep -qE -- "$only" <<<"$line" || continue
  file="$(awk -F ' ~~ ' '{print $1}' <<<"$line")"
  anchor="$(awk -F ' ~~ ' '{print $2}' <<<"$line")"
  body="$(awk -F ' ~~ ' '{print $3}' <<<"$line")"
  first="$(awk -F ' ~~ ' '{print $4}' <<<"$line")"
  [ -n "$file" ] && [ -n "$anchor" ] || { echo "layer_value_faults: a line of the list has no file or line: $line" >&2; exit 2; }
  if [ "$body" = - ]; then
    fault_add drop "$file" "$anchor" "" "$first"
  else
    fault_add line "$file" "$anchor" "$body" "$first"
  fi
done <scripts/layer_value_faults.list
fault_run_all
fault_report "game-layer value faults that fail a test"
