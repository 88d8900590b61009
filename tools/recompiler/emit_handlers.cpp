// Pass: one-instruction handlers, their group trampolines and the maps.
#include "emit_handlers.h"

#include <cstdio>

#include "lower.h"

namespace rc {
namespace {

// Writes the C++ text of the one-instruction handlers and of the tables that lead to them.
// emit_handler turns a key into a decoded instruction and operand expressions, and handler_code
// writes the body: control flow directly, the rest through lower_plain. emit_handler_units packs
// consecutive ids into groups behind trampolines, emit_map_units prints the id arrays, and
// emit_handler_tables refers to both. These pieces meet only through generated names, so a change
// to a name or to the map index chosen for it must be made in each of them.
std::string tick(int cycles) { return "    gb_tick(ctx, " + std::to_string(cycles) + ");\n"; }

std::string advance(int by) {
    // Happens for a one-byte instruction in the HALT-bug reading, where the length less one is 0.
    if (by == 0) return "";
    return "    ctx->pc = (uint16_t)(ctx->pc + " + std::to_string(by) + ");\n";
}

// Builds the comment line above a handler: the instruction, then a place if one is known. A
// negative or absent first_seen entry leaves the place out.
std::string describe(const HandlerKey& k, const HandlerSet& hs, int32_t id) {
    std::string where;
    const int32_t first = id < static_cast<int32_t>(hs.first_seen.size()) ? hs.first_seen[id] : -1;
    if (k.kind == HandlerKind::CbPage) {
        where = "CB page";
    } else if (first >= 0) {
        // The map index sits above bit 16 and the entry index below it. For 0x00024123, m is 2, so
        // the bank is 1, and the masked index 0x0123 gives address 0x4123. The mask makes both
        // halves of a map yield the same address.
        const int m = first >> 16, index = first & 0xFFFF;
        const int bank = m == 0 ? 0 : m - 1;
        const unsigned addr = (m == 0 ? 0 : 0x4000) + (index & 0x3FFF);
        where = "first at " + place_text(bank, addr);
    }
    // Comes after the general case because the exact site replaces the first place seen.
    if (k.override_site) where = "override site " + place_text(k.site_bank, k.site_addr);
    std::string what;
    switch (k.kind) {
    case HandlerKind::Illegal: what = "illegal opcode"; break;
    case HandlerKind::Stop: what = "STOP (any second byte)"; break;
    case HandlerKind::BankEnd: {
        char b[48];
        std::snprintf(b, sizeof b, "opcode $%02X, operands past the window end", k.bytes[0]);
        what = b;
        break;
    }
    default: {
        const Instr in = key_instr(k);
        what = disassemble(in, 0);
        // A relative jump is shown by its offset, since its target depends on where the handler
        // runs: bytes 20 FE read "JR NZ,-2", not an address.
        if (in.relative) {
            static const char* const kCc[4] = {"NZ,", "Z,", "NC,", "C,"};
            char b[32];
            std::snprintf(b, sizeof b, "JR %s%+d", in.cond == CondNone ? "" : kCc[in.cond], in.e8());
            what = b;
        }
        break;
    }
    }
    return what + (k.halt_bug ? " [HALT bug]" : "") + (where.empty() ? "" : "; " + where);
}

// Body of a handler for a decoded instruction. `adv` is how far pc moves:
// the length, or one less in the HALT-bug reading. Operands are constants
// or, for the bank-end forms, values read at the start.
std::string handler_code(const Instr& in, int adv, const Operands& ops) {
    std::string s;
    // The cast gives the operand its sign, whether it is a constant or a variable read at run
    // time: 0xFE becomes -2.
    const std::string e = "(int8_t)" + ops.n8;
    switch (in.flow) {
    case Flow::Jump:
        if (in.relative) {
            // The offset counts from the following instruction: at 0x0150 with adv 2 and offset
            // -2, pc stays at 0x0150.
            s += "    ctx->pc = (uint16_t)(ctx->pc + " + std::to_string(adv) + " + " + e + ");\n";
        } else {
            s += "    ctx->pc = " + ops.n16 + ";\n";
        }
        s += tick(in.cycles);
        return s;
    case Flow::JumpCond:
        if (in.relative) {
            // The opcode address is kept because pc is first moved past the instruction for the
            // untaken exit, and the taken target is then worked out from the start again.
            s += "    const uint16_t a = ctx->pc;\n";
            s += "    ctx->pc = (uint16_t)(a + " + std::to_string(adv) + ");\n";
            s += "    if (!(" + cond_expr(in.cond) + ")) {\n    " + tick(in.cycles) + "        return 0;\n    }\n";
            s += "    ctx->pc = (uint16_t)(a + " + std::to_string(adv) + " + " + e + ");\n";
        } else {
            s += advance(adv);
            s += "    if (!(" + cond_expr(in.cond) + ")) {\n    " + tick(in.cycles) + "        return 0;\n    }\n";
            s += "    ctx->pc = " + ops.n16 + ";\n";
        }
        s += tick(in.cycles_taken);
        return s;
    case Flow::Call:
    case Flow::CallCond:
    case Flow::Rst: {
        // The return address is also where an untaken call continues, so pc is set to it before
        // the condition is tested. A three-byte call at 0x0150 pushes 0x0153, or 0x0152 in the
        // HALT-bug reading.
        s += "    const uint16_t r = (uint16_t)(ctx->pc + " + std::to_string(adv) + ");\n";
        s += "    ctx->pc = r;\n";
        if (in.flow == Flow::CallCond)
            s += "    if (!(" + cond_expr(in.cond) + ")) {\n    " + tick(in.cycles) + "        return 0;\n    }\n";
        s += "    gb_push16(ctx, r);\n";
        // An RST target is held in the opcode itself: 0xEF & 0x38 gives 0x0028.
        s += "    ctx->pc = " + (in.flow == Flow::Rst ? hex16(in.opcode() & 0x38) : ops.n16) + ";\n";
        // A plain call is charged cycles_taken like a taken conditional one; only RST uses cycles.
        s += tick(in.flow == Flow::Rst ? in.cycles : in.cycles_taken);
        return s;
    }
    case Flow::Ret:
        s += advance(adv);
        // The handler returns what gb_ret_timed returns, unlike most bodies, which end with 0. The
        // cycle count is passed in, so no tick is written here.
        s += "    return gb_ret_timed(ctx, 16);\n";
        return s;
    case Flow::Reti:
        s += advance(adv);
        // ime is set before the return is carried out.
        s += "    ctx->ime = 1;\n    gb_clock_no_room(ctx);\n    return gb_ret_timed(ctx, 16);\n";
        return s;
    case Flow::RetCond:
        s += advance(adv);
        // The taken return gets its 20 cycles through gb_ret_timed, so the tick after it is
        // reached only when the condition fails.
        s += "    if (" + cond_expr(in.cond) + ") return gb_ret_timed(ctx, 20);\n";
        s += tick(in.cycles);
        return s;
    case Flow::JumpHL:
        s += advance(adv);
        s += "    gbrt_jump_hl(ctx);\n";
        s += tick(4);
        return s;
    case Flow::Halt:
        s += advance(adv);
        // With ime clear and an enabled interrupt already pending, the CPU does not halt but sets
        // halt_bug. For example, ie 0x01 and iflag 0xE1 leave 0x01 after the mask, which keeps the
        // five interrupt bits. pc has already moved on, so the flag concerns the next instruction.
        s += "    if (ctx->ime) {\n        gb_halt(ctx);\n    } else {\n";
        s += "        const uint8_t ie = gb_read8(ctx, 0xFFFF);\n        const uint8_t iflag = gb_read8(ctx, 0xFF0F);\n";
        s += "        if (ie & iflag & 0x1F) ctx->halt_bug = 1; else gb_halt(ctx);\n    }\n";
        s += tick(4);
        return s;
    case Flow::Stop:
        s += advance(adv);
        s += "    gb_stop(ctx);\n";
        s += tick(4);
        return s;
    case Flow::Illegal:
        s += "    gen_illegal(ctx);\n";
        return s;
    case Flow::None:
        break;
    }
    // What remains is straight-line work cut into pieces around the ticks. The order must hold, as
    // mid runs only after tick1 cycles have been counted.
    const Lowered l = lower_plain(in, ops);
    s += advance(adv);
    // Declared at the top of the function so that the pieces on both sides of the second tick can
    // share it. post is written only when tick2 is nonzero.
    if (l.tick2) s += "    uint8_t v;\n";
    if (!l.pre.empty()) s += "    " + l.pre + "\n";
    s += tick(l.tick1);
    if (!l.mid.empty()) s += "    " + l.mid + "\n";
    if (l.tick2) {
        s += tick(l.tick2);
        s += "    " + l.post + "\n";
    }
    return s;
}

}  // namespace

std::string emit_handler(const HandlerSet& hs, int32_t id) {
    const HandlerKey& k = hs.keys[id];
    std::string s = "// " + describe(k, hs, id) + "\n";
    s += "static uint64_t native_" + std::to_string(id) + "(GBContext* ctx) {\n";
    if (k.kind == HandlerKind::Illegal) {
        s += "    gen_illegal(ctx);\n}\n";
        return s;
    }
    // Must precede the body, because a HALT body may set the flag again.
    if (k.halt_bug) s += "    ctx->halt_bug = 0;\n";
    Instr in = key_instr(k);
    // In the HALT-bug reading pc fails to step past the opcode once, so a three-byte instruction
    // moves it by 2 and the opcode byte is also read as the first operand byte.
    const int adv = k.halt_bug ? in.length - 1 : in.length;
    Operands ops = constant_operands(in);
    if (k.kind == HandlerKind::Stop) {
        // STOP moves pc by 2 whatever adv is.
        s += advance(2) + "    gb_stop(ctx);\n" + tick(4) + "    return 0;\n}\n";
        return s;
    }
    if (k.kind == HandlerKind::BankEnd) {
        // The second byte selects the operation itself, so it cannot be read into an operand
        // variable; the choice is left to the runtime.
        if (in.is_cb()) {
            s += "    return vellora_exhaustive_cb_boundary(ctx);\n}\n";
            return s;
        }
        // The operand lies past the window: read it through the bus, from
        // the opcode itself onwards in the HALT-bug reading.
        const std::string at = k.halt_bug ? "ctx->pc" : "(uint16_t)(ctx->pc + 1)";
        // These reads are written ahead of the body because their address is relative to pc, which
        // the body moves.
        if (in.length == 3) {
            s += "    const uint16_t nn = gb_read16(ctx, " + at + ");\n";
            ops.n16 = "nn";
        } else {
            s += "    const uint8_t n = gb_read8(ctx, " + at + ");\n";
            ops.n8 = "n";
        }
    }
    // The operand expression so far is passed as the last argument before ops.n8 is replaced, so
    // the body sees only the result, imm.
    if (k.override_site) {
        s += "    const uint8_t imm = gbrt_imm_override8(ctx, " + hex8(k.site_bank) + ", " + hex16(k.site_addr) + ", " +
             ops.n8 + ");\n";
        ops.n8 = "imm";
    }
    s += handler_code(in, adv, ops);
    // Searching from size - 2 skips the final newline and finds the start of the last line. A body
    // ending in "return gb_ret_timed" keeps its value, and others get "return 0". The early
    // returns inside conditions are indented deeper and are not the last line, so they do not
    // count.
    const size_t last_line = s.rfind('\n', s.size() - 2);
    if (s.compare(last_line + 1, 11, "    return ") != 0) s += "    return 0;\n";
    s += "}\n";
    return s;
}

std::vector<std::string> emit_handler_units(const Options& opt, const Rom& rom, const HandlerSet& hs) {
    // handler_units must be at least 1, as groups are dealt out by remainder.
    std::vector<std::string> units(static_cast<size_t>(opt.handler_units));
    for (int u = 0; u < opt.handler_units; ++u)
        units[u] = unit_header(opt, rom, "One-instruction handlers and their group trampolines.");
    const int groups = hs.group_count();
    for (int g = 0; g < groups; ++g) {
        std::string& s = units[g % opt.handler_units];
        const int first = g * kGroupSize;
        // The last group may be shorter than kGroupSize, which is why its array is sized by last -
        // first.
        const int last = std::min<int>(first + kGroupSize, static_cast<int>(hs.keys.size()));
        // Several groups share a unit, and the namespace keeps their `entries` arrays apart.
        s += "namespace group_" + std::to_string(g) + " {\n\n";
        for (int id = first; id < last; ++id) s += emit_handler(hs, id) + "\n";
        s += "static const GBGeneratedFn entries[" + std::to_string(last - first) + "] = {\n";
        for (int id = first; id < last; ++id) s += "    native_" + std::to_string(id) + ",\n";
        s += "};\n\n}  // namespace group_" + std::to_string(g) + "\n\n";
        // The index is the position within the group, id - first, and the generated code does not
        // check it, so the caller must keep it in range.
        s += "extern \"C\" uint64_t vellora_exhaustive_group_" + std::to_string(g) +
             "(GBContext* ctx, uint32_t index) {\n    return group_" + std::to_string(g) +
             "::entries[index](ctx);\n}\n\n";
    }
    return units;
}

std::vector<std::string> emit_map_units(const Options& opt, const Rom& rom, const HandlerSet& hs) {
    std::vector<std::string> units(static_cast<size_t>(opt.map_units));
    for (int u = 0; u < opt.map_units; ++u) units[u] = unit_header(opt, rom, "Handler maps.");
    int content_no = 0;
    for (int m = 0; m < kMapCount; ++m) {
        // Each distinct content is emitted once, under the first map index
        // that uses it; later indexes point at it from the `maps` table.
        bool first_use = true;
        for (int p = 0; p < m; ++p) first_use = first_use && hs.map_of[p] != hs.map_of[m];
        if (!first_use) continue;
        // Counts emitted contents rather than map indexes, so skipped duplicates do not leave the
        // units uneven.
        std::string& s = units[content_no++ % opt.map_units];
        const std::vector<int32_t>& c = hs.contents[hs.map_of[m]];
        const std::string name = "vellora_exhaustive_map_" + std::to_string(m);
        s += "extern \"C\" const int32_t " + name + "[" + std::to_string(kMapEntries) + "];\n";
        s += "// " + std::string(m == 0 ? "home bank at 0x0000-0x3FFF" : "bank " + std::to_string(m - 1) + " at 0x4000-0x7FFF") +
             (hs.map_of[m] == hs.shared_beyond ? " and every bank beyond the image (0xFF bytes)" : "") +
             "; normal half, then the HALT-bug half\n";
        s += "extern \"C\" const int32_t " + name + "[" + std::to_string(kMapEntries) + "] = {\n";
        // Prints 16 ids a row, so kMapEntries must be a multiple of 16.
        for (int i = 0; i < kMapEntries; i += 16) {
            s += "   ";
            for (int j = 0; j < 16; ++j) s += " " + std::to_string(c[i + j]) + ",";
            s += "\n";
        }
        s += "};\n\n";
    }
    return units;
}

std::string emit_handler_tables(const HandlerSet& hs) {
    std::string s;
    // Finds the lowest map index for each content, the same one emit_map_units names its array by.
    // If maps 2 and 5 share a content, both rows of `maps` point at vellora_exhaustive_map_2. Each
    // content must be used by some map, or its name would be built from -1.
    std::vector<int> first_of(hs.contents.size(), -1);
    for (int m = 0; m < kMapCount; ++m)
        if (first_of[hs.map_of[m]] < 0) first_of[hs.map_of[m]] = m;
    s += "extern \"C\" {\n";
    for (size_t c = 0; c < first_of.size(); ++c)
        s += "extern const int32_t vellora_exhaustive_map_" + std::to_string(first_of[c]) + "[" +
             std::to_string(kMapEntries) + "];\n";
    const int groups = hs.group_count();
    // Declared with the same signature as the trampolines, which are defined in the handler units.
    for (int g = 0; g < groups; ++g)
        s += "uint64_t vellora_exhaustive_group_" + std::to_string(g) + "(GBContext* ctx, uint32_t index);\n";
    s += "}\n\nnamespace vellora_exhaustive {\n\n";
    s += "const int32_t* const maps[VELLORA_MAP_COUNT] = {\n";
    for (int m = 0; m < kMapCount; ++m)
        s += "    vellora_exhaustive_map_" + std::to_string(first_of[hs.map_of[m]]) + ",  // map " + std::to_string(m) + "\n";
    s += "};\n\nconst GBHandlerGroupFn groups[" + std::to_string(groups) + "] = {\n";
    for (int g = 0; g < groups; ++g) s += "    vellora_exhaustive_group_" + std::to_string(g) + ",\n";
    s += "};\n\nconst uint32_t group_count = " + std::to_string(groups) + ";\n\n";
    s += "const int32_t ids[VELLORA_CB_PAGE_IDS] = {\n";
    for (int k = 0; k < kCbPageIds; k += 16) {
        s += "   ";
        // Builds the key for each second byte and looks up its id, so position 0x37 of the table
        // holds the handler for CB 37. The kind and nbytes must match those of the stored keys.
        for (int j = 0; j < 16; ++j) s += " " + std::to_string(hs.id_of([&] {
                 HandlerKey key;
                 key.kind = HandlerKind::CbPage;
                 key.nbytes = 2;
                 key.bytes[0] = 0xCB;
                 key.bytes[1] = static_cast<uint8_t>(k + j);
                 return key;
             }())) + ",";
        s += "\n";
    }
    s += "};\n\n}  // namespace vellora_exhaustive\n";
    return s;
}

std::string emit_handler_info(const Options& opt, const Rom& rom, const HandlerSet& hs) {
    std::string s = unit_header(opt, rom, "What each handler id stands for (test support).");
    s += "#include \"generated/gen_handler_info.h\"\n\n";
    s += "extern \"C\" const GenHandlerInfo vellora_gen_handler_info[] = {\n";
    // Rows are written in id order, so a handler's id is its index in the table.
    for (size_t id = 0; id < hs.keys.size(); ++id) {
        const HandlerKey& k = hs.keys[id];
        char b[128];
        // The row is a positional initialiser and must follow the field order of GenHandlerInfo.
        std::snprintf(b, sizeof b, "    {%d, %d, %d, {0x%02x, 0x%02x, 0x%02x}, %d, 0x%02x, 0x%04x},\n",
                      static_cast<int>(k.kind), k.halt_bug ? 1 : 0, k.nbytes, k.bytes[0], k.bytes[1], k.bytes[2],
                      k.override_site ? 1 : 0, k.site_bank, k.site_addr);
        s += b;
    }
    // The array is emitted without a size, so its length is published as a separate constant.
    s += "};\n\nextern \"C\" const uint32_t vellora_gen_handler_count = " + std::to_string(hs.keys.size()) + ";\n";
    s += "extern \"C\" const uint32_t vellora_gen_map_id_end = " + std::to_string(hs.map_id_end) + ";\n";
    return s;
}

}  // namespace rc
