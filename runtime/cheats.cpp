// Cheats loaded from ".cht" files in the state folder's "cheats" folder.
//
// One process-wide table. Loading never applies anything; a Game Genie cheat
// patches the ROM image only while it is on and puts back exactly the bytes
// it saved when it goes off. Translated code holding a patched byte runs from
// the patched bytes (see gb_rom_patch_follow_live); a cheat that cannot be
// applied whole stays off with its reason.
#include "runtime/cheats.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_files.h"
#include "host/host_paths.h"
#include "runtime/rom_patch.h"

namespace {

// The table and what it was loaded for: this file's alone, reached through
// the functions of runtime/cheats.h.
GBCheat g_cheats[GB_CHEAT_MAX];
int32_t g_cheat_count = 0;
char g_cheat_game_id[128] = {};
uint8_t g_cheat_all_loose = 0;
char g_cheat_dir[1024] = {};

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int parse_hex_byte(const char* p) {
    const int hi = hex_digit(p[0]);
    const int lo = hi < 0 ? -1 : hex_digit(p[1]);
    return lo < 0 ? -1 : hi * 16 + lo;
}

std::string strip(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r' || s[b - 1] == '\n')) --b;
    return s.substr(a, b - a);
}

std::string strip_quotes(const std::string& s) {
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
    return s;
}

bool starts_with_nocase(const char* name, const char* prefix) {
    for (; *prefix; ++prefix, ++name)
        if (std::tolower(uint8_t(*name)) != std::tolower(uint8_t(*prefix))) return false;
    return true;
}

bool ends_with_cht(const char* name, size_t len) {
    return len >= 4 && std::tolower(uint8_t(name[len - 1])) == 't' && std::tolower(uint8_t(name[len - 2])) == 'h' &&
           std::tolower(uint8_t(name[len - 3])) == 'c' && name[len - 4] == '.';
}

std::string decode_entities(const std::string& in) {
    static const struct {
        const char* name;
        char c;
    } kEntities[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''},
                     {"eacute", 'e'}, {"Eacute", 'E'}};
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '&') {
            const size_t semi = in.find(';', i + 1);
            if (semi != std::string::npos && semi - i <= 12) {
                const std::string name = in.substr(i + 1, semi - i - 1);
                bool matched = false;
                for (const auto& e : kEntities) {
                    if (name == e.name) {
                        out += e.c;
                        i = semi;
                        matched = true;
                        break;
                    }
                }
                if (matched) continue;
            }
        }
        out += in[i];
    }
    return out;
}

void clear_entry(int index) { std::memset(&g_cheats[index], 0, sizeof(GBCheat)); }

// Folder names made from a game id must stay inside the cheats folder.
std::string safe_folder_name(const char* id) {
    std::string s(id);
    for (char& c : s)
        if (c == '/' || c == '\\' || c == ':') c = '_';
    for (size_t p; (p = s.find("..")) != std::string::npos;) s.replace(p, 2, "__");
    return s;
}

void parse_codes(GBCheat& cheat, const std::string& value) {
    std::string all = value.substr(0, 1023);
    cheat.code_count = 0;
    size_t start = 0;
    while (start <= all.size() && cheat.code_count < GB_CHEAT_MAX_CODES) {
        size_t plus = all.find('+', start);
        if (plus == std::string::npos) plus = all.size();
        const std::string code = strip(all.substr(start, plus - start));
        GBCheatOp op{};
        if (!code.empty() && gb_cheat_parse_code(code.c_str(), &op)) cheat.ops[cheat.code_count++] = op;
        start = plus + 1;
    }
}

void read_cht_file(const std::string& path) {
    std::string why;
    FILE* f = host_open_read(path.c_str(), kHostTextFileMax, &why);
    if (!f && why != "not found") {
        std::fprintf(stderr, "[cheats] Ignoring %s: %s\n", path.c_str(), why.c_str());
        return;
    }
    if (f) {
        const int base = g_cheat_count;
        char line[2048];
        while (std::fgets(line, sizeof line, f)) {
            const std::string text(line);
            const size_t eq = text.find('=');
            if (eq == std::string::npos) continue;
            const std::string key = strip(text.substr(0, eq));
            const std::string value = strip_quotes(strip(text.substr(eq + 1)));
            if (key.compare(0, 5, "cheat") != 0) continue;
            size_t p = 5;
            // The number is bounded while it is read, so "cheat99999999999_desc"
            // can neither overflow nor reach past the table.
            long long n = 0;
            size_t digits = 0;
            while (p < key.size() && std::isdigit(uint8_t(key[p]))) {
                if (n < GB_CHEAT_MAX) n = n * 10 + (key[p] - '0');
                ++p;
                ++digits;
            }
            if (digits == 0 || p >= key.size() || key[p] != '_') continue;
            const std::string field = key.substr(p + 1);
            if (field != "desc" && field != "code") continue;
            const long long index = base + n;
            if (index >= GB_CHEAT_MAX) continue;
            if (index >= g_cheat_count) {
                for (long long i = g_cheat_count; i <= index; ++i) clear_entry(int(i));
                g_cheat_count = int(index + 1);
            }
            GBCheat& cheat = g_cheats[index];
            if (field == "desc") {
                const std::string desc = decode_entities(value);
                std::snprintf(cheat.description, sizeof cheat.description, "%s", desc.c_str());
            } else {
                parse_codes(cheat, value);
            }
        }
        std::fclose(f);
        while (g_cheat_count > base && g_cheats[g_cheat_count - 1].description[0] == 0 &&
               g_cheats[g_cheat_count - 1].code_count == 0)
            --g_cheat_count;
    }
    std::fprintf(stderr, "[cheats] read %s\n", path.c_str());
}

void load_cht_dir(const std::string& dir, const char* prefix) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        const size_t len = std::strlen(e->d_name);
        if (len < 4 || len > 255 || !ends_with_cht(e->d_name, len)) continue;
        if (prefix && !starts_with_nocase(e->d_name, prefix)) continue;
        names.emplace_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return std::strcmp(a.c_str(), b.c_str()) < 0;
    });
    for (const std::string& n : names) read_cht_file(dir + "/" + n);
}

// Why the last switch-on of each cheat was refused ("" when it was not).
std::vector<std::string> s_refusals(GB_CHEAT_MAX);

void unapply_genie(GBContext* ctx, GBCheat& cheat) {
    // Last code first: two codes on one byte leave the byte found before both.
    for (int i = GB_CHEAT_MAX_CODES - 1; i >= 0; --i) {
        if (!cheat.applied[i]) continue;
        if (ctx && ctx->rom && cheat.applied_offset[i] < ctx->rom_size) ctx->rom[cheat.applied_offset[i]] = cheat.saved_rom[i];
        cheat.applied[i] = 0;
    }
}

bool has_applied(const GBCheat& cheat) {
    for (int i = 0; i < GB_CHEAT_MAX_CODES; ++i)
        if (cheat.applied[i]) return true;
    return false;
}

// The translated code was made from the ROM as it was: every byte a Game
// Genie code changed must make the code holding it run from the bytes as
// they are now, or that code would still do what it did before.
bool follow_changed_code(GBContext* ctx, char* why, size_t why_size) {
    std::vector<uint64_t> offsets;
    for (int c = 0; c < g_cheat_count; ++c)
        for (int i = 0; i < GB_CHEAT_MAX_CODES; ++i)
            if (g_cheats[c].applied[i]) offsets.push_back(g_cheats[c].applied_offset[i]);
    return gb_rom_patch_follow_live(ctx->rom, ctx->rom_size, offsets.data(), offsets.size(), why, why_size) != 0;
}

void refuse(int index, const char* why) {
    GBCheat& cheat = g_cheats[index];
    cheat.enabled = 0;
    char text[200];
    std::snprintf(text, sizeof text, "Not applied: %s.", why);
    s_refusals[(size_t)index] = text;
    std::fprintf(stderr, "[cheats] \"%s\" refused: %s\n", cheat.description, why);
}

// After a failed attempt to follow the changed code nothing is followed: every
// Game Genie cheat still on goes off with the reason, so none shows as on
// while the code ignores it.
void refuse_all_applied(GBContext* ctx, const char* why) {
    for (int c = 0; c < g_cheat_count; ++c) {
        if (!has_applied(g_cheats[c])) continue;
        unapply_genie(ctx, g_cheats[c]);
        refuse(c, why);
    }
    char ignored[8];
    follow_changed_code(ctx, ignored, sizeof ignored);
}

// Writes the cheat's Game Genie codes into the ROM. False, with nothing
// written and the reason in `why`, when one of them cannot be applied.
bool apply_genie(GBContext* ctx, GBCheat& cheat, char* why, size_t why_size) {
    const uint64_t banks = ctx->rom ? ctx->rom_size / 16384 : 0;
    bool needs_bank = false;
    for (int i = 0; i < cheat.code_count; ++i) {
        const GBCheatOp& op = cheat.ops[i];
        if (op.kind == GB_CHEAT_KIND_GAMEGENIE && op.address >= 0x4000 && op.compare >= 0) needs_bank = true;
    }
    int bank = 1;
    bool found = false;
    if (banks > 1 && needs_bank) {
        for (int64_t b = int64_t(banks) - 1; b >= 1 && !found; --b) {
            bool fits = true;
            for (int i = 0; i < cheat.code_count && fits; ++i) {
                const GBCheatOp& op = cheat.ops[i];
                if (op.kind != GB_CHEAT_KIND_GAMEGENIE || op.address < 0x4000 || op.compare < 0) continue;
                const uint64_t off = uint64_t(b) * 16384 + (op.address - 0x4000);
                fits = off < ctx->rom_size && ctx->rom[off] == uint8_t(op.compare);
            }
            if (fits) {
                bank = int(b);
                found = true;
            }
        }
    }
    uint64_t offsets[GB_CHEAT_MAX_CODES] = {};
    for (int i = 0; i < cheat.code_count; ++i) {
        const GBCheatOp& op = cheat.ops[i];
        cheat.applied[i] = 0;
        if (op.kind != GB_CHEAT_KIND_GAMEGENIE) continue;
        offsets[i] = op.address < 0x4000 ? op.address : uint64_t(bank) * 16384 + (op.address - 0x4000);
        // The Game Genie sits between the cartridge and the console: it can
        // only change what the console reads from ROM, 0000-7FFF.
        if (!ctx->rom || op.address >= 0x8000 || offsets[i] >= ctx->rom_size) {
            std::fprintf(stderr, "[cheats] GG addr $%04X out of ROM range\n", op.address);
            std::snprintf(why, why_size, "the Game Genie code for $%04X is outside the ROM", op.address);
            return false;
        }
    }
    // A compare byte names the byte the code replaces. Where no bank holds
    // it the code was made for another ROM, and writing it anyway would
    // change an unrelated byte of code or data.
    for (int i = 0; i < cheat.code_count; ++i) {
        const GBCheatOp& op = cheat.ops[i];
        if (op.kind != GB_CHEAT_KIND_GAMEGENIE || op.compare < 0) continue;
        bool somewhere = false;
        if (op.address < 0x4000) somewhere = ctx->rom[op.address] == uint8_t(op.compare);
        for (uint64_t b = 1; op.address >= 0x4000 && b < banks && !somewhere; ++b)
            somewhere = ctx->rom[b * 16384 + (op.address - 0x4000)] == uint8_t(op.compare);
        if (somewhere) continue;
        std::fprintf(stderr, "[cheats] GG \"%s\": no bank holds compare $%02X at $%04X\n", cheat.description,
                     unsigned(op.compare), op.address);
        std::snprintf(why, why_size, "the Game Genie code for $%04X matches no bank (its compare byte $%02X is in none)",
                      op.address, unsigned(op.compare));
        return false;
    }
    if (needs_bank && !found) {
        std::fprintf(stderr, "[cheats] GG \"%s\": no bank satisfies all compares\n", cheat.description);
        std::snprintf(why, why_size, "no bank holds the compare bytes of all its Game Genie codes");
        return false;
    }
    for (int i = 0; i < cheat.code_count; ++i) {
        const GBCheatOp& op = cheat.ops[i];
        if (op.kind != GB_CHEAT_KIND_GAMEGENIE) continue;
        cheat.saved_rom[i] = ctx->rom[offsets[i]];
        cheat.applied_offset[i] = offsets[i];
        cheat.applied[i] = 1;
        ctx->rom[offsets[i]] = op.value;
    }
    if (found) std::fprintf(stderr, "[cheats] GG \"%s\": resolved to bank %d\n", cheat.description, bank);
    return true;
}

}  // namespace

extern "C" {

bool gb_cheat_parse_code(const char* text, GBCheatOp* out) {
    const size_t len = std::strlen(text);
    GBCheatOp op{};
    op.compare = -1;
    if (std::strchr(text, '-')) {
        if (len > 15) return false;
        int d[9];
        int n = 0;
        for (size_t i = 0; i < len; ++i) {
            if (text[i] == '-') continue;
            const int v = hex_digit(text[i]);
            if (v < 0 || n >= 9) return false;
            d[n++] = v;
        }
        if (n != 6 && n != 9) return false;
        op.kind = GB_CHEAT_KIND_GAMEGENIE;
        op.value = uint8_t(d[0] * 16 + d[1]);
        op.address = uint16_t(((d[5] ^ 0xF) << 12) + (d[2] << 8) + (d[3] << 4) + d[4]);
        if (n == 9) {
            const uint8_t raw = uint8_t(d[6] * 16 + d[8]);
            op.compare = uint8_t(((raw >> 2) | (raw << 6)) ^ 0xBA);
        }
    } else {
        if (len != 8) return false;
        int bytes[4];
        for (int i = 0; i < 4; ++i) {
            bytes[i] = parse_hex_byte(text + 2 * i);
            if (bytes[i] < 0) return false;
        }
        op.kind = bytes[0] == 0x01 ? GB_CHEAT_KIND_GAMESHARK : GB_CHEAT_KIND_OTHER;
        op.value = uint8_t(bytes[1]);
        op.address = uint16_t(bytes[3] * 256 + bytes[2]);
    }
    *out = op;
    return true;
}

int gb_cheats_load(const char* game_id, int load_all) {
    g_cheat_count = 0;
    std::memset(g_cheats, 0, sizeof g_cheats);
    for (std::string& r : s_refusals) r.clear();
    std::snprintf(g_cheat_game_id, sizeof g_cheat_game_id, "%s", game_id ? game_id : "");
    g_cheat_all_loose = load_all ? 1 : 0;
    gb_host_state_path("cheats", g_cheat_dir, sizeof g_cheat_dir);
    const std::string dir = g_cheat_dir;
    if (g_cheat_game_id[0]) {
        load_cht_dir(dir + "/" + safe_folder_name(g_cheat_game_id), nullptr);
        load_cht_dir(dir, g_cheat_all_loose ? nullptr : g_cheat_game_id);
    } else if (g_cheat_all_loose) {
        load_cht_dir(dir, nullptr);
    }
    std::fprintf(stderr, "[cheats] loaded %d cheats from %s\n", g_cheat_count, g_cheat_dir);
    return g_cheat_count;
}

void gb_cheats_disable_all(GBContext* ctx) {
    for (int i = 0; i < g_cheat_count; ++i) gb_cheats_set_enabled(ctx, i, 0);
}

int gb_cheats_reload(GBContext* ctx) {
    gb_cheats_disable_all(ctx);
    const std::string id = g_cheat_game_id;
    return gb_cheats_load(id.c_str(), g_cheat_all_loose);
}

void gb_cheats_set_enabled(GBContext* ctx, int index, int on) {
    if (index < 0 || index >= g_cheat_count) return;
    GBCheat& cheat = g_cheats[index];
    const uint8_t want = on ? 1 : 0;
    if (cheat.enabled == want) return;
    cheat.enabled = want;
    s_refusals[(size_t)index].clear();
    if (!ctx) return;
    char why[160] = "";
    if (!want) {
        const bool had = has_applied(cheat);
        unapply_genie(ctx, cheat);
        if (had && !follow_changed_code(ctx, why, sizeof why)) refuse_all_applied(ctx, why);
        return;
    }
    if (!apply_genie(ctx, cheat, why, sizeof why)) {
        refuse(index, why);
        return;
    }
    if (has_applied(cheat) && !follow_changed_code(ctx, why, sizeof why)) refuse_all_applied(ctx, why);
}

void gb_cheats_set_op_value(GBContext* ctx, int index, int op_index, uint8_t value) {
    if (index < 0 || op_index < 0 || index >= g_cheat_count) return;
    GBCheat& cheat = g_cheats[index];
    if (op_index >= cheat.code_count) return;
    GBCheatOp& op = cheat.ops[op_index];
    op.value = value;
    if (cheat.enabled && ctx && ctx->rom && op.kind == GB_CHEAT_KIND_GAMEGENIE && cheat.applied[op_index] &&
        cheat.applied_offset[op_index] < ctx->rom_size) {
        ctx->rom[cheat.applied_offset[op_index]] = value;
        // A changed opcode may reach further bytes than the old one did.
        char why[160] = "";
        if (!follow_changed_code(ctx, why, sizeof why)) refuse_all_applied(ctx, why);
    }
}

const char* gb_cheats_refusal(int index) {
    return index >= 0 && index < g_cheat_count ? s_refusals[(size_t)index].c_str() : "";
}

void gb_cheats_tick(GBContext* ctx) {
    if (!ctx) return;
    for (int i = 0; i < g_cheat_count; ++i) {
        const GBCheat& cheat = g_cheats[i];
        if (!cheat.enabled) continue;
        for (int k = 0; k < cheat.code_count; ++k) {
            const GBCheatOp& op = cheat.ops[k];
            if (op.kind != GB_CHEAT_KIND_GAMESHARK) continue;
            const uint16_t a = op.address;
            if (a >= 0xC000 && a <= 0xDFFF) {
                if (ctx->wram) ctx->wram[a - 0xC000] = op.value;
            } else if (a >= 0xA000 && a <= 0xBFFF) {
                if (ctx->eram && uint64_t(a - 0xA000) < ctx->eram_size) ctx->eram[a - 0xA000] = op.value;
            } else if (a >= 0xFF80 && a <= 0xFFFE) {
                if (ctx->hram) ctx->hram[a - 0xFF80] = op.value;
            }
        }
    }
}

int gb_cheats_count(void) { return g_cheat_count; }
GBCheat* gb_cheats_get(int index) { return index >= 0 && index < g_cheat_count ? &g_cheats[index] : nullptr; }
const char* gb_cheats_dir(void) { return g_cheat_dir; }
const char* gb_cheats_game_id(void) { return g_cheat_game_id; }

}  // extern "C"
