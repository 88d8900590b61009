// Registers by the fields of an SM83 encoding, for the engines that decode
// instructions themselves (the interpreter and the high-memory executors).
#pragma once

#include "runtime/gb_context.h"

// B, C, D, E, H, L, -, A by the 3-bit field; 6 names the memory operand
// (HL), which is no register.
template <int R>
inline uint8_t& gb_reg8(GBContext* ctx) {
    static_assert(R != 6, "(HL) is a memory operand");
    if constexpr (R == 0) return ctx->b;
    else if constexpr (R == 1) return ctx->c;
    else if constexpr (R == 2) return ctx->d;
    else if constexpr (R == 3) return ctx->e;
    else if constexpr (R == 4) return ctx->h;
    else if constexpr (R == 5) return ctx->l;
    else return ctx->a;
}
