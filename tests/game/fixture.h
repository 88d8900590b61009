// The fixture library every game-layer test shares. We have no image of the
// game, so tests build one: an MBC5 colour cartridge with bytes placed at
// bank:address, a machine context from it whose registers, banks and memory
// the test sets directly, object slots by index, pushes, SM83 routines run
// one instruction at a time on the reference path (so the step hook and the
// dispatch override are live), a temporary state folder, and fakes of the
// front-end calls the layer makes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "game/hooks.h"
#include "runtime/gb_context.h"

namespace gamefix {

// ---- Images ----

struct Image {
    std::vector<uint8_t> bytes;

    // `banks` 16 KiB banks (at least 2, at most 256 = 4 MiB), filled with
    // 0x00, with an MBC5 + RAM + battery colour-only header.
    explicit Image(int banks = 0x20);
    size_t offset(uint8_t bank, uint16_t address) const;
    Image& place(uint8_t bank, uint16_t address, std::initializer_list<uint8_t> data);
    Image& place(uint8_t bank, uint16_t address, const std::vector<uint8_t>& data);
    uint8_t at(uint8_t bank, uint16_t address) const { return bytes[offset(bank, address)]; }
};

// The game's instructions at the sites the layer's gate checks.
Image game_image(int banks = 0x20);

// A stream the game's LZSS decoder reads back as `data` (literals and
// matches against the decoder's ring, overlapping ones included).
std::vector<uint8_t> lzss_encode(const std::vector<uint8_t>& data);

// ---- Machine ----

// A Game Boy Color context with `rom` loaded and reset as the program makes
// it for a CGB-only cartridge; the caller destroys it.
GBContext* game_context(const std::vector<uint8_t>& rom);

struct Machine {
    GBContext* ctx = nullptr;

    explicit Machine(const Image& image = game_image());
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Registers.
    void bc(uint16_t v);
    void de(uint16_t v);
    void hl(uint16_t v);
    uint16_t bc() const;
    uint16_t de() const;
    uint16_t hl() const;
    void flags(int z, int n, int h, int c);

    // Banks: the ROM bank through the mapper (and HRAM 0xFF91 as the game
    // keeps it), the work RAM bank through SVBK.
    void rom_bank(uint8_t bank);
    void wram_bank(uint8_t bank);

    // Memory, side-effect free. Work RAM by bank (0xC000-0xCFFF is bank 0
    // whatever the number), HRAM, OAM, cartridge RAM.
    uint8_t& wram(uint8_t bank, uint16_t address);
    uint8_t& wram(uint16_t address) { return wram(0, address); }
    void wram16(uint8_t bank, uint16_t address, uint16_t value);
    uint16_t wram16(uint8_t bank, uint16_t address);
    uint8_t& hram(uint16_t address);
    void hram16(uint16_t address, uint16_t value);
    uint8_t& oam(int index);
    uint8_t& cart_ram(uint32_t offset);

    // The game's object slot i (126 bytes from 0xD000 in WRAM bank 3).
    static uint16_t slot_address(int index) { return uint16_t(0xD000 + 126 * index); }
    uint8_t& slot(int index, int offset) { return wram(3, uint16_t(slot_address(index) + offset)); }

    void push(uint16_t value);
    uint16_t top(int word = 0);

    // One dispatch pass at pc on the one-instruction path: the step hook
    // first, then the dispatch override, then the instruction.
    uint32_t step();
    // Steps until pc is `pc` (after at least one step) or `limit` steps ran;
    // true when it got there.
    bool run_to(uint16_t pc, int limit = 10000);
};

// ---- The game layer's hooks ----

// The game layer attached to `ctx` as the program attaches it
// (app/compose.cpp): made ready for the context, then its call-ups, if it
// is on, installed in the runtime.
void attach_game(GBContext* ctx);

// ---- State folder ----

struct StateDir {
    std::string path;  // ends with '/'
    StateDir();
    ~StateDir();
    void write(const std::string& name, const std::string& text) const;
};

// ---- Front-end fakes ----

// (tests/game/fakes.cpp; windowed tests link the real front-end instead)
struct FrontEnd {
    bool actions[16] = {};
    uint64_t replays = 0;
    int game_screen = -1;  // last value handed over, -1 = none
    int game_screen_calls = 0;
    int joypad = 0;  // the platform's order: Right, Left, Up, Down, A, B, Select, Start
    // The key bound to each game action (an SDL scancode, 0: none); -1: the
    // action's default, as a front-end with no bindings file gives.
    int keys[16] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    // HUD textures: the last picture each slot was handed, and how often.
    struct Upload {
        int w = 0, h = 0, count = 0;
        std::vector<uint32_t> pixels;
    };
    Upload uploads[4];
    bool textures = true;  // false: no texture can be made
    bool shaded = false;   // true: a shader chain shades the textures
    std::vector<std::string> sent;  // debug server replies (tests/game/fakes_debug.cpp)
};
extern FrontEnd front_end;

}  // namespace gamefix
