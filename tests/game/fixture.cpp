/*
 * Builds a cartridge image in memory, loads it into a machine context and gives tests direct hold
 * of registers, banks, memory and single steps. Bytes have to be placed in an Image before the
 * Machine is made, because the constructor loads the image and leaves pc at 0x0150, ready for the
 * first step. The game layer stays out until attach_game is called on the context. Its settings
 * come from the folder StateDir sets up, so a test writes its options there and resets the
 * settings before attaching.
 */
#include "fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "game/hooks.h"
#include "host/host_paths.h"
#include "game/options.h"
#include "tests/game/lzss_stream.h"
#include "runtime/bus.h"
#include "runtime/clock.h"
#include "runtime/cpu.h"
#include "runtime/game_interface.h"
#include "runtime/wide_view.h"

namespace gamefix {

// ---- Images ----

Image::Image(int banks) {
    if (banks < 2) banks = 2;
    if (banks > 256) banks = 256;
    bytes.assign(size_t(banks) * 0x4000, 0x00);
    bytes[0x100] = 0x00;  // NOP; JP 0x0150
    bytes[0x101] = 0xC3;
    bytes[0x102] = 0x50;
    bytes[0x103] = 0x01;
    std::memcpy(&bytes[0x134], "VELLORAFIXT", 11);
    bytes[0x143] = 0xC0;  // colour only
    bytes[0x147] = 0x1B;  // MBC5 + RAM + battery
    // Finds the smallest size code whose 2 << code covers the banks: 32 banks give 4, and 5 banks
    // round up to 2, the code for 8.
    int code = 0;
    while ((2 << code) < banks) ++code;
    bytes[0x148] = uint8_t(code);
    bytes[0x149] = 0x03;  // 32 KiB of cartridge RAM
}

// Banks above 0 need an address from 0x4000 up: 0x03:0x730E is 0xC000 + 0x330E = 0xF30E.
size_t Image::offset(uint8_t bank, uint16_t address) const {
    return bank == 0 ? address : size_t(bank) * 0x4000 + (address - 0x4000u);
}

Image& Image::place(uint8_t bank, uint16_t address, std::initializer_list<uint8_t> data) {
    return place(bank, address, std::vector<uint8_t>(data));
}

Image& Image::place(uint8_t bank, uint16_t address, const std::vector<uint8_t>& data) {
    size_t at = offset(bank, address);
    // Data running past the end of its bank goes on into the next one; past the end of the image,
    // at() throws.
    for (uint8_t b : data) bytes.at(at++) = b;
    return *this;
}

// Each pair is an opcode and its immediate byte. The highest bank used is 0x1A, so fewer than 27
// banks make place() throw.
Image game_image(int banks) {
    Image im(banks);
    im.place(0x00, 0x0A50, {0x3E, 0x07})
        .place(0x00, 0x0A7D, {0x3E, 0xCF})
        .place(0x00, 0x0C4B, {0x3E, 0x03})
        .place(0x00, 0x130B, {0x3E, 0x03})
        .place(0x00, 0x1345, {0x26, 0x06})
        .place(0x00, 0x1A12, {0x26, 0x06})
        .place(0x00, 0x1384, {0xC6, 0x7E})
        .place(0x00, 0x1CB6, {0xFE, 0x03})
        .place(0x03, 0x730E, {0xE6, 0xF8})
        .place(0x04, 0x4D24, {0x3E, 0x00})
        .place(0x04, 0x4D4E, {0x3E, 0x00})
        .place(0x04, 0x4D90, {0x3E, 0x00})
        .place(0x04, 0x4D99, {0x3E, 0x00})
        .place(0x12, 0x4260, {0xFE, 0x06})
        .place(0x1A, 0x70CB, {0xE6, 0x07});
    return im;
}

std::vector<uint8_t> lzss_encode(const std::vector<uint8_t>& in) { return lzss_stream(in); }

// ---- Machine ----

GBContext* game_context(const std::vector<uint8_t>& rom) {
    GBConfig cfg{};
    cfg.model = 1;
    cfg.rom_supports_cgb = 1;
    cfg.rom_cgb_only = 1;
    cfg.serial_enabled = 1;
    cfg.reserved2 = 100;
    GBContext* ctx = gb_context_create(&cfg);
    ctx->hardware_mode = 3;
    gb_context_load_rom(ctx, rom.data(), rom.size());
    ctx->mbc_type = rom[0x147];
    gb_context_reset(ctx, 1);
    return ctx;
}

Machine::Machine(const Image& image) {
    ctx = game_context(image.bytes);
    gb_write8(ctx, 0xFF40, 0x00);  // LCD off: the picture unit stays out of the timing
    // No interrupt is requested and ime is off, so stepping cannot be diverted to a handler.
    ctx->io[0x0F] = 0xE0;
    ctx->ime = 0;
    // The stack lies in the fixed half of work RAM, so changing the work RAM bank leaves it in
    // place.
    ctx->sp = 0xCFF0;
    ctx->pc = 0x0150;
    ctx->single_step = 1;
    rom_bank(1);
    wram_bank(1);
}

Machine::~Machine() { gb_context_destroy(ctx); }

void Machine::bc(uint16_t v) {
    ctx->b = uint8_t(v >> 8);
    ctx->c = uint8_t(v);
}
void Machine::de(uint16_t v) {
    ctx->d = uint8_t(v >> 8);
    ctx->e = uint8_t(v);
}
void Machine::hl(uint16_t v) {
    ctx->h = uint8_t(v >> 8);
    ctx->l = uint8_t(v);
}
uint16_t Machine::bc() const { return uint16_t(ctx->b << 8 | ctx->c); }
uint16_t Machine::de() const { return uint16_t(ctx->d << 8 | ctx->e); }
uint16_t Machine::hl() const { return uint16_t(ctx->h << 8 | ctx->l); }

void Machine::flags(int z, int n, int h, int c) {
    ctx->f_z = uint8_t(z);
    ctx->f_n = uint8_t(n);
    ctx->f_h = uint8_t(h);
    ctx->f_c = uint8_t(c);
}

void Machine::rom_bank(uint8_t bank) {
    gb_write8(ctx, 0x2000, bank);
    // The mapper write does not reach HRAM, so the game's own copy of the bank is stored here to
    // keep the two in step.
    hram(0xFF91) = bank;
}

void Machine::wram_bank(uint8_t bank) { gb_write8(ctx, 0xFF70, bank); }

// Ignores the bank selected by wram_bank: bank 3 at 0xD07E is index 0x307E. From 0xD000 up, pass 1
// to 7.
uint8_t& Machine::wram(uint8_t bank, uint16_t address) {
    if (address < 0xD000) return ctx->wram[address - 0xC000];
    return ctx->wram[size_t(bank & 7) * 0x1000 + (address - 0xD000)];
}

void Machine::wram16(uint8_t bank, uint16_t address, uint16_t value) {
    wram(bank, address) = uint8_t(value);
    // Each byte finds its own place, so a word at 0xCFFF has its high byte in the given bank at
    // 0xD000.
    wram(bank, uint16_t(address + 1)) = uint8_t(value >> 8);
}

uint16_t Machine::wram16(uint8_t bank, uint16_t address) {
    return uint16_t(wram(bank, address) | wram(bank, uint16_t(address + 1)) << 8);
}

uint8_t& Machine::hram(uint16_t address) { return ctx->hram[address - 0xFF80]; }

void Machine::hram16(uint16_t address, uint16_t value) {
    hram(address) = uint8_t(value);
    hram(uint16_t(address + 1)) = uint8_t(value >> 8);
}

uint8_t& Machine::oam(int index) { return ctx->oam[index]; }
uint8_t& Machine::cart_ram(uint32_t offset) { return ctx->eram[offset]; }

void Machine::push(uint16_t value) { gb_push16(ctx, value); }

// Reads without moving sp; word 1 is the entry beneath the latest push.
uint16_t Machine::top(int word) {
    const uint16_t at = uint16_t(ctx->sp + 2 * word);
    return uint16_t(gb_read8(ctx, at) | gb_read8(ctx, uint16_t(at + 1)) << 8);
}

uint32_t Machine::step() {
    ctx->stopped = 0;
    ctx->single_step = 1;
    return gb_step(ctx);
}

// Compares pc alone, not the ROM bank, so an address from 0x4000 to 0x7FFF matches in whichever
// bank is mapped.
bool Machine::run_to(uint16_t pc, int limit) {
    for (int i = 0; i < limit; ++i) {
        step();
        if (ctx->pc == pc) return true;
    }
    return false;
}

// ---- The game layer's hooks ----

void attach_game(GBContext* ctx) {
    game_hooks()->on_init(ctx);
    // A null table installs nothing.
    if (const GBGamePlayHooks* game = game_hooks()->play_hooks()) gb_set_game_play_hooks(ctx, game);
}

// ---- State folder ----

StateDir::StateDir() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char tmpl[] = "/tmp/kestrun_game_XXXXXX";
    const char* dir = ::mkdtemp(tmpl);
    path = std::string(dir ? dir : "/tmp") + "/";
    ::setenv("KESTRUN_STATE_DIR", path.c_str(), 1);
    // The resets follow setenv so that the next lookup sees the new folder. The variable belongs
    // to the whole process, so keep one StateDir at a time.
    gb_host_paths_reset();
    vellora_settings_reset();
}

StateDir::~StateDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    ::unsetenv("KESTRUN_STATE_DIR");
    gb_host_paths_reset();
    vellora_settings_reset();
}

void StateDir::write(const std::string& name, const std::string& text) const {
    // Replaces the whole file. Settings already read do not change until vellora_settings_reset is
    // called.
    std::ofstream out(path + name, std::ios::binary | std::ios::trunc);
    out << text;
}

}  // namespace gamefix

// The game layer's table in the runtime before any test runs, as the program
// installs it. Every program that links the fixture asks for this name (see
// CMakeLists.txt), so the member is always linked.
extern "C" const bool gamefix_hooks_installed = (gb_set_game_hooks(game_hooks()), true);
