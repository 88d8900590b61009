// Pass: find code. Starting from the vectors and the input file's places, it
// follows fall-through, jumps, calls and return points through every window
// and records the entry points: places that get a wrapper of their own.
// Along the fall-through of home-bank code it keeps the constant the code
// last loaded into A and the ROM bank it last selected with one, so that a
// CALL or JP into the switchable window after `LD A,n; LD (2000),A` lands in
// that bank.
#include <cstdio>
#include <deque>
#include <set>
#include <tuple>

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

// What one path through home-bank code knows: -1 where nothing.
struct Known {
    int a = -1;     // the constant in A
    int bank = -1;  // the ROM bank in the switchable window
};

// Whether the instruction may leave another value in A than it found.
bool writes_a(const Instr& in) {
    const uint8_t op = in.opcode();
    if (in.is_cb()) {
        const uint8_t k = in.n8();
        return (k & 7) == 7 && (k < 0x40 || k >= 0x80);  // BIT only tests
    }
    if (op >= 0x78 && op <= 0x7E) return true;  // LD A,r (0x7F: LD A,A)
    if (op >= 0x80 && op <= 0xB7) return true;  // ALU A,r but CP
    switch (op) {
    case 0x0A: case 0x1A: case 0x2A: case 0x3A: case 0xF0: case 0xF2: case 0xFA:
    case 0x3C: case 0x3D: case 0x07: case 0x0F: case 0x17: case 0x1F: case 0x27: case 0x2F:
    case 0xC6: case 0xCE: case 0xD6: case 0xDE: case 0xE6: case 0xEE: case 0xF6: case 0xF1: case 0x3E:
        return true;
    default:
        return false;
    }
}

// Whether the instruction stores somewhere only known at run time (through
// BC, DE or HL), which may be the bank register.
bool stores_through_pointer(const Instr& in) {
    const uint8_t op = in.opcode();
    if (in.is_cb()) return (in.n8() & 7) == 6 && (in.n8() < 0x40 || in.n8() >= 0x80);  // all but BIT n,(HL)
    return op == 0x02 || op == 0x12 || op == 0x22 || op == 0x32 || op == 0x36 || op == 0x34 || op == 0x35 ||
           (op >= 0x70 && op <= 0x77 && op != 0x76);
}

// The bank a write of `value` to `addr` selects on the cartridge's mapper:
// `known` unchanged when the write selects none, -1 when it is not known.
int selected_bank(uint8_t cart_type, uint16_t addr, int value, int known) {
    const bool mbc1 = cart_type >= 0x01 && cart_type <= 0x03;
    const bool mbc2 = cart_type == 0x05 || cart_type == 0x06;
    const bool mbc3 = cart_type >= 0x0F && cart_type <= 0x13;
    const bool mbc5 = cart_type >= 0x19 && cart_type <= 0x1E;
    if (mbc2) {
        if (addr >= 0x4000 || !(addr & 0x100)) return known;
        return value < 0 ? -1 : (value & 0x0F) ? value & 0x0F : 1;
    }
    if (addr < 0x2000 || addr >= 0x8000) return known;
    if (mbc1) {
        if (addr >= 0x4000) return -1;  // the upper bits or the mode
        return value < 0 ? -1 : (value & 0x1F) ? value & 0x1F : 1;
    }
    if (mbc3) {
        if (addr >= 0x4000) return known;  // RAM bank, clock latch
        return value < 0 ? -1 : (value & 0x7F) ? value & 0x7F : 1;
    }
    if (mbc5) {
        if (addr >= 0x4000) return known;  // RAM bank
        if (addr >= 0x3000) return value == 0 ? known : -1;  // bit 8: no image served here has it set
        return value;
    }
    return -1;
}

Known after(const Instr& in, uint16_t addr, Known k, uint8_t cart_type) {
    if (addr >= 0x4000) return Known{};
    const uint8_t op = in.opcode();
    if (in.flow == Flow::Call || in.flow == Flow::CallCond || in.flow == Flow::Rst) return Known{};
    if (op == 0xEA) k.bank = selected_bank(cart_type, in.n16(), k.a, k.bank);
    else if (stores_through_pointer(in)) k.bank = -1;
    if (op == 0x3E) k.a = in.n8();
    else if (op == 0xAF) k.a = 0;  // XOR A
    else if (writes_a(in)) k.a = -1;
    return k;
}

struct Finder {
    const Rom& rom;
    const Input& input;
    Program& prog;
    struct Item {
        Place place;
        Known known;
    };
    std::deque<Item> work;
    std::set<std::tuple<uint32_t, int, int>> visited;

    void add_entry(Place p, EntryKind kind) {
        // Code in RAM has no translation; the HRAM routine is emitted apart.
        if (p.addr >= 0x8000 || prog.entry_at.count(p.key())) return;
        Entry e;
        e.place = p;
        e.kind = kind;
        prog.entry_at[p.key()] = static_cast<int>(prog.entries.size());
        prog.entries.push_back(e);
        work.push_back({p, {}});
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

    // A transfer from home-bank code into the switchable window, whose bank
    // the path selected.
    bool banked_target(Place from, int target, const Known& k, Place& out) const {
        if (from.addr >= 0x4000 || target < 0x4000 || target >= 0x8000 || k.bank <= 0 || k.bank >= rom.bank_count)
            return false;
        out = Place{static_cast<uint8_t>(k.bank), static_cast<uint16_t>(target)};
        return true;
    }

    void run() {
        while (!work.empty()) {
            const auto [p, known] = work.front();
            work.pop_front();
            if (!visited.insert({p.key(), known.a, known.bank}).second) continue;
            Instr in;
            if (!decode_at(rom, input, p, in)) continue;
            const bool same_window_next = (p.addr & 0x3FFF) + in.length < kWindow;
            if ((!in.ends_path() || in.flow == Flow::Halt || in.flow == Flow::Stop) && !input.stops.count(p.key()) &&
                same_window_next)
                work.push_back({Place{p.bank, static_cast<uint16_t>(p.addr + in.length)},
                                after(in, p.addr, known, rom.cart_type)});
            Place t;
            switch (in.flow) {
            case Flow::Jump:
            case Flow::JumpCond:
                if (target_place(p, transfer_target(in, p.addr), t)) {
                    if (window_bank(t.bank, t.addr) != window_bank(p.bank, p.addr)) add_entry(t, EntryKind::Jump);
                    else work.push_back({t, {}});
                } else if (banked_target(p, transfer_target(in, p.addr), known, t)) {
                    add_entry(t, EntryKind::Jump);
                }
                break;
            case Flow::Call:
            case Flow::CallCond:
            case Flow::Rst:
                if (target_place(p, transfer_target(in, p.addr), t)) add_entry(t, EntryKind::Call);
                else if (banked_target(p, transfer_target(in, p.addr), known, t)) add_entry(t, EntryKind::Call);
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
