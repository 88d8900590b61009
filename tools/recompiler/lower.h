// Lowering of one SM83 instruction to C++ statements, shared by the block
// emitter and the one-instruction handler emitter. The two differ only in
// where `pc` is written and in what follows the instruction; the effect, the
// tick split and the memory order come from here.
#pragma once

#include <string>

#include "decode.h"

namespace rc {

// C++ expressions for the immediate operands: constants from the ROM, or
// values read at run time (override sites, bank ends, the HRAM routine).
struct Operands {
    std::string n8;   // uint8_t
    std::string n16;  // uint16_t
};

Operands constant_operands(const Instr& in);

// A non-transfer instruction: `pre` runs before the first tick (register work
// and the 16-bit stack and word accesses), `mid` after it (the 8-bit access),
// and for read-modify-write forms `post` after a second tick of 4.
struct Lowered {
    std::string pre;
    int tick1 = 0;
    std::string mid;
    int tick2 = 0;
    std::string post;
    bool hl_step = false;  // LD A,(HL+) and relatives: in blocks pc stays on the instruction during the tick
};

Lowered lower_plain(const Instr& in, const Operands& ops);

// "!ctx->f_z" and the like.
std::string cond_expr(uint8_t cond);

// "0x3e", "0x0040": lower-case hexadecimal literals.
std::string hex8(unsigned v);
std::string hex16(unsigned v);

}  // namespace rc
