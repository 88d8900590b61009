// Writes the cartridge build/kestrun-sites plays: the layer-sites cartridge
// (its code, gate and sites unchanged) grown to 4 MiB, with the game data
// the HUD, the map screen and the expanded view read placed where the game
// keeps it: the Dance Menu's graphics and the dance table, the status bar's
// numerals and two world areas with their map tables, rooms and metatiles
// (the game fixture's pieces). Those features read the ROM itself, which no
// debug command can write at run time. A piece lands only on the
// cartridge's filler (RET), so no routine of it changes; a byte it needs
// that the cartridge already holds otherwise is an error.
//
//   kestrun-make-sites-play-rom SITES.gbc OUT.gbc
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "game/gate.h"
#include "tests/game/fixture.h"
#include "tests/game/images.h"

namespace {

constexpr int kBanks = 256;
constexpr uint8_t kFiller = 0xC9;
constexpr size_t kHeaderStart = 0x100, kHeaderEnd = 0x150;

void place_pieces(gamefix::Image& im) {
    gamefix::place_dance_menu(im);
    gamefix::place_clock_font(im, 0x13);
    gamefix::place_two_areas(im);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kestrun-make-sites-play-rom SITES.gbc OUT.gbc\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<uint8_t> rom((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in || rom.size() < 0x8000 || rom.size() > size_t(kBanks) * 0x4000) {
        std::fprintf(stderr, "%s: not a cartridge this tool can grow\n", argv[1]);
        return 1;
    }
    rom.resize(size_t(kBanks) * 0x4000, kFiller);
    rom[0x148] = 0x07;  // 256 banks

    // The pieces placed once over zeros and once over filler: the bytes
    // they set are those both images agree on.
    gamefix::Image zeros(kBanks), filler(kBanks);
    std::fill(filler.bytes.begin(), filler.bytes.end(), kFiller);
    place_pieces(zeros);
    place_pieces(filler);
    size_t placed = 0;
    for (size_t i = 0; i < rom.size(); ++i) {
        if ((i >= kHeaderStart && i < kHeaderEnd) || zeros.bytes[i] != filler.bytes[i]) continue;
        const uint8_t want = filler.bytes[i];
        if (rom[i] != kFiller && rom[i] != want) {
            std::fprintf(stderr, "%02zX:%04zX holds 0x%02X of the cartridge, the game data needs 0x%02X\n",
                         i / 0x4000, i < 0x4000 ? i : 0x4000 + i % 0x4000, rom[i], want);
            return 1;
        }
        rom[i] = want;
        ++placed;
    }
    if (!placed || !vellora_rom_is_game(rom.data(), rom.size())) {
        std::fprintf(stderr, "the grown cartridge does not pass the game gate\n");
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(rom.data()), std::streamsize(rom.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: write failed\n", argv[2]);
        return 1;
    }
    return 0;
}
