// The configuration the program gives a CGB-only cartridge such as the demo,
// for tests that build the demo's context themselves.
#pragma once

#include "runtime/gb_context.h"

namespace kestrun_test {

inline GBConfig demo_config(void) {
    GBConfig config{};
    config.model = 1;
    config.rom_supports_cgb = 1;
    config.rom_cgb_only = 1;
    config.reserved1 = 1;
    config.serial_enabled = 1;
    config.reserved2 = 100;
    return config;
}

}  // namespace kestrun_test
