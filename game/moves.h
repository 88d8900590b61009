// Moves and dance: the heroine's smoother human-form movement (bank 6
// immediates) and quick-step dancing (bank 0x0E immediates, the
// invincibility dispatch at 6:0x72D2).
#pragma once

#include <cstdint>

#include "runtime/gb_context.h"

extern "C" {

int vellora_moves_imm(GBContext* ctx, uint16_t address, uint8_t immediate, uint8_t* out);
// The forms' per-frame tick, then the run flag.
void vellora_moves_tick(GBContext* ctx);
int vellora_dance_imm(GBContext* ctx, uint16_t address, uint8_t immediate, uint8_t* out);
int vellora_dance_dispatch(GBContext* ctx, uint16_t pc);

}  // extern "C"

// The first learned dance (table order) whose first `steps` steps are those
// of dance `dance` and whose next step is `step`; -1 when none.
int vellora_dance_goes_on(GBContext* ctx, int dance, int steps, uint8_t step);
// Forgets the run-start records (tests).
void vellora_moves_forget(void);
