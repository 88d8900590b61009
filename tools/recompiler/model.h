// Plain data passed from pass to pass.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace rc {

constexpr int kWindow = 0x4000;

// A bank and a guest address as the CPU sees it (home bank 0 for 0x0000-0x3FFF
// and for HRAM).
struct Place {
    uint8_t bank = 0;
    uint16_t addr = 0;
    uint32_t key() const { return static_cast<uint32_t>(bank) << 16 | addr; }
    bool operator<(const Place& o) const { return key() < o.key(); }
    bool operator==(const Place& o) const { return key() == o.key(); }
};

struct DataRange {
    Place first;
    uint16_t last = 0;
};

struct JumpTable {
    Place at;
    int count = 0;
};

struct KnownPatchSpec {
    std::string path;
    std::string description;
};

struct Input {
    std::string path;
    std::vector<Place> entries;
    std::vector<std::pair<std::string, Place>> symbols;
    std::set<uint32_t> overrides;  // Place::key of each opcode
    std::vector<DataRange> data;
    std::vector<JumpTable> jump_tables;
    std::set<uint32_t> stops;
    std::map<std::string, int> config;
    std::vector<KnownPatchSpec> patches;
};

struct Rom {
    std::string path;
    std::vector<uint8_t> file;   // the image as read
    std::vector<uint8_t> bytes;  // padded with 0xFF to whole banks (at least two)
    int bank_count = 0;          // banks with bytes of the image
    std::string sha256;
    uint8_t cart_type = 0;

    const uint8_t* bank(int b) const { return bytes.data() + static_cast<size_t>(b) * kWindow; }
};

// Loading (load.cpp). Errors go to `error` with a message naming the file.
bool load_rom(const std::string& path, Rom& rom, std::string& error);
bool load_input(const std::string& path, Input& input, std::string& error);
// The design serves at most 256 banks and no MBC1 image of 1 MiB or more.
bool check_rom_supported(const Rom& rom, std::string& error);

}  // namespace rc
