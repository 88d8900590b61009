#!/usr/bin/env bash
# Empties each action of the game layer in turn, in a copy of its source file
# built into a copy of the layer's library, relinks the tests of the layer on
# translated code against it and expects one of them to fail by an
# assertion: an action whose removal no translated-code test notices is not
# proven. A run that outlasts its time-out does not count, and a fault seen
# only by a crash is listed apart. The faults run in parallel (KESTRUN_JOBS).
# Then, with no TEXT, the value faults of layer_value_faults.sh. The tree
# and the build are left as they are.
#   scripts/layer_sabotage.sh [BUILD_DIR [TEXT]]
# BUILD_DIR defaults to build and must be built; with TEXT only the actions
# whose line below matches it (an extended regular expression: a file name,
# a function's name) are emptied.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
only="${2:-}"
# shellcheck source=layer_fault_lib.sh
. scripts/layer_fault_lib.sh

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
  "game/forms.cpp|void vellora_transform_read_tap(GBContext* ctx, uint16_t address) {|"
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
  "game/view/widen.cpp|        if (n >= 0 && activation_widened(ctx) && released_natively(ctx, n)) gb_yield_request(ctx);|-"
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

# The test programs, by their folder under the build's tests/.
fault_setup "$build" game_translated/game_translated_features game_translated/game_translated_effects \
  sites_program/game_translated_play
for action in "${actions[@]}"; do
  [ -z "$only" ] || grep -qE -- "$only" <<<"$action" || continue
  IFS='|' read -r file anchor body <<<"$action"
  if [ "$body" = "-" ]; then
    fault_add drop "$file" "$anchor" ""
  else
    fault_add body "$file" "$anchor" "$body"
  fi
done
fault_run_all
status=0
fault_report "game-layer actions whose removal fails a translated-code test" || status=1
if [ -z "$only" ]; then
  bash scripts/layer_value_faults.sh "$build" || status=1
fi
exit "$status"
