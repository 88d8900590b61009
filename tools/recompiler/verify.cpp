// Pass: verification of the emitted tables.
#include "verify.h"

#include "runtime/opcode_table.h"

#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace rc {
namespace {

// SM83 lengths written out again here, so that a fault in the shared table
// or the decoder shows up as a disagreement.
int expected_length(uint8_t op) {
    if (op == 0xCB || op == 0x10) return 2;
    switch (op) {
    case 0x01: case 0x08: case 0x11: case 0x21: case 0x31: case 0xC2: case 0xC3: case 0xC4: case 0xCA:
    case 0xCC: case 0xCD: case 0xD2: case 0xD4: case 0xDA: case 0xDC: case 0xEA: case 0xFA:
        return 3;
    case 0x06: case 0x0E: case 0x16: case 0x18: case 0x1E: case 0x20: case 0x26: case 0x28: case 0x2E:
    case 0x30: case 0x36: case 0x38: case 0x3E: case 0xC6: case 0xCE: case 0xD6: case 0xDE: case 0xE0:
    case 0xE6: case 0xE8: case 0xEE: case 0xF0: case 0xF6: case 0xF8: case 0xFE:
        return 2;
    default:
        return 1;
    }
}

bool illegal_op(uint8_t op) {
    static const std::set<int> k = {0xD3, 0xDB, 0xDD, 0xE3, 0xE4, 0xEB, 0xEC, 0xED, 0xF4, 0xFC, 0xFD};
    return k.count(op) != 0;
}

struct Failures {
    std::vector<std::string>& out;
    int count = 0;
    void add(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
};

void Failures::add(const char* fmt, ...) {
    // Messages 1 to 200 are stored and later ones just counted: with 203 failures the closing line
    // reads "... 3 more".
    if (++count > 200) return;  // the first ones tell the story
    char b[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(b, sizeof b, fmt, ap);
    va_end(ap);
    out.push_back(b);
}

}  // namespace

// Checks the handler keys first, then walks all the maps, working out from the ROM bytes which
// handler each entry needs and comparing that with the key behind the stored id. hs.keys has to
// hold at least kCbPageIds keys, and map_id_end may not exceed its size, because both bound direct
// indexing.
void verify_handlers(const Rom& rom, const Input& input, const HandlerSet& hs, std::vector<std::string>& failures) {
    Failures f{failures};
    const int32_t n = static_cast<int32_t>(hs.keys.size());

    // The CB page and `ids`.
    for (int k = 0; k < kCbPageIds; ++k) {
        const HandlerKey& key = hs.keys[k];
        if (key.kind != HandlerKind::CbPage || key.bytes[0] != 0xCB || key.bytes[1] != k || key.halt_bug)
            f.add("id %d is not the CB page handler of CB %02X", k, k);
    }
    std::set<std::string> texts;
    for (int32_t id = 0; id < n; ++id)
        if (!texts.insert(hs.keys[id].text()).second) f.add("id %d repeats the key of an earlier id", id);

    // Shared map of the banks beyond the image.
    for (int m = 1; m < kMapCount; ++m) {
        // Map m shows bank m - 1 from map 1 on. With a 4-bank image, map 4 (bank 3) needs contents
        // of its own and map 5 (bank 4) the shared ones; the comparison catches both directions.
        const bool beyond = m - 1 >= rom.bank_count;
        if (beyond != (hs.map_of[m] == hs.shared_beyond))
            f.add("map %d %s the shared map of the banks beyond the image", m, beyond ? "is not" : "is");
    }

    // Every entry of every map, recomputed from the bytes.
    int32_t next_new = kCbPageIds;
    int illegal_ids = 0;
    std::set<int32_t> illegal_seen, stop_seen;
    const std::vector<uint8_t> ff(kWindow, 0xFF);
    for (int m = 0; m < kMapCount; ++m) {
        const std::vector<int32_t>& c = hs.contents[hs.map_of[m]];
        if (c.size() != static_cast<size_t>(kMapEntries)) {
            f.add("map %d has %zu entries", m, c.size());
            continue;
        }
        const int bank = m == 0 ? 0 : m - 1;
        const uint8_t* region = bank < rom.bank_count || bank < 2 ? rom.bank(bank) : ff.data();
        if (m >= 1 && bank >= rom.bank_count) region = ff.data();
        for (int index = 0; index < kMapEntries; ++index) {
            const int32_t id = c[index];
            if (id < kCbPageIds || id >= hs.map_id_end) {
                f.add("map %d index %04X holds id %d outside the map ids", m, index, id);
                continue;
            }
            // Ids must be numbered in order of first appearance. If 300 is next, a lower id is a
            // reuse, 300 moves the mark to 301, and 302 is reported while the mark stays.
            if (id == next_new) ++next_new;
            else if (id > next_new) f.add("map %d index %04X: id %d appears before id %d", m, index, id, next_new);
            const HandlerKey& key = hs.keys[id];
            // The upper part of a map repeats the window for the halt-bug variant; the mask folds
            // index 0x4123 back to offset 0x0123.
            const bool hb = index >= kWindow;
            const int o = index & 0x3FFF;
            const uint8_t op = region[o];
            const int len = expected_length(op);
            // After the HALT bug the opcode byte is read a second time as the first operand byte,
            // so one byte fewer is consumed: 01 34 12 runs as LD BC,0x3401 and uses up 01 34. A
            // one-byte instruction still keeps its opcode in the key, hence the minimum of 1.
            const int consumed = hb ? std::max(len - 1, 1) : len;
            const unsigned addr = (m == 0 ? 0u : 0x4000u) + static_cast<unsigned>(o);
            // Tested before the variant check, because one illegal handler serves both the plain
            // and the halt-bug half.
            if (illegal_op(op)) {
                if (key.kind != HandlerKind::Illegal) f.add("map %d %04X: illegal opcode %02X not on the shared handler", m, index, op);
                illegal_seen.insert(id);
                continue;
            }
            // Just the plain form shares a handler. Under the halt bug STOP consumes one byte and
            // goes through the ordinary checks below.
            if (!hb && op == 0x10) {
                if (key.kind != HandlerKind::Stop) f.add("map %d %04X: STOP not on the shared STOP handler", m, index);
                stop_seen.insert(id);
                continue;
            }
            if (key.halt_bug != hb) f.add("map %d %04X: handler %d is of the other variant", m, index, id);
            // A three-byte instruction at offset 0x3FFE has two bytes left and needs the bank-end
            // form, keyed by opcode alone; its halt-bug variant consumes two and stays Normal.
            if (consumed > kWindow - o) {
                if (key.kind != HandlerKind::BankEnd || key.bytes[0] != op)
                    f.add("map %d %04X: operands cross the window end but handler %d is no bank-end form of %02X", m,
                          index, id, op);
                continue;
            }
            if (key.kind != HandlerKind::Normal || key.nbytes != consumed) {
                f.add("map %d %04X: handler %d has the wrong kind or length", m, index, id);
                continue;
            }
            for (int i = 0; i < consumed; ++i)
                if (key.bytes[i] != region[o + i]) f.add("map %d %04X: handler %d byte %d differs from the ROM", m, index, id, i);
            // Overrides are keyed by ROM bank and address. Bank 0 seen at 0x4000 and banks beyond
            // the image get -1, so no site is expected there.
            const int site_bank = m == 0 ? 0 : (bank == 0 || bank >= rom.bank_count ? -1 : bank);
            const bool imm = kGBOps[op].imm_override != 0;
            const bool site = site_bank >= 0 && imm && input.overrides.count(Place{static_cast<uint8_t>(site_bank),
                                                                              static_cast<uint16_t>(addr)}.key());
            if (site != key.override_site || (site && (key.site_bank != site_bank || key.site_addr != addr)))
                f.add("map %d %04X: override site mismatch for handler %d", m, index, id);
        }
    }
    illegal_ids = static_cast<int>(illegal_seen.size());
    if (illegal_ids > 1) f.add("the illegal opcodes use %d handlers instead of one", illegal_ids);
    if (stop_seen.size() > 1) f.add("STOP uses %zu handlers instead of one", stop_seen.size());
    // Each id below the mark was met in some map, so equality shows that no map id is left unused.
    if (next_new != hs.map_id_end) f.add("map ids end at %d, expected %d", hs.map_id_end, next_new);

    // Map 0 and map 1 hold the same bytes and differ only at home override sites.
    const std::vector<int32_t>& m0 = hs.contents[hs.map_of[0]];
    const std::vector<int32_t>& m1 = hs.contents[hs.map_of[1]];
    for (int index = 0; index < kMapEntries; ++index) {
        if (m0[index] == m1[index]) continue;
        const HandlerKey& a = hs.keys[m0[index]];
        const HandlerKey& b = hs.keys[m1[index]];
        // No site is expected in map 1, so two ids may differ only where map 0 has the override
        // handler and map 1 the plain one.
        if (!a.override_site || b.override_site) f.add("maps 0 and 1 differ at %04X outside an override site", index);
    }
    if (f.count > 200) failures.push_back("... " + std::to_string(f.count - 200) + " more");
}

// Works in stages that build on each other: wrapper names are indexed first because the dispatcher
// keys are resolved through them, then come blocks, ids, keys and jump cycles. Entry::body values
// index prog.blocks directly and must be in range or negative.
void verify_program(const Rom& rom, const Input& input, const Program& prog, std::vector<std::string>& failures) {
    Failures f{failures};
    // Wrappers: one per entry, names unique, each leading to a body that
    // holds its address.
    std::map<std::string, int> by_name;
    for (size_t i = 0; i < prog.entries.size(); ++i) {
        const Entry& e = prog.entries[i];
        if (!by_name.emplace(e.wrapper, static_cast<int>(i)).second) f.add("wrapper name %s is used twice", e.wrapper.c_str());
        if (e.body >= 0) {
            const Block& b = prog.blocks[e.body];
            if (!b.kept) f.add("%s leads to a merged block", e.wrapper.c_str());
            // A merged block's entry leads into the middle of a larger body, so the address has to
            // be among its instructions, not equal to its start.
            if (b.entry.bank != e.place.bank || !b.instrs.count(e.place.addr))
                f.add("%s leads to a block without its address", e.wrapper.c_str());
        } else if (!prog.codeless_ids.count(static_cast<int>(i))) {
            f.add("code-less wrapper %s has no block id", e.wrapper.c_str());
        }
    }
    if (by_name.count("func_ff80")) f.add("an entry took the HRAM routine's name");

    // Blocks: every instruction decoded from the ROM, inside its window.
    std::vector<std::pair<uint32_t, int>> id_order;
    for (const Block& b : prog.blocks) {
        if (!b.kept) continue;
        id_order.push_back({b.entry.key(), b.id});
        const unsigned lo = b.entry.addr < 0x4000 ? 0x0000 : 0x4000;
        for (const auto& [a, in] : b.instrs) {
            // Ending exactly on the boundary is allowed: two bytes at 0x3FFE end at 0x4000 and
            // pass, at 0x3FFF they do not.
            if (a < lo || a + in.length > lo + 0x4000u)
                f.add("block %d: instruction at %04X leaves its window", b.id, a);
            const int bank = a < 0x4000 ? 0 : b.entry.bank;
            if (bank >= rom.bank_count) {
                f.add("block %d: code in bank %d beyond the image", b.id, bank);
                continue;
            }
            const uint8_t* at = rom.bank(bank) + (a & 0x3FFF);
            if (at[0] != in.bytes[0] || (in.length > 1 && at[1] != in.bytes[1]) || (in.length > 2 && at[2] != in.bytes[2]))
                f.add("block %d: instruction at %04X differs from the ROM", b.id, a);
            if (in.is_illegal()) f.add("block %d: illegal opcode compiled at %04X", b.id, a);
        }
    }
    for (const auto& [entry, id] : prog.codeless_ids) id_order.push_back({prog.entries[entry].place.key(), id});
    // Place keys carry the bank above the 16 address bits, so the routine sorts after the home
    // bank's code and before bank 1.
    id_order.push_back({Place{0, kHramRoutine}.key(), prog.hram_block_id});
    // Once sorted by place, position and id must agree: ids 0, 2, 1 are reported at positions 1
    // and 2.
    std::sort(id_order.begin(), id_order.end());
    for (size_t i = 0; i < id_order.size(); ++i)
        if (id_order[i].second != static_cast<int>(i)) f.add("block ids do not follow ROM order at id %zu", i);
    if (static_cast<int>(id_order.size()) != prog.block_id_count) f.add("block id count mismatch");

    // Dispatcher keys: exactly the instructions of the kept blocks, each
    // leading to a body that holds it; entries to their own wrapper.
    std::set<uint32_t> instr_places;
    // Starts with each instruction place of the kept blocks; check_key strikes off those it
    // reaches, and what remains has no key. An instruction held by two blocks counts once.
    for (const Block& b : prog.blocks)
        if (b.kept)
            for (const auto& [a, in] : b.instrs) instr_places.insert(Place{b.entry.bank, a}.key());
    auto check_key = [&](uint8_t bank, uint16_t addr, const std::string& w) {
        auto it = by_name.find(w);
        if (it == by_name.end()) {
            f.add("key %02X:%04X calls unknown wrapper %s", bank, addr, w.c_str());
            return;
        }
        const Entry& e = prog.entries[it->second];
        if (e.body < 0 || !prog.blocks[e.body].instrs.count(addr) || prog.blocks[e.body].entry.bank != bank)
            f.add("key %02X:%04X calls %s, whose block lacks the address", bank, addr, w.c_str());
        const Entry* own = prog.entry(Place{bank, addr});
        if (own && own->body >= 0 && own->wrapper != w) f.add("entry %02X:%04X is keyed to another wrapper", bank, addr);
        instr_places.erase(Place{bank, addr}.key());
    };
    for (const auto& [a, w] : prog.keys.home) check_key(0, a, w);
    for (const auto& [a, banks] : prog.keys.banked)
        for (const auto& [bank, w] : banks) {
            if (bank == 0) f.add("switchable key %04X for bank 0", a);
            check_key(bank, a, w);
        }
    for (uint32_t k : instr_places) f.add("instruction %02X:%04X has no dispatcher key", k >> 16, k & 0xFFFF);
    // The count test together with the membership test below makes the two sets equal.
    const std::set<uint16_t> hram = {0xFF80, 0xFF82, 0xFF84, 0xFF86, 0xFF87, 0xFF89};
    if (prog.keys.hram.size() != hram.size()) f.add("the HRAM page has %zu keys", prog.keys.hram.size());
    for (const auto& [a, w] : prog.keys.hram)
        if (!hram.count(a) || w != "func_ff80") f.add("HRAM key %04X is not an instruction of the routine", a);

    // Unconditional jumps that leave a block without testing `stopped` must
    // not form a cycle.
    std::map<int, std::vector<int>> untested;
    // Edges use indexes into prog.blocks, as tested_jumps and Entry::body do, not block ids.
    for (size_t x = 0; x < prog.blocks.size(); ++x) {
        const Block& b = prog.blocks[x];
        if (!b.kept) continue;
        for (const auto& [a, in] : b.instrs) {
            if (in.flow != Flow::Jump) continue;
            const int t = transfer_target(in, a);
            // Skipped are jumps without a ROM target, those that stay in the block, and those from
            // home code into the switchable window, whose bank depends on run time.
            if (t < 0 || t >= 0x8000 || b.instrs.count(static_cast<uint16_t>(t)) || (a < 0x4000 && t >= 0x4000)) continue;
            const Entry* e = prog.entry(Place{static_cast<uint8_t>(t < 0x4000 ? 0 : b.entry.bank), static_cast<uint16_t>(t)});
            if (e && e->body >= 0 && !prog.tested_jumps.count({static_cast<int>(x), a}))
                untested[static_cast<int>(x)].push_back(e->body);
        }
    }
    std::map<int, int> state;  // 1 on the path, 2 done
    bool cycle = false;
    std::function<void(int)> walk = [&](int v) {
        state[v] = 1;
        // Indexing inserts an empty list for a block without edges; std::map keeps iterators and
        // references valid, so the loops here and below can go on.
        for (int w : untested[v]) {
            // Meeting a block still on the path closes a cycle: with 3 -> 5 -> 3, block 3 is in
            // state 1 when 5 reaches it. State 2 means explored already and is passed over.
            if (state[w] == 1) cycle = true;
            else if (state[w] == 0) walk(w);
        }
        state[v] = 2;
    };
    for (const auto& [v, ws] : untested)
        if (state[v] == 0) walk(v);
    if (cycle) f.add("unconditional jumps without a stop test form a cycle between functions");
    (void)input;
    if (f.count > 200) failures.push_back("... " + std::to_string(f.count - 200) + " more");
}

}  // namespace rc
