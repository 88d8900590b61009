// The game gate: the instructions the router's own rules rely on, at their
// places in the image. Built into the generator too, which answers the same
// question for the image it translates.
#include "game/gate.h"

namespace {

struct Site {
    uint8_t bank;
    uint16_t address;
    uint8_t opcode;
    uint8_t operand;
};

// LD A,n = 3E; LD H,n = 26; ADD A,n = C6; CP n = FE; AND n = E6.
constexpr Site kSites[] = {
    {0x00, 0x0A50, 0x3E, 0x07}, {0x00, 0x0A7D, 0x3E, 0xCF}, {0x00, 0x0C4B, 0x3E, 0x03},
    {0x00, 0x130B, 0x3E, 0x03}, {0x00, 0x1345, 0x26, 0x06}, {0x00, 0x1A12, 0x26, 0x06},
    {0x00, 0x1384, 0xC6, 0x7E}, {0x00, 0x1CB6, 0xFE, 0x03}, {0x03, 0x730E, 0xE6, 0xF8},
    {0x04, 0x4D24, 0x3E, 0x00}, {0x04, 0x4D4E, 0x3E, 0x00}, {0x04, 0x4D90, 0x3E, 0x00},
    {0x04, 0x4D99, 0x3E, 0x00}, {0x12, 0x4260, 0xFE, 0x06}, {0x1A, 0x70CB, 0xE6, 0x07},
};

constexpr size_t kLastBank = 0x1A;

size_t offset_of(const Site& s) {
    return s.bank == 0 ? s.address : size_t(s.bank) * 0x4000 + (s.address - 0x4000u);
}

}  // namespace

extern "C" int vellora_rom_is_game(const uint8_t* image, size_t size) {
    if (!image || size < (kLastBank + 1) * 0x4000) return 0;
    for (const Site& s : kSites) {
        const size_t at = offset_of(s);
        if (image[at] != s.opcode || image[at + 1] != s.operand) return 0;
    }
    return 1;
}
