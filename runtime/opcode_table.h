// The SM83 opcode table: length, cycle counts, flag effects, control flow and
// memory access of every instruction, unprefixed and 0xCB-prefixed. The
// interpreter, the code generator and the tests all read these rows, so an
// instruction's cost and timing placement are written down exactly once.
//
// Cycle counts are in dots of the 4,194,304 Hz clock (4 per machine cycle).
// For conditional transfers `cycles` is the count when the condition fails
// and `cycles_taken` the count when it holds.
//
// Flag effects are four characters for Z, N, H, C in that order: a letter
// means computed, '0' or '1' forced, '-' unchanged.
//
// Timing placement (identical in translated code and the interpreter):
// - an instruction whose single data access is 8-bit (`tick_before`) ticks
//   its whole count before the access, so the access sees the machine at the
//   end of the instruction;
// - a read-modify-write of (HL) ticks all but 4 dots before the read and the
//   last 4 before the write;
// - 16-bit stack and word accesses (PUSH, POP, CALL/RST pushes, LD (nn),SP)
//   and all register work happen first, then the whole count is ticked;
// - returns tick through the timed return (total - 12, read, 4, read, 8).
#pragma once

#include <array>
#include <cstdint>

enum GBOpFlow : uint8_t {
    GB_FLOW_NONE,       // falls through to the next instruction
    GB_FLOW_JP,         // JP nn
    GB_FLOW_JP_COND,    // JP cc,nn
    GB_FLOW_JR,         // JR e
    GB_FLOW_JR_COND,    // JR cc,e
    GB_FLOW_CALL,       // CALL nn
    GB_FLOW_CALL_COND,  // CALL cc,nn
    GB_FLOW_RET,        // RET
    GB_FLOW_RET_COND,   // RET cc
    GB_FLOW_RETI,       // RETI
    GB_FLOW_RST,        // RST v
    GB_FLOW_JP_HL,      // JP HL
    GB_FLOW_HALT,
    GB_FLOW_STOP,       // two bytes; the second is skipped whatever it holds
    GB_FLOW_PREFIX,     // 0xCB: the second byte selects a row of kGBCbOps
    GB_FLOW_ILLEGAL,    // one of the eleven unused opcodes
};

enum GBOpAccess : uint8_t {
    GB_ACCESS_NONE,
    GB_ACCESS_READ,     // one 8-bit read
    GB_ACCESS_WRITE,    // one 8-bit write
    GB_ACCESS_RMW,      // 8-bit read, then write back, of (HL)
    GB_ACCESS_READ16,   // POP
    GB_ACCESS_WRITE16,  // PUSH, LD (nn),SP
};

struct GBOpInfo {
    const char* mnemonic;  // n = 8-bit immediate, nn = 16-bit, e = signed offset
    uint8_t length;
    uint8_t cycles;
    uint8_t cycles_taken;  // 0 for instructions without a condition
    const char* flags;     // Z N H C
    GBOpFlow flow;
    GBOpAccess access;
    uint8_t tick_before;   // whole count ticked before the 8-bit access
    uint8_t imm_override;  // LD r,n and 8-bit ALU with n: the immediate may be overridden
};

struct GBCbOpInfo {
    const char* mnemonic;
    uint8_t cycles;  // prefix included
    const char* flags;
    GBOpAccess access;
};

inline constexpr GBOpInfo kGBOps[256] = {
    {"NOP", 1, 4, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 00
    {"LD BC,nn", 3, 12, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 01
    {"LD (BC),A", 1, 8, 0, "----", GB_FLOW_NONE, GB_ACCESS_WRITE, 1, 0},  // 02
    {"INC BC", 1, 8, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 03
    {"INC B", 1, 4, 0, "Z0H-", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 04
    {"DEC B", 1, 4, 0, "Z1H-", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 05
    {"LD B,n", 2, 8, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 1},  // 06
    {"RLCA", 1, 4, 0, "000C", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 07
    {"LD (nn),SP", 3, 20, 0, "----", GB_FLOW_NONE, GB_ACCESS_WRITE16, 0, 0},  // 08
    {"ADD HL,BC", 1, 8, 0, "-0HC", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 09
    {"LD A,(BC)", 1, 8, 0, "----", GB_FLOW_NONE, GB_ACCESS_READ, 1, 0},  // 0A
    {"DEC BC", 1, 8, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 0B
    {"INC C", 1, 4, 0, "Z0H-", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 0C
    {"DEC C", 1, 4, 0, "Z1H-", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 0D
    {"LD C,n", 2, 8, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 1},  // 0E
    {"RRCA", 1, 4, 0, "000C", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 0F
    {"STOP", 2, 4, 0, "----", GB_FLOW_STOP, GB_ACCESS_NONE, 0, 0},  // 10
    {"LD DE,nn", 3, 12, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 11
    {"LD (DE),A", 1, 8, 0, "----", GB_FLOW_NONE, GB_ACCESS_WRITE, 1, 0},  // 12
    {"INC DE", 1, 8, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 13
    {"INC D", 1, 4, 0, "Z0H-", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 14
    {"DEC D", 1, 4, 0, "Z1H-", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 15
    {"LD D,n", 2, 8, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 1},  // 16
    {"RLA", 1, 4, 0, "000C", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 17
    {"JR e", 2, 12, 0, "----", GB_FLOW_JR, GB_ACCESS_NONE, 0, 0},  // 18
    {"ADD HL,DE", 1, 8, 0, "-0HC", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 19
    {"LD A,(DE)", 1, 8, 0, "----", GB_FLOW_NONE, GB_ACCESS_READ, 1, 0},  // 1A
    {"DEC DE", 1, 8, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 1B
    {"INC E", 1, 4, 0, "Z0H-", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 1C
    {"DEC E", 1, 4, 0, "Z1H-", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 1D
    {"LD E,n", 2, 8, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 1},  // 1E
    {"RRA", 1, 4, 0, "000C", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 1F
    {"JR NZ,e", 2, 8, 12, "----", GB_FLOW_JR_COND, GB_ACCESS_NONE, 0, 0},  // 20
    {"LD HL,nn", 3, 12, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 21
    {"LD (HL+),A", 1, 8, 0, "----", GB_FLOW_NONE, GB_ACCESS_WRITE, 1, 0},  // 22
    {"INC HL", 1, 8, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 23
    {"INC H", 1, 4, 0, "Z0H-", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 24
    {"DEC H", 1, 4, 0, "Z1H-", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 25
    {"LD H,n", 2, 8, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 1},  // 26
    {"DAA", 1, 4, 0, "Z-0C", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 27
    {"JR Z,e", 2, 8, 12, "----", GB_FLOW_JR_COND, GB_ACCESS_NONE, 0, 0},  // 28
    {"ADD HL,HL", 1, 8, 0, "-0HC", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 29
    {"LD A,(HL+)", 1, 8, 0, "----", GB_FLOW_NONE, GB_ACCESS_READ, 1, 0},  // 2A
    {"DEC HL", 1, 8, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 2B
    {"INC L", 1, 4, 0, "Z0H-", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 2C
    {"DEC L", 1, 4, 0, "Z1H-", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 2D
    {"LD L,n", 2, 8, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 1},  // 2E
    {"CPL", 1, 4, 0, "-11-", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 2F
    {"JR NC,e", 2, 8, 12, "----", GB_FLOW_JR_COND, GB_ACCESS_NONE, 0, 0},  // 30
    {"LD SP,nn", 3, 12, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 31
    {"LD (HL-),A", 1, 8, 0, "----", GB_FLOW_NONE, GB_ACCESS_WRITE, 1, 0},  // 32
    {"INC SP", 1, 8, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 33
    {"INC (HL)", 1, 12, 0, "Z0H-", GB_FLOW_NONE, GB_ACCESS_RMW, 1, 0},  // 34
    {"DEC (HL)", 1, 12, 0, "Z1H-", GB_FLOW_NONE, GB_ACCESS_RMW, 1, 0},  // 35
    {"LD (HL),n", 2, 12, 0, "----", GB_FLOW_NONE, GB_ACCESS_WRITE, 1, 0},  // 36
    {"SCF", 1, 4, 0, "-001", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 37
    {"JR C,e", 2, 8, 12, "----", GB_FLOW_JR_COND, GB_ACCESS_NONE, 0, 0},  // 38
    {"ADD HL,SP", 1, 8, 0, "-0HC", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 39
    {"LD A,(HL-)", 1, 8, 0, "----", GB_FLOW_NONE, GB_ACCESS_READ, 1, 0},  // 3A
    {"DEC SP", 1, 8, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 3B
    {"INC A", 1, 4, 0, "Z0H-", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 3C
    {"DEC A", 1, 4, 0, "Z1H-", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 3D
    {"LD A,n", 2, 8, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 1},  // 3E
    {"CCF", 1, 4, 0, "-00C", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 3F
    {"LD B,B", 1, 4, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 40
    {"LD B,C", 1, 4, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 41
    {"LD B,D", 1, 4, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 42
    {"LD B,E", 1, 4, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 43
    {"LD B,H", 1, 4, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 44
    {"LD B,L", 1, 4, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 45
    {"LD B,(HL)", 1, 8, 0, "----", GB_FLOW_NONE, GB_ACCESS_READ, 1, 0},  // 46
    {"LD B,A", 1, 4, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 47
    {"LD C,B", 1, 4, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 48
    {"LD C,C", 1, 4, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 49
    {"LD C,D", 1, 4, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 4A
    {"LD C,E", 1, 4, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 4B
    {"LD C,H", 1, 4, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 4C
    {"LD C,L", 1, 4, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 4D
    {"LD C,(HL)", 1, 8, 0, "----", GB_FLOW_NONE, GB_ACCESS_READ, 1, 0},  // 4E
    {"LD C,A", 1, 4, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 4F
    {"LD D,B", 1, 4, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 50
    {"LD D,C", 1, 4, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 51
    {"LD D,D", 1, 4, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 52
    {"LD D,E", 1, 4, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 53
    {"LD D,H", 1, 4, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 54
    {"LD D,L", 1, 4, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 55
    {"LD D,(HL)", 1, 8, 0, "----", GB_FLOW_NONE, GB_ACCESS_READ, 1, 0},  // 56
    {"LD D,A", 1, 4, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 57
    {"LD E,B", 1, 4, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 58
    {"LD E,C", 1, 4, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 59
    {"LD E,D", 1, 4, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 5A
    {"LD E,E", 1, 4, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 5B
    {"LD E,H", 1, 4, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 5C
    {"LD E,L", 1, 4, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 5D
    {"LD E,(HL)", 1, 8, 0, "----", GB_FLOW_NONE, GB_ACCESS_READ, 1, 0},  // 5E
    {"LD E,A", 1, 4, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 5F
    {"LD H,B", 1, 4, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 60
    {"LD H,C", 1, 4, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 61
    {"LD H,D", 1, 4, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 62
    {"LD H,E", 1, 4, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 63
    {"LD H,H", 1, 4, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 64
    {"LD H,L", 1, 4, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 65
    {"LD H,(HL)", 1, 8, 0, "----", GB_FLOW_NONE, GB_ACCESS_READ, 1, 0},  // 66
    {"LD H,A", 1, 4, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 67
    {"LD L,B", 1, 4, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 68
    {"LD L,C", 1, 4, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 69
    {"LD L,D", 1, 4, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 6A
    {"LD L,E", 1, 4, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 6B
    {"LD L,H", 1, 4, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 6C
    {"LD L,L", 1, 4, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 6D
    {"LD L,(HL)", 1, 8, 0, "----", GB_FLOW_NONE, GB_ACCESS_READ, 1, 0},  // 6E
    {"LD L,A", 1, 4, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 6F
    {"LD (HL),B", 1, 8, 0, "----", GB_FLOW_NONE, GB_ACCESS_WRITE, 1, 0},  // 70
    {"LD (HL),C", 1, 8, 0, "----", GB_FLOW_NONE, GB_ACCESS_WRITE, 1, 0},  // 71
    {"LD (HL),D", 1, 8, 0, "----", GB_FLOW_NONE, GB_ACCESS_WRITE, 1, 0},  // 72
    {"LD (HL),E", 1, 8, 0, "----", GB_FLOW_NONE, GB_ACCESS_WRITE, 1, 0},  // 73
    {"LD (HL),H", 1, 8, 0, "----", GB_FLOW_NONE, GB_ACCESS_WRITE, 1, 0},  // 74
    {"LD (HL),L", 1, 8, 0, "----", GB_FLOW_NONE, GB_ACCESS_WRITE, 1, 0},  // 75
    {"HALT", 1, 4, 0, "----", GB_FLOW_HALT, GB_ACCESS_NONE, 0, 0},  // 76
    {"LD (HL),A", 1, 8, 0, "----", GB_FLOW_NONE, GB_ACCESS_WRITE, 1, 0},  // 77
    {"LD A,B", 1, 4, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 78
    {"LD A,C", 1, 4, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 79
    {"LD A,D", 1, 4, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 7A
    {"LD A,E", 1, 4, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 7B
    {"LD A,H", 1, 4, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 7C
    {"LD A,L", 1, 4, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 7D
    {"LD A,(HL)", 1, 8, 0, "----", GB_FLOW_NONE, GB_ACCESS_READ, 1, 0},  // 7E
    {"LD A,A", 1, 4, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 7F
    {"ADD A,B", 1, 4, 0, "Z0HC", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 80
    {"ADD A,C", 1, 4, 0, "Z0HC", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 81
    {"ADD A,D", 1, 4, 0, "Z0HC", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 82
    {"ADD A,E", 1, 4, 0, "Z0HC", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 83
    {"ADD A,H", 1, 4, 0, "Z0HC", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 84
    {"ADD A,L", 1, 4, 0, "Z0HC", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 85
    {"ADD A,(HL)", 1, 8, 0, "Z0HC", GB_FLOW_NONE, GB_ACCESS_READ, 1, 0},  // 86
    {"ADD A,A", 1, 4, 0, "Z0HC", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 87
    {"ADC A,B", 1, 4, 0, "Z0HC", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 88
    {"ADC A,C", 1, 4, 0, "Z0HC", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 89
    {"ADC A,D", 1, 4, 0, "Z0HC", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 8A
    {"ADC A,E", 1, 4, 0, "Z0HC", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 8B
    {"ADC A,H", 1, 4, 0, "Z0HC", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 8C
    {"ADC A,L", 1, 4, 0, "Z0HC", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 8D
    {"ADC A,(HL)", 1, 8, 0, "Z0HC", GB_FLOW_NONE, GB_ACCESS_READ, 1, 0},  // 8E
    {"ADC A,A", 1, 4, 0, "Z0HC", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 8F
    {"SUB B", 1, 4, 0, "Z1HC", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 90
    {"SUB C", 1, 4, 0, "Z1HC", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 91
    {"SUB D", 1, 4, 0, "Z1HC", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 92
    {"SUB E", 1, 4, 0, "Z1HC", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 93
    {"SUB H", 1, 4, 0, "Z1HC", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 94
    {"SUB L", 1, 4, 0, "Z1HC", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 95
    {"SUB (HL)", 1, 8, 0, "Z1HC", GB_FLOW_NONE, GB_ACCESS_READ, 1, 0},  // 96
    {"SUB A", 1, 4, 0, "Z1HC", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 97
    {"SBC A,B", 1, 4, 0, "Z1HC", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 98
    {"SBC A,C", 1, 4, 0, "Z1HC", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 99
    {"SBC A,D", 1, 4, 0, "Z1HC", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 9A
    {"SBC A,E", 1, 4, 0, "Z1HC", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 9B
    {"SBC A,H", 1, 4, 0, "Z1HC", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 9C
    {"SBC A,L", 1, 4, 0, "Z1HC", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 9D
    {"SBC A,(HL)", 1, 8, 0, "Z1HC", GB_FLOW_NONE, GB_ACCESS_READ, 1, 0},  // 9E
    {"SBC A,A", 1, 4, 0, "Z1HC", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // 9F
    {"AND B", 1, 4, 0, "Z010", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // A0
    {"AND C", 1, 4, 0, "Z010", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // A1
    {"AND D", 1, 4, 0, "Z010", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // A2
    {"AND E", 1, 4, 0, "Z010", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // A3
    {"AND H", 1, 4, 0, "Z010", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // A4
    {"AND L", 1, 4, 0, "Z010", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // A5
    {"AND (HL)", 1, 8, 0, "Z010", GB_FLOW_NONE, GB_ACCESS_READ, 1, 0},  // A6
    {"AND A", 1, 4, 0, "Z010", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // A7
    {"XOR B", 1, 4, 0, "Z000", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // A8
    {"XOR C", 1, 4, 0, "Z000", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // A9
    {"XOR D", 1, 4, 0, "Z000", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // AA
    {"XOR E", 1, 4, 0, "Z000", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // AB
    {"XOR H", 1, 4, 0, "Z000", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // AC
    {"XOR L", 1, 4, 0, "Z000", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // AD
    {"XOR (HL)", 1, 8, 0, "Z000", GB_FLOW_NONE, GB_ACCESS_READ, 1, 0},  // AE
    {"XOR A", 1, 4, 0, "Z000", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // AF
    {"OR B", 1, 4, 0, "Z000", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // B0
    {"OR C", 1, 4, 0, "Z000", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // B1
    {"OR D", 1, 4, 0, "Z000", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // B2
    {"OR E", 1, 4, 0, "Z000", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // B3
    {"OR H", 1, 4, 0, "Z000", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // B4
    {"OR L", 1, 4, 0, "Z000", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // B5
    {"OR (HL)", 1, 8, 0, "Z000", GB_FLOW_NONE, GB_ACCESS_READ, 1, 0},  // B6
    {"OR A", 1, 4, 0, "Z000", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // B7
    {"CP B", 1, 4, 0, "Z1HC", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // B8
    {"CP C", 1, 4, 0, "Z1HC", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // B9
    {"CP D", 1, 4, 0, "Z1HC", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // BA
    {"CP E", 1, 4, 0, "Z1HC", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // BB
    {"CP H", 1, 4, 0, "Z1HC", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // BC
    {"CP L", 1, 4, 0, "Z1HC", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // BD
    {"CP (HL)", 1, 8, 0, "Z1HC", GB_FLOW_NONE, GB_ACCESS_READ, 1, 0},  // BE
    {"CP A", 1, 4, 0, "Z1HC", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // BF
    {"RET NZ", 1, 8, 20, "----", GB_FLOW_RET_COND, GB_ACCESS_NONE, 0, 0},  // C0
    {"POP BC", 1, 12, 0, "----", GB_FLOW_NONE, GB_ACCESS_READ16, 0, 0},  // C1
    {"JP NZ,nn", 3, 12, 16, "----", GB_FLOW_JP_COND, GB_ACCESS_NONE, 0, 0},  // C2
    {"JP nn", 3, 16, 0, "----", GB_FLOW_JP, GB_ACCESS_NONE, 0, 0},  // C3
    {"CALL NZ,nn", 3, 12, 24, "----", GB_FLOW_CALL_COND, GB_ACCESS_NONE, 0, 0},  // C4
    {"PUSH BC", 1, 16, 0, "----", GB_FLOW_NONE, GB_ACCESS_WRITE16, 0, 0},  // C5
    {"ADD A,n", 2, 8, 0, "Z0HC", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 1},  // C6
    {"RST 00H", 1, 16, 0, "----", GB_FLOW_RST, GB_ACCESS_NONE, 0, 0},  // C7
    {"RET Z", 1, 8, 20, "----", GB_FLOW_RET_COND, GB_ACCESS_NONE, 0, 0},  // C8
    {"RET", 1, 16, 0, "----", GB_FLOW_RET, GB_ACCESS_NONE, 0, 0},  // C9
    {"JP Z,nn", 3, 12, 16, "----", GB_FLOW_JP_COND, GB_ACCESS_NONE, 0, 0},  // CA
    {"PREFIX CB", 2, 4, 0, "----", GB_FLOW_PREFIX, GB_ACCESS_NONE, 0, 0},  // CB
    {"CALL Z,nn", 3, 12, 24, "----", GB_FLOW_CALL_COND, GB_ACCESS_NONE, 0, 0},  // CC
    {"CALL nn", 3, 24, 0, "----", GB_FLOW_CALL, GB_ACCESS_NONE, 0, 0},  // CD
    {"ADC A,n", 2, 8, 0, "Z0HC", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 1},  // CE
    {"RST 08H", 1, 16, 0, "----", GB_FLOW_RST, GB_ACCESS_NONE, 0, 0},  // CF
    {"RET NC", 1, 8, 20, "----", GB_FLOW_RET_COND, GB_ACCESS_NONE, 0, 0},  // D0
    {"POP DE", 1, 12, 0, "----", GB_FLOW_NONE, GB_ACCESS_READ16, 0, 0},  // D1
    {"JP NC,nn", 3, 12, 16, "----", GB_FLOW_JP_COND, GB_ACCESS_NONE, 0, 0},  // D2
    {"ILLEGAL_D3", 1, 4, 0, "----", GB_FLOW_ILLEGAL, GB_ACCESS_NONE, 0, 0},  // D3
    {"CALL NC,nn", 3, 12, 24, "----", GB_FLOW_CALL_COND, GB_ACCESS_NONE, 0, 0},  // D4
    {"PUSH DE", 1, 16, 0, "----", GB_FLOW_NONE, GB_ACCESS_WRITE16, 0, 0},  // D5
    {"SUB n", 2, 8, 0, "Z1HC", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 1},  // D6
    {"RST 10H", 1, 16, 0, "----", GB_FLOW_RST, GB_ACCESS_NONE, 0, 0},  // D7
    {"RET C", 1, 8, 20, "----", GB_FLOW_RET_COND, GB_ACCESS_NONE, 0, 0},  // D8
    {"RETI", 1, 16, 0, "----", GB_FLOW_RETI, GB_ACCESS_NONE, 0, 0},  // D9
    {"JP C,nn", 3, 12, 16, "----", GB_FLOW_JP_COND, GB_ACCESS_NONE, 0, 0},  // DA
    {"ILLEGAL_DB", 1, 4, 0, "----", GB_FLOW_ILLEGAL, GB_ACCESS_NONE, 0, 0},  // DB
    {"CALL C,nn", 3, 12, 24, "----", GB_FLOW_CALL_COND, GB_ACCESS_NONE, 0, 0},  // DC
    {"ILLEGAL_DD", 1, 4, 0, "----", GB_FLOW_ILLEGAL, GB_ACCESS_NONE, 0, 0},  // DD
    {"SBC A,n", 2, 8, 0, "Z1HC", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 1},  // DE
    {"RST 18H", 1, 16, 0, "----", GB_FLOW_RST, GB_ACCESS_NONE, 0, 0},  // DF
    {"LDH (n),A", 2, 12, 0, "----", GB_FLOW_NONE, GB_ACCESS_WRITE, 1, 0},  // E0
    {"POP HL", 1, 12, 0, "----", GB_FLOW_NONE, GB_ACCESS_READ16, 0, 0},  // E1
    {"LD (C),A", 1, 8, 0, "----", GB_FLOW_NONE, GB_ACCESS_WRITE, 1, 0},  // E2
    {"ILLEGAL_E3", 1, 4, 0, "----", GB_FLOW_ILLEGAL, GB_ACCESS_NONE, 0, 0},  // E3
    {"ILLEGAL_E4", 1, 4, 0, "----", GB_FLOW_ILLEGAL, GB_ACCESS_NONE, 0, 0},  // E4
    {"PUSH HL", 1, 16, 0, "----", GB_FLOW_NONE, GB_ACCESS_WRITE16, 0, 0},  // E5
    {"AND n", 2, 8, 0, "Z010", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 1},  // E6
    {"RST 20H", 1, 16, 0, "----", GB_FLOW_RST, GB_ACCESS_NONE, 0, 0},  // E7
    {"ADD SP,e", 2, 16, 0, "00HC", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // E8
    {"JP HL", 1, 4, 0, "----", GB_FLOW_JP_HL, GB_ACCESS_NONE, 0, 0},  // E9
    {"LD (nn),A", 3, 16, 0, "----", GB_FLOW_NONE, GB_ACCESS_WRITE, 1, 0},  // EA
    {"ILLEGAL_EB", 1, 4, 0, "----", GB_FLOW_ILLEGAL, GB_ACCESS_NONE, 0, 0},  // EB
    {"ILLEGAL_EC", 1, 4, 0, "----", GB_FLOW_ILLEGAL, GB_ACCESS_NONE, 0, 0},  // EC
    {"ILLEGAL_ED", 1, 4, 0, "----", GB_FLOW_ILLEGAL, GB_ACCESS_NONE, 0, 0},  // ED
    {"XOR n", 2, 8, 0, "Z000", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 1},  // EE
    {"RST 28H", 1, 16, 0, "----", GB_FLOW_RST, GB_ACCESS_NONE, 0, 0},  // EF
    {"LDH A,(n)", 2, 12, 0, "----", GB_FLOW_NONE, GB_ACCESS_READ, 1, 0},  // F0
    {"POP AF", 1, 12, 0, "ZNHC", GB_FLOW_NONE, GB_ACCESS_READ16, 0, 0},  // F1
    {"LD A,(C)", 1, 8, 0, "----", GB_FLOW_NONE, GB_ACCESS_READ, 1, 0},  // F2
    {"DI", 1, 4, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // F3
    {"ILLEGAL_F4", 1, 4, 0, "----", GB_FLOW_ILLEGAL, GB_ACCESS_NONE, 0, 0},  // F4
    {"PUSH AF", 1, 16, 0, "----", GB_FLOW_NONE, GB_ACCESS_WRITE16, 0, 0},  // F5
    {"OR n", 2, 8, 0, "Z000", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 1},  // F6
    {"RST 30H", 1, 16, 0, "----", GB_FLOW_RST, GB_ACCESS_NONE, 0, 0},  // F7
    {"LD HL,SP+e", 2, 12, 0, "00HC", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // F8
    {"LD SP,HL", 1, 8, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // F9
    {"LD A,(nn)", 3, 16, 0, "----", GB_FLOW_NONE, GB_ACCESS_READ, 1, 0},  // FA
    {"EI", 1, 4, 0, "----", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 0},  // FB
    {"ILLEGAL_FC", 1, 4, 0, "----", GB_FLOW_ILLEGAL, GB_ACCESS_NONE, 0, 0},  // FC
    {"ILLEGAL_FD", 1, 4, 0, "----", GB_FLOW_ILLEGAL, GB_ACCESS_NONE, 0, 0},  // FD
    {"CP n", 2, 8, 0, "Z1HC", GB_FLOW_NONE, GB_ACCESS_NONE, 0, 1},  // FE
    {"RST 38H", 1, 16, 0, "----", GB_FLOW_RST, GB_ACCESS_NONE, 0, 0},  // FF
};

inline constexpr GBCbOpInfo kGBCbOps[256] = {
    {"RLC B", 8, "Z00C", GB_ACCESS_NONE},  // CB 00
    {"RLC C", 8, "Z00C", GB_ACCESS_NONE},  // CB 01
    {"RLC D", 8, "Z00C", GB_ACCESS_NONE},  // CB 02
    {"RLC E", 8, "Z00C", GB_ACCESS_NONE},  // CB 03
    {"RLC H", 8, "Z00C", GB_ACCESS_NONE},  // CB 04
    {"RLC L", 8, "Z00C", GB_ACCESS_NONE},  // CB 05
    {"RLC (HL)", 16, "Z00C", GB_ACCESS_RMW},  // CB 06
    {"RLC A", 8, "Z00C", GB_ACCESS_NONE},  // CB 07
    {"RRC B", 8, "Z00C", GB_ACCESS_NONE},  // CB 08
    {"RRC C", 8, "Z00C", GB_ACCESS_NONE},  // CB 09
    {"RRC D", 8, "Z00C", GB_ACCESS_NONE},  // CB 0A
    {"RRC E", 8, "Z00C", GB_ACCESS_NONE},  // CB 0B
    {"RRC H", 8, "Z00C", GB_ACCESS_NONE},  // CB 0C
    {"RRC L", 8, "Z00C", GB_ACCESS_NONE},  // CB 0D
    {"RRC (HL)", 16, "Z00C", GB_ACCESS_RMW},  // CB 0E
    {"RRC A", 8, "Z00C", GB_ACCESS_NONE},  // CB 0F
    {"RL B", 8, "Z00C", GB_ACCESS_NONE},  // CB 10
    {"RL C", 8, "Z00C", GB_ACCESS_NONE},  // CB 11
    {"RL D", 8, "Z00C", GB_ACCESS_NONE},  // CB 12
    {"RL E", 8, "Z00C", GB_ACCESS_NONE},  // CB 13
    {"RL H", 8, "Z00C", GB_ACCESS_NONE},  // CB 14
    {"RL L", 8, "Z00C", GB_ACCESS_NONE},  // CB 15
    {"RL (HL)", 16, "Z00C", GB_ACCESS_RMW},  // CB 16
    {"RL A", 8, "Z00C", GB_ACCESS_NONE},  // CB 17
    {"RR B", 8, "Z00C", GB_ACCESS_NONE},  // CB 18
    {"RR C", 8, "Z00C", GB_ACCESS_NONE},  // CB 19
    {"RR D", 8, "Z00C", GB_ACCESS_NONE},  // CB 1A
    {"RR E", 8, "Z00C", GB_ACCESS_NONE},  // CB 1B
    {"RR H", 8, "Z00C", GB_ACCESS_NONE},  // CB 1C
    {"RR L", 8, "Z00C", GB_ACCESS_NONE},  // CB 1D
    {"RR (HL)", 16, "Z00C", GB_ACCESS_RMW},  // CB 1E
    {"RR A", 8, "Z00C", GB_ACCESS_NONE},  // CB 1F
    {"SLA B", 8, "Z00C", GB_ACCESS_NONE},  // CB 20
    {"SLA C", 8, "Z00C", GB_ACCESS_NONE},  // CB 21
    {"SLA D", 8, "Z00C", GB_ACCESS_NONE},  // CB 22
    {"SLA E", 8, "Z00C", GB_ACCESS_NONE},  // CB 23
    {"SLA H", 8, "Z00C", GB_ACCESS_NONE},  // CB 24
    {"SLA L", 8, "Z00C", GB_ACCESS_NONE},  // CB 25
    {"SLA (HL)", 16, "Z00C", GB_ACCESS_RMW},  // CB 26
    {"SLA A", 8, "Z00C", GB_ACCESS_NONE},  // CB 27
    {"SRA B", 8, "Z00C", GB_ACCESS_NONE},  // CB 28
    {"SRA C", 8, "Z00C", GB_ACCESS_NONE},  // CB 29
    {"SRA D", 8, "Z00C", GB_ACCESS_NONE},  // CB 2A
    {"SRA E", 8, "Z00C", GB_ACCESS_NONE},  // CB 2B
    {"SRA H", 8, "Z00C", GB_ACCESS_NONE},  // CB 2C
    {"SRA L", 8, "Z00C", GB_ACCESS_NONE},  // CB 2D
    {"SRA (HL)", 16, "Z00C", GB_ACCESS_RMW},  // CB 2E
    {"SRA A", 8, "Z00C", GB_ACCESS_NONE},  // CB 2F
    {"SWAP B", 8, "Z000", GB_ACCESS_NONE},  // CB 30
    {"SWAP C", 8, "Z000", GB_ACCESS_NONE},  // CB 31
    {"SWAP D", 8, "Z000", GB_ACCESS_NONE},  // CB 32
    {"SWAP E", 8, "Z000", GB_ACCESS_NONE},  // CB 33
    {"SWAP H", 8, "Z000", GB_ACCESS_NONE},  // CB 34
    {"SWAP L", 8, "Z000", GB_ACCESS_NONE},  // CB 35
    {"SWAP (HL)", 16, "Z000", GB_ACCESS_RMW},  // CB 36
    {"SWAP A", 8, "Z000", GB_ACCESS_NONE},  // CB 37
    {"SRL B", 8, "Z00C", GB_ACCESS_NONE},  // CB 38
    {"SRL C", 8, "Z00C", GB_ACCESS_NONE},  // CB 39
    {"SRL D", 8, "Z00C", GB_ACCESS_NONE},  // CB 3A
    {"SRL E", 8, "Z00C", GB_ACCESS_NONE},  // CB 3B
    {"SRL H", 8, "Z00C", GB_ACCESS_NONE},  // CB 3C
    {"SRL L", 8, "Z00C", GB_ACCESS_NONE},  // CB 3D
    {"SRL (HL)", 16, "Z00C", GB_ACCESS_RMW},  // CB 3E
    {"SRL A", 8, "Z00C", GB_ACCESS_NONE},  // CB 3F
    {"BIT 0,B", 8, "Z01-", GB_ACCESS_NONE},  // CB 40
    {"BIT 0,C", 8, "Z01-", GB_ACCESS_NONE},  // CB 41
    {"BIT 0,D", 8, "Z01-", GB_ACCESS_NONE},  // CB 42
    {"BIT 0,E", 8, "Z01-", GB_ACCESS_NONE},  // CB 43
    {"BIT 0,H", 8, "Z01-", GB_ACCESS_NONE},  // CB 44
    {"BIT 0,L", 8, "Z01-", GB_ACCESS_NONE},  // CB 45
    {"BIT 0,(HL)", 12, "Z01-", GB_ACCESS_READ},  // CB 46
    {"BIT 0,A", 8, "Z01-", GB_ACCESS_NONE},  // CB 47
    {"BIT 1,B", 8, "Z01-", GB_ACCESS_NONE},  // CB 48
    {"BIT 1,C", 8, "Z01-", GB_ACCESS_NONE},  // CB 49
    {"BIT 1,D", 8, "Z01-", GB_ACCESS_NONE},  // CB 4A
    {"BIT 1,E", 8, "Z01-", GB_ACCESS_NONE},  // CB 4B
    {"BIT 1,H", 8, "Z01-", GB_ACCESS_NONE},  // CB 4C
    {"BIT 1,L", 8, "Z01-", GB_ACCESS_NONE},  // CB 4D
    {"BIT 1,(HL)", 12, "Z01-", GB_ACCESS_READ},  // CB 4E
    {"BIT 1,A", 8, "Z01-", GB_ACCESS_NONE},  // CB 4F
    {"BIT 2,B", 8, "Z01-", GB_ACCESS_NONE},  // CB 50
    {"BIT 2,C", 8, "Z01-", GB_ACCESS_NONE},  // CB 51
    {"BIT 2,D", 8, "Z01-", GB_ACCESS_NONE},  // CB 52
    {"BIT 2,E", 8, "Z01-", GB_ACCESS_NONE},  // CB 53
    {"BIT 2,H", 8, "Z01-", GB_ACCESS_NONE},  // CB 54
    {"BIT 2,L", 8, "Z01-", GB_ACCESS_NONE},  // CB 55
    {"BIT 2,(HL)", 12, "Z01-", GB_ACCESS_READ},  // CB 56
    {"BIT 2,A", 8, "Z01-", GB_ACCESS_NONE},  // CB 57
    {"BIT 3,B", 8, "Z01-", GB_ACCESS_NONE},  // CB 58
    {"BIT 3,C", 8, "Z01-", GB_ACCESS_NONE},  // CB 59
    {"BIT 3,D", 8, "Z01-", GB_ACCESS_NONE},  // CB 5A
    {"BIT 3,E", 8, "Z01-", GB_ACCESS_NONE},  // CB 5B
    {"BIT 3,H", 8, "Z01-", GB_ACCESS_NONE},  // CB 5C
    {"BIT 3,L", 8, "Z01-", GB_ACCESS_NONE},  // CB 5D
    {"BIT 3,(HL)", 12, "Z01-", GB_ACCESS_READ},  // CB 5E
    {"BIT 3,A", 8, "Z01-", GB_ACCESS_NONE},  // CB 5F
    {"BIT 4,B", 8, "Z01-", GB_ACCESS_NONE},  // CB 60
    {"BIT 4,C", 8, "Z01-", GB_ACCESS_NONE},  // CB 61
    {"BIT 4,D", 8, "Z01-", GB_ACCESS_NONE},  // CB 62
    {"BIT 4,E", 8, "Z01-", GB_ACCESS_NONE},  // CB 63
    {"BIT 4,H", 8, "Z01-", GB_ACCESS_NONE},  // CB 64
    {"BIT 4,L", 8, "Z01-", GB_ACCESS_NONE},  // CB 65
    {"BIT 4,(HL)", 12, "Z01-", GB_ACCESS_READ},  // CB 66
    {"BIT 4,A", 8, "Z01-", GB_ACCESS_NONE},  // CB 67
    {"BIT 5,B", 8, "Z01-", GB_ACCESS_NONE},  // CB 68
    {"BIT 5,C", 8, "Z01-", GB_ACCESS_NONE},  // CB 69
    {"BIT 5,D", 8, "Z01-", GB_ACCESS_NONE},  // CB 6A
    {"BIT 5,E", 8, "Z01-", GB_ACCESS_NONE},  // CB 6B
    {"BIT 5,H", 8, "Z01-", GB_ACCESS_NONE},  // CB 6C
    {"BIT 5,L", 8, "Z01-", GB_ACCESS_NONE},  // CB 6D
    {"BIT 5,(HL)", 12, "Z01-", GB_ACCESS_READ},  // CB 6E
    {"BIT 5,A", 8, "Z01-", GB_ACCESS_NONE},  // CB 6F
    {"BIT 6,B", 8, "Z01-", GB_ACCESS_NONE},  // CB 70
    {"BIT 6,C", 8, "Z01-", GB_ACCESS_NONE},  // CB 71
    {"BIT 6,D", 8, "Z01-", GB_ACCESS_NONE},  // CB 72
    {"BIT 6,E", 8, "Z01-", GB_ACCESS_NONE},  // CB 73
    {"BIT 6,H", 8, "Z01-", GB_ACCESS_NONE},  // CB 74
    {"BIT 6,L", 8, "Z01-", GB_ACCESS_NONE},  // CB 75
    {"BIT 6,(HL)", 12, "Z01-", GB_ACCESS_READ},  // CB 76
    {"BIT 6,A", 8, "Z01-", GB_ACCESS_NONE},  // CB 77
    {"BIT 7,B", 8, "Z01-", GB_ACCESS_NONE},  // CB 78
    {"BIT 7,C", 8, "Z01-", GB_ACCESS_NONE},  // CB 79
    {"BIT 7,D", 8, "Z01-", GB_ACCESS_NONE},  // CB 7A
    {"BIT 7,E", 8, "Z01-", GB_ACCESS_NONE},  // CB 7B
    {"BIT 7,H", 8, "Z01-", GB_ACCESS_NONE},  // CB 7C
    {"BIT 7,L", 8, "Z01-", GB_ACCESS_NONE},  // CB 7D
    {"BIT 7,(HL)", 12, "Z01-", GB_ACCESS_READ},  // CB 7E
    {"BIT 7,A", 8, "Z01-", GB_ACCESS_NONE},  // CB 7F
    {"RES 0,B", 8, "----", GB_ACCESS_NONE},  // CB 80
    {"RES 0,C", 8, "----", GB_ACCESS_NONE},  // CB 81
    {"RES 0,D", 8, "----", GB_ACCESS_NONE},  // CB 82
    {"RES 0,E", 8, "----", GB_ACCESS_NONE},  // CB 83
    {"RES 0,H", 8, "----", GB_ACCESS_NONE},  // CB 84
    {"RES 0,L", 8, "----", GB_ACCESS_NONE},  // CB 85
    {"RES 0,(HL)", 16, "----", GB_ACCESS_RMW},  // CB 86
    {"RES 0,A", 8, "----", GB_ACCESS_NONE},  // CB 87
    {"RES 1,B", 8, "----", GB_ACCESS_NONE},  // CB 88
    {"RES 1,C", 8, "----", GB_ACCESS_NONE},  // CB 89
    {"RES 1,D", 8, "----", GB_ACCESS_NONE},  // CB 8A
    {"RES 1,E", 8, "----", GB_ACCESS_NONE},  // CB 8B
    {"RES 1,H", 8, "----", GB_ACCESS_NONE},  // CB 8C
    {"RES 1,L", 8, "----", GB_ACCESS_NONE},  // CB 8D
    {"RES 1,(HL)", 16, "----", GB_ACCESS_RMW},  // CB 8E
    {"RES 1,A", 8, "----", GB_ACCESS_NONE},  // CB 8F
    {"RES 2,B", 8, "----", GB_ACCESS_NONE},  // CB 90
    {"RES 2,C", 8, "----", GB_ACCESS_NONE},  // CB 91
    {"RES 2,D", 8, "----", GB_ACCESS_NONE},  // CB 92
    {"RES 2,E", 8, "----", GB_ACCESS_NONE},  // CB 93
    {"RES 2,H", 8, "----", GB_ACCESS_NONE},  // CB 94
    {"RES 2,L", 8, "----", GB_ACCESS_NONE},  // CB 95
    {"RES 2,(HL)", 16, "----", GB_ACCESS_RMW},  // CB 96
    {"RES 2,A", 8, "----", GB_ACCESS_NONE},  // CB 97
    {"RES 3,B", 8, "----", GB_ACCESS_NONE},  // CB 98
    {"RES 3,C", 8, "----", GB_ACCESS_NONE},  // CB 99
    {"RES 3,D", 8, "----", GB_ACCESS_NONE},  // CB 9A
    {"RES 3,E", 8, "----", GB_ACCESS_NONE},  // CB 9B
    {"RES 3,H", 8, "----", GB_ACCESS_NONE},  // CB 9C
    {"RES 3,L", 8, "----", GB_ACCESS_NONE},  // CB 9D
    {"RES 3,(HL)", 16, "----", GB_ACCESS_RMW},  // CB 9E
    {"RES 3,A", 8, "----", GB_ACCESS_NONE},  // CB 9F
    {"RES 4,B", 8, "----", GB_ACCESS_NONE},  // CB A0
    {"RES 4,C", 8, "----", GB_ACCESS_NONE},  // CB A1
    {"RES 4,D", 8, "----", GB_ACCESS_NONE},  // CB A2
    {"RES 4,E", 8, "----", GB_ACCESS_NONE},  // CB A3
    {"RES 4,H", 8, "----", GB_ACCESS_NONE},  // CB A4
    {"RES 4,L", 8, "----", GB_ACCESS_NONE},  // CB A5
    {"RES 4,(HL)", 16, "----", GB_ACCESS_RMW},  // CB A6
    {"RES 4,A", 8, "----", GB_ACCESS_NONE},  // CB A7
    {"RES 5,B", 8, "----", GB_ACCESS_NONE},  // CB A8
    {"RES 5,C", 8, "----", GB_ACCESS_NONE},  // CB A9
    {"RES 5,D", 8, "----", GB_ACCESS_NONE},  // CB AA
    {"RES 5,E", 8, "----", GB_ACCESS_NONE},  // CB AB
    {"RES 5,H", 8, "----", GB_ACCESS_NONE},  // CB AC
    {"RES 5,L", 8, "----", GB_ACCESS_NONE},  // CB AD
    {"RES 5,(HL)", 16, "----", GB_ACCESS_RMW},  // CB AE
    {"RES 5,A", 8, "----", GB_ACCESS_NONE},  // CB AF
    {"RES 6,B", 8, "----", GB_ACCESS_NONE},  // CB B0
    {"RES 6,C", 8, "----", GB_ACCESS_NONE},  // CB B1
    {"RES 6,D", 8, "----", GB_ACCESS_NONE},  // CB B2
    {"RES 6,E", 8, "----", GB_ACCESS_NONE},  // CB B3
    {"RES 6,H", 8, "----", GB_ACCESS_NONE},  // CB B4
    {"RES 6,L", 8, "----", GB_ACCESS_NONE},  // CB B5
    {"RES 6,(HL)", 16, "----", GB_ACCESS_RMW},  // CB B6
    {"RES 6,A", 8, "----", GB_ACCESS_NONE},  // CB B7
    {"RES 7,B", 8, "----", GB_ACCESS_NONE},  // CB B8
    {"RES 7,C", 8, "----", GB_ACCESS_NONE},  // CB B9
    {"RES 7,D", 8, "----", GB_ACCESS_NONE},  // CB BA
    {"RES 7,E", 8, "----", GB_ACCESS_NONE},  // CB BB
    {"RES 7,H", 8, "----", GB_ACCESS_NONE},  // CB BC
    {"RES 7,L", 8, "----", GB_ACCESS_NONE},  // CB BD
    {"RES 7,(HL)", 16, "----", GB_ACCESS_RMW},  // CB BE
    {"RES 7,A", 8, "----", GB_ACCESS_NONE},  // CB BF
    {"SET 0,B", 8, "----", GB_ACCESS_NONE},  // CB C0
    {"SET 0,C", 8, "----", GB_ACCESS_NONE},  // CB C1
    {"SET 0,D", 8, "----", GB_ACCESS_NONE},  // CB C2
    {"SET 0,E", 8, "----", GB_ACCESS_NONE},  // CB C3
    {"SET 0,H", 8, "----", GB_ACCESS_NONE},  // CB C4
    {"SET 0,L", 8, "----", GB_ACCESS_NONE},  // CB C5
    {"SET 0,(HL)", 16, "----", GB_ACCESS_RMW},  // CB C6
    {"SET 0,A", 8, "----", GB_ACCESS_NONE},  // CB C7
    {"SET 1,B", 8, "----", GB_ACCESS_NONE},  // CB C8
    {"SET 1,C", 8, "----", GB_ACCESS_NONE},  // CB C9
    {"SET 1,D", 8, "----", GB_ACCESS_NONE},  // CB CA
    {"SET 1,E", 8, "----", GB_ACCESS_NONE},  // CB CB
    {"SET 1,H", 8, "----", GB_ACCESS_NONE},  // CB CC
    {"SET 1,L", 8, "----", GB_ACCESS_NONE},  // CB CD
    {"SET 1,(HL)", 16, "----", GB_ACCESS_RMW},  // CB CE
    {"SET 1,A", 8, "----", GB_ACCESS_NONE},  // CB CF
    {"SET 2,B", 8, "----", GB_ACCESS_NONE},  // CB D0
    {"SET 2,C", 8, "----", GB_ACCESS_NONE},  // CB D1
    {"SET 2,D", 8, "----", GB_ACCESS_NONE},  // CB D2
    {"SET 2,E", 8, "----", GB_ACCESS_NONE},  // CB D3
    {"SET 2,H", 8, "----", GB_ACCESS_NONE},  // CB D4
    {"SET 2,L", 8, "----", GB_ACCESS_NONE},  // CB D5
    {"SET 2,(HL)", 16, "----", GB_ACCESS_RMW},  // CB D6
    {"SET 2,A", 8, "----", GB_ACCESS_NONE},  // CB D7
    {"SET 3,B", 8, "----", GB_ACCESS_NONE},  // CB D8
    {"SET 3,C", 8, "----", GB_ACCESS_NONE},  // CB D9
    {"SET 3,D", 8, "----", GB_ACCESS_NONE},  // CB DA
    {"SET 3,E", 8, "----", GB_ACCESS_NONE},  // CB DB
    {"SET 3,H", 8, "----", GB_ACCESS_NONE},  // CB DC
    {"SET 3,L", 8, "----", GB_ACCESS_NONE},  // CB DD
    {"SET 3,(HL)", 16, "----", GB_ACCESS_RMW},  // CB DE
    {"SET 3,A", 8, "----", GB_ACCESS_NONE},  // CB DF
    {"SET 4,B", 8, "----", GB_ACCESS_NONE},  // CB E0
    {"SET 4,C", 8, "----", GB_ACCESS_NONE},  // CB E1
    {"SET 4,D", 8, "----", GB_ACCESS_NONE},  // CB E2
    {"SET 4,E", 8, "----", GB_ACCESS_NONE},  // CB E3
    {"SET 4,H", 8, "----", GB_ACCESS_NONE},  // CB E4
    {"SET 4,L", 8, "----", GB_ACCESS_NONE},  // CB E5
    {"SET 4,(HL)", 16, "----", GB_ACCESS_RMW},  // CB E6
    {"SET 4,A", 8, "----", GB_ACCESS_NONE},  // CB E7
    {"SET 5,B", 8, "----", GB_ACCESS_NONE},  // CB E8
    {"SET 5,C", 8, "----", GB_ACCESS_NONE},  // CB E9
    {"SET 5,D", 8, "----", GB_ACCESS_NONE},  // CB EA
    {"SET 5,E", 8, "----", GB_ACCESS_NONE},  // CB EB
    {"SET 5,H", 8, "----", GB_ACCESS_NONE},  // CB EC
    {"SET 5,L", 8, "----", GB_ACCESS_NONE},  // CB ED
    {"SET 5,(HL)", 16, "----", GB_ACCESS_RMW},  // CB EE
    {"SET 5,A", 8, "----", GB_ACCESS_NONE},  // CB EF
    {"SET 6,B", 8, "----", GB_ACCESS_NONE},  // CB F0
    {"SET 6,C", 8, "----", GB_ACCESS_NONE},  // CB F1
    {"SET 6,D", 8, "----", GB_ACCESS_NONE},  // CB F2
    {"SET 6,E", 8, "----", GB_ACCESS_NONE},  // CB F3
    {"SET 6,H", 8, "----", GB_ACCESS_NONE},  // CB F4
    {"SET 6,L", 8, "----", GB_ACCESS_NONE},  // CB F5
    {"SET 6,(HL)", 16, "----", GB_ACCESS_RMW},  // CB F6
    {"SET 6,A", 8, "----", GB_ACCESS_NONE},  // CB F7
    {"SET 7,B", 8, "----", GB_ACCESS_NONE},  // CB F8
    {"SET 7,C", 8, "----", GB_ACCESS_NONE},  // CB F9
    {"SET 7,D", 8, "----", GB_ACCESS_NONE},  // CB FA
    {"SET 7,E", 8, "----", GB_ACCESS_NONE},  // CB FB
    {"SET 7,H", 8, "----", GB_ACCESS_NONE},  // CB FC
    {"SET 7,L", 8, "----", GB_ACCESS_NONE},  // CB FD
    {"SET 7,(HL)", 16, "----", GB_ACCESS_RMW},  // CB FE
    {"SET 7,A", 8, "----", GB_ACCESS_NONE},  // CB FF
};

// ---- Views of the rows in the shape the timing model is described in ----

// Published count of each unprefixed opcode (conditions failing); 4 for the
// 0xCB prefix and the unused opcodes.
inline constexpr std::array<uint8_t, 256> OPCODE_CYCLES = [] {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = kGBOps[i].cycles;
    return t;
}();

// Count of each 0xCB-prefixed opcode, prefix included.
inline constexpr std::array<uint8_t, 256> CB_OPCODE_CYCLES = [] {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = kGBCbOps[i].cycles;
    return t;
}();

// 1 where the single 8-bit data access of an unprefixed opcode comes after
// the instruction's whole count.
inline constexpr std::array<uint8_t, 256> MEM_TICK_BEFORE = [] {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = kGBOps[i].tick_before;
    return t;
}();

enum GBTimingKind : uint8_t {
    GB_TIMING_PLAIN = 0,
    GB_TIMING_READ = 1,
    GB_TIMING_WRITE = 2,
    GB_TIMING_RMW = 3,  // parameter: dots between the read and the write
};

struct GBTimingEntry {
    uint8_t kind;
    uint8_t param;
};

inline constexpr GBTimingEntry gb_timing_of(GBOpAccess access) {
    switch (access) {
    case GB_ACCESS_READ: return {GB_TIMING_READ, 0};
    case GB_ACCESS_WRITE: return {GB_TIMING_WRITE, 0};
    case GB_ACCESS_RMW: return {GB_TIMING_RMW, 4};
    default: return {GB_TIMING_PLAIN, 0};
    }
}

inline constexpr std::array<GBTimingEntry, 256> GB_OP_TIMING = [] {
    std::array<GBTimingEntry, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = gb_timing_of(kGBOps[i].access);
    return t;
}();

inline constexpr std::array<GBTimingEntry, 256> GB_CB_TIMING = [] {
    std::array<GBTimingEntry, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = gb_timing_of(kGBCbOps[i].access);
    return t;
}();

// Instruction length by opcode (the same values the ROM-patch tables carry).
inline constexpr std::array<uint8_t, 256> GB_OPCODE_LENGTHS = [] {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = kGBOps[i].length;
    return t;
}();

inline constexpr bool gb_op_is_illegal(uint8_t op) { return kGBOps[op].flow == GB_FLOW_ILLEGAL; }
