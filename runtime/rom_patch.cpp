// ROM patches and patched-code handling. A patch may change bytes the
// translated code was generated from; the matcher finds every compiled block
// holding a changed byte (those blocks then run one instruction per entry
// through the one-instruction layer) and gives every changed instruction
// position an override: the precompiled alternative when the generator built
// one for a known patch, else a stop mark. Nothing here touches a machine,
// so the launcher links it without the runtime (rom_patch_stop.cpp holds
// the stop at such a mark).
#include "runtime/rom_patch.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <string>
#include <vector>

#include "host/host_dialog.h"
#include "host/host_files.h"
#include "host/host_paths.h"
#include "host/host_prefs_file.h"
#include "runtime/patch_apply.h"
#include "runtime/rom_select.h"
#include "host/sha256.h"

namespace {

constexpr uint32_t kRegion = 0x4000;
constexpr uint32_t kMapEntries = 0x8000;
constexpr uint32_t kSeenMaps = 512;

const GBRomPatchTables* s_tables = nullptr;
char s_active[260] = "";
uint64_t s_ran = 0;
uint64_t s_ran_positions = 0;
uint8_t* s_ran_seen[kSeenMaps] = {};
bool logging_ran = false;
bool s_reported = false;  // a report line was written since the last reset

void copy_text(char* out, size_t size, const char* text) {
    if (!out || size == 0) return;
    const size_t n = text ? std::min(std::strlen(text), size - 1) : 0;
    if (n) std::memcpy(out, text, n);
    out[n] = '\0';
}

void format_error(char* out, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
void format_error(char* out, size_t size, const char* format, ...) {
    if (!out || size == 0) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(out, size, format, args);
    va_end(args);
}

const char* file_name_part(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

void reset_assessment(GBRomPatchAssessment* a) {
    std::memset(a, 0, sizeof *a);
    a->patched_known = -1;
    a->source_known = -1;
}

// Index of the first known patch whose result has this digest, else -1.
int32_t known_by_result(const GBRomPatchTables* t, const char* hex) {
    for (uint64_t i = 0; i < t->known_patch_count; ++i) {
        const char* r = t->known_patches[i].result_sha256;
        if (r && std::strcmp(r, hex) == 0) return static_cast<int32_t>(i);
    }
    return -1;
}

bool any_set(const uint8_t* mask, uint64_t from, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i)
        if (mask[from + i]) return true;
    return false;
}

// Lower bound on the key, then the first row of equal key whose length and
// bytes match.
const GBPatchSlot* find_slot(const GBRomPatchTables* t, int32_t key, uint32_t length, const uint8_t* bytes) {
    if (!t->slots || t->slot_count == 0) return nullptr;
    const GBPatchSlot* end = t->slots + t->slot_count;
    const GBPatchSlot* it =
        std::lower_bound(t->slots, end, key, [](const GBPatchSlot& s, int32_t k) { return s.key < k; });
    for (; it != end && it->key == key; ++it)
        if (it->length == length && std::memcmp(it->bytes, bytes, length) == 0) return it;
    return nullptr;
}

// An override entry the run-time layer replaced, to put back.
struct LiveMark {
    uint32_t map;
    uint32_t entry;
    int32_t previous;
};
std::vector<LiveMark> s_live_marks;
uint64_t s_live_blocks = 0;

void free_overrides(const GBRomPatchTables* t) {
    s_live_marks.clear();
    s_live_blocks = 0;
    if (!t || !t->overrides) return;
    for (uint32_t m = 0; m < t->map_count; ++m) {
        std::free(t->overrides[m]);
        t->overrides[m] = nullptr;
    }
}

// Compares the patched image against the compiled code and adds the counts
// to `a`; with `install` also sets the override tables and block flags.
// False when memory ran out (with `install`, the tables may then be partly
// written, so the caller must not run the image).
bool match(const GBRomPatchTables* t, const uint8_t* image, uint64_t size, const uint8_t* mask,
           GBRomPatchAssessment* a, bool install) {
    // 1: compiled code, 2: changed compiled code of a position without an alternative.
    uint8_t* code = static_cast<uint8_t*>(std::calloc(size ? size : 1, 1));
    if (!code) return false;
    for (uint64_t r = 0; r < t->body_range_count; ++r) {
        const GBBodyRange& row = t->body_ranges[r];
        if (row.rom_offset < 0 || row.length <= 0 || (uint64_t)row.rom_offset + (uint64_t)row.length > size) continue;
        std::memset(code + row.rom_offset, 1, (size_t)row.length);
    }
    if (install) {
        free_overrides(t);
        if (t->patched_bodies) std::memset(t->patched_bodies, 0, (size_t)t->patched_body_count);
    }
    for (uint64_t i = 0; i < size; ++i) a->changed_bytes += mask[i] != 0;

    bool complete = true;
    bool have_elsewhere = false;
    for (uint32_t m = 0; m < t->map_count; ++m) {
        const uint64_t start = m == 0 ? 0 : (uint64_t)(m - 1) * kRegion;  // maps 0 and 1 both cover bank 0
        if (start + kRegion > size || !any_set(mask, start, kRegion)) continue;
        for (uint32_t v = 0; v < 2; ++v) {
            for (uint32_t o = 0; o < kRegion; ++o) {
                const uint64_t k = start + o;
                const uint32_t length = t->opcode_lengths[image[k]];
                // The HALT-bug reading repeats the opcode, so it takes one byte less.
                uint32_t n = length > v ? length - v : 1;
                n = std::min(n, kRegion - o);
                if (!any_set(mask, k, n)) continue;
                ++a->changed_positions;
                const int32_t key = (int32_t)(m << 15 | v << 14 | o);
                int32_t entry;
                if (const GBPatchSlot* slot = find_slot(t, key, n, image + k)) {
                    ++a->compiled_positions;
                    entry = slot->handler_id + 1;
                } else {
                    bool in_code = false;
                    for (uint32_t i = 0; i < n; ++i)
                        if (mask[k + i] && code[k + i]) {
                            code[k + i] = 2;
                            in_code = true;
                        }
                    if (!in_code) {
                        ++a->uncompiled_elsewhere;
                        if (!have_elsewhere || k < a->first_elsewhere) a->first_elsewhere = (uint32_t)k;
                        have_elsewhere = true;
                    }
                    entry = -1;
                }
                if (!install || !t->overrides) continue;
                if (!t->overrides[m]) t->overrides[m] = static_cast<int32_t*>(std::calloc(kMapEntries, sizeof(int32_t)));
                if (!t->overrides[m]) {
                    complete = false;
                    continue;
                }
                t->overrides[m][v * kRegion + o] = entry;
            }
        }
    }

    bool have_first = false;
    for (uint64_t i = 0; i < size; ++i) {
        if (code[i] != 2) continue;
        ++a->uncompiled_places;
        if (!have_first) a->first_uncompiled = (uint32_t)i;
        have_first = true;
    }

    bool counted = false;
    int32_t last_block = 0;
    for (uint64_t r = 0; r < t->body_range_count; ++r) {
        const GBBodyRange& row = t->body_ranges[r];
        if (counted && row.block_id == last_block) continue;
        if (row.rom_offset < 0 || row.length <= 0 || (uint64_t)row.rom_offset + (uint64_t)row.length > size) continue;
        if (!any_set(mask, (uint64_t)row.rom_offset, (uint64_t)row.length)) continue;
        ++a->changed_blocks;
        if (install && t->patched_bodies && row.block_id >= 0 && (uint64_t)row.block_id < t->patched_body_count)
            t->patched_bodies[row.block_id] = 1;
        last_block = row.block_id;
        counted = true;
    }
    std::free(code);
    return complete;
}

uint8_t* difference_mask(const uint8_t* a, const uint8_t* b, uint64_t size) {
    uint8_t* mask = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (!mask) return nullptr;
    for (uint64_t i = 0; i < size; ++i) mask[i] = a[i] != b[i];
    return mask;
}

void print_ran_line() {
    if (!s_reported) return;
    std::fprintf(stderr, "[ROM patch] %s: ran %llu patched instructions at %zu positions\n", s_active,
                 (unsigned long long)s_ran, (size_t)s_ran_positions);
}

void report(const GBRomPatchAssessment& a) {
    std::fprintf(stderr,
                 "[ROM patch] %s: %zu bytes changed, %zu instruction positions, %zu compiled, %zu without native code "
                 "in analyzed code, %zu elsewhere; %zu routines step through changes\n",
                 s_active, (size_t)a.changed_bytes, (size_t)a.changed_positions, (size_t)a.compiled_positions,
                 (size_t)a.uncompiled_places, (size_t)a.uncompiled_elsewhere, (size_t)a.changed_blocks);
    s_reported = true;
    if (!logging_ran) {
        logging_ran = true;
        std::atexit(print_ran_line);
        std::at_quick_exit(print_ran_line);
    }
}

// Bank and address of a ROM offset as the player would see them.
void place_of(uint32_t offset, unsigned* bank, unsigned* addr) {
    *bank = offset >> 14;
    *addr = *bank == 0 ? offset : 0x4000 + (offset & 0x3FFF);
}

// A pre-patched image: the known patch's own ranges are the changes.
int boot_known_image(const GBRomPatchTables* t, const uint8_t* image, uint64_t size, int32_t known, char* error,
                     size_t error_size) {
    const GBKnownPatch& patch = t->known_patches[known];
    uint8_t* mask = static_cast<uint8_t*>(std::calloc(size ? size : 1, 1));
    if (!mask) {
        format_error(error, error_size, "out of memory");
        return 0;
    }
    for (uint32_t r = 0; r < patch.range_count; ++r) {
        const GBPatchRange& range = patch.ranges[r];
        if ((uint64_t)range.offset + range.length > size) continue;
        std::memset(mask + range.offset, 1, range.length);
    }
    GBRomPatchAssessment a;
    reset_assessment(&a);
    a.patched_known = known;
    const bool ok = match(t, image, size, mask, &a, true);
    std::free(mask);
    if (!ok) {
        format_error(error, error_size, "out of memory");
        return 0;
    }
    copy_text(s_active, sizeof s_active, patch.description);
    report(a);
    return 1;
}

// A patch is far smaller than the image it makes; this cap only keeps a
// device or a runaway file out.
constexpr size_t kPatchFileMax = size_t(64) << 20;

uint8_t* read_patch_file(const char* path, uint64_t* length, std::string* why) {
    if (length) *length = 0;
    if (!path || !path[0]) return nullptr;
    std::string bytes;
    if (!host_read_file(path, kPatchFileMax, bytes, why)) return nullptr;
    uint8_t* buffer = static_cast<uint8_t*>(std::malloc(bytes.size() + 1));
    if (!buffer) return nullptr;
    std::memcpy(buffer, bytes.data(), bytes.size());
    if (length) *length = bytes.size();
    return buffer;
}

// The header bytes that choose the mapper and the memory sizes.
const char* changed_cartridge_field(const uint8_t* before, const uint8_t* after, uint32_t size) {
    struct Field {
        uint32_t offset;
        const char* name;
    };
    static const Field kFields[] = {
        {0x147, "mapper type (0x147)"}, {0x148, "ROM size (0x148)"}, {0x149, "RAM size (0x149)"}};
    for (const Field& f : kFields)
        if (f.offset < size && before[f.offset] != after[f.offset]) return f.name;
    return nullptr;
}

// Puts back every override entry and block flag the run-time layer set.
void undo_live(const GBRomPatchTables* t) {
    for (auto it = s_live_marks.rbegin(); it != s_live_marks.rend(); ++it)
        if (t->overrides[it->map]) t->overrides[it->map][it->entry] = it->previous;
    s_live_marks.clear();
    if (t->patched_bodies)
        for (uint64_t i = 0; i < t->patched_body_count; ++i) t->patched_bodies[i] &= (uint8_t)~GB_ROM_PATCH_LIVE_BODY;
    s_live_blocks = 0;
}

// Sends one position to the interpreter; false when its table cannot be had.
bool mark_live(const GBRomPatchTables* t, uint32_t map, uint32_t entry) {
    if (map >= t->map_count) return true;
    int32_t*& table = t->overrides[map];
    if (!table) table = static_cast<int32_t*>(std::calloc(kMapEntries, sizeof(int32_t)));
    if (!table) return false;
    if (table[entry] == GB_ROM_PATCH_INTERPRET_ENTRY) return true;
    s_live_marks.push_back({map, entry, table[entry]});
    table[entry] = GB_ROM_PATCH_INTERPRET_ENTRY;
    return true;
}

// Marks both readings of every position from `from` to `to` (offsets in
// map `map`, whose bytes lie from ROM offset `start` on) whose instruction
// reaches the changed byte at ROM offset `changed`. `base` is the ROM offset
// the position's reach counts from: `start`, except for an instruction at
// the top of the home bank, which reads on into the switchable bank.
bool mark_positions(const GBRomPatchTables* t, const uint8_t* image, uint64_t size, uint32_t map, uint64_t start,
                    uint64_t base, uint32_t from, uint32_t to, uint64_t changed) {
    for (uint32_t o = from; o <= to; ++o) {
        if (start + o >= size) break;
        const uint32_t length = t->opcode_lengths[image[start + o]];
        for (uint32_t v = 0; v < 2; ++v) {
            // The HALT-bug reading repeats the opcode, so it takes one byte less.
            const uint32_t n = length > v ? length - v : 1;
            if (changed < base + o || changed >= base + o + n) continue;
            if (!mark_live(t, map, v * kRegion + o)) return false;
        }
    }
    return true;
}

}  // namespace

extern "C" {

int gb_rom_patch_follow_live(const uint8_t* image, uint64_t size, const uint64_t* offsets, size_t count, char* why,
                             size_t why_size) {
    if (why && why_size) why[0] = '\0';
    const GBRomPatchTables* t = s_tables;
    // Without tables no translated code is known to hold the bytes.
    if (!t) return 1;
    if (!t->overrides || !t->opcode_lengths) {
        format_error(why, why_size, "this build has no way to run changed code");
        return 0;
    }
    undo_live(t);
    if (!image || count == 0) return 1;
    std::vector<uint64_t> changed(offsets, offsets + count);
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    bool ok = true;
    for (const uint64_t c : changed) {
        if (c >= size || !ok) continue;
        const uint64_t region = c / kRegion;
        const uint32_t o = (uint32_t)(c % kRegion);
        const uint32_t from = o >= 2 ? o - 2 : 0;
        const uint64_t start = region * kRegion;
        if (region == 0) {
            // Bank 0 is seen through map 0 and, selected as the switchable bank, map 1.
            ok = mark_positions(t, image, size, 0, 0, 0, from, o, c) &&
                 mark_positions(t, image, size, 1, 0, 0, from, o, c);
        } else {
            ok = mark_positions(t, image, size, (uint32_t)region + 1, start, start, from, o, c);
            // An instruction at the top of the home bank reads on into this bank.
            if (ok && o < 2) ok = mark_positions(t, image, size, 0, 0, start - kRegion, kRegion - 2, kRegion - 1, c);
        }
    }
    if (!ok) {
        undo_live(t);
        format_error(why, why_size, "out of memory");
        return 0;
    }
    if (t->patched_bodies) {
        for (uint64_t r = 0; r < t->body_range_count; ++r) {
            const GBBodyRange& row = t->body_ranges[r];
            if (row.block_id < 0 || (uint64_t)row.block_id >= t->patched_body_count || row.rom_offset < 0 ||
                row.length <= 0)
                continue;
            const auto it = std::lower_bound(changed.begin(), changed.end(), (uint64_t)row.rom_offset);
            if (it == changed.end() || *it >= (uint64_t)row.rom_offset + (uint64_t)row.length) continue;
            uint8_t& flag = t->patched_bodies[row.block_id];
            if (!(flag & GB_ROM_PATCH_LIVE_BODY)) ++s_live_blocks;
            flag |= GB_ROM_PATCH_LIVE_BODY;
        }
    }
    return 1;
}

uint64_t gb_rom_patch_live_blocks(void) { return s_live_blocks; }

void gb_rom_patch_register(const GBRomPatchTables* tables) {
    s_tables = tables;
    if (!tables) return;
    for (uint64_t i = 0; i < tables->known_patch_count; ++i)
        launcher_add_accepted_sha256(tables->known_patches[i].result_sha256);
}

const GBRomPatchTables* gb_rom_patch_tables(void) { return s_tables; }

int pref_value(const char* key, char* value, size_t size) {
    if (!key || !key[0]) return 0;
    char path[1024];
    gb_host_state_path(kHostPrefsFileName, path, sizeof path);
    HostPrefsFile store;
    if (!store.load(path)) return 0;
    const std::string* found = store.find(key);
    if (!found) return 0;
    copy_text(value, size, found->c_str());
    return 1;
}

int gb_rom_patch_setting(char* path, size_t size) {
    if (path && size) path[0] = '\0';
    char enabled[16];
    if (!pref_value("rom.patch_enabled", enabled, sizeof enabled) || std::atoi(enabled) == 0) return 0;
    char file[1024];
    if (!pref_value("rom.patch_file", file, sizeof file) || !file[0]) return 0;
    copy_text(path, size, file);
    return 1;
}

uint8_t* gb_rom_patch_read_file(const char* path, uint64_t* length) {
    return read_patch_file(path, length, nullptr);
}

int gb_rom_patch_boot(uint8_t** image, uint32_t* size, char* error, size_t error_size) {
    if (error && error_size) error[0] = '\0';
    s_active[0] = '\0';
    char path[1024];
    const int setting = gb_rom_patch_setting(path, sizeof path);
    const GBRomPatchTables* t = s_tables;
    if (!t) {
        if (!setting) return 1;
        format_error(error, error_size, "This build can't apply ROM patches.");
        return 0;
    }
    if (!image || !*image || !size || *size != t->rom_size) return 1;

    char digest[GB_SHA256_HEX_SIZE];
    gb_sha256_hex(*image, *size, digest);
    if (!t->expected_sha256 || std::strcmp(digest, t->expected_sha256) != 0) {
        // Not the expected ROM: run it as it is, with its known patch
        // installed when it is one's result; the player's setting is not
        // applied on top.
        const int32_t known = known_by_result(t, digest);
        if (known < 0) return 1;
        return boot_known_image(t, *image, *size, known, error, error_size);
    }
    if (!setting) return 1;

    uint64_t patch_length = 0;
    std::string why;
    uint8_t* patch = read_patch_file(path, &patch_length, &why);
    if (!patch) {
        if (why == "not found" || why.empty())
            format_error(error, error_size, "The ROM patch %s could not be read.", path);
        else
            format_error(error, error_size, "The ROM patch %s could not be read: %s.", path, why.c_str());
        return 0;
    }
    uint8_t* result = nullptr;
    size_t result_length = 0;
    char reason[192] = "";
    const int failed = gb_patch_apply(patch, (size_t)patch_length, *image, *size, &result, &result_length, reason,
                                      sizeof reason);
    std::free(patch);
    const char* name = file_name_part(path);
    if (failed) {
        format_error(error, error_size, "The ROM patch %s does not apply to this ROM: %s.", name, reason);
        return 0;
    }
    if (result_length != *size) {
        std::free(result);
        format_error(error, error_size, "The ROM patch %s changes the ROM's size, which this build can't run.", name);
        return 0;
    }
    // The translated code was built for one cartridge: another mapper, ROM
    // size or RAM size would send it off its map.
    if (const char* field = changed_cartridge_field(*image, result, *size)) {
        std::free(result);
        format_error(error, error_size, "The ROM patch %s changes the cartridge's %s, which this build can't run.",
                     name, field);
        return 0;
    }
    uint8_t* mask = difference_mask(result, *image, *size);
    if (!mask) {
        std::free(result);
        format_error(error, error_size, "out of memory");
        return 0;
    }
    GBRomPatchAssessment a;
    reset_assessment(&a);
    gb_sha256_hex(result, result_length, digest);
    a.patched_known = known_by_result(t, digest);
    const bool ok = match(t, result, *size, mask, &a, true);
    std::free(mask);
    if (!ok) {
        free_overrides(t);
        std::free(result);
        format_error(error, error_size, "out of memory");
        return 0;
    }
    std::free(*image);
    *image = result;
    copy_text(s_active, sizeof s_active,
              a.patched_known >= 0 ? t->known_patches[a.patched_known].description : name);
    report(a);
    return setting;
}

void gb_rom_patch_fail(const char* reason) {
    if (!reason) reason = "";
    char text[700];
    std::snprintf(text, sizeof text, "%s\n\nChoose another patch, or turn it off, on the launcher's Mods page.", reason);
    std::fprintf(stderr, "[ROM patch] %s\n", reason);
    std::fflush(stderr);
    gb_host_warning_box(kRomPatchCaption, text);
    std::exit(1);
}

void gb_rom_patch_assess(const uint8_t* source, uint64_t source_length, const uint8_t* patched,
                         uint64_t patched_length, GBRomPatchAssessment* out) {
    if (!out) return;
    reset_assessment(out);
    if (source_length != patched_length) {
        out->size_mismatch = 1;
        return;
    }
    const GBRomPatchTables* t = s_tables;
    if (!t) return;
    if (source_length != t->rom_size || !source || !patched) {
        out->size_mismatch = 1;
        return;
    }
    char digest[GB_SHA256_HEX_SIZE];
    gb_sha256_hex(source, source_length, digest);
    if (!t->expected_sha256 || std::strcmp(digest, t->expected_sha256) != 0) {
        const int32_t known = known_by_result(t, digest);
        out->source_known = known >= 0 ? known : -2;
        return;
    }
    uint8_t* mask = difference_mask(source, patched, source_length);
    if (!mask) return;
    gb_sha256_hex(patched, patched_length, digest);
    out->patched_known = known_by_result(t, digest);
    GBRomPatchAssessment counts = *out;
    if (match(t, patched, patched_length, mask, &counts, false)) *out = counts;
    std::free(mask);
}

int gb_rom_patch_install(const uint8_t* source, const uint8_t* patched, uint64_t size, GBRomPatchAssessment* out) {
    GBRomPatchAssessment local;
    GBRomPatchAssessment* a = out ? out : &local;
    reset_assessment(a);
    const GBRomPatchTables* t = s_tables;
    if (!t || !source || !patched) return 0;
    uint8_t* mask = difference_mask(source, patched, size);
    if (!mask) return 0;
    char digest[GB_SHA256_HEX_SIZE];
    gb_sha256_hex(patched, size, digest);
    a->patched_known = known_by_result(t, digest);
    const bool ok = match(t, patched, size, mask, a, true);
    std::free(mask);
    if (!ok) free_overrides(t);
    return ok ? 1 : 0;
}

int gb_rom_patch_describe(const GBRomPatchAssessment* a, char* text, size_t text_size) {
    const GBRomPatchTables* t = s_tables;
    auto say = [&](int verdict, const char* format, auto... args) {
        if (text && text_size) std::snprintf(text, text_size, format, args...);
        return verdict;
    };
    auto description = [&](int32_t index) -> const char* {
        if (!t || index < 0 || (uint64_t)index >= t->known_patch_count) return "";
        const char* d = t->known_patches[index].description;
        return d ? d : "";
    };
    if (!t || !a) return say(GB_ROM_PATCH_REJECTED, "%s", "This version of the game can't check patches.");
    if (a->source_known >= 0)
        return say(GB_ROM_PATCH_REJECTED,
                   "The ROM picked is already patched (%s). Patches apply to the original ROM: pick that one, or turn "
                   "the patch off.",
                   description(a->source_known));
    if (a->source_known == -2)
        return say(GB_ROM_PATCH_REJECTED, "%s",
                   "Patches apply to the original ROM: pick that one, or turn the patch off.");
    if (a->size_mismatch)
        return say(GB_ROM_PATCH_REJECTED, "%s",
                   "This patch changes the ROM's size, which this version of the game can't run.");
    if (a->changed_bytes == 0) return say(GB_ROM_PATCH_WORKS, "%s", "This patch changes nothing in this ROM.");
    if (a->patched_known >= 0)
        return say(GB_ROM_PATCH_WORKS,
                   "Recognized: %s. It is built into this version of the game, so everything it changes works.",
                   description(a->patched_known));
    unsigned bank, addr;
    if (a->uncompiled_places > 0) {
        place_of(a->first_uncompiled, &bank, &addr);
        return say(GB_ROM_PATCH_WORKS_UNTIL_UNCOMPILED,
                   "This patch changes the game's code in %zu place%s this version wasn't built for (the first at "
                   "%02X:%04X). The game stops with a message if it reaches one. Patches made for the game can be "
                   "built in: see the README.",
                   (size_t)a->uncompiled_places, a->uncompiled_places == 1 ? "" : "s", bank, addr);
    }
    // Changed bytes outside the compiled code got stop marks too: should the
    // game run one of them as code, it stops there, so "it works" would be
    // a promise the build cannot keep.
    if (a->uncompiled_elsewhere > 0) {
        place_of(a->first_elsewhere, &bank, &addr);
        return say(GB_ROM_PATCH_WORKS_UNTIL_UNCOMPILED,
                   "This patch changes bytes outside the game's compiled code in %zu place%s this version has no "
                   "native code for (the first at %02X:%04X). Text, graphics and other data work; the game stops "
                   "with a message if it runs one of them as code.",
                   (size_t)a->uncompiled_elsewhere, a->uncompiled_elsewhere == 1 ? "" : "s", bank, addr);
    }
    return say(GB_ROM_PATCH_WORKS, "%s",
               "This patch changes the game's text, graphics or other data, not its code, so it works.");
}

void gb_rom_patch_ran(uint32_t map_index, uint32_t entry_index) {
    ++s_ran;
    if (map_index >= kSeenMaps || entry_index >= kMapEntries) return;
    if (!s_ran_seen[map_index]) s_ran_seen[map_index] = static_cast<uint8_t*>(std::calloc(kMapEntries, 1));
    if (!s_ran_seen[map_index]) return;
    if (s_ran_seen[map_index][entry_index]) return;
    s_ran_seen[map_index][entry_index] = 1;
    ++s_ran_positions;
}

uint64_t gb_rom_patch_counts(uint64_t* ran, uint64_t* positions) {
    if (ran) *ran = s_ran;
    if (positions) *positions = s_ran_positions;
    return s_ran_positions;
}

const char* gb_rom_patch_active(void) { return s_active; }

void gb_rom_patch_reset(void) {
    if (s_tables) {
        free_overrides(s_tables);
        if (s_tables->patched_bodies) std::memset(s_tables->patched_bodies, 0, (size_t)s_tables->patched_body_count);
    }
    s_tables = nullptr;
    s_active[0] = '\0';
    s_reported = false;
    s_ran = 0;
    s_ran_positions = 0;
    for (uint8_t*& seen : s_ran_seen) {
        std::free(seen);
        seen = nullptr;
    }
}

}  // extern "C"
