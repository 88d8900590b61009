// Weak placeholders for runtime functions whose module is still being
// written, so that every binary links in the meantime. A module's strong
// definition overrides its placeholder; delete the placeholder when the
// function lands.
#include "runtime/gb_context.h"
#include "runtime/apu.h"
#include "runtime/ir.h"
#include "runtime/ppu.h"
#include "runtime/sgb.h"

extern "C" {

#define GB_PENDING __attribute__((weak))

// Picture unit
GB_PENDING void ppu_init(GBPpu*) {}
GB_PENDING void ppu_reset(GBPpu*, GBContext*) {}

// Front-end audio statistics, which the audio unit counts into
GB_PENDING GBAudioStats g_audio_stats;
GB_PENDING void audio_stats_set_log_to_console(int) {}

// Super Game Boy
GB_PENDING GBSgb* gb_sgb_create(void) { return nullptr; }
GB_PENDING void gb_sgb_destroy(GBSgb*) {}
GB_PENDING void gb_sgb_reset(GBSgb*) {}
GB_PENDING void gb_sgb_set_enabled(GBSgb*, bool) {}
GB_PENDING bool gb_sgb_cart_supports(const uint8_t* rom, size_t size) { return rom && size > 326 && rom[0x146] == 3; }

// Infrared port
GB_PENDING GBIr* gb_ir_create(void) { return nullptr; }
GB_PENDING void gb_ir_destroy(GBIr*) {}

// Battery RAM and clock records
GB_PENDING int gb_context_save_ram(GBContext*) { return 0; }
GB_PENDING void gb_context_try_load_battery_ram(GBContext*) {}
GB_PENDING void gb_context_try_load_rtc(GBContext*) {}

}
