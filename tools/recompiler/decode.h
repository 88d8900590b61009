// SM83 instruction decoding for the generator: lengths, published cycle
// counts, control-flow kind and disassembly. The generator never guesses an
// instruction's shape anywhere else.
#pragma once

#include <cstdint>
#include <string>

namespace rc {

enum class Flow : uint8_t {
    None,      // falls through to the next instruction
    Jump,      // JP nn, JR e
    JumpCond,  // JP cc,nn, JR cc,e
    Call,      // CALL nn
    CallCond,  // CALL cc,nn
    Rst,       // RST v
    Ret,       // RET
    RetCond,   // RET cc
    Reti,      // RETI
    JumpHL,    // JP HL
    Halt,
    Stop,
    Illegal,
};

// Condition codes in opcode order: NZ, Z, NC, C.
enum Cond : uint8_t { CondNZ = 0, CondZ = 1, CondNC = 2, CondC = 3, CondNone = 0xFF };

// Static facts about one opcode (the CB page is indexed by its second byte).
struct OpInfo {
    uint8_t length;        // bytes including the opcode (2 for the CB prefix)
    uint8_t cycles;        // T-cycles; the not-taken count for conditional transfers
    uint8_t cycles_taken;  // T-cycles when a conditional transfer is taken (else = cycles)
    Flow flow;
    uint8_t cond;          // Cond, or CondNone
    bool relative;         // JR forms
};

const OpInfo& op_info(uint8_t opcode);
const OpInfo& cb_info(uint8_t second);

// One decoded instruction. `bytes` holds the bytes as the CPU reads them: for
// the HALT-bug variant the opcode repeated as the first operand byte.
struct Instr {
    uint8_t bytes[3] = {0, 0, 0};
    uint8_t length = 1;
    uint8_t cycles = 4;
    uint8_t cycles_taken = 4;
    Flow flow = Flow::None;
    uint8_t cond = CondNone;
    bool relative = false;

    uint8_t opcode() const { return bytes[0]; }
    uint8_t n8() const { return bytes[1]; }
    uint16_t n16() const { return static_cast<uint16_t>(bytes[1] | (bytes[2] << 8)); }
    int8_t e8() const { return static_cast<int8_t>(bytes[1]); }
    bool is_cb() const { return bytes[0] == 0xCB; }
    bool is_illegal() const { return flow == Flow::Illegal; }
    bool has_imm8() const;   // LD r,n or ALU A,n: an immediate the override sites may replace
    bool ends_path() const;  // RET, RETI, JP HL, HALT, STOP, JP, JR, illegal
};

// Decode from the bytes as they lie at the instruction's address. `avail`
// counts the bytes readable before the end of the 16 KiB window; missing
// operand bytes read as 0 (callers check `length <= avail`).
Instr decode(const uint8_t* at, int avail);

// The HALT-bug reading: opcode at A, then operands from A again.
Instr decode_halt_bug(const uint8_t* at, int avail);

// Static transfer target of JP/JR/CALL/RST decoded at `addr` (JR relative to
// the address after the instruction), or -1 for other instructions.
int transfer_target(const Instr& in, uint16_t addr);

// "LD A,$3E", "JR NZ,$4010" (targets resolved against `addr`).
std::string disassemble(const Instr& in, uint16_t addr);

bool is_illegal_opcode(uint8_t opcode);

}  // namespace rc
