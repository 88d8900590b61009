// Weak placeholders for runtime functions whose module is still being
// written, so that every binary links in the meantime. A module's strong
// definition overrides its placeholder; delete the placeholder when the
// function lands.
#include "runtime/gb_context.h"
#include "runtime/apu.h"
#include "runtime/ir.h"
#include "runtime/ppu.h"
#include "runtime/sgb.h"
#include "runtime/clock.h"
#include "runtime/trace.h"

extern "C" {

#define GB_PENDING __attribute__((weak))

// Clock: no frame hold until the run loop lands
GB_PENDING int gb_frame_hold_at_vblank(GBContext*) { return 0; }

// Super Game Boy colouring of the finished picture
GB_PENDING void gb_sgb_apply_to_frame(GBContext*) {}

// Traces: the LCD counters are kept, nothing is printed
GB_PENDING int gbrt_log_lcd_transitions = 0;
GB_PENDING int gbrt_trace_enabled = 0;
GB_PENDING bool gbrt_ppu_trace_enabled_for_frame(const GBContext*, uint64_t) { return false; }
GB_PENDING void gbrt_log_ppu_register_write(GBContext*, uint16_t, uint8_t, uint8_t, uint8_t, uint32_t) {}
GB_PENDING void gbrt_log_ppu_scanline(GBContext*, uint8_t, uint32_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t,
                                      uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) {}
GB_PENDING void gbrt_log_stat_irq_check(GBContext*, const char*, uint8_t, uint32_t, uint8_t, uint8_t, uint8_t, uint8_t,
                                        uint8_t, uint8_t) {}
GB_PENDING void gbrt_log_stat_irq_request(GBContext*, const char*, uint8_t, uint32_t, uint8_t, uint8_t, uint8_t,
                                          uint8_t) {}
GB_PENDING void gbrt_log_interrupt_service(GBContext*, const char*, uint16_t, uint8_t, uint8_t, uint8_t, uint16_t,
                                           uint16_t) {}
GB_PENDING void gbrt_log_oam_snapshot(GBContext*, const char*) {}
GB_PENDING void gbrt_log_oam_write(GBContext*, uint16_t, uint8_t, int, const char*) {}
GB_PENDING void gbrt_log_vram_write(GBContext*, uint16_t, uint8_t, int, const char*) {}
GB_PENDING void gbrt_note_lcd_transition(GBContext* ctx, int on, uint8_t, uint8_t, uint8_t, uint32_t) {
    ctx->lcd_transitions++;
    ctx->lcd_transition_index++;
    if (!on) {
        ctx->lcd_off = 1;
        ctx->lcd_off_start_cycles = ctx->cycles;
        ctx->lcd_off_start_frame_cycles = ctx->frame_cycles;
    } else if (ctx->lcd_off) {
        ctx->lcd_off = 0;
        ctx->lcd_spans++;
        ctx->last_lcd_off_span = ctx->cycles - ctx->lcd_off_start_cycles;
        ctx->span_index++;
    }
}
GB_PENDING void gbrt_dump_final_regs(GBContext*) {}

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
