// Transformations and form buttons (the switch on a button press) and the
// smoother forms (immediates of the form banks, the form routines' dispatch
// point, a per-frame script pass and tick).
#pragma once

#include <cstdint>

#include "runtime/gb_context.h"

extern "C" {

// Clears the requests.
void vellora_transform_init(GBContext* ctx);
// The pad read site: whether she was under the player's control (the
// layer's first read tap, see game/reads.cpp).
void vellora_transform_read_tap(GBContext* ctx, uint16_t address);
// Form 1-6 (6 = heal): asks for it for the next 30 frames.
void vellora_transform_request(int form);
int vellora_action_form(int index);
void vellora_transform_movement_pass(GBContext* ctx);
// 0, or the game routine to call: ROM bank << 16 | address.
uint32_t vellora_transform_pass(GBContext* ctx);
uint64_t vellora_transform_state_size(void);
void vellora_transform_state_save(uint8_t* dst);
void vellora_transform_state_load(const uint8_t* src);
void vellora_transform_state_file_loaded(void);
int vellora_form(GBContext* ctx);
int vellora_form_learned(GBContext* ctx, int form);
int vellora_heal_possible(GBContext* ctx);

// Smoother forms. 1 with the immediate in `out` when a form site answers.
int vellora_forms_imm(GBContext* ctx, uint8_t bank, uint16_t address, uint8_t immediate, uint8_t* out);
// 1 when it moved the pc (the player slot's JP at byte 26 into a form routine).
int vellora_forms_dispatch(GBContext* ctx, uint16_t pc);
void vellora_forms_script_pass(GBContext* ctx);
// The forms' run flag and the gloomkin's narrow box; run before the human
// form's tick.
void vellora_forms_tick(GBContext* ctx);

}  // extern "C"

// Forgets the form run-start records (tests).
void vellora_forms_forget(void);
