#include "lower.h"

#include <cstdio>

namespace rc {
namespace {

const char* const kReg[8] = {"ctx->b", "ctx->c", "ctx->d", "ctx->e", "ctx->h", "ctx->l", nullptr, "ctx->a"};
const char* const kPairGet[4] = {"gen_bc(ctx)", "gen_de(ctx)", "gen_hl(ctx)", "ctx->sp"};
const char* const kPairSet[4] = {"gen_set_bc", "gen_set_de", "gen_set_hl", nullptr};
const char* const kAlu[8] = {"gb_add8", "gb_adc8", "gb_sub8", "gb_sbc8", "gb_and8", "gb_xor8", "gb_or8", "gb_cp8"};
const char* const kShift[8] = {"gb_rlc", "gb_rrc", "gb_rl", "gb_rr", "gb_sla", "gb_sra", "gb_swap", "gb_srl"};

std::string set_pair(int p, const std::string& v) {
    if (p == 3) return "ctx->sp = " + v + ";";
    return std::string(kPairSet[p]) + "(ctx, " + v + ");";
}

Lowered plain(std::string pre, int cycles) {
    Lowered l;
    l.pre = std::move(pre);
    l.tick1 = cycles;
    return l;
}

Lowered access(std::string mid, int cycles) {
    Lowered l;
    l.tick1 = cycles;
    l.mid = std::move(mid);
    return l;
}

// Read-modify-write of (HL): all but 4 dots before the read, 4 before the write.
Lowered rmw(const std::string& op, int cycles) {
    Lowered l;
    l.tick1 = cycles - 4;
    l.mid = "v = gb_read8(ctx, gen_hl(ctx)); " + op;
    l.tick2 = 4;
    l.post = "gb_write8(ctx, gen_hl(ctx), v);";
    return l;
}

Lowered lower_cb(const Instr& in) {
    const uint8_t k = in.bytes[1];
    const int r = k & 7;
    const int b = (k >> 3) & 7;
    const int cyc = in.cycles;
    const std::string mask = std::to_string(1 << b);
    if (k < 0x40) {
        const std::string fn = kShift[k >> 3];
        if (r == 6) return rmw("v = " + fn + "(ctx, v);", cyc);
        return plain(std::string(kReg[r]) + " = " + fn + "(ctx, " + kReg[r] + ");", cyc);
    }
    if (k < 0x80) {
        if (r == 6) return access("gb_bit(ctx, " + std::to_string(b) + ", gb_read8(ctx, gen_hl(ctx)));", cyc);
        return plain("gb_bit(ctx, " + std::to_string(b) + ", " + kReg[r] + ");", cyc);
    }
    const bool set = k >= 0xC0;
    const std::string op = set ? " |= " + mask : " &= (uint8_t)~" + mask;
    if (r == 6) return rmw("v = (uint8_t)(v" + std::string(set ? " | " : " & ~") + mask + ");", cyc);
    return plain(std::string(kReg[r]) + op + ";", cyc);
}

}  // namespace

std::string hex8(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "0x%02x", v & 0xFF);
    return b;
}

std::string hex16(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "0x%04x", v & 0xFFFF);
    return b;
}

Operands constant_operands(const Instr& in) {
    return Operands{hex8(in.n8()), hex16(in.n16())};
}

std::string cond_expr(uint8_t cond) {
    switch (cond) {
    case CondNZ: return "!ctx->f_z";
    case CondZ: return "ctx->f_z";
    case CondNC: return "!ctx->f_c";
    default: return "ctx->f_c";
    }
}

Lowered lower_plain(const Instr& in, const Operands& ops) {
    const uint8_t op = in.opcode();
    const int cyc = in.cycles;
    if (op == 0xCB) return lower_cb(in);
    if (op >= 0x40 && op < 0x80) {  // LD r,r' (0x76 HALT is a transfer)
        const int d = (op >> 3) & 7, s = op & 7;
        if (s == 6) return access(std::string(kReg[d]) + " = gb_read8(ctx, gen_hl(ctx));", cyc);
        if (d == 6) return access("gb_write8(ctx, gen_hl(ctx), " + std::string(kReg[s]) + ");", cyc);
        if (d == s) return plain("", cyc);
        return plain(std::string(kReg[d]) + " = " + kReg[s] + ";", cyc);
    }
    if (op >= 0x80 && op < 0xC0) {
        const std::string fn = kAlu[(op >> 3) & 7];
        const int s = op & 7;
        if (s == 6) return access(fn + "(ctx, gb_read8(ctx, gen_hl(ctx)));", cyc);
        return plain(fn + "(ctx, " + kReg[s] + ");", cyc);
    }
    if (op < 0x40) {
        const int r = (op >> 3) & 7;
        const int p = op >> 4;
        switch (op & 0x0F) {
        case 0x01: return plain(set_pair(p, ops.n16), cyc);
        case 0x03: return plain(set_pair(p, std::string("(uint16_t)(") + kPairGet[p] + " + 1)"), cyc);
        case 0x09: return plain(std::string("gb_add16(ctx, ") + kPairGet[p] + ");", cyc);
        case 0x0B: return plain(set_pair(p, std::string("(uint16_t)(") + kPairGet[p] + " - 1)"), cyc);
        default: break;
        }
        switch (op) {
        case 0x00: return plain("", cyc);
        case 0x02: return access("gb_write8(ctx, gen_bc(ctx), ctx->a);", cyc);
        case 0x12: return access("gb_write8(ctx, gen_de(ctx), ctx->a);", cyc);
        case 0x0A: return access("ctx->a = gb_read8(ctx, gen_bc(ctx));", cyc);
        case 0x1A: return access("ctx->a = gb_read8(ctx, gen_de(ctx));", cyc);
        case 0x22: case 0x32: case 0x2A: case 0x3A: {
            const bool inc = op == 0x22 || op == 0x2A;
            const std::string acc = (op == 0x22 || op == 0x32) ? "gb_write8(ctx, hl, ctx->a); " : "ctx->a = gb_read8(ctx, hl); ";
            Lowered l = access("{ const uint16_t hl = gen_hl(ctx); " + acc + "gen_set_hl(ctx, (uint16_t)(hl " +
                                   (inc ? "+" : "-") + " 1)); }",
                               cyc);
            l.hl_step = true;
            return l;
        }
        case 0x07: return plain("gb_rlca(ctx);", cyc);
        case 0x0F: return plain("gb_rrca(ctx);", cyc);
        case 0x17: return plain("gb_rla(ctx);", cyc);
        case 0x1F: return plain("gb_rra(ctx);", cyc);
        case 0x08: return plain("gb_write16(ctx, " + ops.n16 + ", ctx->sp);", cyc);
        case 0x27: return plain("gb_daa(ctx);", cyc);
        case 0x2F: return plain("ctx->a = (uint8_t)~ctx->a; ctx->f_n = 1; ctx->f_h = 1;", cyc);
        case 0x37: return plain("ctx->f_n = 0; ctx->f_h = 0; ctx->f_c = 1;", cyc);
        case 0x3F: return plain("ctx->f_n = 0; ctx->f_h = 0; ctx->f_c = (uint8_t)(1 - ctx->f_c);", cyc);
        case 0x34: return rmw("v = gb_inc8(ctx, v);", cyc);
        case 0x35: return rmw("v = gb_dec8(ctx, v);", cyc);
        case 0x36: return access("gb_write8(ctx, gen_hl(ctx), " + ops.n8 + ");", cyc);
        default: break;
        }
        switch (op & 7) {
        case 4: return plain(std::string(kReg[r]) + " = gb_inc8(ctx, " + kReg[r] + ");", cyc);
        case 5: return plain(std::string(kReg[r]) + " = gb_dec8(ctx, " + kReg[r] + ");", cyc);
        case 6: return plain(std::string(kReg[r]) + " = " + ops.n8 + ";", cyc);
        default: break;
        }
    }
    switch (op) {
    case 0xC1: case 0xD1: case 0xE1: return plain(set_pair((op >> 4) & 3, "gb_pop16(ctx)"), cyc);
    case 0xF1:
        return plain("{ const uint16_t v16 = (uint16_t)(gb_pop16(ctx) & 0xFFF0); ctx->a = (uint8_t)(v16 >> 8); "
                     "ctx->f = (uint8_t)v16; gb_unpack_flags(ctx); }",
                     cyc);
    case 0xC5: case 0xD5: case 0xE5:
        return plain(std::string("gb_push16(ctx, ") + kPairGet[(op >> 4) & 3] + ");", cyc);
    case 0xF5: return plain("gb_pack_flags(ctx); gb_push16(ctx, (uint16_t)((ctx->a << 8 | ctx->f) & 0xFFF0));", cyc);
    case 0xE0: return access("gb_write8(ctx, (uint16_t)(0xFF00 | " + ops.n8 + "), ctx->a);", cyc);
    case 0xF0: return access("ctx->a = gb_read8(ctx, (uint16_t)(0xFF00 | " + ops.n8 + "));", cyc);
    case 0xE2: return access("gb_write8(ctx, (uint16_t)(0xFF00 | ctx->c), ctx->a);", cyc);
    case 0xF2: return access("ctx->a = gb_read8(ctx, (uint16_t)(0xFF00 | ctx->c));", cyc);
    case 0xE8: return plain("gb_add_sp(ctx, (int8_t)" + ops.n8 + ");", cyc);
    case 0xF8: return plain("gb_ld_hl_sp_n(ctx, (int8_t)" + ops.n8 + ");", cyc);
    case 0xF9: return plain("ctx->sp = gen_hl(ctx);", cyc);
    case 0xEA: return access("gb_write8(ctx, " + ops.n16 + ", ctx->a);", cyc);
    case 0xFA: return access("ctx->a = gb_read8(ctx, " + ops.n16 + ");", cyc);
    case 0xF3: return plain("ctx->ime = 0; ctx->ime_pending = 0;", cyc);
    // A second EI inside the delay does not restart it.
    case 0xFB: return plain("gb_clock_no_room(ctx); if (!ctx->ime_pending) ctx->ime_pending = 2;", cyc);
    default: break;
    }
    if ((op & 0xC7) == 0xC6) return plain(std::string(kAlu[(op >> 3) & 7]) + "(ctx, " + ops.n8 + ");", cyc);
    return plain("/* not a plain instruction */", cyc);
}

}  // namespace rc
