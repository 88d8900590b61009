// Random traffic on every IO address and mapper register, mixed with reads
// everywhere and ticks of every size. Meant to run under the sanitizer build:
// any out-of-bounds access in the bus, the mappers, DMA or HDMA faults.
#include "bus_fixture.h"

#include <random>

using bus_test::CartSpec;
using bus_test::Machine;

namespace {

struct FuzzCart {
    const char* name;
    uint8_t type, size_code, ram_code;
    uint32_t file_banks;
    bool cgb;
};

void fuzz(Machine& m, uint32_t seed, int steps) {
    std::mt19937 rng(seed);
    auto r = [&](uint32_t n) { return (uint32_t)(rng() % n); };
    for (int i = 0; i < steps; ++i) {
        const uint8_t v = (uint8_t)rng();
        switch (r(8)) {
        case 0: m.wr((uint16_t)(0xFF00 + r(0x80)), v); break;  // IO
        case 1: m.wr((uint16_t)r(0x8000), v); break;           // mapper registers
        case 2: m.wr((uint16_t)(0xA000 + r(0x2000)), v); break;
        case 3: m.wr((uint16_t)rng(), v); break;
        case 4:
        case 5: (void)m.rd((uint16_t)rng()); break;
        case 6: gb_tick(m.ctx, 1 + r(24)); break;
        default:
            if (r(64) == 0) gb_tick(m.ctx, 656);
            if (r(16) == 0) gbrt_hdma_hblank(m.ctx);
            if (r(32) == 0) gb_handle_interrupts(m.ctx);
            if (r(64) == 0) m.ctx->halted = 0;
            break;
        }
        // Keep the CPU state the fuzz leaves behind from stopping the units.
        m.ctx->stop_mode_active = 0;
    }
}

TEST(BusFuzz, random_register_traffic_never_faults) {
    const FuzzCart carts[] = {
        {"mbc5 cgb", 0x1B, 6, 4, 0, true},
        {"mbc5 truncated", 0x19, 8, 3, 5, true},
        {"mbc1 dmg", 0x03, 6, 3, 0, false},
        {"mbc1 tiny", 0x01, 0, 0, 0, false},
        {"mbc2", 0x06, 3, 0, 0, false},
        {"mbc3 clock", 0x10, 6, 3, 0, true},
        {"camera", 0xFC, 5, 4, 0, true},
        {"plain", 0x00, 0, 0, 0, false},
        {"unknown type", 0xEE, 9, 9, 1, true},
    };
    uint32_t seed = 1;
    for (const FuzzCart& c : carts) {
        SCOPED_TRACE(c.name);
        CartSpec spec;
        spec.type = c.type;
        spec.size_code = c.size_code;
        spec.ram_code = c.ram_code;
        spec.file_banks = c.file_banks;
        spec.cgb = c.cgb;
        Machine m(spec);
        gb_context_set_wram_extension(m.ctx, 3, 1000, 4000);
        gb_context_map_wram_extension(m.ctx, 1000, 512, 3000);
        gb_context_map_wram_extension_bank(m.ctx, 5, 300, 100);
        fuzz(m, seed++, 60000);
        EXPECT_LE(m.ctx->dma.progress, 160);
    }
}

}  // namespace
