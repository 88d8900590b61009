// The demo cartridge (KESTRUN_DEMO_ROM, as built) in a context set up as the
// program sets one up for a CGB-only cartridge, with the program's subsystems
// attached to it as the program attaches them (app/compose.h).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "app/compose.h"
#include "frontend/platform_internal.h"
#include "runtime/interp.h"
#include "tests/support/demo_config.h"

namespace kestrun_test {

struct DemoCartridge {
    GBContext* ctx = nullptr;
    std::vector<uint8_t> rom;

    // Its files named `save_id` when given. Call through
    // ASSERT_NO_FATAL_FAILURE.
    void load_demo(const char* save_id = nullptr) {
        std::ifstream in(KESTRUN_DEMO_ROM, std::ios::binary);
        rom.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ASSERT_GE(rom.size(), 0x8000u);
        const GBConfig config = demo_config();
        ctx = gb_context_create(&config);
        ASSERT_NE(ctx, nullptr);
        ctx->hardware_mode = 3;
        if (save_id) gb_context_set_save_id(ctx, save_id);
        gb_context_load_rom(ctx, rom.data(), rom.size());
        ctx->mbc_type = rom[0x147];
        gb_context_reset(ctx, 1);
        gbrt_set_interp_fallback_logging(0);
        kestrun_attach(ctx);
    }
};

}  // namespace kestrun_test
