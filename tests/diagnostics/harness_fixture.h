// Machines for the harness tests: a small hand-assembled cartridge, the demo
// cartridge, and a dispatcher for "translated" code that sends RAM code to
// the interpreter as a fallback (the stand-in translation runs ROM code
// instruction by instruction).
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/dispatch.h"
#include "runtime/gb_context.h"
#include "runtime/interp.h"

namespace fixture {

inline std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A 32 KiB monochrome cartridge: `code` at 0x0150, reached from 0x0100.
inline std::vector<uint8_t> make_cart(const std::vector<uint8_t>& code) {
    std::vector<uint8_t> rom(0x8000, 0x00);
    rom[0x100] = 0x00;  // NOP; JP 0x0150
    rom[0x101] = 0xC3;
    rom[0x102] = 0x50;
    rom[0x103] = 0x01;
    const char title[] = "HARNESS";
    for (size_t i = 0; i + 1 < sizeof title; ++i) rom[0x134 + i] = uint8_t(title[i]);
    for (size_t i = 0; i < code.size(); ++i) rom[0x150 + i] = code[i];
    return rom;
}

// Counts in A forever: INC A; JR -3.
inline std::vector<uint8_t> counting_cart() { return make_cart({0x3C, 0x18, 0xFD}); }

// Writes `ram` to 0xC000 and jumps there.
inline std::vector<uint8_t> ram_cart(const std::vector<uint8_t>& ram, const std::vector<uint8_t>& rom_tail = {}) {
    std::vector<uint8_t> code = {0x21, 0x00, 0xC0};  // LD HL,C000
    for (uint8_t b : ram) {
        code.push_back(0x36);  // LD (HL),n; INC HL
        code.push_back(b);
        code.push_back(0x23);
    }
    code.insert(code.end(), {0xC3, 0x00, 0xC0});  // JP C000
    std::vector<uint8_t> rom = make_cart(code);
    for (size_t i = 0; i < rom_tail.size(); ++i) rom[0x1000 + i] = rom_tail[i];
    return rom;
}

inline GBConfig config_for(const std::vector<uint8_t>& rom) {
    GBConfig c{};
    const uint8_t flag = rom.size() > 0x143 ? rom[0x143] : 0;
    c.model = (flag & 0x80) ? 1 : 0;
    c.rom_supports_cgb = (flag & 0x80) ? 1 : 0;
    c.rom_cgb_only = flag == 0xC0 ? 1 : 0;
    c.reserved1 = 1;
    c.serial_enabled = 1;
    c.reserved2 = 100;
    return c;
}

// A context in the built-in post-boot state.
inline GBContext* machine(const std::vector<uint8_t>& rom) {
    const GBConfig config = config_for(rom);
    GBContext* ctx = gb_context_create(&config);
    if (!ctx) return nullptr;
    ctx->hardware_mode = config.model ? 3 : 1;
    gb_context_load_rom(ctx, rom.data(), rom.size());
    ctx->mbc_type = rom[0x147];
    gb_context_reset(ctx, 1);
    return ctx;
}

inline void ram_on_interpreter(GBContext* ctx, uint16_t pc) {
    ctx->pc = pc;
    if (ctx->stopped) return;
    while (!ctx->halted) {
        if (ctx->pc >= 0x8000) {
            gbrt_note_dispatch_fallback(ctx, 0, ctx->pc);
            gb_interpret(ctx, ctx->pc);
        } else {
            gbrt_dispatch_pass(ctx);
        }
        if (ctx->single_step || ctx->stopped) return;
    }
}

// Two machines on one image that send RAM code to the interpreter,
// destroyed with the pair; the fallback log is off.
struct Pair {
    GBContext* a = nullptr;
    GBContext* b = nullptr;
    explicit Pair(const std::vector<uint8_t>& rom) : a(machine(rom)), b(machine(rom)) {
        gbrt_set_interp_fallback_logging(0);
        for (GBContext* c : {a, b}) gb_set_dispatch(c, ram_on_interpreter, ram_on_interpreter);
    }
    ~Pair() {
        gb_context_destroy(a);
        gb_context_destroy(b);
    }
    Pair(const Pair&) = delete;
    Pair& operator=(const Pair&) = delete;
};

}  // namespace fixture
