// Pass: find code. Starting from the vectors and the input file's places, it
// follows fall-through, jumps, calls and return points through every window
// and records the entry points: places that get a wrapper of their own.
#include <cstdio>
#include <deque>
#include <set>

#include "program.h"

namespace rc {

int window_bank(int bank, uint16_t addr) {
    if (addr < 0x4000) return 0;
    if (addr < 0x8000) return bank;
    return -1;
}

static bool in_data(const Input& input, Place p, int length) {
    for (const DataRange& d : input.data) {
        if (d.first.bank != p.bank) continue;
        const unsigned lo = p.addr, hi = p.addr + static_cast<unsigned>(length) - 1;
        if (hi >= d.first.addr && lo <= d.last) return true;
    }
    return false;
}

bool decode_at(const Rom& rom, const Input& input, Place p, Instr& out) {
    if (p.addr >= 0x8000) return false;
    const int bank = p.addr < 0x4000 ? 0 : p.bank;
    if (p.addr >= 0x4000 && (bank == 0 || bank >= rom.bank_count)) return false;
    const int offset = p.addr & 0x3FFF;
    const int avail = kWindow - offset;
    out = decode(rom.bank(bank) + offset, avail);
    if (out.is_illegal() || out.length > avail) return false;
    return !in_data(input, Place{static_cast<uint8_t>(bank), p.addr}, out.length);
}

namespace {

struct Finder {
    const Rom& rom;
    const Input& input;
    Program& prog;
    std::deque<Place> work;
    std::set<uint32_t> visited;

    void add_entry(Place p, EntryKind kind) {
        // Code in RAM has no translation; the HRAM routine is emitted apart.
        if (p.addr >= 0x8000 || prog.entry_at.count(p.key())) return;
        Entry e;
        e.place = p;
        e.kind = kind;
        prog.entry_at[p.key()] = static_cast<int>(prog.entries.size());
        prog.entries.push_back(e);
        work.push_back(p);
    }

    // The place a transfer from `from` to `target` lands on, or false when
    // the target's code is only known at run time (RAM, or the switchable
    // window seen from the home bank).
    bool target_place(Place from, int target, Place& out) const {
        if (target < 0 || target >= 0x8000) return false;
        const int wb = window_bank(from.bank, static_cast<uint16_t>(target));
        if (target >= 0x4000 && from.addr < 0x4000) return false;
        out = Place{static_cast<uint8_t>(wb), static_cast<uint16_t>(target)};
        return true;
    }

    void run() {
        while (!work.empty()) {
            const Place p = work.front();
            work.pop_front();
            if (!visited.insert(p.key()).second) continue;
            Instr in;
            if (!decode_at(rom, input, p, in)) continue;
            const bool same_window_next = (p.addr & 0x3FFF) + in.length < kWindow;
            if ((!in.ends_path() || in.flow == Flow::Halt || in.flow == Flow::Stop) && !input.stops.count(p.key()) &&
                same_window_next)
                work.push_back(Place{p.bank, static_cast<uint16_t>(p.addr + in.length)});
            Place t;
            switch (in.flow) {
            case Flow::Jump:
            case Flow::JumpCond:
                if (target_place(p, transfer_target(in, p.addr), t)) {
                    if (window_bank(t.bank, t.addr) != window_bank(p.bank, p.addr)) add_entry(t, EntryKind::Jump);
                    else work.push_back(t);
                }
                break;
            case Flow::Call:
            case Flow::CallCond:
            case Flow::Rst:
                if (target_place(p, transfer_target(in, p.addr), t)) add_entry(t, EntryKind::Call);
                break;
            default:
                break;
            }
        }
    }
};

}  // namespace

void find_entries(const Rom& rom, const Input& input, Program& prog) {
    Finder f{rom, input, prog, {}, {}};
    static const uint16_t kVectors[] = {0x0000, 0x0008, 0x0010, 0x0018, 0x0020, 0x0028, 0x0030, 0x0038,
                                        0x0040, 0x0048, 0x0050, 0x0058, 0x0060, 0x0100};
    for (uint16_t v : kVectors) {
        Instr in;
        // A vector holding no code (data or an illegal byte) stays with the
        // one-instruction layer.
        if (decode_at(rom, input, Place{0, v}, in) || v == 0x0100) f.add_entry(Place{0, v}, EntryKind::Vector);
    }
    for (const auto& [name, place] : input.symbols) f.add_entry(place, EntryKind::Symbol);
    for (const Place& p : input.entries) f.add_entry(p, EntryKind::Input);
    for (const JumpTable& jt : input.jump_tables) {
        for (int i = 0; i < jt.count; ++i) {
            const unsigned at = jt.at.addr + 2u * static_cast<unsigned>(i);
            if ((at >> 14) != (jt.at.addr >> 14u) || (at & 0x3FFF) == 0x3FFF) break;  // the table ends with its window
            const int bank = jt.at.addr < 0x4000 ? 0 : jt.at.bank;
            const uint8_t* b = rom.bank(bank) + (at & 0x3FFF);
            const uint16_t target = static_cast<uint16_t>(b[0] | b[1] << 8);
            Place t;
            if (f.target_place(jt.at, target, t)) f.add_entry(t, EntryKind::Input);
            else
                std::fprintf(stderr,
                             "kestrun-recompiler: jump table at %02X:%04X entry %d (%04X) has no fixed bank; left to the dispatcher\n",
                             jt.at.bank, jt.at.addr, i, target);
        }
    }
    f.run();
}

}  // namespace rc
