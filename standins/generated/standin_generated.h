// Test hooks of the stand-in translated code.
#pragma once

#include <cstdint>

#include "runtime/generated_code.h"

extern "C" {

// The stand-in's handler maps, writable so that tests can route addresses.
// All entries start at 0, a handler that runs the instruction at pc through
// the interpreter (ids 0 to 511 all do that).
extern int32_t vellora_standin_maps[VELLORA_MAP_COUNT][VELLORA_MAP_ENTRIES];

// Ids VELLORA_STANDIN_HOOK_ID_BASE and up (one group of 512) call this hook
// with the id instead; without a hook they do what id 0 does.
enum { VELLORA_STANDIN_HOOK_ID_BASE = 512 };
extern uint64_t (*vellora_standin_handler_hook)(GBContext* ctx, int32_t id);

// When set, every page dispatcher calls it (page 0x00-0x7F or 0xFF) instead
// of vellora_uncovered.
extern uint64_t (*vellora_standin_page_hook)(GBContext* ctx, unsigned page, uint16_t pc, uint8_t bank);

}  // extern "C"
