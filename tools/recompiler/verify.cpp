// Pass: verification of the emitted tables.
#include "verify.h"

#include <cstdarg>
#include <cstdio>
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
    if (++count > 200) return;  // the first ones tell the story
    char b[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(b, sizeof b, fmt, ap);
    va_end(ap);
    out.push_back(b);
}

}  // namespace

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
            if (id == next_new) ++next_new;
            else if (id > next_new) f.add("map %d index %04X: id %d appears before id %d", m, index, id, next_new);
            const HandlerKey& key = hs.keys[id];
            const bool hb = index >= kWindow;
            const int o = index & 0x3FFF;
            const uint8_t op = region[o];
            const int len = expected_length(op);
            const int consumed = hb ? std::max(len - 1, 1) : len;
            const unsigned addr = (m == 0 ? 0u : 0x4000u) + static_cast<unsigned>(o);
            if (illegal_op(op)) {
                if (key.kind != HandlerKind::Illegal) f.add("map %d %04X: illegal opcode %02X not on the shared handler", m, index, op);
                illegal_seen.insert(id);
                continue;
            }
            if (!hb && op == 0x10) {
                if (key.kind != HandlerKind::Stop) f.add("map %d %04X: STOP not on the shared STOP handler", m, index);
                stop_seen.insert(id);
                continue;
            }
            if (key.halt_bug != hb) f.add("map %d %04X: handler %d is of the other variant", m, index, id);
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
            const int site_bank = m == 0 ? 0 : (bank == 0 || bank >= rom.bank_count ? -1 : bank);
            const bool imm = (op < 0x40 && (op & 7) == 6) || (op >= 0xC0 && (op & 0xC7) == 0xC6);
            const bool site = site_bank >= 0 && imm && input.overrides.count(Place{static_cast<uint8_t>(site_bank),
                                                                              static_cast<uint16_t>(addr)}.key());
            if (site != key.override_site || (site && (key.site_bank != site_bank || key.site_addr != addr)))
                f.add("map %d %04X: override site mismatch for handler %d", m, index, id);
        }
    }
    illegal_ids = static_cast<int>(illegal_seen.size());
    if (illegal_ids > 1) f.add("the illegal opcodes use %d handlers instead of one", illegal_ids);
    if (stop_seen.size() > 1) f.add("STOP uses %zu handlers instead of one", stop_seen.size());
    if (next_new != hs.map_id_end) f.add("map ids end at %d, expected %d", hs.map_id_end, next_new);

    // Map 0 and map 1 hold the same bytes and differ only at home override sites.
    const std::vector<int32_t>& m0 = hs.contents[hs.map_of[0]];
    const std::vector<int32_t>& m1 = hs.contents[hs.map_of[1]];
    for (int index = 0; index < kMapEntries; ++index) {
        if (m0[index] == m1[index]) continue;
        const HandlerKey& a = hs.keys[m0[index]];
        const HandlerKey& b = hs.keys[m1[index]];
        if (!a.override_site || b.override_site) f.add("maps 0 and 1 differ at %04X outside an override site", index);
    }
    if (f.count > 200) failures.push_back("... " + std::to_string(f.count - 200) + " more");
}

}  // namespace rc
