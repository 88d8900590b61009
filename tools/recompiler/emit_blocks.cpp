// Pass: block bodies and entry wrappers, in bank units.
#include "emit_blocks.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "lower.h"

namespace rc {
namespace {

const char* const kYield = "    if (GEN_YIELD(ctx)) return 0;\n";

std::string pc_to(unsigned a) { return "    ctx->pc = " + hex16(a) + ";\n"; }
std::string tick(int c) { return "    gb_tick(ctx, " + std::to_string(c) + ");\n"; }
std::string label(uint16_t a) {
    char b[16];
    std::snprintf(b, sizeof b, "L_%04x", a);
    return b;
}
std::string indent(const std::string& code) {
    std::string out;
    size_t start = 0;
    while (start < code.size()) {
        const size_t end = code.find('\n', start);
        out += "    " + code.substr(start, end - start + 1);
        start = end + 1;
    }
    return out;
}

struct BodyWriter {
    const Program& prog;
    const Input& input;
    const Block& b;
    int bx;
    std::set<uint16_t> labels;      // goto targets
    std::set<std::string>& called;  // wrappers called directly

    enum class Dest { InBlock, Function, Dispatcher };

    Dest dest(int t, std::string& wrapper) const {
        if (t < 0 || t >= 0x8000) return Dest::Dispatcher;
        const bool home_block = b.entry.addr < 0x4000;
        if (home_block && t >= 0x4000) return Dest::Dispatcher;  // the bank is only known at run time
        const bool same_window = home_block ? t < 0x4000 : t >= 0x4000;
        if (same_window && b.instrs.count(static_cast<uint16_t>(t))) return Dest::InBlock;
        const Place tp{static_cast<uint8_t>(t < 0x4000 ? 0 : b.entry.bank), static_cast<uint16_t>(t)};
        if (const Entry* e = prog.entry(tp)) {
            wrapper = e->wrapper;
            return Dest::Function;
        }
        return Dest::Dispatcher;
    }

    // Calls and RSTs always leave the block, even for a target it holds.
    Dest call_dest(int t, std::string& wrapper) const {
        if (t < 0 || t >= 0x8000 || (b.entry.addr < 0x4000 && t >= 0x4000)) return Dest::Dispatcher;
        const Place tp{static_cast<uint8_t>(t < 0x4000 ? 0 : b.entry.bank), static_cast<uint16_t>(t)};
        if (const Entry* e = prog.entry(tp)) {
            wrapper = e->wrapper;
            return Dest::Function;
        }
        return Dest::Dispatcher;
    }

    // The transfer's landing after its own steps (pc set, ticked).
    std::string land(Dest d, const std::string& w, int t) {
        switch (d) {
        case Dest::InBlock:
            labels.insert(static_cast<uint16_t>(t));
            return std::string(kYield) + "    goto " + label(static_cast<uint16_t>(t)) + ";\n";
        case Dest::Function:
            called.insert(w);
            return std::string(kYield) + "    return " + w + "(ctx);\n";
        default:
            return "    return 0;\n";
        }
    }

    // After a non-transfer step: the yield test and the way to the next
    // instruction (fall past the block's end returns at once).
    std::string onward(uint16_t next, int emitted_next) {
        if (!b.instrs.count(next)) return "    return 0;\n";
        std::string s = kYield;
        if (emitted_next != next) {
            labels.insert(next);
            s += "    goto " + label(next) + ";\n";
        }
        return s;
    }

    std::string instr(uint16_t a, const Instr& in, int emitted_next) {
        const uint16_t next = static_cast<uint16_t>(a + in.length);
        std::string w;
        const int t = transfer_target(in, a);
        switch (in.flow) {
        case Flow::Jump: {
            const Dest d = dest(t, w);
            if (d == Dest::InBlock) return pc_to(t) + tick(in.cycles) + land(d, w, t);
            if (d == Dest::Dispatcher) return tick(in.cycles) + pc_to(t) + "    return 0;\n";
            called.insert(w);
            // Every jump out of a block tests `stopped` like any other step:
            // the interpreter stops after the jump, so the target's first
            // instruction must not run before the run loop has looked.
            return tick(in.cycles) + pc_to(t) + kYield + "    return " + w + "(ctx);\n";
        }
        case Flow::JumpCond: {
            const Dest d = dest(t, w);
            return "    if (" + cond_expr(in.cond) + ") {\n" + indent(pc_to(t) + tick(in.cycles_taken) + land(d, w, t)) +
                   "    }\n" + pc_to(next) + tick(in.cycles) + onward(next, emitted_next);
        }
        case Flow::Call: {
            const Dest d = call_dest(t, w);
            return "    gb_push16(ctx, " + hex16(next) + ");\n" + pc_to(t) + tick(in.cycles) + land(d, w, t);
        }
        case Flow::CallCond: {
            const Dest d = call_dest(t, w);
            return "    if (" + cond_expr(in.cond) + ") {\n" +
                   indent("    gb_push16(ctx, " + hex16(next) + ");\n" + pc_to(t) + tick(in.cycles_taken) + land(d, w, t)) +
                   "    }\n" + pc_to(next) + tick(in.cycles) + onward(next, emitted_next);
        }
        case Flow::Rst: {
            const Dest d = call_dest(t, w);
            return "    gb_push16(ctx, " + hex16(next) + ");\n" + pc_to(t) + tick(in.cycles) + land(d, w, t);
        }
        case Flow::Ret:
            return "    return gb_ret_timed(ctx, 16);\n";
        case Flow::RetCond:
            return "    if (" + cond_expr(in.cond) + ") return gb_ret_timed(ctx, 20);\n" + pc_to(next) + tick(in.cycles) +
                   onward(next, emitted_next);
        case Flow::Reti:
            return "    ctx->ime = 1;\n    gb_clock_no_room(ctx);\n    return gb_ret_timed(ctx, 16);\n";
        case Flow::JumpHL:
            return "    gbrt_jump_hl(ctx);\n" + tick(4) + "    return 0;\n";
        case Flow::Halt:
            // With IME clear and an enabled interrupt pending the CPU does not
            // halt: the next byte is read twice (the dispatcher runs it
            // through the HALT-bug handlers).
            return "    if (!ctx->ime) {\n"
                   "        const uint8_t ie = gb_read8(ctx, 0xFFFF);\n"
                   "        const uint8_t iflag = gb_read8(ctx, 0xFF0F);\n"
                   "        if (ie & iflag & 0x1F) {\n"
                   "            ctx->halt_bug = 1;\n"
                   "            ctx->pc = " + hex16(next) + ";\n"
                   "            gb_tick(ctx, 4);\n"
                   "            return 0;\n"
                   "        }\n"
                   "    }\n" +
                   pc_to(next) + "    gb_halt(ctx);\n" + tick(4) + "    return 0;\n";
        case Flow::Stop:
            return pc_to(static_cast<uint16_t>(a + 2)) + "    gb_stop(ctx);\n" + tick(4) + "    return 0;\n";
        case Flow::Illegal:
            return "    gen_illegal(ctx);\n";
        case Flow::None:
            break;
        }
        Operands ops = constant_operands(in);
        std::string s;
        const Place site{static_cast<uint8_t>(a < 0x4000 ? 0 : b.entry.bank), a};
        const bool override_site = in.has_imm8() && input.overrides.count(site.key());
        const Lowered l = lower_plain(in, ops);
        if (override_site) {
            s += "    const uint8_t imm = gbrt_imm_override8(ctx, " + hex8(site.bank) + ", " + hex16(a) + ", " + ops.n8 + ");\n";
            ops.n8 = "imm";
        }
        const Lowered lo = override_site ? lower_plain(in, ops) : l;
        if (lo.tick2) s += "    uint8_t v;\n";
        if (!lo.pre.empty()) s += "    " + lo.pre + "\n";
        // LD A,(HL+) and its relatives keep pc on themselves through their
        // tick (the block rule) but move it on before the access: whatever
        // the bus calls during any access (the game layer's read hooks, which
        // key on pc) sees the following instruction, as on the interpreter
        // and the one-instruction handlers.
        s += pc_to(lo.hl_step ? a : next);
        s += tick(lo.tick1);
        if (lo.hl_step) s += pc_to(next);
        if (!lo.mid.empty()) s += "    " + lo.mid + "\n";
        if (lo.tick2) s += tick(lo.tick2) + "    " + lo.post + "\n";
        const bool scoped = override_site || lo.tick2;
        std::string tail = onward(next, emitted_next);
        if (scoped) return "    {\n" + indent(s) + "    }\n" + tail;
        return s + tail;
    }

    std::string body() {
        // Instructions are written in ascending order; pc that matches no
        // case starts at the lowest one.
        std::vector<std::pair<uint16_t, std::string>> code;
        std::vector<uint16_t> addrs;
        for (const auto& [a, in] : b.instrs) addrs.push_back(a);
        for (size_t i = 0; i < addrs.size(); ++i) {
            const int emitted_next = i + 1 < addrs.size() ? addrs[i + 1] : -1;
            code.emplace_back(addrs[i], instr(addrs[i], b.instrs.at(addrs[i]), emitted_next));
        }
        std::string s = "    if (vellora_patched_bodies[" + std::to_string(b.id) + "]) return vellora_exhaustive_step(ctx);\n";
        if (addrs.size() > 1) {
            s += "    switch (ctx->pc) {\n";
            for (size_t i = 1; i < addrs.size(); ++i) {
                labels.insert(addrs[i]);
                s += "    case " + hex16(addrs[i]) + ": goto " + label(addrs[i]) + ";\n";
            }
            s += "    default: break;\n    }\n";
        }
        const int bank = b.entry.addr < 0x4000 ? 0 : b.entry.bank;
        for (const auto& [a, text] : code) {
            const std::string comment = "// " + place_text(bank, a) + " " + disassemble(b.instrs.at(a), a);
            if (labels.count(a)) s += label(a) + ":  " + comment + "\n";
            else s += "    " + comment + "\n";
            s += text;
        }
        return s;
    }
};

}  // namespace

std::vector<std::string> emit_block_units(const Options& opt, const Rom& rom, const Input& input, const Program& prog) {
    std::vector<std::string> bodies(static_cast<size_t>(opt.block_units));
    std::vector<std::set<std::string>> called(bodies.size()), defined(bodies.size());

    struct Item {
        int id;
        int block;
        int entry;
    };
    std::vector<Item> items;
    for (size_t i = 0; i < prog.blocks.size(); ++i)
        if (prog.blocks[i].kept) items.push_back({prog.blocks[i].id, static_cast<int>(i), -1});
    for (const auto& [entry, id] : prog.codeless_ids) items.push_back({id, -1, entry});
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.id < b.id; });

    bodies[0] += emit_hram_routine(prog.hram_block_id) + "\n";
    defined[0].insert("func_ff80");
    int unit = 0;
    for (const Item& it : items) {
        if (it.block < 0) {
            const Entry& e = prog.entries[it.entry];
            std::string& s = bodies[unit];
            s += "// " + place_text(e.place.addr < 0x4000 ? 0 : e.place.bank, e.place.addr) +
                 ": no instruction to translate (block " + std::to_string(it.id) + ")\n";
            s += "extern \"C\" uint64_t " + e.wrapper + "(GBContext* ctx) { return vellora_exhaustive_step(ctx); }\n\n";
            defined[unit].insert(e.wrapper);
            continue;
        }
        const Block& b = prog.blocks[it.block];
        unit = b.unit;
        std::string& s = bodies[unit];
        BodyWriter w{prog, input, b, it.block, {}, called[unit]};
        const std::string code = w.body();
        const std::string head = "// Block " + std::to_string(b.id) + ": " + std::to_string(b.instrs.size()) +
                                 " instructions from " +
                                 place_text(b.entry.addr < 0x4000 ? 0 : b.entry.bank, b.entry.addr) + "\n";
        if (b.body_name.empty()) {
            const std::string& name = prog.entries[b.wrappers[0]].wrapper;
            s += head + "extern \"C\" uint64_t " + name + "(GBContext* ctx) {\n" + code + "}\n\n";
            defined[unit].insert(name);
        } else {
            s += head + "static uint64_t " + b.body_name + "(GBContext* ctx) {\n" + code + "}\n";
            for (int e : b.wrappers) {
                const std::string& name = prog.entries[e].wrapper;
                s += "extern \"C\" uint64_t " + name + "(GBContext* ctx) { return " + b.body_name + "(ctx); }\n";
                defined[unit].insert(name);
            }
            s += "\n";
        }
    }

    std::vector<std::string> units;
    for (size_t u = 0; u < bodies.size(); ++u) {
        std::string s = unit_header(opt, rom, "Block bodies and entry wrappers.");
        std::set<std::string> decls = called[u];
        decls.insert(defined[u].begin(), defined[u].end());
        if (!decls.empty()) {
            s += "extern \"C\" {\n";
            for (const std::string& d : decls) s += "uint64_t " + d + "(GBContext* ctx);\n";
            s += "}\n\n";
        }
        units.push_back(s + bodies[u]);
    }
    return units;
}

std::string emit_block_info(const Input& input, const Program& prog) {
    std::string s = "\n// Every resume case of every block, with a wrapper that leads to it.\n";
    std::set<std::string> decls;
    std::string rows;
    size_t count = 0;
    for (const Block& b : prog.blocks) {
        if (!b.kept) continue;
        const std::string& w = prog.entries[b.wrappers[0]].wrapper;
        decls.insert(w);
        for (const auto& [a, in] : b.instrs) {
            char row[160];
            const Place site{static_cast<uint8_t>(a < 0x4000 ? 0 : b.entry.bank), a};
            const int ovr = in.has_imm8() && input.overrides.count(site.key()) ? 1 : 0;
            std::snprintf(row, sizeof row, "    {%s, %d, 0x%02x, 0x%04x, %d},\n", w.c_str(), b.id,
                          b.entry.addr < 0x4000 ? 0 : b.entry.bank, a, ovr);
            rows += row;
            ++count;
        }
    }
    s += "extern \"C\" {\n";
    for (const std::string& d : decls) s += "uint64_t " + d + "(GBContext* ctx);\n";
    s += "uint64_t func_ff80(GBContext* ctx);\n";
    for (uint16_t a : {0xFF80, 0xFF82, 0xFF84, 0xFF86, 0xFF87, 0xFF89}) {
        char row[96];
        std::snprintf(row, sizeof row, "    {func_ff80, %d, 0x00, 0x%04x, 0},\n", prog.hram_block_id, a);
        rows += row;
        ++count;
    }
    s += "const GenBlockCase vellora_gen_block_cases[] = {\n" + rows + "    {nullptr, 0, 0, 0, 0},\n};\n";
    s += "const uint32_t vellora_gen_block_case_count = " + std::to_string(count) + ";\n";
    s += "const uint32_t vellora_gen_block_id_count = " + std::to_string(prog.block_id_count) + ";\n}\n";
    return s;
}

std::string emit_hram_routine(int block_id) {
    const std::string id = std::to_string(block_id);
    return R"(// 00:ff80 OAM-DMA routine in HRAM (block )" + id + R"():
//   LD A,n / LDH ($FF46),A / LD A,n / DEC A / JR NZ,-3 / RET
extern "C" uint64_t func_ff80(GBContext* ctx) {
    if (vellora_patched_bodies[)" + id + R"(]) return vellora_exhaustive_step(ctx);
    switch (ctx->pc) {
    case 0xff82: goto L_ff82;
    case 0xff84: goto L_ff84;
    case 0xff86: goto L_ff86;
    case 0xff87: goto L_ff87;
    case 0xff89: goto L_ff89;
    default: break;
    }
    // 00:ff80 LD A,n (the operand lives in HRAM)
    ctx->a = gb_read8(ctx, 0xFF81);
    ctx->pc = 0xff82;
    gb_tick(ctx, 8);
    if (GEN_YIELD(ctx)) return 0;
L_ff82:  // 00:ff82 LDH ($FF46),A
    ctx->pc = 0xff84;
    gb_tick(ctx, 12);
    gb_write8(ctx, 0xFF46, ctx->a);
    if (GEN_YIELD(ctx)) return 0;
L_ff84:  // 00:ff84 LD A,n (the operand lives in HRAM)
    ctx->a = gb_read8(ctx, 0xFF85);
    ctx->pc = 0xff86;
    gb_tick(ctx, 8);
    if (GEN_YIELD(ctx)) return 0;
L_ff86:  // 00:ff86 DEC A
    ctx->a = gb_dec8(ctx, ctx->a);
    ctx->pc = 0xff87;
    gb_tick(ctx, 4);
    if (GEN_YIELD(ctx)) return 0;
L_ff87:  // 00:ff87 JR NZ,$FF86
    if (!ctx->f_z) {
        ctx->pc = 0xff86;
        gb_tick(ctx, 12);
        if (GEN_YIELD(ctx)) return 0;
        goto L_ff86;
    }
    ctx->pc = 0xff89;
    gb_tick(ctx, 8);
    if (GEN_YIELD(ctx)) return 0;
L_ff89:  // 00:ff89 RET
    return gb_ret_timed(ctx, 16);
}
)";
}

}  // namespace rc
