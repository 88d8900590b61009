// Developer traces. Every switch is off by default and each call site tests
// a flag or a null file before it formats anything, so the traces cost
// nothing in normal play.
#include "runtime/trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/host_files.h"
#include "runtime/ppu.h"

namespace {

// The process's trace settings: every new machine opens the files named.
char gbrt_trace_filename[512] = {0};
char gbrt_ppu_trace_filename[512] = {0};
uint64_t gbrt_ppu_trace_start_frame = 0;
uint64_t gbrt_ppu_trace_end_frame = 0;
int gbrt_ppu_trace_config_loaded = 0;

FILE* s_serial_log = nullptr;
bool s_serial_log_tried = false;

// Closes a trace whose writes failed (or all of them at the end, `closing`)
// and says so; true when the trace was closed.
bool end_trace(FILE*& file, const char* what, const char* path, bool closing) {
    if (!file) return false;
    std::string why;
    if (closing) {
        const bool ok = host_close_write_stream(file, &why);
        file = nullptr;
        if (!ok) std::fprintf(stderr, "[GBRT] %s %s is incomplete: %s\n", what, path, why.c_str());
        return true;
    }
    if (host_write_stream_ok(file, &why)) return false;
    host_close_write_stream(file);
    file = nullptr;
    std::fprintf(stderr, "[GBRT] %s %s stopped: %s\n", what, path, why.c_str());
    return true;
}

unsigned long long trace_frame(const GBContext* ctx) { return (unsigned long long)(ctx->frame_count + 1); }

unsigned trace_bank(const GBContext* ctx) { return ctx->pc >= 0x4000 ? ctx->rom_bank : 0; }

uint8_t io_ly(const GBContext* ctx) { return ctx->io ? ctx->io[0x44] : 0; }
uint8_t io_mode(const GBContext* ctx) { return ctx->io ? uint8_t(ctx->io[0x41] & 3) : 0; }

const char* or_dash(const char* s) { return s ? s : "-"; }

const char* mode_name(uint32_t mode) {
    static const char* const kNames[] = {"HBLANK", "VBLANK", "OAM", "DRAW"};
    return mode < 4 ? kNames[mode] : "UNKNOWN";
}

FILE* ppu_trace(GBContext* ctx) {
    return gbrt_ppu_trace_enabled_for_frame(ctx, ctx->frame_count + 1) ? ctx->ppu_trace_file : nullptr;
}

}  // namespace

extern "C" {

void gbrt_set_trace_file(const char* path) {
    if (!path) {
        gbrt_trace_filename[0] = 0;
        return;
    }
    std::snprintf(gbrt_trace_filename, sizeof gbrt_trace_filename, "%s", path);
}

// A decimal frame number, or "N-M"; an empty second number reads as 0.
void gbrt_load_ppu_trace_config(void) {
    if (gbrt_ppu_trace_config_loaded) return;
    gbrt_ppu_trace_config_loaded = 1;
    const char* path = std::getenv("GBRT_PPU_TRACE");
    if (path && *path) std::snprintf(gbrt_ppu_trace_filename, sizeof(gbrt_ppu_trace_filename), "%s", path);
    const char* frames = std::getenv("GBRT_PPU_TRACE_FRAMES");
    if (!frames || !*frames) return;
    char* end = nullptr;
    uint64_t start = std::strtoull(frames, &end, 10);
    gbrt_ppu_trace_start_frame = start;
    gbrt_ppu_trace_end_frame = start;
    if (end && *end == '-') gbrt_ppu_trace_end_frame = std::strtoull(end + 1, nullptr, 10);
}

void gbrt_set_ppu_trace(const char* path, uint64_t start_frame, uint64_t end_frame) {
    gbrt_ppu_trace_config_loaded = 1;
    std::snprintf(gbrt_ppu_trace_filename, sizeof gbrt_ppu_trace_filename, "%s", path ? path : "");
    gbrt_ppu_trace_start_frame = start_frame;
    gbrt_ppu_trace_end_frame = end_frame;
}

void gbrt_open_trace_files(GBContext* ctx) {
    std::string why;
    if (gbrt_trace_filename[0]) {
        ctx->entry_trace_file = host_open_write_stream(gbrt_trace_filename, &why);
        if (ctx->entry_trace_file) {
            ctx->entry_trace_enabled = 1;
            std::fprintf(stderr, "[GBRT] Tracing entry points to %s\n", gbrt_trace_filename);
        } else {
            std::fprintf(stderr, "[GBRT] Cannot trace entry points to %s: %s\n", gbrt_trace_filename, why.c_str());
        }
    }
    if (gbrt_ppu_trace_filename[0]) {
        ctx->ppu_trace_file = host_open_write_stream(gbrt_ppu_trace_filename, &why);
        if (ctx->ppu_trace_file) {
            std::fprintf(stderr, "[GBRT] Tracing PPU state to %s (frames %llu-%llu)\n", gbrt_ppu_trace_filename,
                         static_cast<unsigned long long>(gbrt_ppu_trace_start_frame),
                         static_cast<unsigned long long>(gbrt_ppu_trace_end_frame));
        } else {
            std::fprintf(stderr, "[GBRT] Cannot trace PPU state to %s: %s\n", gbrt_ppu_trace_filename, why.c_str());
        }
    }
}

void gbrt_check_trace_files(GBContext* ctx) {
    if (end_trace(ctx->entry_trace_file, "Entry-point trace", gbrt_trace_filename, false)) ctx->entry_trace_enabled = 0;
    end_trace(ctx->ppu_trace_file, "PPU trace", gbrt_ppu_trace_filename, false);
}

void gbrt_close_trace_files(GBContext* ctx) {
    end_trace(ctx->entry_trace_file, "Entry-point trace", gbrt_trace_filename, true);
    ctx->entry_trace_enabled = 0;
    end_trace(ctx->ppu_trace_file, "PPU trace", gbrt_ppu_trace_filename, true);
}

void gbrt_log_trace(GBContext* ctx, uint8_t bank, uint16_t addr) {
    if (!ctx || !ctx->entry_trace_enabled || !ctx->entry_trace_file) return;
    std::fprintf(ctx->entry_trace_file, "%d:%04x\n", bank, addr);
}

bool gbrt_ppu_trace_enabled_for_frame(const GBContext* ctx, uint64_t frame) {
    if (!ctx || !ctx->ppu_trace_file || !gbrt_ppu_trace_filename[0]) return false;
    const uint64_t start = gbrt_ppu_trace_start_frame;
    const uint64_t end = gbrt_ppu_trace_end_frame;
    if (start != 0) return start <= frame && frame <= end;
    return end == 0 || frame <= end;
}

void gbrt_log_ppu_register_write(GBContext* ctx, uint16_t addr, uint8_t old_value, uint8_t new_value, uint8_t ly,
                                 uint32_t mode) {
    FILE* f = ppu_trace(ctx);
    if (!f) return;
    std::fprintf(f, "[PPU-WRITE] frame=%llu cyc=%u ly=%u mode=%u addr=%04X old=%02X new=%02X\n", trace_frame(ctx),
                 ctx->frame_cycles, unsigned(ly), unsigned(mode), unsigned(addr), unsigned(old_value),
                 unsigned(new_value));
}

void gbrt_log_ppu_scanline(GBContext* ctx, uint8_t ly, uint32_t mode, uint8_t lcdc, uint8_t stat, uint8_t scx,
                           uint8_t scy, uint8_t wx, uint8_t wy, uint8_t bgp, uint8_t obp0, uint8_t obp1,
                           uint8_t window_line, uint8_t window_triggered) {
    FILE* f = ppu_trace(ctx);
    if (!f) return;
    std::fprintf(f,
                 "[PPU-LINE] frame=%llu cyc=%u ly=%u mode=%u lcdc=%02X stat=%02X scx=%u scy=%u wx=%u wy=%u bgp=%02X "
                 "obp0=%02X obp1=%02X window_line=%u window_triggered=%u\n",
                 trace_frame(ctx), ctx->frame_cycles, unsigned(ly), unsigned(mode), unsigned(lcdc), unsigned(stat),
                 unsigned(scx), unsigned(scy), unsigned(wx), unsigned(wy), unsigned(bgp), unsigned(obp0),
                 unsigned(obp1), unsigned(window_line), unsigned(window_triggered));
}

void gbrt_log_stat_irq_check(GBContext* ctx, const char* reason, uint8_t ly, uint32_t mode, uint8_t stat,
                             uint8_t sources, uint8_t enables, uint8_t active, uint8_t previous, uint8_t line) {
    FILE* f = ppu_trace(ctx);
    if (!f) return;
    std::fprintf(f,
                 "[STAT-CHECK] frame=%llu cyc=%u pc=%04X bank=%u ly=%u mode=%u stat=%02X if=%02X ie=%02X reason=%s "
                 "state=%X enable=%X active=%X prev=%u line=%u\n",
                 trace_frame(ctx), ctx->frame_cycles, unsigned(ctx->pc), trace_bank(ctx), unsigned(ly),
                 unsigned(mode), unsigned(stat), unsigned(ctx->io[0x0F]), unsigned(ctx->io[0x80]), or_dash(reason),
                 unsigned(sources), unsigned(enables), unsigned(active), unsigned(previous), unsigned(line));
}

void gbrt_log_stat_irq_request(GBContext* ctx, const char* reason, uint8_t ly, uint32_t mode, uint8_t stat,
                               uint8_t active, uint8_t if_before, uint8_t if_after) {
    FILE* f = ppu_trace(ctx);
    if (!f) return;
    std::fprintf(f,
                 "[STAT-REQ] frame=%llu cyc=%u pc=%04X bank=%u ly=%u mode=%u stat=%02X reason=%s active=%X "
                 "if_before=%02X if_after=%02X\n",
                 trace_frame(ctx), ctx->frame_cycles, unsigned(ctx->pc), trace_bank(ctx), unsigned(ly),
                 unsigned(mode), unsigned(stat), or_dash(reason), unsigned(active), unsigned(if_before),
                 unsigned(if_after));
}

void gbrt_log_interrupt_service(GBContext* ctx, const char* name, uint16_t vector, uint8_t if_before, uint8_t ie,
                                uint8_t bit, uint16_t pc, uint16_t sp) {
    FILE* f = ppu_trace(ctx);
    if (!f) return;
    const unsigned bank = pc >= 0x4000 ? ctx->rom_bank : 0;
    std::fprintf(f,
                 "[IRQ-SVC] frame=%llu cyc=%u pc=%04X bank=%u sp=%04X vec=%04X name=%s bit=%02X if_before=%02X "
                 "ie=%02X\n",
                 trace_frame(ctx), ctx->frame_cycles, unsigned(pc), bank, unsigned(sp), unsigned(vector),
                 or_dash(name), unsigned(bit), unsigned(if_before), unsigned(ie));
}

void gbrt_log_oam_snapshot(GBContext* ctx, const char* reason) {
    FILE* f = ppu_trace(ctx);
    if (!f || !ctx->oam) return;
    std::fprintf(f, "[OAM-SNAPSHOT] frame=%llu cyc=%u pc=%04X bank=%u ly=%u mode=%u reason=%s\n", trace_frame(ctx),
                 ctx->frame_cycles, unsigned(ctx->pc), trace_bank(ctx), unsigned(io_ly(ctx)), unsigned(io_mode(ctx)),
                 or_dash(reason));
    for (int i = 0; i < 40; ++i) {
        const uint8_t* o = ctx->oam + i * 4;
        std::fprintf(f, "[OAM] frame=%llu idx=%02d y=%02X x=%02X tile=%02X flags=%02X\n", trace_frame(ctx), i,
                     unsigned(o[0]), unsigned(o[1]), unsigned(o[2]), unsigned(o[3]));
    }
}

void gbrt_log_oam_write(GBContext* ctx, uint16_t addr, uint8_t value, int accepted, const char* reason) {
    FILE* f = ppu_trace(ctx);
    if (!f) return;
    std::fprintf(f,
                 "[OAM-WRITE] frame=%llu cyc=%u pc=%04X bank=%u ly=%u mode=%u addr=%04X val=%02X accepted=%u "
                 "reason=%s\n",
                 trace_frame(ctx), ctx->frame_cycles, unsigned(ctx->pc), trace_bank(ctx), unsigned(io_ly(ctx)),
                 unsigned(io_mode(ctx)), unsigned(addr), unsigned(value), unsigned(accepted ? 1 : 0),
                 or_dash(reason));
}

void gbrt_log_vram_write(GBContext* ctx, uint16_t addr, uint8_t value, int accepted, const char* reason) {
    FILE* f = ppu_trace(ctx);
    if (!f) return;
    std::fprintf(f,
                 "[VRAM-WRITE] frame=%llu cyc=%u pc=%04X bank=%u rom=%u ly=%u mode=%u addr=%04X val=%02X "
                 "accepted=%u reason=%s\n",
                 trace_frame(ctx), ctx->frame_cycles, unsigned(ctx->pc), trace_bank(ctx), unsigned(ctx->rom_bank),
                 unsigned(io_ly(ctx)), unsigned(io_mode(ctx)), unsigned(addr), unsigned(value),
                 unsigned(accepted ? 1 : 0), or_dash(reason));
}

void gbrt_log_dma_start(GBContext* ctx, uint8_t source_high) {
    FILE* f = ppu_trace(ctx);
    if (!f) return;
    std::fprintf(f, "[DMA-START] frame=%llu cyc=%u pc=%04X bank=%u ly=%u mode=%u src=%02X00\n", trace_frame(ctx),
                 ctx->frame_cycles, unsigned(ctx->pc), trace_bank(ctx), unsigned(io_ly(ctx)), unsigned(io_mode(ctx)),
                 unsigned(source_high));
}

void gbrt_note_lcd_transition(GBContext* ctx, int on, uint8_t old_lcdc, uint8_t new_lcdc, uint8_t ly, uint32_t mode) {
    ctx->lcd_transitions++;
    ctx->lcd_transition_index++;
    if (!on) {
        ctx->lcd_off = 1;
        ctx->lcd_off_start_cycles = gb_now(ctx);
        ctx->lcd_off_start_frame_cycles = ctx->frame_cycles;
        if (ctx->debug.log_lcd_transitions)
            std::fprintf(stderr, "[LCD] OFF cyc=%u frame_cycles=%u ly=%u mode=%s old=%02X new=%02X transition=%llu\n",
                         ctx->lcd_off_start_cycles, ctx->lcd_off_start_frame_cycles, unsigned(ly), mode_name(mode),
                         unsigned(old_lcdc), unsigned(new_lcdc), (unsigned long long)ctx->lcd_transition_index);
        return;
    }
    if (ctx->lcd_off) {
        ctx->lcd_off = 0;
        ctx->lcd_spans++;
        ctx->last_lcd_off_span = gb_now(ctx) - ctx->lcd_off_start_cycles;
        ctx->span_index++;
        if (ctx->debug.log_lcd_transitions)
            std::fprintf(stderr,
                         "[LCD] ON cyc=%u frame_cycles=%u ly=%u mode=%s old=%02X new=%02X span_cycles=%u "
                         "span_frame_cycles=%u frame_lcd_off_cycles=%u span_index=%llu\n",
                         gb_now(ctx), ctx->frame_cycles, unsigned(ly), mode_name(mode), unsigned(old_lcdc),
                         unsigned(new_lcdc), ctx->last_lcd_off_span,
                         ctx->frame_cycles - ctx->lcd_off_start_frame_cycles, ctx->frame_lcd_off_cycles,
                         (unsigned long long)ctx->span_index);
        return;
    }
    if (ctx->debug.log_lcd_transitions)
        std::fprintf(stderr,
                     "[LCD] ON cyc=%u frame_cycles=%u ly=%u mode=%s old=%02X new=%02X span_cycles=0 "
                     "span_frame_cycles=0 frame_lcd_off_cycles=%u span_index=%llu\n",
                     gb_now(ctx), ctx->frame_cycles, unsigned(ly), mode_name(mode), unsigned(old_lcdc),
                     unsigned(new_lcdc), ctx->frame_lcd_off_cycles, (unsigned long long)ctx->span_index);
}

void gbrt_dump_final_regs(GBContext* ctx) {
    const char* path = std::getenv("GBRT_REGS_LOG");
    if (!ctx || !path || !*path) return;
    ctx->f = uint8_t((ctx->f_z ? 0x80 : 0) | (ctx->f_n ? 0x40 : 0) | (ctx->f_h ? 0x20 : 0) | (ctx->f_c ? 0x10 : 0));
    char line[96];
    const int size = std::snprintf(line, sizeof line, "A=%02X F=%02X B=%02X C=%02X D=%02X E=%02X H=%02X L=%02X SP=%04X PC=%04X\n",
                                   ctx->a, ctx->f, ctx->b, ctx->c, ctx->d, ctx->e, ctx->h, ctx->l, unsigned(ctx->sp),
                                   unsigned(ctx->pc));
    std::string why;
    if (!host_write_file(path, line, size_t(size), &why))
        std::fprintf(stderr, "[GBRT] Cannot write the final registers to %s: %s\n", path, why.c_str());
}

void gbrt_log_serial_byte(uint8_t byte) {
    const char* path = std::getenv("GBRT_SERIAL_LOG");
    if (!s_serial_log_tried) {
        s_serial_log_tried = true;
        std::string why;
        if (path && *path) s_serial_log = host_open_write_stream(path, &why);
        if (path && *path && !s_serial_log)
            std::fprintf(stderr, "[GBRT] Cannot log serial output to %s: %s\n", path, why.c_str());
    }
    if (!s_serial_log) return;
    std::fputc(byte, s_serial_log);
    std::string why;
    if (host_write_stream_ok(s_serial_log, &why)) return;
    host_close_write_stream(s_serial_log);
    s_serial_log = nullptr;
    std::fprintf(stderr, "[GBRT] Serial log %s stopped: %s\n", path ? path : "", why.c_str());
}

}  // extern "C"
