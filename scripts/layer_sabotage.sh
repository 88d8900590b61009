#!/usr/bin/env bash
# Empties each action of the game layer in turn, in a copy of its source file
# built into a copy of the layer's library, relinks the tests of the layer on
# translated code against it and expects one of them to fail: an action whose
# removal no translated-code test notices is not proven. The tree and the
# build are left as they are.
#   scripts/layer_sabotage.sh [BUILD_DIR [TEXT]]
# BUILD_DIR defaults to build and must be built; with TEXT only the actions
# whose line below holds it are emptied (a file name, a function's name).
set -euo pipefail
cd "$(dirname "$0")/.."
src="$(pwd)"
build="$(cd "${1:-build}" && pwd)"
only="${2:-}"
# The test programs, by their folder under the build's tests/.
tests=(game_translated/game_translated_features game_translated/game_translated_effects
  sites_program/game_translated_play)
flags="$build/game/CMakeFiles/kestrun_game.dir/flags.make"
lib="$build/game/libkestrun_game.a"
for f in "$flags" "$lib"; do
  [ -f "$f" ] || { echo "layer_sabotage: $f is missing; build the tests of the layer first" >&2; exit 2; }
done
for t in "${tests[@]}"; do
  [ -f "$build/tests/$(dirname "$t")/CMakeFiles/$(basename "$t").dir/link.txt" ] ||
    { echo "layer_sabotage: $t is not built" >&2; exit 2; }
done
cxx_flags="$(sed -n 's/^CXX_FLAGS = //p' "$flags")"
cxx_defines="$(sed -n 's/^CXX_DEFINES = //p' "$flags")"
cxx_includes="$(sed -n 's/^CXX_INCLUDES = //p' "$flags")"
cxx="$(awk '{print $1; exit}' "$build/tests/$(dirname "${tests[0]}")/CMakeFiles/$(basename "${tests[0]}").dir/link.txt")"
work="$(mktemp -d /tmp/kestrun-sabotage-XXXXXX)"
trap 'rm -rf "$work"' EXIT

# The actions: FILE|the line that opens the function (whole), or the one line
# to drop|what the function's body becomes ("-": the line is dropped).
actions=(
  "game/view/capture.cpp|void commit(GBContext* ctx) {|"
  "game/view/capture.cpp|void sprite_capture(GBContext* ctx, uint16_t descriptor) {|"
  "game/routing.cpp|        if (vellora_original_colors()) return 0xFF;|-"
  "game/routing.cpp|        if (address == 0x70CB && immediate == 0x07 && vellora_text_hurry(ctx)) return 0;|-"
  "game/moves.cpp|int vellora_moves_imm(GBContext* ctx, uint16_t address, uint8_t immediate, uint8_t* out) {|return 0;"
  "game/moves.cpp|int vellora_dance_imm(GBContext* ctx, uint16_t address, uint8_t immediate, uint8_t* out) {|return 0;"
  "game/moves.cpp|int vellora_dance_dispatch(GBContext* ctx, uint16_t pc) {|return 0;"
  "game/forms.cpp|int vellora_forms_imm(GBContext* ctx, uint8_t bank, uint16_t address, uint8_t immediate, uint8_t* out) {|return 0;"
  "game/forms.cpp|int vellora_forms_dispatch(GBContext* ctx, uint16_t pc) {|return 0;"
  "game/forms.cpp|uint32_t vellora_transform_pass(GBContext* ctx) {|return 0;"
  "game/slots.cpp|uint8_t vellora_slots_imm(GBContext* ctx, uint8_t bank, uint16_t address, uint8_t immediate) {|return immediate;"
  "game/slots.cpp|int vellora_slots_dispatch(GBContext* ctx, uint16_t pc) {|return 0;"
  "game/view/widen.cpp|int vellora_view_dispatch(GBContext* ctx, uint16_t pc) {|return 0;"
  "game/view/widen.cpp|int vellora_view_imm(GBContext* ctx, uint8_t bank, uint16_t address, uint8_t immediate, uint8_t* out) {|return 0;"
  "game/map_screen.cpp|void vellora_map_file_erased(GBContext* ctx) {|"
  "game/map_screen.cpp|uint8_t vellora_map_marrowcart_roll(GBContext* ctx, uint8_t immediate) {|return immediate;"
  "game/frame_timing.cpp|void vellora_lag_early_copy(GBContext* ctx) {|"
  "game/frame_timing.cpp|int vellora_lag_sprite_shift(GBContext* ctx, uint8_t* out) {|return 0;"
  "game/frame_timing.cpp|void vellora_lag_arm_early_move(GBContext* ctx) {|"
  "game/frame_timing.cpp|void vellora_script_op(GBContext* ctx) {|"
  "game/frame_timing.cpp|void wait_rule(GBContext* ctx) {|"
  "game/view/capture.cpp|void background_capture(GBContext* ctx, uint16_t object) {|"
  "game/view/widen.cpp|void spawn_block(GBContext* ctx) {|"
  "game/view/widen.cpp|uint8_t activation_answer(GBContext* ctx, uint16_t address, uint8_t value) {|return value;"
  "game/view/widen.cpp|uint8_t widen_read_override(GBContext* ctx, uint16_t address, uint8_t value) {|return value;"
  "game/view/groups.cpp|uint8_t group_count(GBContext* ctx, uint8_t value) {|return value;"
  "game/view/groups.cpp|uint8_t partner(GBContext* ctx, uint16_t address, unsigned k, uint8_t value) {|return value;"
  "game/slots.cpp|uint8_t vellora_slots_read_override(GBContext* ctx, uint16_t address, uint8_t value) {|return value;"
  "game/forms.cpp|void read_tap(GBContext* ctx, uint16_t address) {|"
  "game/slots.cpp|void vellora_slots_read_tap(GBContext* ctx, uint16_t address) {|"
  "game/routing.cpp|bool follow_stub(GBContext* ctx, uint16_t address) {|return false;"
  "game/routing.cpp|int dma_routine(GBContext* ctx, uint16_t address) {|return 0;"
  "game/frame_timing.cpp|void signal_rule(GBContext* ctx, const SignalRule& r) {|"
  "game/frame_timing.cpp|void flag_rule(GBContext* ctx) {|"
  "game/routing.cpp|void script_place(GBContext* ctx) {|"
  "game/forms.cpp|int flier_dispatch(GBContext* ctx, uint16_t p, uint16_t r) {|return 0;"
  "game/forms.cpp|void charger_turn(GBContext* ctx, uint16_t p) {|"
  "game/routing.cpp|int stub_kind(GBContext* ctx, uint16_t address) {|return 0;"
  "game/routing.cpp|int fixed_stub(uint16_t address) {|return 0;"
  "game/view/capture.cpp|            s_camera.built_dx = int16_t(mem16(ctx, 0xC9D2));|-"
  "game/view/capture.cpp|            s_camera.built_dy = int16_t(mem16(ctx, 0xC9D4));|-"
  "game/view/capture.cpp|            s_camera.committed_x = mem16(ctx, 0xC9FB);|-"
  "game/view/capture.cpp|            s_camera.committed_y = mem16(ctx, 0xC9FD);|-"
  "game/view/capture.cpp|void load_record(GBContext* ctx, uint16_t source) {|"
  "game/view/capture.cpp|void snapshot(GBContext* ctx) {|"
  "game/view/widen.cpp|void retain(GBContext* ctx) {|"
  "game/view/widen.cpp|uint8_t spawn_flag(GBContext* ctx, uint8_t value) {|return value;"
  "game/view/widen.cpp|            return word_byte(s_widen.spawn_bounds[(address - 0xFFC5u) / 2], address);|-"
  "game/view/widen.cpp|            if (activation_widened(ctx)) return uint8_t(s_widen.spawn_sectors[(address - 0xFFC6u) / 2]);|-"
  "game/view/widen.cpp|        if (n >= 0 && activation_widened(ctx) && released_natively(ctx, n)) ctx->stopped = 1;|-"
  "game/view/groups.cpp|uint8_t budget(GBContext* ctx, const GroupBudget& b, uint8_t r) {|return r;"
  "game/view/groups.cpp|uint8_t eye_answer(GBContext* ctx, uint16_t address, uint8_t value) {|return value;"
  "game/view/groups.cpp|void eye_boxes(GBContext* ctx) {|"
  "game/view/groups.cpp|void find_eye_records(GBContext* ctx) {|"
  "game/view/groups.cpp|int eye_out(GBContext* ctx, int value, int number) {|return 0;"
  "game/view/groups.cpp|uint16_t nth_socket(GBContext* ctx, int value, int n) {|return 0;"
  "game/slots.cpp|void repair_free_slots(GBContext* ctx, int count) {|"
  "game/slots.cpp|void free_orphans(GBContext* ctx, int count) {|"
  "game/slots.cpp|void repair_nodes(GBContext* ctx) {|"
  "game/view/widen.cpp|        answer = 2;|-"
  "game/forms.cpp|int vellora_heal_possible(GBContext* ctx) {|return 1;"
  "game/slots.cpp|void reap_platforms(GBContext* ctx, VelloraSlotExtension* e) {|"
  "game/slots.cpp|                return *other;|-"
  "game/forms.cpp|    else if (!facing_left && (held(ctx) & kLeft)) s = -0x101;|-"
  "game/frame_timing.cpp|        ctx->hooks.frame_hold_limit = kTextLimit;|-"
  "game/frame_timing.cpp|int vellora_text_hurry(GBContext* ctx) {|return 0;"
  "game/view/render.cpp|int render(GBContext* ctx, uint32_t* picture, int width, const uint32_t* native) {|return 0;"
  "game/view/render.cpp|void draw_background(uint32_t* picture, int width, int height, const uint32_t palette[64]) {|"
  "game/map_screen.cpp|void vellora_map_frame(GBContext* ctx) {|"
  "game/map_screen.cpp|int vellora_map_draw(GBContext* ctx, uint32_t* pixels, int width, int height) {|return 0;"
  "game/map_screen.cpp|void draw_cells(GBContext* ctx, Canvas& cv, const Screen& s, const uint8_t* r, int whole) {|"
)

# The tests as built must pass: a failure below is then the emptied action's.
for t in "${tests[@]}"; do
  "$build/tests/$t" >"$work/$(basename "$t").log" 2>&1 ||
    { echo "layer_sabotage: $t fails on the tree as it is" >&2; exit 2; }
done

survived=()
n=0
for action in "${actions[@]}"; do
  [ -z "$only" ] || [[ "$action" == *"$only"* ]] || continue
  n=$((n + 1))
  IFS='|' read -r file anchor body <<<"$action"
  dir="$work/$n"
  mkdir -p "$dir"
  copy="$dir/$(basename "$file")"
  if [ "$body" = "-" ]; then
    awk -v a="$anchor" '$0 == a { found = 1; next } { print } END { exit !found }' "$src/$file" >"$copy" ||
      { echo "layer_sabotage: '$anchor' is not a line of $file" >&2; exit 2; }
  else
    awk -v a="$anchor" -v b="$body" '
      skip && $0 == "}" { skip = 0 }
      skip { next }
      $0 == a { print; if (b != "") print "    " b; skip = 1; found = 1; next }
      { print }
      END { exit !found }' "$src/$file" >"$copy" ||
      { echo "layer_sabotage: no function opens with '$anchor' in $file" >&2; exit 2; }
  fi
  # shellcheck disable=SC2086
  "$cxx" $cxx_defines $cxx_includes -iquote "$src/$(dirname "$file")" $cxx_flags -w -c "$copy" \
    -o "$dir/$(basename "$file").o"
  member="$(basename "$file").o"
  if [ "$(ar t "$lib" | grep -cx "$member")" != 1 ]; then
    echo "layer_sabotage: $lib holds no single $member to replace" >&2
    exit 2
  fi
  cp "$lib" "$dir/libkestrun_game.a"
  (cd "$dir" && ar r libkestrun_game.a "$(basename "$file").o" 2>/dev/null)
  caught=""
  for path in "${tests[@]}"; do
    t="$(basename "$path")"
    tests_dir="$build/tests/$(dirname "$path")"
    link="$(cat "$tests_dir/CMakeFiles/$t.dir/link.txt")"
    link="${link//..\/..\/game\/libkestrun_game.a/$dir/libkestrun_game.a}"
    link="${link/ -o $t / -o $dir/$t }"
    # shellcheck disable=SC2086
    (cd "$tests_dir" && eval "$link")
    if ! "$dir/$t" >"$dir/$t.log" 2>&1; then
      caught="$t: $(grep -m1 -o 'FAILED  \] [A-Za-z_.]*' "$dir/$t.log" || echo 'exit status')"
      break
    fi
  done
  what="$file: ${anchor#"${anchor%%[! ]*}"}"
  if [ -n "$caught" ]; then
    echo "emptied, and a translated-code test failed: $what ($caught)"
  else
    echo "emptied, and every translated-code test passed: $what"
    survived+=("$what")
  fi
  rm -f "$dir"/*.a "$dir"/game_translated_*
done
echo "game-layer actions whose removal fails a translated-code test: $((n - ${#survived[@]})) of $n"
[ "${#survived[@]}" = 0 ]
