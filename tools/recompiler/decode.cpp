#include "decode.h"

#include "runtime/opcode_table.h"

#include <array>
#include <cstdarg>
#include <cstdio>

namespace rc {
namespace {

constexpr bool illegal(uint8_t op) { return kGBOps[op].flow == GB_FLOW_ILLEGAL; }

constexpr Flow flow_of(GBOpFlow f) {
    switch (f) {
    case GB_FLOW_JP: case GB_FLOW_JR: return Flow::Jump;
    case GB_FLOW_JP_COND: case GB_FLOW_JR_COND: return Flow::JumpCond;
    case GB_FLOW_CALL: return Flow::Call;
    case GB_FLOW_CALL_COND: return Flow::CallCond;
    case GB_FLOW_RET: return Flow::Ret;
    case GB_FLOW_RET_COND: return Flow::RetCond;
    case GB_FLOW_RETI: return Flow::Reti;
    case GB_FLOW_RST: return Flow::Rst;
    case GB_FLOW_JP_HL: return Flow::JumpHL;
    case GB_FLOW_HALT: return Flow::Halt;
    case GB_FLOW_STOP: return Flow::Stop;
    case GB_FLOW_ILLEGAL: return Flow::Illegal;
    default: return Flow::None;
    }
}

// The runtime's opcode rows are the one source of lengths and counts; this
// view adds what the generator needs besides (condition, relative form).
constexpr OpInfo make_op(uint8_t op) {
    const GBOpInfo& r = kGBOps[op];
    OpInfo i{r.length, r.cycles, r.cycles_taken ? r.cycles_taken : r.cycles,
             flow_of(r.flow), CondNone, r.flow == GB_FLOW_JR || r.flow == GB_FLOW_JR_COND};
    if (r.flow == GB_FLOW_JP_COND || r.flow == GB_FLOW_JR_COND || r.flow == GB_FLOW_CALL_COND ||
        r.flow == GB_FLOW_RET_COND)
        i.cond = (op >> 3) & 3;
    return i;
}

constexpr std::array<OpInfo, 256> make_ops() {
    std::array<OpInfo, 256> t{};
    for (int op = 0; op < 256; ++op) t[op] = make_op(static_cast<uint8_t>(op));
    return t;
}

constexpr std::array<OpInfo, 256> make_cbs() {
    std::array<OpInfo, 256> t{};
    for (int k = 0; k < 256; ++k) t[k] = OpInfo{2, kGBCbOps[k].cycles, kGBCbOps[k].cycles, Flow::None, CondNone, false};
    return t;
}

constexpr std::array<OpInfo, 256> kOps = make_ops();
constexpr std::array<OpInfo, 256> kCbs = make_cbs();

const char* const kR8[8] = {"B", "C", "D", "E", "H", "L", "(HL)", "A"};
const char* const kR16[4] = {"BC", "DE", "HL", "SP"};
const char* const kR16Stack[4] = {"BC", "DE", "HL", "AF"};
const char* const kCond[4] = {"NZ", "Z", "NC", "C"};
const char* const kAlu[8] = {"ADD A,", "ADC A,", "SUB ", "SBC A,", "AND ", "XOR ", "OR ", "CP "};
const char* const kCbOps[8] = {"RLC", "RRC", "RL", "RR", "SLA", "SRA", "SWAP", "SRL"};

std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* f, ...) {
    char buf[64];
    va_list ap;
    va_start(ap, f);
    vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

}  // namespace

const OpInfo& op_info(uint8_t opcode) { return kOps[opcode]; }
const OpInfo& cb_info(uint8_t second) { return kCbs[second]; }
bool is_illegal_opcode(uint8_t opcode) { return illegal(opcode); }

// The interpreter asks the override hook for exactly these forms (LD r,n and
// the eight ALU A,n), so both engines give the same answer at a site.
bool Instr::has_imm8() const { return !is_cb() && kGBOps[bytes[0]].imm_override; }

bool Instr::ends_path() const {
    switch (flow) {
    case Flow::Jump: case Flow::Ret: case Flow::Reti: case Flow::JumpHL:
    case Flow::Halt: case Flow::Stop: case Flow::Illegal:
        return true;
    default:
        return false;
    }
}

static Instr fill(uint8_t op, uint8_t b1, uint8_t b2) {
    Instr in;
    const OpInfo& i = op == 0xCB ? kCbs[b1] : kOps[op];
    in.bytes[0] = op;
    in.length = op == 0xCB ? 2 : i.length;
    in.bytes[1] = in.length > 1 ? b1 : 0;
    in.bytes[2] = in.length > 2 ? b2 : 0;
    in.cycles = i.cycles;
    in.cycles_taken = i.cycles_taken;
    in.flow = i.flow;
    in.cond = i.cond;
    in.relative = i.relative;
    return in;
}

Instr decode(const uint8_t* at, int avail) {
    return fill(at[0], avail > 1 ? at[1] : 0, avail > 2 ? at[2] : 0);
}

Instr decode_halt_bug(const uint8_t* at, int avail) {
    return fill(at[0], at[0], avail > 1 ? at[1] : 0);
}

int transfer_target(const Instr& in, uint16_t addr) {
    switch (in.flow) {
    case Flow::Jump: case Flow::JumpCond:
        if (in.relative) return static_cast<uint16_t>(addr + 2 + in.e8());
        return in.n16();
    case Flow::Call: case Flow::CallCond:
        return in.n16();
    case Flow::Rst:
        return in.bytes[0] & 0x38;
    default:
        return -1;
    }
}

std::string disassemble(const Instr& in, uint16_t addr) {
    const uint8_t op = in.bytes[0];
    const uint8_t n = in.n8();
    const uint16_t nn = in.n16();
    if (op == 0xCB) {
        const uint8_t k = in.bytes[1];
        const char* r = kR8[k & 7];
        const int b = (k >> 3) & 7;
        if (k < 0x40) return fmt("%s %s", kCbOps[k >> 3], r);
        if (k < 0x80) return fmt("BIT %d,%s", b, r);
        if (k < 0xC0) return fmt("RES %d,%s", b, r);
        return fmt("SET %d,%s", b, r);
    }
    if (illegal(op)) return fmt("ILLEGAL $%02X", op);
    if (op >= 0x40 && op < 0x80) {
        if (op == 0x76) return "HALT";
        return fmt("LD %s,%s", kR8[(op >> 3) & 7], kR8[op & 7]);
    }
    if (op >= 0x80 && op < 0xC0) return fmt("%s%s", kAlu[(op >> 3) & 7], kR8[op & 7]);
    const int target = transfer_target(in, addr);
    switch (op) {
    case 0x00: return "NOP";
    case 0x08: return fmt("LD ($%04X),SP", nn);
    case 0x10: return "STOP";
    case 0x18: return fmt("JR $%04X", target);
    case 0x02: return "LD (BC),A";
    case 0x12: return "LD (DE),A";
    case 0x22: return "LD (HL+),A";
    case 0x32: return "LD (HL-),A";
    case 0x0A: return "LD A,(BC)";
    case 0x1A: return "LD A,(DE)";
    case 0x2A: return "LD A,(HL+)";
    case 0x3A: return "LD A,(HL-)";
    case 0x07: return "RLCA";
    case 0x0F: return "RRCA";
    case 0x17: return "RLA";
    case 0x1F: return "RRA";
    case 0x27: return "DAA";
    case 0x2F: return "CPL";
    case 0x37: return "SCF";
    case 0x3F: return "CCF";
    case 0xC3: return fmt("JP $%04X", nn);
    case 0xC9: return "RET";
    case 0xCD: return fmt("CALL $%04X", nn);
    case 0xD9: return "RETI";
    case 0xE0: return fmt("LDH ($FF%02X),A", n);
    case 0xF0: return fmt("LDH A,($FF%02X)", n);
    case 0xE2: return "LD ($FF00+C),A";
    case 0xF2: return "LD A,($FF00+C)";
    case 0xE8: return fmt("ADD SP,%d", static_cast<int8_t>(n));
    case 0xF8: return fmt("LD HL,SP%+d", static_cast<int8_t>(n));
    case 0xE9: return "JP HL";
    case 0xF9: return "LD SP,HL";
    case 0xEA: return fmt("LD ($%04X),A", nn);
    case 0xFA: return fmt("LD A,($%04X)", nn);
    case 0xF3: return "DI";
    case 0xFB: return "EI";
    default: break;
    }
    if (op < 0x40) {
        const int r = (op >> 3) & 7;
        switch (op & 0x0F) {
        case 0x01: return fmt("LD %s,$%04X", kR16[op >> 4], nn);
        case 0x03: return fmt("INC %s", kR16[op >> 4]);
        case 0x09: return fmt("ADD HL,%s", kR16[op >> 4]);
        case 0x0B: return fmt("DEC %s", kR16[op >> 4]);
        default: break;
        }
        switch (op & 7) {
        case 0: return fmt("JR %s,$%04X", kCond[r & 3], target);
        case 4: return fmt("INC %s", kR8[r]);
        case 5: return fmt("DEC %s", kR8[r]);
        case 6: return fmt("LD %s,$%02X", kR8[r], n);
        default: break;
        }
    }
    const int cc = (op >> 3) & 3;
    switch (op & 0x0F) {
    case 0x01: return fmt("POP %s", kR16Stack[(op >> 4) & 3]);
    case 0x05: return fmt("PUSH %s", kR16Stack[(op >> 4) & 3]);
    default: break;
    }
    switch (op & 7) {
    case 0: return fmt("RET %s", kCond[cc]);
    case 2: return fmt("JP %s,$%04X", kCond[cc], nn);
    case 4: return fmt("CALL %s,$%04X", kCond[cc], nn);
    case 6: return fmt("%s$%02X", kAlu[(op >> 3) & 7], n);
    case 7: return fmt("RST $%02X", op & 0x38);
    default: break;
    }
    return fmt("DB $%02X", op);
}

}  // namespace rc
