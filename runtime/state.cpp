// State files ("GBSV"), battery RAM and the "CTRG" clock record.
//
// A state file is the 56-byte header, the 976-byte CPU and system block, then
// the memories and the raw picture and audio records back to back. Nothing in
// it is trusted: the reader checks the header against the live machine, reads
// everything into temporary buffers first, and clamps every bank number and
// index it installs so that a crafted file cannot reach outside a buffer.
#include "runtime/state.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/host_files.h"
#include "host/host_process.h"
#include "runtime/apu.h"
#include "runtime/clock.h"
#include "runtime/bus.h"
#include "runtime/dispatch.h"
#include "runtime/interp.h"
#include "runtime/mbc.h"
#include "runtime/ppu.h"
#include "runtime/snapshot.h"
#include "runtime/wide_view.h"

namespace {

constexpr uint32_t kWramSize = 32768;
constexpr uint32_t kVramSize = 16384;
constexpr uint32_t kOamSize = 160;
constexpr uint32_t kHramSize = 127;
constexpr uint32_t kIoSize = 129;

void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void put64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint64_t get64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

bool memories_present(const GBContext* ctx) {
    return ctx->rom && ctx->rom_size && ctx->wram && ctx->vram && ctx->oam && ctx->hram && ctx->io;
}

uint32_t ppu_record_size(const GBContext* ctx) { return ctx->ppu ? uint32_t(sizeof(GBPpu)) : 0; }
uint32_t apu_record_size(const GBContext* ctx) { return ctx->apu ? uint32_t(gb_audio_state_size()) : 0; }

void build_header(const GBContext* ctx, uint8_t out[GBRT_STATE_HEADER_SIZE]) {
    std::memset(out, 0, GBRT_STATE_HEADER_SIZE);
    std::memcpy(out, "GBSV", 4);
    put32(out + 4, GBRT_STATE_VERSION);
    put64(out + 8, gbrt_hash64(ctx->rom, size_t(ctx->rom_size)));
    put32(out + 16, uint32_t(ctx->rom_size));
    put32(out + 20, uint32_t(ctx->eram_size));
    put32(out + 24, kWramSize);
    put32(out + 28, kVramSize);
    put32(out + 32, kOamSize);
    put32(out + 36, kHramSize);
    put32(out + 40, kIoSize);
    put32(out + 44, ppu_record_size(ctx));
    put32(out + 48, apu_record_size(ctx));
}

// Bank registers, RTC selectors and counters come from outside: bring each
// into the range the bus and the mappers index with.
void clamp_installed_indexes(GBContext* ctx) {
    ctx->wram_bank &= 7;
    if (ctx->wram_bank == 0) ctx->wram_bank = 1;
    ctx->vram_bank &= 1;
    uint64_t rom_banks = ctx->rom_size / 0x4000;
    if (rom_banks == 0) rom_banks = 1;
    if (ctx->rom_bank >= rom_banks) ctx->rom_bank = uint16_t(ctx->rom_bank % rom_banks);
    uint64_t ram_banks = ctx->eram_size / 0x2000;
    if (ram_banks == 0) ram_banks = 1;
    if (ctx->ram_bank < 0x08 || ctx->ram_bank > 0x0C) {
        if (ctx->ram_bank >= ram_banks) ctx->ram_bank = uint8_t(ctx->ram_bank % ram_banks);
    }
    if (ctx->rtc_reg > 0x0C) ctx->rtc_reg = 0;
    ctx->rom_bank_upper &= 3;
    ctx->mbc_mode &= 1;
    ctx->dma.progress = ctx->dma.progress < 160 ? ctx->dma.progress : 160;
    if (ctx->hdma.blocks_remaining > 0x80) ctx->hdma.blocks_remaining = 0x80;
    ctx->rtc.s %= 60;
    ctx->rtc.m %= 60;
    ctx->rtc.h %= 24;
    ctx->rtc.latched_s %= 60;
    ctx->rtc.latched_m %= 60;
    ctx->rtc.latched_h %= 24;
    ctx->rtc.last_time &= 0x3FFFFF;
    for (GBInterpSite& s : ctx->sites) s.used = s.used ? 1 : 0;
}

// The picture unit's indexes and counters, clamped so the renderer and the
// mode machine never index outside their buffers.
void clamp_ppu_record(GBPpu* p) {
    p->margin_left = std::clamp(p->margin_left, 0, int32_t(GB_PPU_MAX_MARGIN));
    p->margin_right = std::clamp(p->margin_right, 0, int32_t(GB_PPU_MAX_MARGIN));
    p->line_width = 160 + p->margin_left + p->margin_right;
    if (p->mode > GB_PPU_MODE_DRAW) p->mode = GB_PPU_MODE_HBLANK;
    p->picture_stale = p->picture_stale ? 1 : 0;
    if (p->mode_cycles > GB_PPU_FRAME_DOTS) p->mode_cycles = 0;
    if (p->ly > 153) p->ly = 0;
    p->ly_wrapped = (p->ly_wrapped && p->ly == 153 && p->mode == GB_PPU_MODE_VBLANK) ? 1 : 0;
    if (p->window_line > 143) p->window_line = 143;
    p->render_x = std::clamp(p->render_x, 0, 160);
    if (p->scanline_sprite_count > 10) p->scanline_sprite_count = 10;
    if (p->scanline_sprite_list_count > 10) p->scanline_sprite_list_count = 10;
    for (GBPpuSpriteEntry& e : p->sprite_list) {
        e.oam_index %= 40;
        e.x = std::clamp(e.x, -8, 160 + GB_PPU_MAX_MARGIN);
        e.palette &= 7;
    }
}

// Fields that are flags on the machine are stored as bytes; keep them 0/1 so
// that no later test of "== 1" surprises.
uint8_t flag(uint8_t v) { return v ? 1 : 0; }

// The records the PC check does not judge, against what the cartridge and
// this build can run; empty when every one can. `cpu` is the file's raw
// block, `probe` the machine it describes (as code_can_continue built it).
std::string record_refusal(const GBContext* ctx, const uint8_t* cpu, const GBContext& probe) {
    char why[160];
    // The mapper is the cartridge's: a record naming another one would drive
    // this ROM through the wrong banking.
    if (cpu[0x06D] != ctx->mbc_type) {
        std::snprintf(why, sizeof why, "its mapper record names cartridge type %02X, and this cartridge is type %02X",
                      unsigned(cpu[0x06D]), unsigned(ctx->mbc_type));
        return why;
    }
    // Only MBC5 (and the camera) can show bank 0 at 4000-7FFF; the others
    // turn a 0 written to their bank register into 1.
    const GBMapperKind kind = gb_mbc_kind(ctx->mbc_type);
    const uint16_t raw_bank = get16(cpu + 0x068);
    const bool zero = kind == GB_MAPPER_MBC1 ? (raw_bank & 0x1F) == 0 : raw_bank == 0;
    if (zero && kind != GB_MAPPER_MBC5 && kind != GB_MAPPER_CAMERA) {
        std::snprintf(why, sizeof why, "its mapper record selects ROM bank %u at 4000-7FFF, which this cartridge's "
                      "mapper never does", unsigned(raw_bank));
        return why;
    }
    // The register as the file holds it, wrapped the way the bus wraps it
    // (the later clamp would hide a bank past the image's end).
    const uint32_t bank = raw_bank & gb_mbc_rom_bank_mask(&probe);
    const uint64_t banks = ctx->rom_size / 0x4000;
    if (bank >= banks || !gbrt_bank_has_code(bank)) {
        std::snprintf(why, sizeof why, "its mapper record selects ROM bank %u, which %s", unsigned(bank),
                      bank >= banks ? "the cartridge does not have" : "this build has no code for");
        return why;
    }
    // The last bytes of a bank: an instruction there runs on into the next
    // bank or into video RAM.
    const uint16_t pc = probe.pc;
    if ((pc >= 0x3FFD && pc <= 0x3FFF) || (pc >= 0x7FFD && pc <= 0x7FFF)) {
        std::snprintf(why, sizeof why, "it puts the CPU at %04X, in the last bytes of a ROM bank, where this build runs "
                      "no code from a state", unsigned(pc));
        return why;
    }
    // OAM DMA copies from 0000-DFFF only. While it runs, code fetched from the
    // bus it reads from sees the transfer's bytes; the translation cannot run
    // that, only the interpreter can.
    const GBDmaState& dma = probe.dma;
    if (dma.active || dma.pending) {
        if (dma.source_high > 0xDF) {
            std::snprintf(why, sizeof why, "its OAM DMA record copies from %02X00, which the console cannot copy from",
                          unsigned(dma.source_high));
            return why;
        }
        if (pc < 0x8000 && gb_dma_bus_of(pc) == gb_dma_source_bus(&probe) && probe.config.interpreter_disabled) {
            std::snprintf(why, sizeof why, "its OAM DMA record copies from %02X00 while the CPU runs code at %04X on the "
                          "same bus", unsigned(dma.source_high), unsigned(pc));
            return why;
        }
    }
    return std::string();
}

// What the escape throws to the guarded run that watches the frames: the
// fault's "[NATIVE]" line.
struct StateFault {
    std::string what;
};

// Frames of a loaded state run under a watch: a fault in them goes back to
// the machine as it was before the load instead of ending the program.
struct LoadGuard {
    GBContext* ctx = nullptr;
    std::vector<uint8_t> before;
    uint64_t first_frame = 0;
    std::string path;
};
LoadGuard s_guard;
// The context whose loaded state is being watched, or null.
GBContext* gbrt_state_guard_ctx = nullptr;
// The process's trial settings.
int s_trial_frames = 16;
int s_trial_timeout_ms = 250;
// Runs (the live watch and a trial here) that catch a StateFault.
int s_catchers = 0;
// In the trial's child, a fault ends the child with its line said.
bool s_in_trial_child = false;
bool s_last_unrunnable = false;

void guard_drop() {
    s_guard = LoadGuard{};
    gbrt_state_guard_ctx = nullptr;
}

// The watch is over once the state has run its first frames, or once the
// machine is one from before the load again (a rewind, a restart).
bool guard_over(const GBContext* ctx) {
    return ctx->frame_count < s_guard.first_frame ||
           ctx->frame_count - s_guard.first_frame >= uint64_t(s_trial_frames);
}

// The machine a snapshot holds, with the host's callbacks and trace files as
// they are now, and the game layer's picture-derived state dropped.
void restore(GBContext* ctx, const std::vector<uint8_t>& snapshot) {
    gb_state_load(ctx, snapshot.data());
    if (ctx->hooks.custom_reset) ctx->hooks.custom_reset(ctx);
}

// Runs the first frames of the state in a child process and tells whether
// they ran: a state can pass every check and still send the CPU where this
// build has no code (a return address on its stack, a jump into RAM), and
// that ends the program. The child has the live machine's copy; it installs
// the state, runs with no platform callbacks (no battery or clock writes, no
// sound, no link bytes) and ends without the program's exit handlers. The
// live machine is never touched. `fault` gets the child's last complaint, or
// for an untold trial why it could not tell.
enum class Trial { ran, failed, untold };

Trial run_first_frames(GBContext* ctx, int frames, const std::function<bool()>& install, std::string* fault) {
    const HostForkedRun run = host_run_forked(
        [&] {
            s_in_trial_child = true;
            s_catchers = 0;
            gbrt_state_guard_ctx = nullptr;
            if (ctx->hooks.trial_child) ctx->hooks.trial_child();
            ctx->callbacks = GBPlatformCallbacks{};
            ctx->entry_trace_file = nullptr;
            ctx->ppu_trace_file = nullptr;
            if (!install()) {
                std::fprintf(stderr, "its sound record could not be restored\n");
                return 3;
            }
            for (int i = 0; i < frames; ++i) gb_run_frame(ctx);
            return 0;
        },
        // Many times what the frames take on a loaded machine, short enough
        // not to be a freeze: a child that has not answered by then tells
        // nothing.
        s_trial_timeout_ms, 4096);
    if (run.verdict != HostForkedRun::ended) {
        *fault = run.why;
        return Trial::untold;
    }
    const int status = run.status;
    std::string said = run.said;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return Trial::ran;
    // The fault is named by the child's last "[NATIVE]" line, else its last line.
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
    size_t native = said.rfind("[NATIVE]");
    if (native != std::string::npos && native > 0 && said[native - 1] != '\n') native = std::string::npos;
    const size_t line = said.rfind('\n');
    std::string last = native != std::string::npos ? said.substr(native, said.find('\n', native) - native)
                       : line == std::string::npos ? said
                                                   : said.substr(line + 1);
    if (last.size() > 160) last.resize(160);
    char how[48];
    if (WIFSIGNALED(status)) std::snprintf(how, sizeof how, "signal %d", WTERMSIG(status));
    else std::snprintf(how, sizeof how, "exit code %d", WEXITSTATUS(status));
    *fault = last.empty() ? std::string(how) : last;
    return Trial::failed;
}

// The same frames run here, for when no child could tell: on the live
// machine with its callbacks and trace files taken away, a fault caught,
// and the machine put back as it was afterwards.
Trial run_first_frames_here(GBContext* ctx, int frames, const std::function<bool()>& install, std::string* fault) {
    std::vector<uint8_t> before(gb_state_size(ctx));
    gb_state_save(ctx, before.data());
    const GBPlatformCallbacks callbacks = ctx->callbacks;
    FILE* const entry_trace = ctx->entry_trace_file;
    FILE* const ppu_trace = ctx->ppu_trace_file;
    // A watch of an earlier load would catch these frames' fault as its own.
    GBContext* const watched = gbrt_state_guard_ctx;
    gbrt_state_guard_ctx = nullptr;
    ctx->callbacks = GBPlatformCallbacks{};
    ctx->entry_trace_file = nullptr;
    ctx->ppu_trace_file = nullptr;
    Trial verdict = Trial::ran;
    ++s_catchers;
    try {
        if (!install()) {
            *fault = "its sound record could not be restored";
            verdict = Trial::failed;
        } else {
            for (int i = 0; i < frames; ++i) gb_run_frame(ctx);
        }
    } catch (const StateFault& caught) {
        *fault = caught.what;
        verdict = Trial::failed;
    }
    --s_catchers;
    restore(ctx, before);
    ctx->callbacks = callbacks;
    ctx->entry_trace_file = entry_trace;
    ctx->ppu_trace_file = ppu_trace;
    gbrt_state_guard_ctx = watched;
    return verdict;
}

// Whether the machine the file describes could run on: the CPU and mapper
// records applied to a copy of the context whose memories are the file's,
// asked of the dispatcher before anything of the live machine changes. A
// file that passes the layout checks can still put the CPU in writable
// memory without code or send it to a bank with no handler, and the next
// dispatch would stop the game.
bool code_can_continue(const GBContext* ctx, const uint8_t* cpu, std::vector<uint8_t>& eram, std::vector<uint8_t>& wram,
                       std::vector<uint8_t>& vram, std::vector<uint8_t>& oam, std::vector<uint8_t>& hram,
                       std::vector<uint8_t>& io, std::vector<uint8_t>& ext, uint16_t* pc, uint32_t* bank,
                       std::string* refusal) {
    GBContext probe = *ctx;
    probe.eram = eram.empty() ? nullptr : eram.data();
    probe.wram = wram.data();
    probe.vram = vram.data();
    probe.oam = oam.data();
    probe.hram = hram.data();
    probe.io = io.data();
    if (!ext.empty()) probe.wram_ext = ext.data();
    gbrt_state_apply_cpu_block(&probe, cpu);
    *pc = probe.pc;
    *bank = gb_mbc_effective_rom_bank(&probe);
    *refusal = record_refusal(ctx, cpu, probe);
    return gbrt_code_runnable(&probe);
}

}  // namespace

extern "C" {

int gbrt_state_trial_frames(void) { return s_trial_frames; }

int gbrt_state_trial_timeout_ms(void) { return s_trial_timeout_ms; }

void gbrt_set_state_trial_frames(int frames) { s_trial_frames = frames > 0 ? frames : 0; }

void gbrt_set_state_trial_timeout_ms(int ms) { s_trial_timeout_ms = ms > 0 ? ms : 1; }

bool gbrt_state_guarded(const GBContext* ctx) { return gbrt_state_guard_ctx == ctx; }

void gbrt_state_guard_escape(GBContext* ctx, const char* fault) {
    if (!ctx) return;
    if (s_catchers > 0) throw StateFault{fault ? fault : ""};
    if (s_in_trial_child) {
        std::fprintf(stderr, "%s\n", fault ? fault : "");
        std::fflush(stderr);
        host_child_exit(5);
    }
}

uint32_t gbrt_state_guarded_run(GBContext* ctx, uint32_t budget, uint32_t (*run)(GBContext*, uint32_t)) {
    if (guard_over(ctx)) {
        guard_drop();
        return run(ctx, budget);
    }
    ++s_catchers;
    try {
        const uint32_t ran = run(ctx, budget);
        --s_catchers;
        return ran;
    } catch (const StateFault& caught) {
        --s_catchers;
        std::fprintf(stderr,
                     "[GBRT] Savestate %s: the state could not be run (%s); the game goes back to where it was "
                     "before the load\n",
                     s_guard.path.c_str(), caught.what.c_str());
        const std::vector<uint8_t> before = std::move(s_guard.before);
        guard_drop();
        restore(ctx, before);
        s_last_unrunnable = true;
        if (ctx->hooks.state_went_back) ctx->hooks.state_went_back(ctx);
        return 0;
    }
}

void gbrt_state_guard_forget(GBContext* ctx) {
    if (ctx && s_guard.ctx == ctx) guard_drop();
}
}

namespace {

// Far above any real state (the largest cartridge RAM and every memory
// block), so only a file that cannot be a state is refused for its size.
constexpr size_t kStateFileMax = size_t(16) << 20;

}  // namespace

extern "C" {

uint64_t gbrt_hash64_continue(uint64_t hash, const void* data, size_t length) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < length; ++i) {
        hash ^= p[i];
        hash *= GBRT_HASH64_PRIME;
    }
    return hash;
}

uint64_t gbrt_hash64(const void* data, size_t length) {
    return gbrt_hash64_continue(GBRT_HASH64_BASIS, data, length);
}

bool gbrt_read_exact(FILE* file, void* buffer, uint64_t length) {
    if (length == 0) return true;
    if (!file || !buffer) return false;
    return std::fread(buffer, 1, size_t(length), file) == size_t(length);
}

bool gbrt_write_exact(FILE* file, const void* data, uint64_t length) {
    if (length == 0) return true;
    if (!file || !data) return false;
    return std::fwrite(data, 1, size_t(length), file) == size_t(length);
}

void gbrt_state_build_cpu_block(const GBContext* ctx, uint8_t out[GBRT_STATE_CPU_BLOCK_SIZE]) {
    std::memset(out, 0, GBRT_STATE_CPU_BLOCK_SIZE);
    std::memcpy(out + 0x000, ctx, 24);
    std::memcpy(out + 0x018, &ctx->config, sizeof(GBConfig));
    std::memcpy(out + 0x028, ctx->save_id, 64);
    put16(out + 0x068, ctx->rom_bank);
    out[0x06A] = ctx->ram_bank;
    out[0x06B] = ctx->wram_bank;
    out[0x06C] = ctx->vram_bank;
    out[0x06D] = ctx->mbc_type;
    out[0x06E] = ctx->ram_enabled;
    out[0x06F] = ctx->mbc_mode;
    out[0x070] = ctx->rom_bank_upper;
    out[0x071] = ctx->rtc_mode;
    out[0x072] = ctx->rtc_reg;
    out[0x073] = ctx->last_joypad;
    out[0x074] = ctx->fallback_seen;
    out[0x075] = ctx->last_fallback_bank;
    out[0x076] = ctx->unimplemented_opcode_seen;
    out[0x077] = ctx->unimplemented_opcode;
    out[0x078] = ctx->unimplemented_opcode_bank;
    out[0x079] = ctx->frame_first.bank;
    out[0x07A] = ctx->frame_last.bank;
    put16(out + 0x07C, ctx->last_fallback_addr);
    put16(out + 0x07E, ctx->frame_first.addr);
    put16(out + 0x080, ctx->frame_last.addr);
    put16(out + 0x082, ctx->div_counter);
    out[0x084] = ctx->tima_reload_pending;
    std::memcpy(out + 0x086, &ctx->dma, 16);
    out[0x098] = ctx->serial_transfer.active;
    out[0x099] = ctx->serial_transfer.fast_clock;
    put32(out + 0x09C, ctx->serial_transfer.cycles_remaining);
    std::memcpy(out + 0x0A0, &ctx->rtc, 32);
    put32(out + 0x0C0, gb_now(ctx));
    put32(out + 0x0C4, ctx->frame_cycles);
    put32(out + 0x0C8, ctx->last_sync_cycles);
    put32(out + 0x0CC, ctx->cycle_budget);
    put32(out + 0x0D0, ctx->budget_start_cycles);
    out[0x0D4] = ctx->frame_done;
    out[0x0D5] = ctx->lcd_off;
    put32(out + 0x0D8, ctx->lcd_off_start_cycles);
    put32(out + 0x0DC, ctx->lcd_off_start_frame_cycles);
    put32(out + 0x0E0, ctx->frame_lcd_off_cycles);
    put32(out + 0x0E4, ctx->lcd_transitions);
    put32(out + 0x0E8, ctx->lcd_spans);
    put32(out + 0x0EC, ctx->last_lcd_off_span);
    put64(out + 0x0F0, ctx->total_lcd_off_cycles);
    put64(out + 0x0F8, ctx->lcd_transition_index);
    put64(out + 0x100, ctx->span_index);
    put32(out + 0x108, ctx->frame_fallbacks);
    put64(out + 0x110, ctx->total_fallbacks);
    put64(out + 0x118, ctx->total_entries);
    put64(out + 0x120, ctx->total_instructions);
    put64(out + 0x128, ctx->total_cycles);
    put64(out + 0x130, ctx->frame_interp_instr);
    put64(out + 0x138, ctx->frame_interp_cycles);
    put16(out + 0x140, ctx->unimplemented_opcode_addr);
    GBInterpSite sites[16];
    gbrt_interpreter_sites_in_order(ctx, sites);
    std::memcpy(out + 0x148, sites, sizeof(sites));
    put64(out + 0x3C8, ctx->frame_count);
}

void gbrt_state_apply_cpu_block(GBContext* ctx, const uint8_t in[GBRT_STATE_CPU_BLOCK_SIZE]) {
    gb_clock_forget(ctx);
    std::memcpy(ctx, in, 24);
    // The live configuration and save id stay: a file must not redirect where
    // battery RAM goes, nor flip the model or the interpreter switch.
    for (uint8_t* f : {&ctx->f_z, &ctx->f_n, &ctx->f_h, &ctx->f_c, &ctx->ime, &ctx->halted, &ctx->stopped,
                       &ctx->stop_mode_active, &ctx->halt_bug, &ctx->single_step, &ctx->cgb_double_speed})
        *f = flag(*f);
    if (ctx->ime_pending > 2) ctx->ime_pending = 2;
    ctx->f &= 0xF0;
    ctx->rom_bank = get16(in + 0x068);
    ctx->ram_bank = in[0x06A];
    ctx->wram_bank = in[0x06B];
    ctx->vram_bank = in[0x06C];
    ctx->mbc_type = in[0x06D];
    ctx->ram_enabled = flag(in[0x06E]);
    ctx->mbc_mode = in[0x06F];
    ctx->rom_bank_upper = in[0x070];
    ctx->rtc_mode = flag(in[0x071]);
    ctx->rtc_reg = in[0x072];
    ctx->last_joypad = in[0x073];
    ctx->fallback_seen = flag(in[0x074]);
    ctx->last_fallback_bank = in[0x075];
    ctx->unimplemented_opcode_seen = flag(in[0x076]);
    ctx->unimplemented_opcode = in[0x077];
    ctx->unimplemented_opcode_bank = in[0x078];
    ctx->frame_first.bank = in[0x079];
    ctx->frame_last.bank = in[0x07A];
    ctx->last_fallback_addr = get16(in + 0x07C);
    ctx->frame_first.addr = get16(in + 0x07E);
    ctx->frame_last.addr = get16(in + 0x080);
    ctx->div_counter = get16(in + 0x082);
    ctx->tima_reload_pending = in[0x084];
    std::memcpy(&ctx->dma, in + 0x086, 16);
    ctx->serial_transfer.active = flag(in[0x098]);
    ctx->serial_transfer.fast_clock = flag(in[0x099]);
    ctx->serial_transfer.cycles_remaining = get32(in + 0x09C);
    std::memcpy(&ctx->rtc, in + 0x0A0, 32);
    gb_set_now(ctx, get32(in + 0x0C0));
    ctx->frame_cycles = get32(in + 0x0C4);
    ctx->last_sync_cycles = get32(in + 0x0C8);
    ctx->cycle_budget = get32(in + 0x0CC);
    ctx->budget_start_cycles = get32(in + 0x0D0);
    ctx->frame_done = flag(in[0x0D4]);
    ctx->lcd_off = flag(in[0x0D5]);
    ctx->lcd_off_start_cycles = get32(in + 0x0D8);
    ctx->lcd_off_start_frame_cycles = get32(in + 0x0DC);
    ctx->frame_lcd_off_cycles = get32(in + 0x0E0);
    ctx->lcd_transitions = get32(in + 0x0E4);
    ctx->lcd_spans = get32(in + 0x0E8);
    ctx->last_lcd_off_span = get32(in + 0x0EC);
    ctx->total_lcd_off_cycles = get64(in + 0x0F0);
    ctx->lcd_transition_index = get64(in + 0x0F8);
    ctx->span_index = get64(in + 0x100);
    ctx->frame_fallbacks = get32(in + 0x108);
    ctx->total_fallbacks = get64(in + 0x110);
    ctx->total_entries = get64(in + 0x118);
    ctx->total_instructions = get64(in + 0x120);
    ctx->total_cycles = get64(in + 0x128);
    ctx->frame_interp_instr = get64(in + 0x130);
    ctx->frame_interp_cycles = get64(in + 0x138);
    ctx->unimplemented_opcode_addr = get16(in + 0x140);
    std::memcpy(ctx->sites, in + 0x148, sizeof(ctx->sites));
    gbrt_interpreter_sites_in_order(ctx, ctx->sites);  // the order sessions are noted in
    ctx->frame_count = get64(in + 0x3C8);
    clamp_installed_indexes(ctx);
}

int gb_context_save_state_file(GBContext* ctx, const char* path) {
    gb_clock_sync_audio(ctx);
    if (!ctx || !path || !*path || !memories_present(ctx)) return 0;
    // State files hold the converted picture.
    if (ctx->ppu) ppu_get_framebuffer(ctx->ppu);

    std::vector<uint8_t> apu_block(apu_record_size(ctx));
    // Written beside the target and renamed over it, so a failed save keeps
    // the previous good file.
    HostFileWriter file(path);
    if (!file.opened()) {
        std::fprintf(stderr, "[GBRT] Failed to open savestate for writing: %s\n", path);
        return 0;
    }
    if (ctx->apu && !gb_audio_save_state(ctx->apu, apu_block.data(), apu_block.size())) {
        std::fprintf(stderr, "[GBRT] Failed to serialize APU state for savestate: %s\n", path);
        return 0;
    }

    uint8_t header[GBRT_STATE_HEADER_SIZE];
    uint8_t cpu[GBRT_STATE_CPU_BLOCK_SIZE];
    build_header(ctx, header);
    gbrt_state_build_cpu_block(ctx, cpu);

    auto put = [&](const void* data, uint64_t length) { return length == 0 || file.write(data, size_t(length)); };
    bool ok = put(header, sizeof header) && put(cpu, sizeof cpu) && put(ctx->eram, ctx->eram ? ctx->eram_size : 0) &&
              put(ctx->wram, kWramSize) && put(ctx->vram, kVramSize) && put(ctx->oam, kOamSize) &&
              put(ctx->hram, kHramSize) && put(ctx->io, kIoSize) && put(ctx->ppu, ppu_record_size(ctx)) &&
              put(apu_block.data(), apu_block.size());
    if (ok && ctx->wram_ext && ctx->wram_ext_size > 0) {
        uint8_t tag[8];
        std::memcpy(tag, "GRWX", 4);
        put32(tag + 4, ctx->wram_ext_size);
        ok = put(tag, 8) && put(ctx->wram_ext, ctx->wram_ext_size);
    }
    if (!ok || !file.commit()) {
        std::fprintf(stderr, "[GBRT] Failed to write savestate: %s (%s)\n", path, file.error().c_str());
        return 0;
    }
    std::fprintf(stdout, "[GBRT] Saved state to %s\n", path);
    return 1;
}

bool gbrt_state_last_load_unrunnable(void) { return s_last_unrunnable; }

}  // extern "C"

namespace {

// Every record of a state file, read whole before anything is installed.
struct StateRecords {
    std::vector<uint8_t> cpu, eram, wram, vram, oam, hram, io, ppu, apu;
    std::vector<uint8_t> ext;  // the WRAM extension; empty when the machine has none
};

// Whether the header describes this machine: its ROM and the sizes of its
// memories and records. Says why not in the log.
bool header_fits(const GBContext* ctx, const uint8_t* header, const char* path) {
    if (std::memcmp(header, "GBSV", 4) != 0) {
        std::fprintf(stderr, "[GBRT] Savestate has invalid magic: %s\n", path);
        return false;
    }
    if (get32(header + 4) != GBRT_STATE_VERSION) {
        std::fprintf(stderr, "[GBRT] Savestate version mismatch for %s (got %u, expected %u)\n", path,
                     get32(header + 4), unsigned(GBRT_STATE_VERSION));
        return false;
    }
    if (get32(header + 16) != ctx->rom_size || uint64_t(get32(header + 16)) != ctx->rom_size ||
        get64(header + 8) != gbrt_hash64(ctx->rom, size_t(ctx->rom_size))) {
        std::fprintf(stderr, "[GBRT] Savestate ROM mismatch for %s\n", path);
        return false;
    }
    const uint64_t eram_size = ctx->eram ? ctx->eram_size : 0;
    if (get32(header + 20) != eram_size || get32(header + 24) != kWramSize || get32(header + 28) != kVramSize ||
        get32(header + 32) != kOamSize || get32(header + 36) != kHramSize || get32(header + 40) != kIoSize) {
        std::fprintf(stderr, "[GBRT] Savestate memory layout mismatch for %s\n", path);
        return false;
    }
    if (get32(header + 44) != ppu_record_size(ctx)) {
        std::fprintf(stderr, "[GBRT] Savestate PPU layout mismatch for %s\n", path);
        return false;
    }
    if (get32(header + 48) != apu_record_size(ctx)) {
        std::fprintf(stderr, "[GBRT] Savestate APU layout mismatch for %s\n", path);
        return false;
    }
    return true;
}

// Reads the file's records for this machine; false (said in the log) when
// it cannot be opened or read, or describes another machine.
bool read_state_file(const GBContext* ctx, const char* path, StateRecords* r) {
    std::string why;
    FILE* file = host_open_read(path, kStateFileMax, &why);
    if (!file) {
        std::fprintf(stderr, "[GBRT] Failed to open savestate for reading: %s (%s)\n", path, why.c_str());
        return false;
    }
    struct Closer {
        FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{file};

    uint8_t header[GBRT_STATE_HEADER_SIZE];
    if (!gbrt_read_exact(file, header, sizeof header)) {
        std::fprintf(stderr, "[GBRT] Failed to read savestate header: %s\n", path);
        return false;
    }
    if (!header_fits(ctx, header, path)) return false;
    r->cpu.resize(GBRT_STATE_CPU_BLOCK_SIZE);
    r->eram.resize(ctx->eram ? ctx->eram_size : 0);
    r->wram.resize(kWramSize);
    r->vram.resize(kVramSize);
    r->oam.resize(kOamSize);
    r->hram.resize(kHramSize);
    r->io.resize(kIoSize);
    r->ppu.resize(ppu_record_size(ctx));
    r->apu.resize(apu_record_size(ctx));
    for (std::vector<uint8_t>* b : {&r->cpu, &r->eram, &r->wram, &r->vram, &r->oam, &r->hram, &r->io, &r->ppu, &r->apu}) {
        if (!gbrt_read_exact(file, b->data(), b->size())) {
            std::fprintf(stderr, "[GBRT] Failed to load savestate data: %s\n", path);
            return false;
        }
    }
    if (ctx->wram_ext && ctx->wram_ext_size > 0) {
        // An extension the file does not carry is cleared on load.
        r->ext.assign(ctx->wram_ext_size, 0);
        uint8_t tag[8];
        if (gbrt_read_exact(file, tag, 8) && std::memcmp(tag, "GRWX", 4) == 0) {
            uint64_t n = get32(tag + 4);
            if (n > r->ext.size()) n = r->ext.size();
            if (!gbrt_read_exact(file, r->ext.data(), n)) {
                std::fprintf(stderr, "[GBRT] Failed to load savestate data: %s\n", path);
                return false;
            }
        }
    }
    return true;
}

// Whether the CPU and mapper records would leave the machine where it can
// run on; false (said in the log) when not. `unrunnable` is set for either
// refusal.
bool records_can_run(const GBContext* ctx, const char* path, StateRecords& r, bool* unrunnable) {
    uint16_t refused_pc = 0;
    uint32_t refused_bank = 0;
    std::string refusal;
    const bool runnable = code_can_continue(ctx, r.cpu.data(), r.eram, r.wram, r.vram, r.oam, r.hram, r.io, r.ext,
                                            &refused_pc, &refused_bank, &refusal);
    *unrunnable = !runnable || !refusal.empty();
    if (runnable && !refusal.empty()) {
        std::fprintf(stderr, "[GBRT] Savestate refused: %s: %s; the game goes on as it was\n", path, refusal.c_str());
        return false;
    }
    if (!runnable) {
        // A bank names the place only in the switchable window.
        char place[32];
        if (refused_pc >= 0x4000 && refused_pc < 0x8000)
            std::snprintf(place, sizeof place, "%04X of ROM bank %u", unsigned(refused_pc), unsigned(refused_bank));
        else
            std::snprintf(place, sizeof place, "%04X", unsigned(refused_pc));
        std::fprintf(stderr,
                     "[GBRT] Savestate refused: %s puts the CPU at %s, where this build has no code to run; the game "
                     "goes on as it was\n",
                     path, place);
        return false;
    }
    return true;
}

// Installs every record into `into`; false when the sound unit refuses its
// record (the machine is then part loaded, so only the trial's copy may
// fail here: the live one installs what the copy already took).
bool install_records(GBContext* into, const StateRecords& r) {
    if (!r.eram.empty()) std::memcpy(into->eram, r.eram.data(), r.eram.size());
    std::memcpy(into->wram, r.wram.data(), kWramSize);
    std::memcpy(into->vram, r.vram.data(), kVramSize);
    std::memcpy(into->oam, r.oam.data(), kOamSize);
    std::memcpy(into->hram, r.hram.data(), kHramSize);
    std::memcpy(into->io, r.io.data(), kIoSize);
    if (into->ppu && !r.ppu.empty()) {
        std::memcpy(static_cast<void*>(into->ppu), r.ppu.data(), r.ppu.size());
        clamp_ppu_record(into->ppu);
    }
    if (into->apu && !r.apu.empty() && !gb_audio_load_state(into->apu, r.apu.data(), r.apu.size())) return false;
    if (!r.ext.empty()) std::memcpy(into->wram_ext, r.ext.data(), r.ext.size());
    // The serial fields that belong to the link peer survive the load.
    const uint8_t deferred = into->serial_transfer.deferred;
    const uint8_t slave_armed = into->serial_transfer.slave_armed;
    const uint8_t slave_outgoing = into->serial_transfer.slave_outgoing;
    gbrt_state_apply_cpu_block(into, r.cpu.data());
    into->serial_transfer.deferred = deferred;
    into->serial_transfer.slave_armed = slave_armed;
    into->serial_transfer.slave_outgoing = slave_outgoing;

    gb_ws_reapply(into);
    if (into->hooks.custom_reset) into->hooks.custom_reset(into);
    into->frame_hold_active = 0;
    into->frame_hold_release_pending = 0;
    into->frame_hold_released_by_limit = 0;
    into->frame_hold_cycles = 0;
    if (into->hooks.game_state.file_loaded) into->hooks.game_state.file_loaded(into);
    return true;
}

// The state's first frames, run in a child and, when that cannot tell,
// here; true unless they failed (`fault` says how).
bool first_frames_run(GBContext* ctx, const char* path, int frames, const StateRecords& r, std::string* fault) {
    if (frames <= 0) return true;
    Trial trial = run_first_frames(ctx, frames, [&] { return install_records(ctx, r); }, fault);
    // A trial that cannot tell is no pass: the frames are tried here.
    if (trial == Trial::untold) {
        std::fprintf(stderr, "[GBRT] Savestate %s: the trial in a process of its own told nothing (%s); its "
                     "first frames are tried here\n", path, fault->c_str());
        fault->clear();
        trial = run_first_frames_here(ctx, frames, [&] { return install_records(ctx, r); }, fault);
    }
    return trial != Trial::failed;
}

}  // namespace

extern "C" {

int gb_context_load_state_file(GBContext* ctx, const char* path) {
    s_last_unrunnable = false;
    if (!ctx || !path || !*path || !memories_present(ctx)) return 0;
    StateRecords records;
    if (!read_state_file(ctx, path, &records)) return 0;
    if (!records_can_run(ctx, path, records, &s_last_unrunnable)) return 0;
    std::string fault;
    const int frames = s_trial_frames;
    if (!first_frames_run(ctx, path, frames, records, &fault)) {
        s_last_unrunnable = true;
        std::fprintf(stderr,
                     "[GBRT] Savestate refused: %s: the state could not be run (%s); the game goes on as it was\n",
                     path, fault.c_str());
        return 0;
    }
    // The machine as it was, kept for the state's first frames whatever the
    // trial said (the live game's input can take another road than the
    // trial's). A watch still running keeps the machine it already holds,
    // the last one known to run.
    if (s_guard.ctx == ctx && guard_over(ctx)) guard_drop();
    if (frames > 0 && s_guard.ctx != ctx) {
        s_guard = LoadGuard{};
        s_guard.before.resize(gb_state_size(ctx));
        gb_state_save(ctx, s_guard.before.data());
        s_guard.ctx = ctx;
    }
    if (!install_records(ctx, records)) {
        std::fprintf(stderr, "[GBRT] Failed to restore APU state from savestate: %s\n", path);
        if (s_guard.ctx == ctx) {
            const std::vector<uint8_t> before = std::move(s_guard.before);
            guard_drop();
            restore(ctx, before);
        }
        return 0;
    }
    if (frames > 0) {
        s_guard.first_frame = ctx->frame_count;
        s_guard.path = path;
        gbrt_state_guard_ctx = ctx;
    }

    std::fprintf(stdout, "[GBRT] Loaded state from %s\n", path);
    return 1;
}

bool gbrt_rom_has_battery(const GBContext* ctx) {
    return ctx && ctx->rom && ctx->rom_size >= 330 && gb_cart_type_has_battery(ctx->rom[0x147]);
}

bool gbrt_rom_has_clock(const GBContext* ctx) {
    return ctx && ctx->rom && ctx->rom_size >= 330 && (ctx->rom[0x147] == 0x0F || ctx->rom[0x147] == 0x10);
}

void gbrt_rtc_build_record(const GBContext* ctx, int64_t wall_seconds, uint8_t out[GBRT_RTC_RECORD_SIZE]) {
    std::memset(out, 0, GBRT_RTC_RECORD_SIZE);
    std::memcpy(out, "CTRG", 4);
    put32(out + 4, 1);
    put64(out + 8, wall_seconds < 0 ? 0 : uint64_t(wall_seconds));
    put64(out + 16, ctx->rtc.last_time);
    const GBRtc& r = ctx->rtc;
    const uint8_t regs[11] = {r.s, r.m, r.h, r.dl, r.dh, r.latched_s, r.latched_m, r.latched_h,
                              r.latched_dl, r.latched_dh, r.latch_state};
    std::memcpy(out + 24, regs, sizeof regs);
}

bool gbrt_rtc_apply_record(GBContext* ctx, const uint8_t in[GBRT_RTC_RECORD_SIZE], int64_t now) {
    if (std::memcmp(in, "CTRG", 4) != 0 || get32(in + 4) != 1) return false;
    GBRtc& r = ctx->rtc;
    r.s = in[24];
    r.m = in[25];
    r.h = in[26];
    r.dl = in[27];
    r.dh = in[28];
    r.latched_s = in[29];
    r.latched_m = in[30];
    r.latched_h = in[31];
    r.latched_dl = in[32];
    r.latched_dh = in[33];
    r.latch_state = in[34];
    r.last_time = get64(in + 16) & 0x3FFFFF;
    r.active = (r.dh & 0x40) ? 0 : 1;

    const uint64_t stored = get64(in + 8);
    if (r.active && stored != 0 && now > 0 && stored < uint64_t(now)) {
        uint64_t t = uint64_t(now) - stored + r.s;
        r.s = uint8_t(t % 60);
        t = t / 60 + r.m;
        r.m = uint8_t(t % 60);
        t = t / 60 + r.h;
        r.h = uint8_t(t % 24);
        const uint64_t days = t / 24 + (r.dl | (uint64_t(r.dh & 1) << 8));
        r.dl = uint8_t(days % 256);
        const uint8_t carry = (days > 511 || (r.dh & 0x80)) ? 0x80 : 0;
        r.dh = uint8_t((r.dh & 0x40) | ((days % 512) >> 8) | carry);
        r.latched_s = r.s;
        r.latched_m = r.m;
        r.latched_h = r.h;
        r.latched_dl = r.dl;
        r.latched_dh = r.dh;
        r.active = (r.dh & 0x40) ? 0 : 1;
    }
    return true;
}

int gb_context_save_ram(GBContext* ctx) {
    if (!ctx || !ctx->eram || ctx->eram_size == 0 || !ctx->callbacks.save_battery_ram) return 0;
    char id[64];
    gb_context_get_save_id(ctx, id);
    const bool battery_ok = ctx->callbacks.save_battery_ram(ctx, id, ctx->eram, size_t(ctx->eram_size));
    std::fprintf(stdout, battery_ok ? "[GBRT] Saved battery RAM for '%s'\n" : "[GBRT] Failed to save battery RAM for '%s'\n",
                 id);
    if (!gbrt_rom_has_clock(ctx)) return battery_ok ? 1 : 0;
    if (!ctx->callbacks.save_rtc) return 0;
    uint8_t record[GBRT_RTC_RECORD_SIZE];
    gbrt_rtc_build_record(ctx, gbrt_wall_clock_now(), record);
    if (ctx->callbacks.save_rtc(ctx, id, record, sizeof record)) {
        std::fprintf(stdout, "[GBRT] Saved RTC data for '%s'\n", id);
        return battery_ok ? 1 : 0;
    }
    std::fprintf(stdout, "[GBRT] Failed to save RTC data for '%s'\n", id);
    return 0;
}

// Within the C block an unnamed namespace leaves the name external; static
// keeps it this file's.
static int (*s_unsaved_report)(void) = nullptr;

void gb_set_unsaved_report(int (*report)(void)) { s_unsaved_report = report; }

int gb_context_save_ram_for_exit(GBContext* ctx) {
    const bool has_ram = ctx && ctx->eram && ctx->eram_size != 0 && ctx->callbacks.save_battery_ram;
    const int status = has_ram && !gb_context_save_ram(ctx) ? 1 : 0;
    // Every ending that could not write says what is lost, the same way.
    if (status && s_unsaved_report) s_unsaved_report();
    return status;
}

void gb_context_try_load_battery_ram(GBContext* ctx) {
    if (!ctx || !ctx->eram || ctx->eram_size == 0 || !ctx->callbacks.load_battery_ram) return;
    if (!gbrt_rom_has_battery(ctx)) return;
    char id[64];
    gb_context_get_save_id(ctx, id);
    if (ctx->callbacks.load_battery_ram(ctx, id, ctx->eram, size_t(ctx->eram_size))) {
        std::fprintf(stdout, "[GBRT] Loaded battery RAM for '%s'\n", id);
        return;
    }
    if (!ctx->save_id[0]) return;
    char title[17];
    gb_context_get_rom_title(ctx, title);
    if (std::strcmp(title, id) != 0 &&
        ctx->callbacks.load_battery_ram(ctx, title, ctx->eram, size_t(ctx->eram_size)))
        std::fprintf(stdout, "[GBRT] Loaded battery RAM for '%s' via legacy title fallback\n", title);
}

void gb_context_try_load_rtc(GBContext* ctx) {
    if (!ctx || !ctx->callbacks.load_rtc || !gbrt_rom_has_clock(ctx)) return;
    char id[64];
    gb_context_get_save_id(ctx, id);
    uint8_t record[GBRT_RTC_RECORD_SIZE] = {};
    const char* used = nullptr;
    char title[17];
    bool via_title = false;
    if (ctx->callbacks.load_rtc(ctx, id, record, sizeof record)) {
        used = id;
    } else if (ctx->save_id[0]) {
        gb_context_get_rom_title(ctx, title);
        if (std::strcmp(title, id) != 0 && ctx->callbacks.load_rtc(ctx, title, record, sizeof record)) {
            used = title;
            via_title = true;
        }
    }
    if (!used) return;
    if (!gbrt_rtc_apply_record(ctx, record, gbrt_wall_clock_now())) return;
    std::fprintf(stdout, via_title ? "[GBRT] Loaded RTC data for '%s' via legacy title fallback\n"
                                   : "[GBRT] Loaded RTC data for '%s'\n",
                 used);
}

}  // extern "C"
