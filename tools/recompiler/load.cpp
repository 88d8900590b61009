// Pass 1: read the ROM image and the generator input file.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "model.h"
#include "host/sha256.h"

namespace rc {
namespace {

bool parse_hex(const std::string& text, uint32_t limit, uint32_t& out) {
    std::string t = text;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t = t.substr(2);
    if (t.empty() || t.size() > 8) return false;
    uint32_t v = 0;
    for (char ch : t) {
        if (!std::isxdigit(static_cast<unsigned char>(ch))) return false;
        v = v * 16 + static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(ch)) ? ch - '0' : (std::tolower(ch) - 'a' + 10));
    }
    if (v > limit) return false;
    out = v;
    return true;
}

// "BB:AAAA": home bank addresses 0000-3FFF (and FF80-FFFE for HRAM) only with
// bank 00, switchable addresses 4000-7FFF only with a bank.
bool parse_place(const std::string& text, Place& out) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    uint32_t bank = 0, addr = 0;
    if (!parse_hex(text.substr(0, colon), 0xFF, bank) || !parse_hex(text.substr(colon + 1), 0xFFFF, addr)) return false;
    if (addr < 0x4000 || addr >= 0xFF80) {
        if (bank != 0) return false;
    } else if (addr >= 0x8000 || bank == 0) {
        return false;  // bank 0 in the switchable window always runs one instruction at a time
    }
    out.bank = static_cast<uint8_t>(bank);
    out.addr = static_cast<uint16_t>(addr);
    return true;
}

bool valid_symbol(const std::string& s) {
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
    for (char ch : s)
        if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '_')) return false;
    return true;
}

const char* const kConfigKeys[] = {"model", "cgb_compatibility_mode", "rom_supports_cgb", "rom_cgb_only",
                                   "rom_supports_sgb", "serial_enabled", "interpreter_disabled"};

}  // namespace

bool load_rom(const std::string& path, Rom& rom, std::string& error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        error = "cannot open ROM image '" + path + "'";
        return false;
    }
    rom.path = path;
    rom.file.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    if (rom.file.size() < 0x150) {
        error = "ROM image '" + path + "' is too small for a cartridge header";
        return false;
    }
    rom.bank_count = static_cast<int>((rom.file.size() + kWindow - 1) / kWindow);
    const size_t padded = static_cast<size_t>(std::max(rom.bank_count, 2)) * kWindow;
    rom.bytes.assign(padded, 0xFF);  // the bus reads 0xFF beyond the image
    std::memcpy(rom.bytes.data(), rom.file.data(), rom.file.size());
    rom.cart_type = rom.file[0x147];
    char hex[65];
    gb_sha256_hex(rom.file.data(), rom.file.size(), hex);
    rom.sha256 = hex;
    return true;
}

bool check_rom_supported(const Rom& rom, std::string& error) {
    if (rom.bank_count > 256) {
        error = "ROM image '" + rom.path + "' has " + std::to_string(rom.bank_count) +
                " banks; the page dispatchers see 8 bank bits, so at most 256 banks can be translated";
        return false;
    }
    const bool mbc1 = rom.cart_type >= 0x01 && rom.cart_type <= 0x03;
    if (mbc1 && rom.file.size() >= 0x100000) {
        error = "ROM image '" + rom.path +
                "' is an MBC1 cartridge of 1 MiB or more; its mode 1 maps other banks into the home window, "
                "which the home-bank handler map cannot describe";
        return false;
    }
    return true;
}

bool load_input(const std::string& path, Input& input, std::string& error) {
    std::ifstream f(path);
    if (!f) {
        error = "cannot open generator input '" + path + "'";
        return false;
    }
    input.path = path;
    std::string line;
    int number = 0;
    auto fail = [&](const std::string& why) {
        error = path + ":" + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(f, line)) {
        ++number;
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream in(line);
        std::string word;
        if (!(in >> word)) continue;
        std::vector<std::string> args;
        for (std::string a; in >> a;) args.push_back(a);
        Place p;
        if (word == "entry") {
            if (args.size() != 1 || !parse_place(args[0], p)) return fail("expected 'entry BB:AAAA'");
            input.entries.push_back(p);
        } else if (word == "symbol") {
            if (args.size() != 2 || !valid_symbol(args[0]) || !parse_place(args[1], p))
                return fail("expected 'symbol NAME BB:AAAA'");
            input.symbols.emplace_back(args[0], p);
        } else if (word == "override") {
            if (args.size() != 1 || !parse_place(args[0], p) || p.addr >= 0x8000)
                return fail("expected 'override BB:AAAA' in ROM");
            input.overrides.insert(p.key());
        } else if (word == "data") {
            const size_t dash = args.size() == 1 ? args[0].find('-') : std::string::npos;
            uint32_t last = 0;
            if (dash == std::string::npos || !parse_place(args[0].substr(0, dash), p) ||
                !parse_hex(args[0].substr(dash + 1), 0xFFFF, last) || last < p.addr || (last >> 14) != (p.addr >> 14u))
                return fail("expected 'data BB:AAAA-AAAA' inside one window");
            input.data.push_back(DataRange{p, static_cast<uint16_t>(last)});
        } else if (word == "jumptable") {
            uint32_t count = 0;
            if (args.size() != 2 || !parse_place(args[0], p) || !parse_hex(args[1], 0x2000, count) || count == 0)
                return fail("expected 'jumptable BB:AAAA COUNT'");
            input.jump_tables.push_back(JumpTable{p, static_cast<int>(count)});
        } else if (word == "stop") {
            if (args.size() != 1 || !parse_place(args[0], p)) return fail("expected 'stop BB:AAAA'");
            input.stops.insert(p.key());
        } else if (word == "config") {
            bool known = false;
            for (const char* k : kConfigKeys) known = known || (args.size() == 2 && args[0] == k);
            char* end = nullptr;
            const long v = known ? std::strtol(args[1].c_str(), &end, 10) : 0;
            if (!known || *end != '\0' || v < 0 || v > 255) return fail("expected 'config KEY VALUE' with a known key");
            input.config[args[0]] = static_cast<int>(v);
        } else if (word == "patch") {
            if (args.empty()) return fail("expected 'patch PATH DESCRIPTION'");
            KnownPatchSpec k;
            k.path = args[0];
            for (size_t i = 1; i < args.size(); ++i) k.description += (i > 1 ? " " : "") + args[i];
            input.patches.push_back(k);
        } else {
            return fail("unknown directive '" + word + "'");
        }
    }
    return true;
}

}  // namespace rc
