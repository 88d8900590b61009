// Exact context comparison in a fixed field order, side-effect-free peeks and
// the state lines of the lockstep harnesses.
#include "diagnostics/context_diff.h"

#include <cctype>
#include <cinttypes>
#include <cstring>
#include <utility>

#include "runtime/apu.h"
#include "runtime/ppu.h"

namespace {

// kTime: the context's time, which is read off the clock's room (gb_now)
// rather than stored in one field.
enum FieldKind : uint8_t { kUnsigned, kSigned, kWide, kTime };

// One scalar field of a record: where it lies, how wide it is and how its
// mismatch is printed.
struct Field {
    const char* name;
    uint32_t offset;
    uint8_t size;
    FieldKind kind;
};

#define CTX_FIELD(member, kind) {#member, offsetof(GBContext, member), sizeof(GBContext::member), kind}
#define CTX_SUB(name, member, kind) {name, offsetof(GBContext, member), sizeof(std::declval<GBContext>().member), kind}

// Scalars in the order a mismatch is looked for: CPU, banks and
// configuration, mapper, timing, serial, joypad, DMA, clock.
const Field kContextFields[] = {
    CTX_FIELD(b, kUnsigned), CTX_FIELD(c, kUnsigned), CTX_FIELD(d, kUnsigned), CTX_FIELD(e, kUnsigned),
    CTX_FIELD(h, kUnsigned), CTX_FIELD(l, kUnsigned), CTX_FIELD(sp, kUnsigned), CTX_FIELD(pc, kUnsigned),
    CTX_FIELD(f_z, kUnsigned), CTX_FIELD(f_n, kUnsigned), CTX_FIELD(f_h, kUnsigned), CTX_FIELD(f_c, kUnsigned),
    CTX_FIELD(ime, kUnsigned), CTX_FIELD(ime_pending, kUnsigned), CTX_FIELD(halted, kUnsigned),
    CTX_FIELD(stopped, kUnsigned), CTX_FIELD(stop_mode_active, kUnsigned), CTX_FIELD(halt_bug, kUnsigned),
    CTX_FIELD(cgb_double_speed, kUnsigned),

    CTX_FIELD(rom_bank, kUnsigned), CTX_FIELD(ram_bank, kUnsigned), CTX_FIELD(wram_bank, kUnsigned),
    CTX_FIELD(vram_bank, kUnsigned), CTX_SUB("config.model", config.model, kUnsigned),
    CTX_SUB("config.cgb_compatibility_mode", config.cgb_compatibility_mode, kUnsigned),

    CTX_FIELD(mbc_type, kUnsigned), CTX_FIELD(ram_enabled, kUnsigned), CTX_FIELD(mbc_mode, kUnsigned),
    CTX_FIELD(rom_bank_upper, kUnsigned), CTX_FIELD(rtc_mode, kUnsigned), CTX_FIELD(rtc_reg, kUnsigned),

    CTX_SUB("cycles", room_end_time, kTime), CTX_FIELD(frame_cycles, kUnsigned), CTX_FIELD(last_sync_cycles, kUnsigned),
    CTX_FIELD(frame_done, kUnsigned), CTX_FIELD(div_counter, kUnsigned), CTX_FIELD(tima_reload_pending, kUnsigned),

    CTX_FIELD(serial_cycles_remaining, kSigned),
    CTX_SUB("serial_transfer.active", serial_transfer.active, kUnsigned),
    CTX_SUB("serial_transfer.fast_clock", serial_transfer.fast_clock, kUnsigned),
    CTX_SUB("serial_transfer.cycles_remaining", serial_transfer.cycles_remaining, kUnsigned),
    CTX_SUB("serial_transfer.deferred", serial_transfer.deferred, kUnsigned),
    CTX_SUB("serial_transfer.slave_armed", serial_transfer.slave_armed, kUnsigned),
    CTX_SUB("serial_transfer.slave_outgoing", serial_transfer.slave_outgoing, kUnsigned),

    CTX_FIELD(last_joypad, kUnsigned),

    CTX_SUB("dma.active", dma.active, kUnsigned), CTX_SUB("dma.source_high", dma.source_high, kUnsigned),
    CTX_SUB("dma.progress", dma.progress, kUnsigned),
    CTX_SUB("dma.cycles_remaining", dma.cycles_remaining, kUnsigned),
    CTX_SUB("hdma.source", hdma.source, kUnsigned), CTX_SUB("hdma.dest", hdma.dest, kUnsigned),
    CTX_SUB("hdma.blocks_remaining", hdma.blocks_remaining, kUnsigned),
    CTX_SUB("hdma.active", hdma.active, kUnsigned), CTX_SUB("hdma.hblank_mode", hdma.hblank_mode, kUnsigned),

    CTX_SUB("rtc.s", rtc.s, kUnsigned), CTX_SUB("rtc.m", rtc.m, kUnsigned), CTX_SUB("rtc.h", rtc.h, kUnsigned),
    CTX_SUB("rtc.dl", rtc.dl, kUnsigned), CTX_SUB("rtc.dh", rtc.dh, kUnsigned),
    CTX_SUB("rtc.latched_s", rtc.latched_s, kUnsigned), CTX_SUB("rtc.latched_m", rtc.latched_m, kUnsigned),
    CTX_SUB("rtc.latched_h", rtc.latched_h, kUnsigned), CTX_SUB("rtc.latched_dl", rtc.latched_dl, kUnsigned),
    CTX_SUB("rtc.latched_dh", rtc.latched_dh, kUnsigned), CTX_SUB("rtc.latch_state", rtc.latch_state, kUnsigned),
    CTX_SUB("rtc.last_time", rtc.last_time, kWide), CTX_SUB("rtc.active", rtc.active, kUnsigned),
};

#define PPU_FIELD(member, kind) {#member, offsetof(GBPpu, member), sizeof(GBPpu::member), kind}

const Field kPpuFields[] = {
    PPU_FIELD(lcdc, kUnsigned), PPU_FIELD(stat, kUnsigned), PPU_FIELD(scy, kUnsigned),
    PPU_FIELD(scx, kUnsigned), PPU_FIELD(ly, kUnsigned), PPU_FIELD(lyc, kUnsigned),
    PPU_FIELD(dma, kUnsigned), PPU_FIELD(bgp, kUnsigned), PPU_FIELD(obp0, kUnsigned),
    PPU_FIELD(obp1, kUnsigned), PPU_FIELD(wy, kUnsigned), PPU_FIELD(wx, kUnsigned),
    PPU_FIELD(bgpi, kUnsigned), PPU_FIELD(obpi, kUnsigned), PPU_FIELD(opri, kUnsigned),
    PPU_FIELD(latched_lcdc, kUnsigned), PPU_FIELD(latched_scy, kUnsigned), PPU_FIELD(latched_scx, kUnsigned),
    PPU_FIELD(latched_bgp, kUnsigned), PPU_FIELD(latched_obp0, kUnsigned), PPU_FIELD(latched_obp1, kUnsigned),
    PPU_FIELD(latched_wy, kUnsigned), PPU_FIELD(latched_wx, kUnsigned), PPU_FIELD(stat_irq_state, kUnsigned),
    PPU_FIELD(mode, kUnsigned), PPU_FIELD(mode_cycles, kUnsigned), PPU_FIELD(window_line, kUnsigned),
    PPU_FIELD(window_triggered, kUnsigned), PPU_FIELD(ly_wrapped, kUnsigned), PPU_FIELD(line_draw_dots, kUnsigned),
    PPU_FIELD(scanline_draw_cycles, kUnsigned), PPU_FIELD(scanline_hblank_cycles, kUnsigned),
    PPU_FIELD(scanline_sprite_count, kUnsigned),
    PPU_FIELD(render_x, kSigned), PPU_FIELD(win_rendered_line, kUnsigned),
    PPU_FIELD(scanline_sprite_list_count, kSigned), PPU_FIELD(sprite_list_built, kUnsigned),
    PPU_FIELD(frame_ready, kUnsigned),
};

#undef CTX_FIELD
#undef CTX_SUB
#undef PPU_FIELD

uint64_t load_unsigned(const void* record, const Field& f) {
    if (f.kind == kTime) return gb_now(static_cast<const GBContext*>(record));
    const uint8_t* p = static_cast<const uint8_t*>(record) + f.offset;
    uint64_t v = 0;
    std::memcpy(&v, p, f.size);  // little-endian host
    return v;
}

int64_t load_signed(const void* record, const Field& f) {
    const uint64_t raw = load_unsigned(record, f);
    const unsigned bits = f.size * 8u;
    if (bits >= 64) return static_cast<int64_t>(raw);
    const uint64_t sign = 1ull << (bits - 1);
    return static_cast<int64_t>((raw ^ sign) - sign);
}

// The first differing field of the table, printed with `prefix` before the
// name ("" for the context, "PPU field " for the picture unit).
bool compare_fields(const Field* fields, size_t count, const void* a, const void* b, const char* prefix,
                    char* message) {
    for (size_t i = 0; i < count; ++i) {
        const Field& f = fields[i];
        const uint64_t va = load_unsigned(a, f);
        const uint64_t vb = load_unsigned(b, f);
        if (va == vb) continue;
        switch (f.kind) {
        case kSigned:
            std::snprintf(message, GB_DIFF_MESSAGE_SIZE, "%s%s mismatch: %d != %d", prefix, f.name,
                          static_cast<int>(load_signed(a, f)), static_cast<int>(load_signed(b, f)));
            break;
        case kWide:
            std::snprintf(message, GB_DIFF_MESSAGE_SIZE, "%s%s mismatch: %llu != %llu", prefix, f.name,
                          static_cast<unsigned long long>(va), static_cast<unsigned long long>(vb));
            break;
        default:
            std::snprintf(message, GB_DIFF_MESSAGE_SIZE, "%s%s mismatch: %u != %u", prefix, f.name,
                          static_cast<unsigned>(va), static_cast<unsigned>(vb));
            break;
        }
        return false;
    }
    return true;
}

bool compare_ppu(const GBPpu* a, const GBPpu* b, int compare_memory, char* message) {
    if (!compare_fields(kPpuFields, sizeof(kPpuFields) / sizeof(kPpuFields[0]), a, b, "PPU field ", message))
        return false;
    if (!compare_memory) return true;
    struct Region {
        const char* name;
        size_t offset;
        size_t length;
    };
    static const Region kRegions[] = {
        {"PPU framebuffer", offsetof(GBPpu, framebuffer), sizeof(GBPpu::framebuffer)},
        {"PPU color framebuffer", offsetof(GBPpu, color_framebuffer), sizeof(GBPpu::color_framebuffer)},
        {"PPU BG palette RAM", offsetof(GBPpu, bg_palette_ram), sizeof(GBPpu::bg_palette_ram)},
        {"PPU OBJ palette RAM", offsetof(GBPpu, obj_palette_ram), sizeof(GBPpu::obj_palette_ram)},
        {"PPU RGB framebuffer", offsetof(GBPpu, rgb_framebuffer), sizeof(GBPpu::rgb_framebuffer)},
    };
    const uint8_t* pa = reinterpret_cast<const uint8_t*>(a);
    const uint8_t* pb = reinterpret_cast<const uint8_t*>(b);
    for (const Region& r : kRegions) {
        // A picture not yet read is the RGB555 one, compared above.
        if (r.offset == offsetof(GBPpu, rgb_framebuffer) && (a->picture_stale || b->picture_stale)) continue;
        if (!gb_diff_compare_region(r.name, pa + r.offset, pb + r.offset, r.length, message)) return false;
    }
    return true;
}

inline uint16_t code_bank(const GBContext* ctx, uint16_t pc) { return pc >= 0x4000 ? ctx->rom_bank : 0; }

}  // namespace

extern "C" {

uint8_t gb_diff_pack_flags(uint8_t z, uint8_t n, uint8_t h, uint8_t c) {
    return static_cast<uint8_t>((z ? 0x80 : 0) | (n ? 0x40 : 0) | (h ? 0x20 : 0) | (c ? 0x10 : 0));
}

bool gb_diff_compare_region(const char* name, const uint8_t* a, const uint8_t* b, size_t length, char* message) {
    if (!a && !b) return true;
    if (!a || !b) {
        std::snprintf(message, GB_DIFF_MESSAGE_SIZE, "%s presence mismatch", name);
        return false;
    }
    if (length == 0 || std::memcmp(a, b, length) == 0) return true;
    size_t i = 0;
    while (a[i] == b[i]) ++i;
    std::snprintf(message, GB_DIFF_MESSAGE_SIZE, "%s mismatch at offset 0x%zX: %02X != %02X", name, i, a[i], b[i]);
    return false;
}

bool gb_diff_compare_contexts(const GBContext* a, const GBContext* b, int compare_memory, char* message) {
    message[0] = 0;
    if (!compare_fields(kContextFields, sizeof(kContextFields) / sizeof(kContextFields[0]), a, b, "", message))
        return false;

    if (!a->ppu != !b->ppu) {
        std::snprintf(message, GB_DIFF_MESSAGE_SIZE, "%s presence mismatch", "PPU");
        return false;
    }
    if (a->ppu && !compare_ppu(a->ppu, b->ppu, compare_memory, message)) return false;

    if (!a->apu != !b->apu) {
        std::snprintf(message, GB_DIFF_MESSAGE_SIZE, "%s presence mismatch", "APU");
        return false;
    }
    if (a->apu) {
        const uint64_t ha = gb_audio_cosim_hash(a->apu);
        const uint64_t hb = gb_audio_cosim_hash(b->apu);
        if (ha != hb) {
            std::snprintf(message, GB_DIFF_MESSAGE_SIZE, "APU internal state mismatch: %016llX != %016llX",
                          static_cast<unsigned long long>(ha), static_cast<unsigned long long>(hb));
            return false;
        }
    }

    if (!compare_memory) return true;
    if (a->eram_size != b->eram_size) {
        std::snprintf(message, GB_DIFF_MESSAGE_SIZE, "eram_size mismatch: %zu != %zu", static_cast<size_t>(a->eram_size),
                      static_cast<size_t>(b->eram_size));
        return false;
    }
    if (!gb_diff_compare_region("WRAM", a->wram, b->wram, 32768, message)) return false;
    if (!gb_diff_compare_region("VRAM", a->vram, b->vram, 16384, message)) return false;
    if (!gb_diff_compare_region("OAM", a->oam, b->oam, 160, message)) return false;
    if (!gb_diff_compare_region("HRAM", a->hram, b->hram, 127, message)) return false;
    if (!gb_diff_compare_region("IO", a->io, b->io, 129, message)) return false;
    if (a->eram_size && !gb_diff_compare_region("ERAM", a->eram, b->eram, a->eram_size, message)) return false;
    return true;
}

int gb_diff_peek8(const GBContext* ctx, uint16_t addr) {
    if (ctx->boot_rom_active && ctx->boot_rom && addr < ctx->boot_rom_size && !(addr >= 0x0100 && addr <= 0x01FF))
        return ctx->boot_rom[addr];
    if (addr < 0x4000) {
        uint64_t offset = addr;
        // MBC1 mode 1 maps the upper bank bits into the first window too.
        if (ctx->mbc_type >= 1 && ctx->mbc_type <= 3 && ctx->mbc_mode == 1)
            offset += static_cast<uint64_t>(ctx->rom_bank_upper) * 0x80000u;
        return ctx->rom && offset < ctx->rom_size ? ctx->rom[offset] : -1;
    }
    if (addr < 0x8000) {
        const uint64_t offset = static_cast<uint64_t>(ctx->rom_bank) * 0x4000u + (addr - 0x4000u);
        return ctx->rom && offset < ctx->rom_size ? ctx->rom[offset] : -1;
    }
    if (addr < 0xA000) {
        if (!ctx->vram) return -1;
        return ctx->vram[(ctx->vram_bank & 1) * 0x2000u + (addr - 0x8000u)];
    }
    if (addr < 0xC000) {
        const uint64_t offset = static_cast<uint64_t>(ctx->ram_bank) * 0x2000u + (addr - 0xA000u);
        return ctx->eram && offset < ctx->eram_size ? ctx->eram[offset] : -1;
    }
    if (addr >= 0xE000 && addr < 0xFE00) addr = static_cast<uint16_t>(addr - 0x2000);
    if (addr < 0xD000) return ctx->wram ? ctx->wram[addr - 0xC000u] : -1;
    if (addr < 0xE000) {
        const unsigned bank = (ctx->wram_bank & 7) ? (ctx->wram_bank & 7) : 1;
        return ctx->wram ? ctx->wram[bank * 0x1000u + (addr - 0xD000u)] : -1;
    }
    if (addr < 0xFEA0) return ctx->oam ? ctx->oam[addr - 0xFE00u] : -1;
    if (addr < 0xFF00) return -1;
    if (addr < 0xFF80) return ctx->io ? ctx->io[addr - 0xFF00u] : -1;
    if (addr < 0xFFFF) return ctx->hram ? ctx->hram[addr - 0xFF80u] : -1;
    return ctx->io ? ctx->io[0x80] : -1;
}

void gb_diff_print_state(FILE* stream, const char* label, const GBContext* ctx) {
    std::fprintf(stream,
                 "[DIFF] %s PC=%03X:%04X SP=%04X A=%02X B=%02X C=%02X D=%02X E=%02X H=%02X L=%02X F=%02X IME=%u "
                 "IME_PENDING=%u HALT=%u STOP=%u STOP_MODE=%u HALT_BUG=%u DS=%u ROM=%03X RAM=%02X WRAM=%u VRAM=%u "
                 "DMA=%u/%u HDMA=%04X->%04X/%u CYC=%u FRAME=%u DIV=%04X\n",
                 label, code_bank(ctx, ctx->pc), ctx->pc, ctx->sp, ctx->a, ctx->b, ctx->c, ctx->d, ctx->e, ctx->h,
                 ctx->l, gb_diff_pack_flags(ctx->f_z, ctx->f_n, ctx->f_h, ctx->f_c), ctx->ime, ctx->ime_pending,
                 ctx->halted, ctx->stopped, ctx->stop_mode_active, ctx->halt_bug, ctx->cgb_double_speed,
                 ctx->rom_bank, ctx->ram_bank, ctx->wram_bank, ctx->vram_bank, ctx->dma.progress,
                 ctx->dma.cycles_remaining, ctx->hdma.source, ctx->hdma.dest, ctx->hdma.blocks_remaining, gb_now(ctx),
                 ctx->frame_cycles, ctx->div_counter);
}

void gb_diff_print_code_bytes(FILE* stream, const char* label, const GBContext* ctx, uint16_t address) {
    std::fprintf(stream, "[DIFF] %s bytes at %03X:%04X:", label, code_bank(ctx, ctx->pc), address);
    for (int i = 0; i < 8; ++i)
        std::fprintf(stream, " %02X", gb_diff_peek8(ctx, static_cast<uint16_t>(address + i)) & 0xFF);
    std::fputc('\n', stream);
}

}  // extern "C"
