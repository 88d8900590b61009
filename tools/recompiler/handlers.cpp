// Pass: handler keys, ids and maps. Every byte of every region is decoded as
// if an instruction started there, in the normal and the HALT-bug reading.
#include "handlers.h"

#include <cstdio>

namespace rc {

std::string HandlerKey::text() const {
    char b[64];
    std::snprintf(b, sizeof b, "%d/%d/%d/%02x%02x%02x/%d/%02x:%04x", static_cast<int>(kind), halt_bug ? 1 : 0, nbytes,
                  bytes[0], bytes[1], bytes[2], override_site ? 1 : 0, site_bank, site_addr);
    return b;
}

int32_t HandlerSet::id_of(const HandlerKey& k) const {
    auto it = ids.find(k.text());
    return it == ids.end() ? -1 : it->second;
}

int32_t HandlerSet::intern(const HandlerKey& k) {
    const std::string t = k.text();
    auto it = ids.find(t);
    if (it != ids.end()) return it->second;
    const int32_t id = static_cast<int32_t>(keys.size());
    keys.push_back(k);
    first_seen.push_back(-1);
    ids.emplace(t, id);
    return id;
}

Instr key_instr(const HandlerKey& k) {
    switch (k.kind) {
    case HandlerKind::CbPage: {
        const uint8_t b[2] = {0xCB, k.bytes[1]};
        return decode(b, 2);
    }
    case HandlerKind::BankEnd: {
        // Only the opcode is known; the operands come from the bus.
        Instr in = k.halt_bug ? decode_halt_bug(k.bytes, 1) : decode(k.bytes, 1);
        return in;
    }
    default:
        return k.halt_bug ? decode_halt_bug(k.bytes, k.nbytes) : decode(k.bytes, k.nbytes);
    }
}

HandlerKey key_at(const uint8_t* region, int offset, bool halt_bug, const Input& input, int site_bank,
                  uint16_t window_base) {
    HandlerKey k;
    k.halt_bug = halt_bug;
    const uint8_t op = region[offset];
    const int avail = kWindow - offset;
    k.bytes[0] = op;
    if (is_illegal_opcode(op)) {
        k.kind = HandlerKind::Illegal;
        k.halt_bug = false;  // one handler for both readings
        k.bytes[0] = 0;
        return k;
    }
    if (op == 0x10 && !halt_bug) {
        k.kind = HandlerKind::Stop;
        return k;
    }
    const int length = op_info(op).length;
    // Bytes this reading takes from the region: the HALT-bug reading repeats
    // the opcode as the first operand, so it consumes one byte less.
    const int consumed = halt_bug ? (length > 1 ? length - 1 : 1) : length;
    if (consumed > avail) {
        k.kind = HandlerKind::BankEnd;
        return k;
    }
    k.nbytes = static_cast<uint8_t>(consumed);
    for (int i = 1; i < consumed; ++i) k.bytes[i] = region[offset + i];
    if (site_bank >= 0) {
        const Place p{static_cast<uint8_t>(site_bank), static_cast<uint16_t>(window_base + offset)};
        if (input.overrides.count(p.key()) && key_instr(k).has_imm8()) {
            k.override_site = true;
            k.site_bank = p.bank;
            k.site_addr = p.addr;
        }
    }
    return k;
}

void build_handlers(const Rom& rom, const Input& input, HandlerSet& out) {
    out = HandlerSet{};
    for (int k = 0; k < kCbPageIds; ++k) {
        HandlerKey key;
        key.kind = HandlerKind::CbPage;
        key.nbytes = 2;
        key.bytes[0] = 0xCB;
        key.bytes[1] = static_cast<uint8_t>(k);
        out.intern(key);
    }
    std::vector<uint8_t> beyond(kWindow, 0xFF);
    for (int m = 0; m < kMapCount; ++m) {
        const int bank = m == 0 ? 0 : m - 1;
        const bool is_beyond = m >= 1 && bank >= rom.bank_count;
        if (is_beyond && out.shared_beyond >= 0) {
            out.map_of[m] = out.shared_beyond;
            continue;
        }
        const uint8_t* region = is_beyond ? beyond.data() : rom.bank(bank);
        // Map 0 holds the home bank's override sites; map 1 (bank 0 seen in
        // the switchable window) holds the plain handlers of the same bytes.
        const int site_bank = is_beyond ? -1 : (m == 0 ? 0 : (bank == 0 ? -1 : bank));
        const uint16_t base = m == 0 ? 0x0000 : 0x4000;
        std::vector<int32_t> content(kMapEntries);
        for (int half = 0; half < 2; ++half)
            for (int o = 0; o < kWindow; ++o) {
                const size_t before = out.keys.size();
                const int index = half * kWindow + o;
                content[index] = out.intern(key_at(region, o, half == 1, input, site_bank, base));
                if (out.keys.size() > before) out.first_seen.back() = m << 16 | index;
            }
        out.map_of[m] = static_cast<int>(out.contents.size());
        if (is_beyond) out.shared_beyond = out.map_of[m];
        out.contents.push_back(std::move(content));
    }
    out.map_id_end = static_cast<int32_t>(out.keys.size());
}

}  // namespace rc
