// A state of the demo that this build cannot run: its stack returns from a
// translated RET into work RAM, where there is no translated code.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "frontend/save_slots.h"
#include "runtime/generated_code.h"
#include "runtime/state.h"

// A RET in the home bank that the translation runs, or 0.
inline uint16_t translated_home_ret(const uint8_t* rom) {
    for (uint16_t a = 0x150; a < 0x3F00; ++a)
        if (rom[a] == 0xC9 && vellora_exhaustive_id(0, a, 0) >= 0) return a;
    return 0;
}

// `c` at that RET with a stack whose top sends it to C000.
inline void return_into_work_ram(GBContext* c, uint16_t ret_at) {
    c->pc = ret_at;
    c->sp = 0xDFF0;
    c->wram[0x1FF0] = 0x00;
    c->wram[0x1FF1] = 0xC0;
}

// `ctx` so sent into work RAM, saved in save-state slot `slot` (from 0);
// then `ctx` as `live` holds it.
inline void save_unrunnable_slot(GBContext* ctx, const std::vector<uint8_t>& live, uint16_t ret_at, int slot) {
    return_into_work_ram(ctx, ret_at);
    char slot_file[512];
    sdl_get_savestate_path(slot_file, ctx, slot);
    ASSERT_EQ(gb_context_save_state_file(ctx, slot_file), 1);
    gb_state_load(ctx, live.data());
}
