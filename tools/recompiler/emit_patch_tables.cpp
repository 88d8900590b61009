// Pass: the ROM-patch tables. The slots are built with the runtime's own
// reading of a changed position (one lookup key per map, variant and offset),
// so that every position a known patch changes finds its alternative there.
#include "emit_patch_tables.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <tuple>

#include "decode.h"
#include "runtime/patch_apply.h"
#include "host/sha256.h"

namespace rc {
namespace {

bool slot_less(const SlotRow& a, const SlotRow& b) {
    return std::tie(a.key, a.length, a.bytes) < std::tie(b.key, b.length, b.bytes);
}

std::string sha256_of(const std::vector<uint8_t>& bytes) {
    char hex[GB_SHA256_HEX_SIZE];
    gb_sha256_hex(bytes.data(), bytes.size(), hex);
    return hex;
}

std::string resolve_beside(const std::string& input_path, const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    const size_t slash = input_path.rfind('/');
    return slash == std::string::npos ? path : input_path.substr(0, slash + 1) + path;
}

bool read_file(const std::string& path, std::vector<uint8_t>& out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return !f.bad();
}

std::vector<std::pair<uint32_t, uint32_t>> changed_runs(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    std::vector<std::pair<uint32_t, uint32_t>> runs;
    for (size_t i = 0; i < a.size();) {
        if (a[i] == b[i]) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < a.size() && a[j] != b[j]) ++j;
        runs.emplace_back(static_cast<uint32_t>(i), static_cast<uint32_t>(j - i));
        i = j;
    }
    return runs;
}

// Map regions of the image: map 0 and map 1 both hold bank 0.
size_t region_start(int map) { return map == 0 ? 0 : static_cast<size_t>(map - 1) * kWindow; }

// The override sites of a map as build_handlers keys them: map 0 holds the
// home bank's, map 1 (bank 0 in the switchable window) none.
int site_bank_of(int map) { return map == 0 ? 0 : (map == 1 ? -1 : map - 1); }

// Calls `fn(map, variant, offset, length)` for every position of `image` whose
// bytes, read with the matcher's length rule, include a byte set in `mask`.
template <typename Fn>
void for_each_changed_position(const std::vector<uint8_t>& image, const std::vector<uint8_t>& mask, Fn fn) {
    for (int m = 0; m < kMapCount; ++m) {
        const size_t start = region_start(m);
        if (start + kWindow > image.size()) continue;
        if (std::find(mask.begin() + static_cast<long>(start), mask.begin() + static_cast<long>(start + kWindow), 1) ==
            mask.begin() + static_cast<long>(start + kWindow))
            continue;
        for (int v = 0; v < 2; ++v)
            for (int o = 0; o < kWindow; ++o) {
                const size_t k = start + static_cast<size_t>(o);
                const int n = patch_position_length(image[k], v, o);
                bool touched = false;
                for (int i = 0; i < n && !touched; ++i) touched = mask[k + static_cast<size_t>(i)] != 0;
                if (touched) fn(m, v, o, n);
            }
    }
}

std::string c_string(const std::string& text) {
    std::string s = "\"";
    for (unsigned char ch : text) {
        if (ch == '"' || ch == '\\') {
            s += '\\';
            s += static_cast<char>(ch);
        } else if (ch < 0x20 || ch >= 0x7F) {
            char b[8];
            std::snprintf(b, sizeof b, "\\%03o", ch);
            s += b;
        } else {
            s += static_cast<char>(ch);
        }
    }
    return s + "\"";
}

struct Failures {
    std::vector<std::string>& out;
    int count = 0;
    void add(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
};

void Failures::add(const char* fmt, ...) {
    if (++count > 200) return;
    char b[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(b, sizeof b, fmt, ap);
    va_end(ap);
    out.push_back(b);
}

// ROM offset of a block instruction, or -1 outside ROM.
long rom_offset_of(const Block& b, uint16_t addr) {
    const int wb = window_bank(b.entry.bank, addr);
    if (wb < 0 || addr >= 0x8000) return -1;
    return static_cast<long>(addr < 0x4000 ? 0 : wb) * kWindow + (addr & 0x3FFF);
}

}  // namespace

int patch_position_length(uint8_t opcode, int variant, int offset) {
    const int length = op_info(opcode).length;
    const int n = length > variant ? length - variant : 1;
    return std::min(n, kWindow - offset);
}

bool build_patch_tables(const Rom& rom, const Input& input, const Program& prog, HandlerSet& hs, PatchTables& out,
                        std::string& error) {
    out = PatchTables{};
    out.block_id_count = prog.block_id_count;

    std::vector<const Block*> kept;
    for (const Block& b : prog.blocks)
        if (b.kept && b.id >= 0) kept.push_back(&b);
    std::sort(kept.begin(), kept.end(), [](const Block* a, const Block* b) { return a->id < b->id; });
    for (const Block* b : kept) {
        std::vector<std::pair<long, long>> spans;  // [begin, end)
        for (const auto& [addr, in] : b->instrs) {
            const long off = rom_offset_of(*b, addr);
            if (off >= 0) spans.emplace_back(off, off + in.length);
        }
        std::sort(spans.begin(), spans.end());
        for (size_t i = 0; i < spans.size();) {
            long begin = spans[i].first, end = spans[i].second;
            size_t j = i + 1;
            // Overlapping decodes and neighbouring instructions join one run;
            // a run never crosses into the next bank, since no instruction does.
            while (j < spans.size() && spans[j].first <= end) end = std::max(end, spans[j++].second);
            out.body_ranges.push_back({b->id, static_cast<int32_t>(begin), static_cast<int32_t>(end - begin)});
            i = j;
        }
    }

    std::set<SlotRow, decltype(&slot_less)> slots(&slot_less);
    for (const KnownPatchSpec& spec : input.patches) {
        KnownPatchImage k;
        k.path = spec.path;
        k.description = spec.description.empty() ? spec.path : spec.description;
        const std::string file = resolve_beside(input.path, spec.path);
        std::vector<uint8_t> patch;
        if (!read_file(file, patch)) {
            error = input.path + ": cannot read the known patch '" + file + "'";
            return false;
        }
        uint8_t* result = nullptr;
        size_t result_length = 0;
        char reason[192] = "";
        if (gb_patch_apply(patch.data(), patch.size(), rom.file.data(), rom.file.size(), &result, &result_length,
                           reason, sizeof reason) != 0) {
            error = input.path + ": the known patch '" + file + "' does not apply: " + reason;
            return false;
        }
        k.image.assign(result, result + result_length);
        std::free(result);
        if (k.image.size() != rom.file.size()) {
            error = input.path + ": the known patch '" + file + "' changes the ROM's size";
            return false;
        }
        k.patch_sha256 = sha256_of(patch);
        k.result_sha256 = sha256_of(k.image);
        k.ranges = changed_runs(k.image, rom.file);

        std::vector<uint8_t> mask(rom.file.size());
        for (size_t i = 0; i < mask.size(); ++i) mask[i] = k.image[i] != rom.file[i];
        for_each_changed_position(k.image, mask, [&](int m, int v, int o, int n) {
            const uint8_t* region = k.image.data() + region_start(m);
            const uint16_t base = m == 0 ? 0x0000 : 0x4000;
            SlotRow row;
            row.key = m << 15 | v << 14 | o;
            row.length = static_cast<uint8_t>(n);
            for (int i = 0; i < n; ++i) row.bytes[i] = region[o + i];
            if (slots.count(row)) return;
            row.handler_id = hs.intern(key_at(region, o, v == 1, input, site_bank_of(m), base));
            slots.insert(row);
        });
        out.known.push_back(std::move(k));
    }
    out.slots.assign(slots.begin(), slots.end());
    return true;
}

std::string emit_patch_tables_unit(const Options& opt, const Rom& rom, const PatchTables& t) {
    std::string s = unit_header(opt, rom, "ROM-patch tables: block byte ranges, patch slots, known patches.");
    s += "#include \"runtime/rom_patch.h\"\n\n";
    const int bodies = std::max(1, t.block_id_count);
    s += "extern \"C\" {\n\n";
    s += "// Writable: set by the runtime when it installs a patch.\n";
    s += "uint8_t vellora_patched_bodies[" + std::to_string(bodies) + "] = {};\n";
    s += "int32_t* vellora_patch_overrides[VELLORA_MAP_COUNT] = {};\n\n";

    s += "const uint8_t vellora_patch_opcode_lengths[256] = {\n";
    for (int op = 0; op < 256; op += 16) {
        s += "   ";
        for (int j = 0; j < 16; ++j) s += " " + std::to_string(op_info(static_cast<uint8_t>(op + j)).length) + ",";
        s += "\n";
    }
    s += "};\n\n";

    s += "// key (map << 15 | HALT-bug << 14 | offset), handler id, length, bytes\n";
    s += "const GBPatchSlot vellora_patch_slots[" + std::to_string(std::max<size_t>(1, t.slots.size())) + "] = {\n";
    for (const SlotRow& r : t.slots) {
        char b[96];
        std::snprintf(b, sizeof b, "    {0x%06x, %d, %d, {0x%02x, 0x%02x, 0x%02x}},\n", static_cast<unsigned>(r.key),
                      r.handler_id, r.length, r.bytes[0], r.bytes[1], r.bytes[2]);
        s += b;
    }
    if (t.slots.empty()) s += "    {0, 0, 0, {0, 0, 0}},  // none\n";
    s += "};\nconst uint64_t vellora_patch_slot_count = " + std::to_string(t.slots.size()) + ";\n\n";
    s += "}  // extern \"C\"\n\nnamespace {\n\n";

    s += "// block id, ROM offset, length\n";
    s += "const GBBodyRange body_ranges[" + std::to_string(std::max<size_t>(1, t.body_ranges.size())) + "] = {\n";
    for (const BodyRangeRow& r : t.body_ranges) {
        char b[64];
        std::snprintf(b, sizeof b, "    {%d, 0x%06x, %d},\n", r.block_id, static_cast<unsigned>(r.rom_offset), r.length);
        s += b;
    }
    if (t.body_ranges.empty()) s += "    {0, 0, 0},  // none\n";
    s += "};\n\n";

    for (size_t i = 0; i < t.known.size(); ++i) {
        const KnownPatchImage& k = t.known[i];
        s += "const GBPatchRange vellora_patch_changed_" + std::to_string(i) + "[" +
             std::to_string(std::max<size_t>(1, k.ranges.size())) + "] = {\n";
        for (const auto& [offset, length] : k.ranges) {
            char b[48];
            std::snprintf(b, sizeof b, "    {0x%06x, %u},\n", offset, length);
            s += b;
        }
        if (k.ranges.empty()) s += "    {0, 0},  // none\n";
        s += "};\n\n";
    }
    s += "}  // namespace\n\nextern \"C\" {\n\n";

    s += "const GBKnownPatch vellora_known_patches[" + std::to_string(std::max<size_t>(1, t.known.size())) + "] = {\n";
    for (size_t i = 0; i < t.known.size(); ++i) {
        const KnownPatchImage& k = t.known[i];
        s += "    {" + c_string(k.path) + ", " + c_string(k.description) + ",\n     " + c_string(k.patch_sha256) +
             ",\n     " + c_string(k.result_sha256) + ",\n     vellora_patch_changed_" + std::to_string(i) + ", " +
             std::to_string(k.ranges.size()) + "},\n";
    }
    if (t.known.empty()) s += "    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},  // none\n";
    s += "};\nconst uint64_t vellora_known_patch_count = " + std::to_string(t.known.size()) + ";\n\n";

    s += "const GBRomPatchTables* vellora_patch_tables(void) {\n";
    s += "    static GBRomPatchTables tables;\n";
    s += "    tables.expected_sha256 = " + c_string(rom.sha256) + ";\n";
    s += "    tables.rom_size = " + std::to_string(rom.file.size()) + ";\n";
    s += "    tables.map_count = VELLORA_MAP_COUNT;\n";
    s += "    tables.opcode_lengths = vellora_patch_opcode_lengths;\n";
    s += "    tables.slots = vellora_patch_slots;\n";
    s += "    tables.slot_count = vellora_patch_slot_count;\n";
    s += "    tables.body_ranges = body_ranges;\n";
    s += "    tables.body_range_count = " + std::to_string(t.body_ranges.size()) + ";\n";
    s += "    tables.patched_bodies = vellora_patched_bodies;\n";
    s += "    tables.patched_body_count = " + std::to_string(t.block_id_count) + ";\n";
    s += "    tables.overrides = vellora_patch_overrides;\n";
    s += "    tables.known_patches = vellora_known_patches;\n";
    s += "    tables.known_patch_count = vellora_known_patch_count;\n";
    s += "    return &tables;\n}\n\n}  // extern \"C\"\n";
    return s;
}

void verify_patch_tables(const Rom& rom, const Input& input, const Program& prog, const HandlerSet& hs,
                         const PatchTables& t, std::vector<std::string>& failures) {
    Failures f{failures};
    const size_t size = rom.file.size();

    // Slots: sorted, no repeated row, every row on a handler of its own bytes
    // and variant, lengths by the matcher's rule.
    for (size_t i = 0; i < t.slots.size(); ++i) {
        const SlotRow& r = t.slots[i];
        if (i > 0 && !slot_less(t.slots[i - 1], r)) f.add("patch slot %zu is out of order or repeats slot %zu", i, i - 1);
        const int m = r.key >> 15, v = (r.key >> 14) & 1, o = r.key & 0x3FFF;
        if (r.key < 0 || m >= kMapCount || region_start(m) + kWindow > size) {
            f.add("patch slot %zu: key %06x names no map region of the image", i, static_cast<unsigned>(r.key));
            continue;
        }
        if (r.length != patch_position_length(r.bytes[0], v, o))
            f.add("patch slot %zu (key %06x): length %d breaks the length rule", i, static_cast<unsigned>(r.key), r.length);
        for (int b = r.length; b < 3; ++b)
            if (r.bytes[b]) f.add("patch slot %zu (key %06x): byte %d past the length is not 0", i, static_cast<unsigned>(r.key), b);
        if (r.handler_id < kCbPageIds || r.handler_id >= static_cast<int32_t>(hs.keys.size())) {
            f.add("patch slot %zu (key %06x): handler id %d does not exist", i, static_cast<unsigned>(r.key), r.handler_id);
            continue;
        }
        const HandlerKey& k = hs.keys[r.handler_id];
        const uint8_t op = r.bytes[0];
        bool ok;
        if (is_illegal_opcode(op)) ok = k.kind == HandlerKind::Illegal;
        else if (op == 0x10 && v == 0) ok = k.kind == HandlerKind::Stop;
        else if (k.kind == HandlerKind::BankEnd) ok = k.bytes[0] == op && k.halt_bug == (v == 1) && r.length < op_info(op).length - v;
        else ok = k.kind == HandlerKind::Normal && k.halt_bug == (v == 1) && k.nbytes == r.length &&
                  std::equal(k.bytes, k.bytes + r.length, r.bytes.begin());
        if (ok && k.override_site) {
            const int site_bank = site_bank_of(m);
            ok = site_bank >= 0 && k.site_bank == site_bank && k.site_addr == (m == 0 ? 0 : 0x4000) + o &&
                 input.overrides.count(Place{static_cast<uint8_t>(site_bank), static_cast<uint16_t>(k.site_addr)}.key());
        }
        if (!ok) f.add("patch slot %zu (key %06x): handler %d is not the handler of its bytes", i,
                       static_cast<unsigned>(r.key), r.handler_id);
    }

    // Block ranges: ordered by block, then offset; within a block disjoint
    // and never adjacent across a bank edge; together exactly the bytes of
    // the block's instructions.
    std::map<int, std::set<long>> expected;
    for (const Block& b : prog.blocks) {
        if (!b.kept || b.id < 0) continue;
        std::set<long>& bytes = expected[b.id];
        for (const auto& [addr, in] : b.instrs) {
            const long off = rom_offset_of(b, addr);
            for (int i = 0; off >= 0 && i < in.length; ++i) bytes.insert(off + i);
        }
    }
    std::map<int, std::set<long>> listed;
    for (size_t i = 0; i < t.body_ranges.size(); ++i) {
        const BodyRangeRow& r = t.body_ranges[i];
        if (r.length <= 0 || r.rom_offset < 0 || static_cast<size_t>(r.rom_offset) + static_cast<size_t>(r.length) > size) {
            f.add("body range %zu (block %d) is empty or outside the ROM", i, r.block_id);
            continue;
        }
        if (r.rom_offset / kWindow != (r.rom_offset + r.length - 1) / kWindow)
            f.add("body range %zu (block %d) crosses a bank boundary at %06x", i, r.block_id,
                  static_cast<unsigned>((r.rom_offset / kWindow + 1) * kWindow));
        if (r.block_id < 0 || r.block_id >= t.block_id_count) f.add("body range %zu names block %d", i, r.block_id);
        if (i > 0) {
            const BodyRangeRow& p = t.body_ranges[i - 1];
            if (std::tie(p.block_id, p.rom_offset) >= std::tie(r.block_id, r.rom_offset))
                f.add("body range %zu (block %d) is out of order", i, r.block_id);
            else if (p.block_id == r.block_id && p.rom_offset + p.length > r.rom_offset)
                f.add("body ranges %zu and %zu of block %d overlap", i - 1, i, r.block_id);
        }
        for (int b = 0; b < r.length; ++b) listed[r.block_id].insert(r.rom_offset + b);
    }
    for (const auto& [id, bytes] : expected)
        if (listed[id] != bytes) f.add("block %d: its body ranges are not the bytes of its instructions", id);
    for (const auto& [id, bytes] : listed)
        if (!expected.count(id) && !bytes.empty()) f.add("block %d has body ranges but no instructions", id);

    // Known patches: ranges maximal and disjoint; every changed position has
    // its slot.
    if (t.known.size() != input.patches.size()) f.add("%zu known patches for %zu in the input", t.known.size(), input.patches.size());
    for (size_t p = 0; p < t.known.size(); ++p) {
        const KnownPatchImage& k = t.known[p];
        if (k.image.size() != size) {
            f.add("known patch %zu: image of %zu bytes", p, k.image.size());
            continue;
        }
        if (sha256_of(k.image) != k.result_sha256) f.add("known patch %zu: result digest differs from its image", p);
        std::vector<uint8_t> mask(size, 0);
        for (size_t i = 0; i < k.ranges.size(); ++i) {
            const auto [offset, length] = k.ranges[i];
            if (length == 0 || static_cast<size_t>(offset) + length > size) {
                f.add("known patch %zu: range %zu is empty or outside the ROM", p, i);
                continue;
            }
            if (i > 0 && k.ranges[i - 1].first + k.ranges[i - 1].second >= offset)
                f.add("known patch %zu: range %zu overlaps or touches range %zu", p, i, i - 1);
            for (uint32_t b = 0; b < length; ++b) mask[offset + b] = 1;
        }
        for (size_t i = 0; i < size; ++i)
            if ((k.image[i] != rom.file[i]) != (mask[i] != 0)) {
                f.add("known patch %zu: ranges %s the changed byte at %06zx", p, mask[i] ? "include an unchanged" : "miss",
                      i);
                break;
            }
        for_each_changed_position(k.image, mask, [&](int m, int v, int o, int n) {
            SlotRow want;
            want.key = m << 15 | v << 14 | o;
            want.length = static_cast<uint8_t>(n);
            for (int i = 0; i < n; ++i) want.bytes[i] = k.image[region_start(m) + static_cast<size_t>(o + i)];
            auto it = std::lower_bound(t.slots.begin(), t.slots.end(), want, slot_less);
            if (it == t.slots.end() || slot_less(want, *it))
                f.add("known patch %zu: no slot for map %d %s offset %04x", p, m, v ? "HALT-bug" : "normal", o);
        });
    }
    if (f.count > 200) failures.push_back("... " + std::to_string(f.count - 200) + " more");
}

}  // namespace rc
