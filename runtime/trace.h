// Developer traces: the entry trace, the frame-windowed picture-unit trace,
// LCD on/off notes and the final register dump.
#pragma once

#include <cstdint>

#include "runtime/gb_context.h"

extern "C" {

// The process's trace files, opened by every machine created after: the
// entry trace (`--trace-entries`) and the picture-unit trace with its frame
// window (GBRT_PPU_TRACE, GBRT_PPU_TRACE_FRAMES; read on the first machine's
// creation, or given by gbrt_set_ppu_trace; null path: none).
void gbrt_set_trace_file(const char* path);
void gbrt_load_ppu_trace_config(void);
void gbrt_set_ppu_trace(const char* path, uint64_t start_frame, uint64_t end_frame);
// Opens a new context's entry and picture-unit traces (when named) through
// the host's checks; a file that cannot be written is said and not traced.
void gbrt_open_trace_files(GBContext* ctx);
// Once a frame while a trace is open: a trace whose writes failed (a full
// disk) is closed with a line saying so.
void gbrt_check_trace_files(GBContext* ctx);
// At the context's end: each trace closed, a failed write said.
void gbrt_close_trace_files(GBContext* ctx);
void gbrt_log_trace(GBContext* ctx, uint8_t bank, uint16_t addr);
bool gbrt_ppu_trace_enabled_for_frame(const GBContext* ctx, uint64_t frame);

void gbrt_log_ppu_register_write(GBContext* ctx, uint16_t addr, uint8_t old_value, uint8_t new_value, uint8_t ly,
                                 uint32_t mode);
void gbrt_log_ppu_scanline(GBContext* ctx, uint8_t ly, uint32_t mode, uint8_t lcdc, uint8_t stat, uint8_t scx,
                           uint8_t scy, uint8_t wx, uint8_t wy, uint8_t bgp, uint8_t obp0, uint8_t obp1,
                           uint8_t window_line, uint8_t window_triggered);
void gbrt_log_stat_irq_check(GBContext* ctx, const char* reason, uint8_t ly, uint32_t mode, uint8_t stat,
                             uint8_t sources, uint8_t enables, uint8_t active, uint8_t previous, uint8_t rising);
void gbrt_log_stat_irq_request(GBContext* ctx, const char* reason, uint8_t ly, uint32_t mode, uint8_t stat,
                               uint8_t active, uint8_t if_before, uint8_t if_after);
void gbrt_log_interrupt_service(GBContext* ctx, const char* name, uint16_t vector, uint8_t if_before, uint8_t ie,
                                uint8_t bit, uint16_t pc, uint16_t sp);
void gbrt_log_oam_snapshot(GBContext* ctx, const char* reason);
void gbrt_log_oam_write(GBContext* ctx, uint16_t addr, uint8_t value, int accepted, const char* reason);
void gbrt_log_vram_write(GBContext* ctx, uint16_t addr, uint8_t value, int accepted, const char* reason);
// Counts the switch (the context's LCD counters) whether or not it is printed.
void gbrt_note_lcd_transition(GBContext* ctx, int on, uint8_t old_lcdc, uint8_t new_lcdc, uint8_t ly, uint32_t mode);
void gbrt_dump_final_regs(GBContext* ctx);
// "[DMA-START]" line when an OAM DMA starts (picture-unit trace window).
void gbrt_log_dma_start(GBContext* ctx, uint8_t source_high);
// Appends a byte the game sent over the serial port to GBRT_SERIAL_LOG.
void gbrt_log_serial_byte(uint8_t byte);

}  // extern "C"
