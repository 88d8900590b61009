// The machine context: creation, post-boot reset of each hardware model,
// ROM and boot ROM loading, save ids, the WRAM extension and the wall clock.
#include "runtime/gb_context.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "runtime/apu.h"
#include "runtime/cpu.h"
#include "runtime/dispatch.h"
#include "runtime/game_interface.h"
#include "runtime/ir.h"
#include "runtime/ppu.h"
#include "runtime/sgb.h"
#include "runtime/state.h"
#include "runtime/custom_frame.h"
#include "runtime/trace.h"

// The process's wall-clock epoch: -1 none; read from GBRT_RTC_EPOCH once.
static int64_t g_rtc_epoch_override = -1;
// Set to 1 once the environment has been consulted or gbrt_set_rtc_epoch has decided the matter,
// so later time queries skip the lookup. gbrt_clear_rtc_epoch sets it back to 0.
static int g_rtc_epoch_resolved = 0;

namespace {

constexpr size_t kWramSize = 32 * 1024;
constexpr size_t kVramSize = 16 * 1024;
constexpr size_t kOamSize = 160;
constexpr size_t kHramSize = 127;
// 128 registers from 0xFF00 plus one slot at index 0x80 for IE, so a table row with offset 0x80
// still lands inside the block.
constexpr size_t kIoSize = 129;
// 0x1E00 bytes, the length of the echo area from 0xE000 to 0xFDFF. The second bank's window is
// held to the same limit.
constexpr uint16_t kEchoWindowMax = 7680;
constexpr uint16_t kCartWindowMax = 8192;

// Used when gb_context_create is given no configuration: the monochrome model.
const GBConfig kBuiltinConfig = {
    /*model*/ 0, /*cgb_compatibility_mode*/ 0, /*rom_supports_cgb*/ 0, /*rom_cgb_only*/ 0,
    /*rom_supports_sgb*/ 0, /*reserved0*/ 0, /*reserved1*/ 1, /*serial_enabled*/ 1,
    /*interpreter_disabled*/ 0, /*reserved2*/ 100,
};

// One row per register; gb_context_reset picks one of the three value columns. A register without
// a row keeps the zero from clear_reset_fields. DIV (0x04) has none because it is derived from the
// divider counter.
struct IoInit {
    uint8_t reg;  // offset from 0xFF00; 0x80 is IE
    uint8_t dmg;
    uint8_t cgb;
    // A monochrome cartridge on the colour machine: its boot leaves both
    // joypad lines deselected and the serial port on the external clock.
    uint8_t compat;
};

// Register values the boot ROMs leave behind. Sound registers match on both
// families; the CGB boot ROM additionally leaves its own registers set.
const IoInit kPostBootIo[] = {
    {0x00, 0xCF, 0xCF, 0xFF}, {0x01, 0x00, 0x00, 0x00}, {0x02, 0x7E, 0x7F, 0x7E}, {0x05, 0x00, 0x00, 0x00},
    {0x06, 0x00, 0x00, 0x00}, {0x07, 0xF8, 0xF8, 0xF8}, {0x0F, 0xE1, 0xE1, 0xE1},
    {0x10, 0x80, 0x80, 0x80}, {0x11, 0xBF, 0xBF, 0xBF}, {0x12, 0xF3, 0xF3, 0xF3}, {0x13, 0xFF, 0xFF, 0xFF},
    {0x14, 0xBF, 0xBF, 0xBF}, {0x16, 0x3F, 0x3F, 0x3F}, {0x17, 0x00, 0x00, 0x00}, {0x18, 0xFF, 0xFF, 0xFF},
    {0x19, 0xBF, 0xBF, 0xBF}, {0x1A, 0x7F, 0x7F, 0x7F}, {0x1B, 0xFF, 0xFF, 0xFF}, {0x1C, 0x9F, 0x9F, 0x9F},
    {0x1D, 0xFF, 0xFF, 0xFF}, {0x1E, 0xBF, 0xBF, 0xBF}, {0x20, 0xFF, 0xFF, 0xFF}, {0x21, 0x00, 0x00, 0x00},
    {0x22, 0x00, 0x00, 0x00}, {0x23, 0xBF, 0xBF, 0xBF}, {0x24, 0x77, 0x77, 0x77}, {0x25, 0xF3, 0xF3, 0xF3},
    {0x26, 0xF1, 0xF1, 0xF1}, {0x46, 0xFF, 0x00, 0x00}, {0x4D, 0x00, 0x7E, 0x7E}, {0x4F, 0x00, 0xFE, 0xFE},
    {0x51, 0x00, 0xFF, 0xFF}, {0x52, 0x00, 0xFF, 0xFF}, {0x53, 0x00, 0xFF, 0xFF}, {0x54, 0x00, 0xFF, 0xFF},
    {0x55, 0x00, 0xFF, 0xFF}, {0x56, 0x00, 0x3E, 0x3E}, {0x68, 0x00, 0xC0, 0xC8}, {0x6A, 0x00, 0xC0, 0xD0},
    {0x70, 0x00, 0xF8, 0xF8}, {0x80, 0x00, 0x00, 0x00},
};

// `f` is the packed form of the flags and must agree with f_h and f_c; Z = 1 and N = 0 are
// supplied by apply_cpu. So 0xB0 goes with H = C = 1, and 0x80 with H = C = 0. The low byte of
// div_counter sets when DIV next steps: 0xABC8 + 56 = 0xAC00.
struct CpuInit {
    uint8_t a, f, b, c, d, e, h, l;
    uint8_t f_h, f_c;
    uint16_t div_counter;
};

// The divider runs from power-on, so at the hand-off it holds how long the
// boot program ran: a DIV read whose instruction ends 56 cycles after the
// hand-off on the monochrome machine (100 on the colour one in CGB mode, 140
// with a monochrome cartridge whose licensee is not the console maker) is
// the first to see the upper byte step.
const CpuInit kCpuDmg = {0x01, 0xB0, 0x00, 0x13, 0x00, 0xD8, 0x01, 0x4D, 1, 1, 0xABC8};
const CpuInit kCpuCgb = {0x11, 0x80, 0x00, 0x00, 0xFF, 0x56, 0x00, 0x0D, 0, 0, 0x1E9C};
// Differs from kCpuCgb in B alone: 1 instead of 0, the value by which colour games recognise this
// machine.
const CpuInit kCpuGba = {0x11, 0x80, 0x01, 0x00, 0xFF, 0x56, 0x00, 0x0D, 0, 0, 0x1E9C};
// C, H and L here are provisional, as apply_compat_checksum overwrites them straight afterwards.
const CpuInit kCpuCompat = {0x11, 0x80, 0x00, 0x00, 0x00, 0x08, 0x00, 0x7C, 0, 0, 0x2674};

// External RAM by header RAM-size code; codes 4 and 5 are not in size order.
const uint32_t kEramBySizeCode[6] = {0, 2048, 8192, 32768, 131072, 65536};

// What the DMG boot ROM leaves in VRAM besides the logo: the (R) mark tile.
const uint8_t kRegisteredMark[8] = {0x3C, 0x42, 0xB9, 0xA5, 0xB9, 0xA5, 0x42, 0x3C};

// Fills both the packed flags and the four separate flag bytes, since the CPU helpers work on the
// separate ones. SP and PC are left to the caller.
void apply_cpu(GBContext* ctx, const CpuInit& r) {
    ctx->a = r.a;
    ctx->f = r.f;
    ctx->b = r.b;
    ctx->c = r.c;
    ctx->d = r.d;
    ctx->e = r.e;
    ctx->h = r.h;
    ctx->l = r.l;
    ctx->f_z = 1;
    ctx->f_n = 0;
    ctx->f_h = r.f_h;
    ctx->f_c = r.f_c;
    ctx->div_counter = r.div_counter;
}

// The CGB boot ROM picks a compatibility palette for licensed Nintendo
// titles by their title checksum and leaves the checksum in C and a pointer
// into its palette tables in HL.
void apply_compat_checksum(GBContext* ctx) {
    const uint8_t* rom = ctx->rom;
    bool nintendo = false;
    if (rom && ctx->rom_size > 0x145) {
        // The licensee byte at 0x14B has to exist, so an image needs at least 0x14C bytes; a
        // shorter one, or no ROM at all, takes the unlicensed path.
        if (ctx->rom_size > 0x14B) {
            uint8_t old_licensee = rom[0x14B];
            // An old licensee code of 0x33 means that the two-character code at 0x144 holds the
            // licensee instead, so both forms have to be tested.
            nintendo = old_licensee == 0x01 ||
                       (old_licensee == 0x33 && rom[0x144] == '0' && rom[0x145] == '1');
        }
    }
    if (!nintendo) {
        ctx->c = 0;
        ctx->h = 0x00;
        ctx->l = 0x7C;
        return;
    }
    uint8_t sum = 0;
    // Sums the 16 title bytes modulo 256: a running 0xF0 plus 0x20 gives 0x10.
    for (int i = 0x134; i <= 0x143; ++i) sum = static_cast<uint8_t>(sum + rom[i]);
    ctx->c = sum;
    bool special = sum == 0x43 || sum == 0x58;
    ctx->h = special ? 0x99 : 0x00;
    ctx->l = special ? 0x1A : 0x7C;
}

// Common ground for both ways of starting, run before either loads its own registers. The model
// settings, ROM, external RAM, callbacks and hooks are not touched here and so outlive a reset.
void clear_reset_fields(GBContext* ctx) {
    std::memset(&ctx->dma, 0, sizeof(ctx->dma));
    std::memset(&ctx->hdma, 0, sizeof(ctx->hdma));
    ctx->ime = 0;
    ctx->ime_pending = 0;
    ctx->halted = 0;
    // Goes through the setter, as gb_tick relies on the setters being the sole writers of this
    // byte and of single_step.
    gb_set_stopped(ctx, 0);
    ctx->stop_mode_active = 0;
    ctx->halt_bug = 0;
    gb_set_single_step(ctx, 0);
    ctx->cgb_double_speed = 0;
    std::memset(&ctx->serial_transfer, 0, sizeof(ctx->serial_transfer));
    ctx->frame_count = 0;

    ctx->fallback_seen = 0;
    ctx->last_fallback_bank = 0;
    ctx->last_fallback_addr = 0;
    ctx->frame_fallbacks = 0;
    ctx->total_fallbacks = 0;
    ctx->frame_first = GBFallbackPlace{};
    ctx->frame_last = GBFallbackPlace{};
    ctx->total_entries = 0;
    ctx->total_instructions = 0;
    ctx->total_cycles = 0;
    ctx->frame_interp_instr = 0;
    ctx->frame_interp_cycles = 0;
    ctx->unimplemented_opcode_seen = 0;
    ctx->unimplemented_opcode = 0;
    ctx->unimplemented_opcode_bank = 0;
    ctx->unimplemented_opcode_addr = 0;
    std::memset(ctx->sites, 0, sizeof(ctx->sites));

    ctx->frame_hold_active = 0;
    ctx->frame_hold_release_pending = 0;
    ctx->frame_hold_released_by_limit = 0;
    ctx->frame_hold_cycles = 0;
    ctx->frame_hold_count = 0;
    ctx->frame_hold_forced_releases = 0;

    ctx->lcd_off = 0;
    ctx->lcd_off_start_cycles = 0;
    ctx->lcd_off_start_frame_cycles = 0;
    ctx->frame_lcd_off_cycles = 0;
    ctx->lcd_transitions = 0;
    ctx->lcd_spans = 0;
    ctx->last_lcd_off_span = 0;
    ctx->total_lcd_off_cycles = 0;
    ctx->lcd_transition_index = 0;
    ctx->span_index = 0;

    ctx->ram_enabled = 0;
    ctx->mbc_mode = 0;
    ctx->rom_bank_upper = 0;
    ctx->rtc_mode = 0;
    ctx->rtc_reg = 0;
    ctx->rtc = GBRtc{};
    ctx->vram_bank = 0;
    // Wipes all 129 slots, IE included, so post-boot register values may only be written after
    // this function has run.
    std::memset(ctx->io, 0, kIoSize);

    // Joypad lines are active low, so 0xFF stands for no button held.
    ctx->last_joypad = 0xFF;
    ctx->serial_cycles_remaining = -1;
    // The switchable ROM and WRAM windows start on bank 1, unlike the external RAM window, which
    // starts on bank 0.
    ctx->rom_bank = 1;
    ctx->ram_bank = 0;
    ctx->wram_bank = 1;
    // Has to come after the whole rtc record is zeroed above, or the running flag would be lost.
    ctx->rtc.active = 1;
}

// Also copes with a half-built context: free accepts null and the units with their own destroy
// functions are tested first. The context itself goes last, because the trace files are closed
// through it; the pointer is dead on return.
void free_blocks(GBContext* ctx) {
    std::free(ctx->rom);
    std::free(ctx->eram);
    std::free(ctx->wram);
    std::free(ctx->vram);
    std::free(ctx->oam);
    std::free(ctx->hram);
    std::free(ctx->io);
    std::free(ctx->wram_ext);
    std::free(ctx->boot_rom);
    std::free(ctx->ppu);
    if (ctx->apu) gb_audio_destroy(ctx->apu);
    if (ctx->sgb) gb_sgb_destroy(ctx->sgb);
    if (ctx->ir) gb_ir_destroy(ctx->ir);
    gbrt_close_trace_files(ctx);
    std::free(ctx);
}

// Replaces the external RAM with a block sized from the cartridge header, then loads the save if
// there is a battery. Reads up to 0x149, so the caller must ensure that the ROM is at least 0x14A
// bytes long.
void size_external_ram(GBContext* ctx) {
    uint8_t type = ctx->rom[0x147];
    uint32_t size = 0;
    if (type == 0x05 || type == 0x06) {
        size = 512;  // MBC2's built-in 512 x 4-bit RAM
    } else {
        // Code 3, for example, gives 32768 bytes; code 0 and codes of 6 or more give no RAM.
        uint8_t code = ctx->rom[0x149];
        if (code < 6) size = kEramBySizeCode[code];
    }
    std::free(ctx->eram);
    ctx->eram = nullptr;
    // Cleared before the new allocation, so that a cartridge without RAM or a failed calloc leaves
    // a null pointer with size 0, never a size without a block.
    ctx->eram_size = 0;
    if (size == 0) return;
    ctx->eram = static_cast<uint8_t*>(std::calloc(1, size));
    if (!ctx->eram) return;
    ctx->eram_size = size;
    std::printf("[GBRT] Allocated %zu bytes for External RAM\n", static_cast<size_t>(size));
    // If the platform's loader is not installed yet, gb_set_platform_callbacks makes this same
    // pair of calls when it first arrives.
    if (gb_cart_type_has_battery(type)) {
        gb_context_try_load_battery_ram(ctx);
        gb_context_try_load_rtc(ctx);
    }
}

// The DMG boot ROM scrolls the cartridge's logo from VRAM, so DMG games may
// find its tiles still there: each logo nibble becomes one tile row with
// every bit doubled, stored on every other row.
void draw_boot_logo(GBContext* ctx) {
    // Starts at tile 1, leaving tile 0 blank. 48 logo bytes make 96 nibbles of 4 bytes each, 0x180
    // in all, so the logo ends at 0x190, exactly where the mark tile goes.
    uint32_t offset = 0x10;
    for (int i = 0x104; i <= 0x133; ++i) {
        uint8_t byte = ctx->rom[i];
        for (int shift = 4; shift >= 0; shift -= 4) {
            uint8_t nibble = (byte >> shift) & 0x0F;
            uint8_t doubled = 0;
            for (int bit = 0; bit < 4; ++bit) {
                // Each bit becomes two neighbouring bits: nibble 1010 turns into 11001100, or
                // 0xCC.
                if (nibble & (1 << bit)) doubled |= static_cast<uint8_t>(3 << (bit * 2));
            }
            // A tile row is two bytes, one per bit plane, so these are the low-plane bytes of two
            // successive rows. The picture is thereby doubled in height as well as in width, and
            // the high plane is left alone.
            ctx->vram[offset] = doubled;
            ctx->vram[offset + 2] = doubled;
            offset += 4;
        }
    }
    for (int i = 0; i < 8; ++i) ctx->vram[0x190 + i * 2] = kRegisteredMark[i];
}

// Turns the requested mode (1 DMG, 2 SGB, 3 CGB, 4 GBA) into model settings, resetting the machine
// only when those change. The automatic choice stays in a local variable, so hardware_mode keeps
// its 0 and the next ROM is judged afresh.
void resolve_hardware(GBContext* ctx, bool sgb_cart) {
    uint32_t mode = ctx->hardware_mode;
    if (mode == 0 || mode > 4) {
        // The order matters: a cartridge that supports both SGB and colour runs as SGB, unless it
        // is marked colour-only.
        if (ctx->config.rom_cgb_only) mode = 3;
        else if (sgb_cart) mode = 2;
        else if (ctx->config.rom_supports_cgb) mode = 3;
        else mode = 1;
    }
    bool sgb_on = false;
    if (mode == 1 || mode == 2) {
        ctx->gba_mode = 0;
        if (ctx->config.model != 0 || ctx->config.cgb_compatibility_mode != 0) {
            ctx->config.model = 0;
            ctx->config.cgb_compatibility_mode = 0;
            gb_context_reset(ctx, 1);
        }
        sgb_on = mode == 2;
    } else {
        // Set before the reset below, which consults it to choose between the two colour-machine
        // register sets.
        ctx->gba_mode = mode == 4 ? 1 : 0;
        if (ctx->config.model != 1 || ctx->config.cgb_compatibility_mode) {
            ctx->config.model = 1;
            // A cartridge without colour support still runs on the colour model, but in
            // compatibility mode.
            ctx->config.cgb_compatibility_mode = ctx->config.rom_supports_cgb ? 0 : 1;
            gb_context_reset(ctx, 1);
        }
    }
    // The SGB unit starts over with each ROM, whatever the mode, and is enabled for mode 2 alone.
    if (ctx->sgb) {
        gb_sgb_reset(ctx->sgb);
        gb_sgb_set_enabled(ctx->sgb, sgb_on);
    }
}

struct ModeWord {
    const char* word;
    uint32_t mode;
};
// "auto" maps to 0, which hands the choice back to the cartridge header, even over a default that
// the game has supplied.
const ModeWord kHardwareModeWords[] = {{"dmg", 1}, {"sgb", 2}, {"cgb", 3}, {"gba", 4}, {"auto", 0}};

}  // namespace

extern "C" {

// Builds a context in post-boot state without a ROM. Returns null if the context or one of the
// five memory blocks cannot be allocated. The caller owns the result and releases it with
// gb_context_destroy.
GBContext* gb_context_create(const GBConfig* config) {
    gbrt_load_ppu_trace_config();

    auto* ctx = static_cast<GBContext*>(std::calloc(1, sizeof(GBContext)));
    if (!ctx) return nullptr;
    ctx->config = config ? *config : kBuiltinConfig;
    if (ctx->config.model != 1) ctx->config.cgb_compatibility_mode = 0;
    // The zero from calloc would select the first fixed palette; -1 lies outside the range 0 to 11
    // and so means the automatic choice by title checksum.
    ctx->cgb_palette = -1;
    ctx->joypad[0] = ctx->joypad[1] = 0xFF;
    ctx->hooks.frame_hold_limit = GB_FRAME_HOLD_DEFAULT_LIMIT;
    gb_install_default_dispatch(ctx);
    gb_custom_frame_init(ctx);

    ctx->wram = static_cast<uint8_t*>(std::calloc(1, kWramSize));
    ctx->vram = static_cast<uint8_t*>(std::calloc(1, kVramSize));
    ctx->oam = static_cast<uint8_t*>(std::calloc(1, kOamSize));
    ctx->hram = static_cast<uint8_t*>(std::calloc(1, kHramSize));
    ctx->io = static_cast<uint8_t*>(std::calloc(1, kIoSize));
    // A single test after all five allocations is enough, as free_blocks accepts the ones that
    // failed.
    if (!ctx->wram || !ctx->vram || !ctx->oam || !ctx->hram || !ctx->io) {
        free_blocks(ctx);
        return nullptr;
    }

    ctx->ppu = static_cast<GBPpu*>(std::calloc(1, sizeof(GBPpu)));
    if (ctx->ppu) ppu_init(ctx->ppu);
    ctx->apu = gb_audio_create();
    ctx->sgb = gb_sgb_create();
    ctx->ir = gb_ir_create();
    audio_stats_init();

    // Comes after the units are created so that they are reset along with the CPU. No boot ROM can
    // be loaded yet, hence the direct post-boot start.
    gb_context_reset(ctx, 1);

    gbrt_open_trace_files(ctx);
    return ctx;
}

void gb_context_destroy(GBContext* ctx) {
    if (!ctx) return;
    // The save has to be written while the external RAM and the callbacks still exist, so this
    // precedes all freeing.
    if (ctx->eram && ctx->eram_size && ctx->callbacks.save_battery_ram) gb_context_save_ram(ctx);
    gbrt_state_guard_forget(ctx);
    free_blocks(ctx);
}

// Starts the machine either at address 0 in the boot ROM or in the state that the boot program
// would leave. The loop runs at most twice: when a boot ROM is asked for but none is loaded, the
// second pass takes the post-boot path.
void gb_context_reset(GBContext* ctx, int skip_bootrom) {
    for (;;) {
        if (ctx->apu) {
            gb_audio_reset(ctx->apu);
            psg_shadow_reset(ctx);
        }
        if (ctx->config.model != 1) ctx->config.cgb_compatibility_mode = 0;
        clear_reset_fields(ctx);

        if (!skip_bootrom) {
            if (ctx->boot_rom) {
                ctx->boot_rom_active = 1;
                // The boot program sets up the registers itself, so everything starts from zero
                // and the post-boot tables are not applied.
                ctx->a = ctx->f = ctx->b = ctx->c = ctx->d = ctx->e = ctx->h = ctx->l = 0;
                ctx->sp = 0;
                ctx->pc = 0;
                ctx->f_z = ctx->f_n = ctx->f_h = ctx->f_c = 0;
                ctx->div_counter = 8;
                break;
            }
            std::fprintf(stderr,
                         "[GB] reset(skip_bootrom=false) with no boot ROM loaded; using HLE post-boot state\n");
            skip_bootrom = 1;
            continue;
        }

        ctx->boot_rom_active = 0;
        // The hand-off point: the stack at the top of high RAM and execution at the cartridge's
        // entry point.
        ctx->sp = 0xFFFE;
        ctx->pc = 0x0100;
        bool cgb = ctx->config.model == 1;
        if (!cgb) {
            apply_cpu(ctx, kCpuDmg);
        } else if (ctx->config.cgb_compatibility_mode) {
            apply_cpu(ctx, kCpuCompat);
            // Must follow apply_cpu, whose values for C, H and L it replaces.
            apply_compat_checksum(ctx);
        } else {
            apply_cpu(ctx, ctx->gba_mode ? kCpuGba : kCpuCgb);
        }
        const bool compat = cgb && ctx->config.cgb_compatibility_mode;
        // The serial control register (0x02), for instance, gets 0x7F on a colour machine in its
        // own mode and 0x7E in the other two cases.
        for (const IoInit& r : kPostBootIo) ctx->io[r.reg] = compat ? r.compat : cgb ? r.cgb : r.dmg;
        // DIV shows the upper byte of the counter that apply_cpu has just loaded: 0xABC8 gives
        // 0xAB, 0x2674 gives 0x26.
        ctx->io[0x04] = static_cast<uint8_t>(ctx->div_counter >> 8);
        // The boot program's chime leaves channel 1 running (NR52 reads
        // 0xF1), its envelope already down to silence.
        if (ctx->apu) ctx->apu->ch1_enabled = 1;
        break;
    }
    // Both ways of starting end here, with the CPU, the registers and the model settings already
    // in place.
    if (ctx->ppu) ppu_reset(ctx->ppu, ctx);
}

// Copies the image, so the caller keeps its own buffer, then settles the hardware mode and finally
// the parts that depend on the header. Returns 0 only when the copy cannot be allocated.
int gb_context_load_rom(GBContext* ctx, const uint8_t* bytes, size_t length) {
    std::free(ctx->rom);
    // At least one byte is requested because malloc(0) may return null, which would look like a
    // failure.
    ctx->rom = static_cast<uint8_t*>(std::malloc(length ? length : 1));
    if (!ctx->rom) return 0;
    if (length) std::memcpy(ctx->rom, bytes, length);
    ctx->rom_size = length;
    bool sgb_cart = gb_sgb_cart_supports(ctx->rom, length);

    // A mode already chosen wins over the game's default, and the environment variable below wins
    // over both.
    if (ctx->hardware_mode == 0) {
        uint32_t mode = gb_game_hooks()->default_hardware_mode();
        if (mode >= 1 && mode <= 4) ctx->hardware_mode = mode;
    }
    const char* forced = std::getenv("GBRT_HARDWARE_MODE");
    if (forced && *forced) {
        for (const ModeWord& w : kHardwareModeWords) {
            if (std::strcmp(forced, w.word) == 0) ctx->hardware_mode = w.mode;
        }
        std::fprintf(stderr, "[GBRT] hardware mode forced to '%s' via GBRT_HARDWARE_MODE\n", forced);
    }
    // Needs the ROM in place, since a reset in compatibility mode reads its header. It must also
    // precede the external RAM setup, because a reset would wipe a cartridge clock loaded from the
    // save.
    resolve_hardware(ctx, sgb_cart);

    // 330 is 0x14A, the shortest image that contains the RAM-size byte at 0x149.
    if (length >= 330) size_external_ram(ctx);
    if (ctx->config.model == 1) return 1;
    if (length > 0x133) draw_boot_logo(ctx);
    return 1;
}

bool gb_context_load_boot_rom(GBContext* ctx, const uint8_t* bytes, size_t length) {
    // 256 bytes is the size of a monochrome boot ROM, 2304 that of a colour one.
    if (!ctx || !bytes || (length != 256 && length != 2304)) return false;
    auto* copy = static_cast<uint8_t*>(std::malloc(length));
    if (!copy) return false;
    std::memcpy(copy, bytes, length);
    // The old image is released only once the copy exists, so a failed load leaves the previous
    // boot ROM usable.
    std::free(ctx->boot_rom);
    ctx->boot_rom = copy;
    ctx->boot_rom_size = length;
    // Loading does not start the boot program; a later gb_context_reset with skip_bootrom 0 does.
    ctx->boot_rom_active = 0;
    return true;
}

void gb_context_set_save_id(GBContext* ctx, const char* text) {
    if (!ctx) return;
    if (!text || !*text) {
        // An empty id makes gb_context_get_save_id fall back to the ROM title.
        ctx->save_id[0] = 0;
        return;
    }
    std::snprintf(ctx->save_id, sizeof(ctx->save_id), "%s", text);
}

void gb_context_get_rom_title(const GBContext* ctx, char out[17]) {
    std::memset(out, 0, 17);
    if (ctx && ctx->rom && ctx->rom_size > 0x143) {
        for (int i = 0; i < 16; ++i) {
            uint8_t ch = ctx->rom[0x134 + i];
            // The title ends at the first byte that is not printable ASCII, which covers both zero
            // padding and a colour flag such as 0x80 in its last position.
            if (ch < 0x20 || ch > 0x7E) break;
            out[i] = static_cast<char>(ch);
        }
    }
    if (!out[0]) std::snprintf(out, 17, "%s", "UNKNOWN_GAME");
}

void gb_context_get_save_id(const GBContext* ctx, char out[64]) {
    if (ctx && ctx->save_id[0]) {
        std::snprintf(out, 64, "%s", ctx->save_id);
        return;
    }
    char title[17];
    gb_context_get_rom_title(ctx, title);
    std::snprintf(out, 64, "%s", title);
}

void gb_set_platform_callbacks(GBContext* ctx, const GBPlatformCallbacks* callbacks) {
    if (!ctx || !callbacks) return;
    // Noted before the callbacks are overwritten: saves are loaded when a loader first appears,
    // while swapping one loader for another leaves the RAM in play alone.
    bool had_loader = ctx->callbacks.load_battery_ram != nullptr;
    ctx->callbacks = *callbacks;
    if (!had_loader && ctx->callbacks.load_battery_ram) {
        gb_context_try_load_battery_ram(ctx);
        gb_context_try_load_rtc(ctx);
    }
}

// Installs a zeroed extension block for one WRAM bank with an optional echo window. Returns 0 and
// keeps the previous extension if an argument is out of range or the allocation fails.
int gb_context_set_wram_extension(GBContext* ctx, uint8_t bank, uint16_t echo_len, uint32_t size) {
    if (!ctx || bank < 1 || bank > 7 || echo_len > kEchoWindowMax || echo_len > size) return 0;
    // A size of 0 still gets a block, as the two mapping functions take a null pointer to mean
    // that there is no extension.
    auto* block = static_cast<uint8_t*>(std::calloc(1, size ? size : 1));
    if (!block) return 0;
    std::free(ctx->wram_ext);
    ctx->wram_ext = block;
    ctx->wram_ext_size = size;
    ctx->wram_ext_bank = bank;
    ctx->wram_ext_echo_len = echo_len;
    // The other windows held offsets into the old block, so they are closed until they are mapped
    // again.
    ctx->wram_ext_cart_len = 0;
    ctx->wram_ext_cart_offset = 0;
    ctx->wram_ext_bank2 = 0;
    ctx->wram_ext_bank2_len = 0;
    ctx->wram_ext_bank2_offset = 0;
    return 1;
}

int gb_context_map_wram_extension(GBContext* ctx, uint16_t echo_len, uint16_t cart_len, uint32_t cart_offset) {
    if (!ctx || !ctx->wram_ext) return 0;
    uint64_t size = ctx->wram_ext_size;
    if (echo_len > kEchoWindowMax || echo_len > size || cart_len > kCartWindowMax) return 0;
    // Added in 64 bits, since a 32-bit sum could wrap and pass. With a size of 16384, offset 12288
    // and length 4096 just fit; offset 12289 is refused.
    if (static_cast<uint64_t>(cart_offset) + cart_len > size) return 0;
    ctx->wram_ext_echo_len = echo_len;
    ctx->wram_ext_cart_len = cart_len;
    ctx->wram_ext_cart_offset = cart_offset;
    return 1;
}

int gb_context_map_wram_extension_bank(GBContext* ctx, uint8_t bank, uint16_t len, uint32_t offset) {
    if (!ctx || !ctx->wram_ext) return 0;
    // Length 0 closes the second window, whatever the bank and offset say.
    if (len == 0) {
        ctx->wram_ext_bank2 = 0;
        ctx->wram_ext_bank2_len = 0;
        ctx->wram_ext_bank2_offset = 0;
        return 1;
    }
    // Bank 0 is not switchable, and the first extension bank is already taken, so neither can be
    // the second one.
    if (bank < 1 || bank > 7 || bank == ctx->wram_ext_bank || len > kEchoWindowMax) return 0;
    if (static_cast<uint64_t>(offset) + len > ctx->wram_ext_size) return 0;
    ctx->wram_ext_bank2 = bank;
    ctx->wram_ext_bank2_len = len;
    ctx->wram_ext_bank2_offset = offset;
    return 1;
}

uint32_t* gb_get_framebuffer(GBContext* ctx) {
    if (!ctx || !ctx->ppu) return nullptr;
    return ppu_get_framebuffer(ctx->ppu);
}

bool gb_frame_complete(const GBContext* ctx) {
    return ctx && ctx->frame_done;
}

bool gb_cart_type_has_battery(uint8_t type) {
    // Types that differ only in the battery are told apart here: 0x06 is listed, while 0x05, the
    // same mapper without one, is not.
    static const uint8_t kBatteryTypes[] = {0x03, 0x06, 0x09, 0x0D, 0x0F, 0x10, 0x13, 0x1B, 0x1E, 0x22, 0xFC, 0xFF};
    for (uint8_t t : kBatteryTypes) {
        if (t == type) return true;
    }
    return false;
}

// Returns the fixed epoch if there is one, which then stands still between calls, and the system
// time otherwise. An epoch set by gbrt_set_rtc_epoch takes precedence over the environment
// variable.
int64_t gbrt_wall_clock_now(void) {
    if (!g_rtc_epoch_resolved) {
        g_rtc_epoch_resolved = 1;
        const char* text = std::getenv("GBRT_RTC_EPOCH");
        if (text && *text && g_rtc_epoch_override < 0) {
            bool digits = true;
            for (const char* p = text; *p; ++p) {
                // One character other than a digit, a minus sign included, discards the whole
                // text: "12a" is ignored, not read as 12.
                if (*p < '0' || *p > '9') digits = false;
            }
            if (digits) g_rtc_epoch_override = static_cast<int64_t>(std::strtoll(text, nullptr, 10));
        }
    }
    // 0 is a valid fixed epoch; only negative values mean that none is set.
    if (g_rtc_epoch_override >= 0) return g_rtc_epoch_override;
    return static_cast<int64_t>(std::time(nullptr));
}

void gbrt_set_rtc_epoch(int64_t seconds) {
    // Marks the question as settled, so a negative value selects the system time without the
    // environment being read.
    g_rtc_epoch_resolved = 1;
    g_rtc_epoch_override = seconds;
}

void gbrt_clear_rtc_epoch(void) {
    // Both variables go back to their starting values, so the next query reads the environment
    // again.
    g_rtc_epoch_resolved = 0;
    g_rtc_epoch_override = -1;
}

}  // extern "C"
