// Passes: form blocks, merge contained blocks, give ids and names, cut units,
// find the jump cycles to test, and key the page dispatchers.
#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <set>

#include "program.h"

namespace rc {
namespace {

std::string hex(unsigned v, int digits) {
    char b[16];
    std::snprintf(b, sizeof b, "%0*x", digits, v);
    return b;
}

std::string place_name(const char* prefix, Place p) {
    if (p.addr < 0x4000 || p.addr >= 0xFF80) return std::string(prefix) + hex(p.addr, 4);
    return std::string(prefix) + hex(p.bank, 2) + "_" + hex(p.addr, 4);
}

const char* vector_name(Place p) {
    if (p.bank != 0) return nullptr;
    switch (p.addr) {
    case 0x0000: return "rst_00";
    case 0x0028: return "rst_28";
    case 0x0040: return "int_vblank";
    case 0x0048: return "int_lcd_stat";
    case 0x0050: return "int_timer";
    case 0x0058: return "int_serial";
    case 0x0060: return "int_joypad";
    case 0x0100: return "gb_main";
    default: return nullptr;
    }
}

// Everything reached from the entry by falling through and by jumps that
// stay in its window, except jumps to other entry points (those become
// transfers to their wrappers). Calls leave the block; their return points
// stay in it. A cut (`cuts`, by Place::key) is a wall: only the block that
// starts there holds it, and a path that runs into one leaves the block.
Block form(const Rom& rom, const Input& input, const Program& prog, const std::set<uint32_t>& cuts, Place entry) {
    Block b;
    b.entry = entry;
    std::deque<uint16_t> work{entry.addr};
    const uint16_t window_lo = entry.addr < 0x4000 ? 0x0000 : 0x4000;
    while (!work.empty()) {
        const uint16_t a = work.front();
        work.pop_front();
        if (b.instrs.count(a)) continue;
        const Place p{entry.bank, a};
        if (a != entry.addr && cuts.count(p.key())) continue;
        Instr in;
        if (!decode_at(rom, input, p, in)) continue;
        b.instrs.emplace(a, in);
        const unsigned next = a + in.length;
        if (!in.ends_path() && !input.stops.count(p.key()) && next < window_lo + 0x4000u)
            work.push_back(static_cast<uint16_t>(next));
        // HALT and STOP return to the dispatcher, which comes back to the
        // next instruction: keep it as a resume case, like a call's return.
        const unsigned resume = in.flow == Flow::Stop ? a + 2u : next;
        if ((in.flow == Flow::Halt || in.flow == Flow::Stop) && !input.stops.count(p.key()) &&
            resume < window_lo + 0x4000u)
            work.push_back(static_cast<uint16_t>(resume));
        if (in.flow == Flow::Jump || in.flow == Flow::JumpCond) {
            const int t = transfer_target(in, a);
            if (t >= window_lo && t < window_lo + 0x4000) {
                const Entry* e = prog.entry(Place{entry.bank, static_cast<uint16_t>(t)});
                if (!e || e->place == entry) work.push_back(static_cast<uint16_t>(t));
            }
        }
    }
    return b;
}

bool subset(const Block& small, const Block& big) {
    if (small.entry.bank != big.entry.bank || small.instrs.size() > big.instrs.size()) return false;
    for (const auto& [a, in] : small.instrs)
        if (!big.instrs.count(a)) return false;
    return true;
}

}  // namespace

void form_blocks(const Rom& rom, const Input& input, int block_units, Program& prog) {
    // Names, in order of precedence: vectors, the game's symbols, places.
    std::map<uint32_t, std::string> symbol_at;
    std::set<std::string> names;
    for (const auto& [name, place] : input.symbols) {
        if (symbol_at.count(place.key())) continue;
        if (!names.insert(name).second) {
            std::fprintf(stderr, "kestrun-recompiler: symbol '%s' names two places; the second is ignored\n", name.c_str());
            continue;
        }
        symbol_at[place.key()] = name;
    }
    for (Entry& e : prog.entries) {
        if (const char* v = vector_name(e.place)) e.wrapper = v;
        else if (symbol_at.count(e.place.key())) e.wrapper = "sym_" + symbol_at[e.place.key()];
        else e.wrapper = place_name("func_", e.place);
    }

    // Blocks, then the merging of contained blocks, until no kept block is
    // longer than one function may be: a long one gets cuts, and the blocks
    // are formed again with those as walls. Every round adds a cut inside
    // each long block, so the rounds end.
    std::set<uint32_t> cuts;
    std::vector<int> body_of;
    for (;;) {
        prog.blocks.clear();
        // One block per entry point that holds code.
        for (size_t i = 0; i < prog.entries.size(); ++i) {
            Entry& e = prog.entries[i];
            e.block = -1;
            Instr in;
            if (!decode_at(rom, input, e.place, in)) continue;
            e.block = static_cast<int>(prog.blocks.size());
            prog.blocks.push_back(form(rom, input, prog, cuts, e.place));
        }

        // A block whose instructions all lie in a larger block is not emitted:
        // its wrapper forwards to the larger body, which resumes at any pc.
        std::vector<int> order(prog.blocks.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
        std::stable_sort(order.begin(), order.end(),
                         [&](int x, int y) { return prog.blocks[x].instrs.size() > prog.blocks[y].instrs.size(); });
        std::map<uint32_t, std::vector<int>> kept_holding;  // place -> kept blocks holding it
        body_of.assign(prog.blocks.size(), -1);
        for (int x : order) {
            Block& bx = prog.blocks[x];
            int into = -1;
            auto it = kept_holding.find(bx.entry.key());
            if (it != kept_holding.end())
                for (int y : it->second)
                    if (subset(bx, prog.blocks[y])) {
                        into = y;
                        break;
                    }
            if (into >= 0) {
                bx.kept = false;
                body_of[x] = into;
            } else {
                body_of[x] = x;
                for (const auto& [a, in] : bx.instrs) kept_holding[Place{bx.entry.bank, a}.key()].push_back(x);
            }
        }

        // Cuts every kMaxBlockInstructions instructions in address order;
        // each becomes an entry point, whose wrapper the pieces call.
        bool cut = false;
        for (const Block& b : prog.blocks) {
            if (!b.kept || b.instrs.size() <= kMaxBlockInstructions) continue;
            size_t i = 0;
            for (const auto& [a, in] : b.instrs) {
                const Place p{b.entry.bank, a};
                if (i++ % kMaxBlockInstructions != 0 || a == b.entry.addr) continue;
                cuts.insert(p.key());
                cut = true;
                // An entry point there already keeps its wrapper; it is a
                // wall from now on.
                if (prog.entry_at.count(p.key())) continue;
                Entry e;
                e.place = p;
                e.kind = EntryKind::Cut;
                e.wrapper = place_name("func_", p);
                prog.entry_at[p.key()] = static_cast<int>(prog.entries.size());
                prog.entries.push_back(e);
            }
        }
        if (!cut) break;
    }
    for (size_t i = 0; i < prog.entries.size(); ++i) {
        Entry& e = prog.entries[i];
        if (e.block < 0) continue;
        e.body = body_of[e.block];
        prog.blocks[e.body].wrappers.push_back(static_cast<int>(i));
    }

    // Ids in ROM order: bank, then entry address, the HRAM routine as bank 0
    // address 0xFF80. Code-less entries hold ids too.
    struct Item {
        uint32_t order;
        int block;  // -1 for a code-less entry or the HRAM routine
        int entry;
    };
    std::vector<Item> items;
    for (size_t i = 0; i < prog.blocks.size(); ++i)
        if (prog.blocks[i].kept) items.push_back({prog.blocks[i].entry.key(), static_cast<int>(i), -1});
    for (size_t i = 0; i < prog.entries.size(); ++i)
        if (prog.entries[i].block < 0) items.push_back({prog.entries[i].place.key(), -1, static_cast<int>(i)});
    items.push_back({Place{0, kHramRoutine}.key(), -1, -1});
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.order < b.order; });

    // Units: consecutive stretches of similar size, in ROM order.
    size_t total = 0;
    for (const Item& it : items) total += it.block >= 0 ? prog.blocks[it.block].instrs.size() : 1;
    const size_t per_unit = std::max<size_t>(1, (total + block_units - 1) / block_units);
    size_t filled = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        const Item& it = items[i];
        const int id = static_cast<int>(i);
        const int unit = std::min<int>(block_units - 1, static_cast<int>(filled / per_unit));
        if (it.block >= 0) {
            Block& b = prog.blocks[it.block];
            b.id = id;
            b.unit = unit;
            if (b.wrappers.size() > 1) b.body_name = place_name("body_", b.entry);
            filled += b.instrs.size();
        } else if (it.entry >= 0) {
            prog.codeless_ids[it.entry] = id;
            filled += 1;
        } else {
            prog.hram_block_id = id;
        }
    }
    prog.block_id_count = static_cast<int>(items.size());

    // Unconditional jumps to other functions are not followed by a test of
    // `stopped`; where they form a cycle they must be, or a guest loop that
    // runs through several functions would nest host calls without end.
    const int n = static_cast<int>(prog.blocks.size());
    std::vector<std::vector<std::pair<int, uint16_t>>> edges(n);
    for (int x = 0; x < n; ++x) {
        const Block& b = prog.blocks[x];
        if (!b.kept) continue;
        for (const auto& [a, in] : b.instrs) {
            if (in.flow != Flow::Jump) continue;
            const int t = transfer_target(in, a);
            if (b.instrs.count(static_cast<uint16_t>(t))) continue;
            const Entry* e = prog.entry(Place{static_cast<uint8_t>(window_bank(b.entry.bank, static_cast<uint16_t>(t))),
                                              static_cast<uint16_t>(t)});
            if (t < 0x8000 && e && e->body >= 0 && !(a < 0x4000 && t >= 0x4000)) edges[x].push_back({e->body, a});
        }
    }
    std::vector<int> index(n, -1), low(n, 0), comp(n, -1);
    std::vector<bool> on(n, false);
    std::vector<int> stack;
    int counter = 0, comps = 0;
    std::function<void(int)> strong = [&](int v) {
        index[v] = low[v] = counter++;
        stack.push_back(v);
        on[v] = true;
        for (const auto& [w, a] : edges[v]) {
            if (index[w] < 0) {
                strong(w);
                low[v] = std::min(low[v], low[w]);
            } else if (on[w]) {
                low[v] = std::min(low[v], index[w]);
            }
        }
        if (low[v] == index[v]) {
            int w;
            do {
                w = stack.back();
                stack.pop_back();
                on[w] = false;
                comp[w] = comps;
            } while (w != v);
            ++comps;
        }
    };
    for (int v = 0; v < n; ++v)
        if (prog.blocks[v].kept && index[v] < 0) strong(v);
    for (int x = 0; x < n; ++x)
        for (const auto& [y, a] : edges[x])
            if (comp[x] == comp[y]) prog.tested_jumps.insert({x, a});

    // Dispatcher keys: an entry maps to its own wrapper; any other
    // instruction to the wrapper of the lowest-id block holding it.
    std::map<uint32_t, std::string> key_of;
    for (const Entry& e : prog.entries)
        if (e.body >= 0) key_of[e.place.key()] = e.wrapper;
    for (const Item& it : items) {
        if (it.block < 0) continue;
        const Block& b = prog.blocks[it.block];
        const std::string& own = prog.entries[prog.entry_at.at(b.entry.key())].wrapper;
        for (const auto& [a, in] : b.instrs) key_of.emplace(Place{b.entry.bank, a}.key(), own);
    }
    for (const auto& [key, wrapper] : key_of) {
        const uint8_t bank = static_cast<uint8_t>(key >> 16);
        const uint16_t addr = static_cast<uint16_t>(key);
        if (addr < 0x4000) prog.keys.home[addr] = wrapper;
        else prog.keys.banked[addr][bank] = wrapper;
    }
    for (uint16_t a : {0xFF80, 0xFF82, 0xFF84, 0xFF86, 0xFF87, 0xFF89}) prog.keys.hram[a] = "func_ff80";
}

}  // namespace rc
