// Exact comparison of two machine contexts, side-effect-free guest reads and
// the one-line state dumps the lockstep harnesses print on a mismatch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "runtime/gb_context.h"

extern "C" {

enum { GB_DIFF_MESSAGE_SIZE = 256 };

// True when equal; otherwise false with the first difference in `message`
// (GB_DIFF_MESSAGE_SIZE bytes). Register A is the callers' to compare first.
bool gb_diff_compare_contexts(const GBContext* a, const GBContext* b, int compare_memory, char* message);
// True when the blocks are equal or both absent.
bool gb_diff_compare_region(const char* name, const uint8_t* a, const uint8_t* b, size_t length, char* message);
// A guest byte with no side effects; -1 for an address with nothing behind it.
int gb_diff_peek8(const GBContext* ctx, uint16_t address);
void gb_diff_print_state(FILE* stream, const char* label, const GBContext* ctx);
void gb_diff_print_code_bytes(FILE* stream, const char* label, const GBContext* ctx, uint16_t address);
uint8_t gb_diff_pack_flags(uint8_t z, uint8_t n, uint8_t h, uint8_t c);

}  // extern "C"
