// The decoder's lengths, cycle counts and control-flow kinds against a table
// written out here from the published SM83 timings, independently of the
// runtime's opcode rows that the decoder reads.
#include <gtest/gtest.h>

#include <cstdint>

#include "decode.h"

namespace {

// Instruction lengths by opcode (the CB prefix counts its second byte).
constexpr uint8_t kLength[256] = {
    1, 3, 1, 1, 1, 1, 2, 1, 3, 1, 1, 1, 1, 1, 2, 1,  // 0x
    2, 3, 1, 1, 1, 1, 2, 1, 2, 1, 1, 1, 1, 1, 2, 1,  // 1x
    2, 3, 1, 1, 1, 1, 2, 1, 2, 1, 1, 1, 1, 1, 2, 1,  // 2x
    2, 3, 1, 1, 1, 1, 2, 1, 2, 1, 1, 1, 1, 1, 2, 1,  // 3x
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 4x
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 5x
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 6x
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 7x
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 8x
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 9x
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // Ax
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // Bx
    1, 1, 3, 3, 3, 1, 2, 1, 1, 1, 3, 2, 3, 3, 2, 1,  // Cx
    1, 1, 3, 1, 3, 1, 2, 1, 1, 1, 3, 1, 3, 1, 2, 1,  // Dx
    2, 1, 1, 1, 1, 1, 2, 1, 2, 1, 3, 1, 1, 1, 2, 1,  // Ex
    2, 1, 1, 1, 1, 1, 2, 1, 2, 1, 3, 1, 1, 1, 2, 1,  // Fx
};

// Published T-cycle counts; conditional transfers give the not-taken path.
// Illegal opcodes are listed as 4 (they never tick: the handler aborts).
constexpr uint8_t kCycles[256] = {
    4, 12, 8, 8, 4, 4, 8, 4, 20, 8, 8, 8, 4, 4, 8, 4,      // 0x
    4, 12, 8, 8, 4, 4, 8, 4, 12, 8, 8, 8, 4, 4, 8, 4,      // 1x
    8, 12, 8, 8, 4, 4, 8, 4, 8, 8, 8, 8, 4, 4, 8, 4,       // 2x
    8, 12, 8, 8, 12, 12, 12, 4, 8, 8, 8, 8, 4, 4, 8, 4,    // 3x
    4, 4, 4, 4, 4, 4, 8, 4, 4, 4, 4, 4, 4, 4, 8, 4,        // 4x
    4, 4, 4, 4, 4, 4, 8, 4, 4, 4, 4, 4, 4, 4, 8, 4,        // 5x
    4, 4, 4, 4, 4, 4, 8, 4, 4, 4, 4, 4, 4, 4, 8, 4,        // 6x
    8, 8, 8, 8, 8, 8, 4, 8, 4, 4, 4, 4, 4, 4, 8, 4,        // 7x
    4, 4, 4, 4, 4, 4, 8, 4, 4, 4, 4, 4, 4, 4, 8, 4,        // 8x
    4, 4, 4, 4, 4, 4, 8, 4, 4, 4, 4, 4, 4, 4, 8, 4,        // 9x
    4, 4, 4, 4, 4, 4, 8, 4, 4, 4, 4, 4, 4, 4, 8, 4,        // Ax
    4, 4, 4, 4, 4, 4, 8, 4, 4, 4, 4, 4, 4, 4, 8, 4,        // Bx
    8, 12, 12, 16, 12, 16, 8, 16, 8, 16, 12, 8, 12, 24, 8, 16,  // Cx
    8, 12, 12, 4, 12, 16, 8, 16, 8, 16, 12, 4, 12, 4, 8, 16,    // Dx
    12, 12, 8, 4, 4, 16, 8, 16, 16, 4, 16, 4, 4, 4, 8, 16,      // Ex
    12, 12, 8, 4, 4, 16, 8, 16, 12, 8, 16, 4, 4, 4, 8, 16,      // Fx
};


struct FlowCase {
    uint8_t op;
    rc::Flow flow;
    uint8_t cycles_taken;
    bool relative;
};

const FlowCase kFlowCases[] = {
    {0xC3, rc::Flow::Jump, 16, false},     {0x18, rc::Flow::Jump, 12, true},
    {0x20, rc::Flow::JumpCond, 12, true},  {0x38, rc::Flow::JumpCond, 12, true},
    {0xC2, rc::Flow::JumpCond, 16, false}, {0xDA, rc::Flow::JumpCond, 16, false},
    {0xCD, rc::Flow::Call, 24, false},     {0xC4, rc::Flow::CallCond, 24, false},
    {0xDC, rc::Flow::CallCond, 24, false}, {0xC9, rc::Flow::Ret, 16, false},
    {0xC0, rc::Flow::RetCond, 20, false},  {0xD8, rc::Flow::RetCond, 20, false},
    {0xD9, rc::Flow::Reti, 16, false},     {0xE9, rc::Flow::JumpHL, 4, false},
    {0x76, rc::Flow::Halt, 4, false},      {0x10, rc::Flow::Stop, 4, false},
    {0xC7, rc::Flow::Rst, 16, false},      {0xFF, rc::Flow::Rst, 16, false},
    {0xD3, rc::Flow::Illegal, 4, false},   {0xFD, rc::Flow::Illegal, 4, false},
    {0x00, rc::Flow::None, 4, false},      {0x36, rc::Flow::None, 12, false},
};

TEST(DecodeTable, lengths_and_cycle_counts_match_the_published_table) {
    for (int op = 0; op < 256; ++op) {
        if (op == 0xCB) continue;
        const uint8_t bytes[3] = {(uint8_t)op, 0x12, 0x34};
        const rc::Instr in = rc::decode(bytes, 3);
        EXPECT_EQ(in.length, kLength[op]) << "opcode " << std::hex << op;
        EXPECT_EQ(in.cycles, kCycles[op]) << "opcode " << std::hex << op;
    }
}

TEST(DecodeTable, cb_page_counts_are_8_for_registers_12_for_bit_hl_and_16_for_other_hl_forms) {
    for (int k = 0; k < 256; ++k) {
        const uint8_t bytes[2] = {0xCB, (uint8_t)k};
        const rc::Instr in = rc::decode(bytes, 2);
        const int expected = (k & 7) != 6 ? 8 : (k >= 0x40 && k < 0x80) ? 12 : 16;
        EXPECT_EQ(in.length, 2);
        EXPECT_EQ(in.cycles, expected) << "CB " << std::hex << k;
    }
}

TEST(DecodeTable, transfers_have_their_kind_and_taken_count) {
    for (const FlowCase& c : kFlowCases) {
        const uint8_t bytes[3] = {c.op, 0x00, 0x40};
        const rc::Instr in = rc::decode(bytes, 3);
        EXPECT_EQ(in.flow, c.flow) << "opcode " << std::hex << (int)c.op;
        EXPECT_EQ(in.cycles_taken, c.cycles_taken) << "opcode " << std::hex << (int)c.op;
        EXPECT_EQ(in.relative, c.relative) << "opcode " << std::hex << (int)c.op;
    }
}

TEST(DecodeTable, halt_bug_reading_repeats_the_opcode_as_first_operand) {
    const uint8_t jp_nc[3] = {0xD2, 0x34, 0x12};
    const rc::Instr in = rc::decode_halt_bug(jp_nc, 3);
    EXPECT_EQ(in.n16(), 0x34D2);  // jump to the address whose low byte is 0xD2
    const uint8_t cb[2] = {0xCB, 0x11};
    EXPECT_EQ(rc::disassemble(rc::decode_halt_bug(cb, 2), 0), "SET 1,E");
    const uint8_t ld[2] = {0x3E, 0x99};
    EXPECT_EQ(rc::decode_halt_bug(ld, 2).n8(), 0x3E);
}

TEST(DecodeTable, jr_targets_are_relative_to_the_next_instruction) {
    const uint8_t jr[2] = {0x18, (uint8_t)(-110)};
    EXPECT_EQ(rc::transfer_target(rc::decode(jr, 2), 0x1000), 0x1000 + 2 - 110);
    const uint8_t rst[1] = {0xEF};
    EXPECT_EQ(rc::transfer_target(rc::decode(rst, 1), 0x1234), 0x28);
}

}  // namespace
