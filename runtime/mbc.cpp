// Cartridge mappers. The cartridge-type byte picks a mapper family once per
// write through a table; each family's register writes are one small
// function, and the RAM window is shared code with a few family rules.
#include "runtime/mbc.h"

#include <cstring>

namespace {

constexpr uint32_t kSecondDots = 4194304;

// Built at compile time with one entry per possible type byte. Types not listed in the constructor
// keep kind 0, which selects the first entry of kMapperWrites, write_none.
struct KindTable {
    GBMapperKind kind[256];
    constexpr KindTable() : kind{} {
        for (int t = 0x01; t <= 0x03; ++t) kind[t] = GB_MAPPER_MBC1;
        for (int t = 0x05; t <= 0x06; ++t) kind[t] = GB_MAPPER_MBC2;
        for (int t = 0x0F; t <= 0x13; ++t) kind[t] = GB_MAPPER_MBC3;
        for (int t = 0x19; t <= 0x1E; ++t) kind[t] = GB_MAPPER_MBC5;
        kind[0xFC] = GB_MAPPER_CAMERA;
    }
};
constexpr KindTable kKinds;

// Returns 1 for 0 and leaves exact powers alone, while 72 becomes 128. The upper bound stops the
// shift before it overflows to 0, which would make the loop endless.
uint32_t round_up_pow2(uint32_t v) {
    uint32_t p = 1;
    while (p < v && p < 0x80000000u) p <<= 1;
    return p;
}

// Only the low nibble counts, so 0x0A and 0x1A both enable RAM and every other nibble disables it.
inline void ram_enable(GBContext* ctx, uint8_t v) { ctx->ram_enabled = (v & 0x0F) == 0x0A; }

// Moves a bank whose low five bits are zero to the next one, so 0x00 becomes 0x01 and 0x20 becomes
// 0x21. Multicart writes skip this, because their bank 0x10 is legitimate.
inline void mbc1_fix_bank0(GBContext* ctx) {
    if ((ctx->rom_bank & 0x1F) == 0) ctx->rom_bank = (uint16_t)((ctx->rom_bank & 0x60) | 1);
}

// The bank the switchable window shows from the two registers. On the
// multicart wiring the low register drives only four address lines, so
// the upper bits start one line lower; the zero check still sees all five.
inline uint16_t mbc1_rom_bank(const GBContext* ctx, uint8_t low5) {
    if (gb_mbc1_multicart(ctx)) return (uint16_t)((ctx->rom_bank_upper << 4) | (low5 & 0x0F));
    return (uint16_t)((ctx->rom_bank_upper << 5) | (low5 & 0x1F));
}

// With 8 KiB of cartridge RAM or less the upper bits reach no RAM line.
inline uint8_t mbc1_ram_bank(const GBContext* ctx) {
    return (ctx->mbc_mode && ctx->eram_size > 0x2000) ? ctx->rom_bank_upper : 0;
}

// The top address bits select one of four 8 KiB register areas. rom_bank and ram_bank are derived
// from the registers, so each case that changes an input must recompute them.
void write_mbc1(GBContext* ctx, uint16_t addr, uint8_t v) {
    const bool multicart = gb_mbc1_multicart(ctx);
    switch (addr >> 13) {
    case 0:
        ram_enable(ctx, v);
        if (!multicart) mbc1_fix_bank0(ctx);
        break;
    case 1: {
        uint8_t low = v & 0x1F;
        // The zero test uses all five bits even on a multicart. There, writing 0x10 with upper
        // bits 1 passes the test, then loses its fifth bit in mbc1_rom_bank and selects bank 0x10.
        if (low == 0) low = 1;
        ctx->rom_bank = mbc1_rom_bank(ctx, low);
        break;
    }
    case 2:
        ctx->rom_bank_upper = v & 3;
        // The two upper bits always drive the high ROM address lines of the
        // switchable window; mode 1 additionally routes them to bank 0 and RAM.
        ctx->rom_bank = mbc1_rom_bank(ctx, (uint8_t)(ctx->rom_bank & (multicart ? 0x0F : 0x1F)));
        ctx->ram_bank = mbc1_ram_bank(ctx);
        if (!multicart) mbc1_fix_bank0(ctx);
        break;
    default:
        ctx->mbc_mode = v & 1;
        if (!ctx->mbc_mode)
            ctx->rom_bank = mbc1_rom_bank(ctx, (uint8_t)(ctx->rom_bank & (multicart ? 0x0F : 0x1F)));
        ctx->ram_bank = mbc1_ram_bank(ctx);
        if (!multicart) mbc1_fix_bank0(ctx);
        break;
    }
}

// Address bit 8, not the address range, tells the two registers apart: a write to 0x2100 sets the
// ROM bank, one to 0x2000 sets the RAM enable.
void write_mbc2(GBContext* ctx, uint16_t addr, uint8_t v) {
    if (addr >= 0x4000) return;
    if (addr & 0x100) {
        uint8_t b = v & 0x0F;
        ctx->rom_bank = b ? b : 1;
    } else {
        ram_enable(ctx, v);
    }
}

void write_mbc3(GBContext* ctx, uint16_t addr, uint8_t v) {
    switch (addr >> 13) {
    case 0: ram_enable(ctx, v); break;
    case 1: {
        uint8_t b = v & 0x7F;
        ctx->rom_bank = b ? b : 1;
        break;
    }
    case 2:
        // Values 0 to 3 map RAM and 0x08 to 0x0C map a clock register into the same window. Other
        // values leave the previous selection in place.
        if (v <= 3) {
            ctx->rtc_mode = 0;
            ctx->ram_bank = v;
        } else if (v >= 0x08 && v <= 0x0C) {
            ctx->rtc_mode = 1;
            ctx->rtc_reg = v;
        }
        break;
    default: {
        // Latching takes a 0 followed by a 1; anything else disarms.
        const uint8_t old = ctx->rtc.latch_state;
        if (old == 0 && v == 0) {
            ctx->rtc.latch_state = 1;
        } else {
            ctx->rtc.latch_state = 0;
            // All five registers are copied together, so a game reading them one by one sees a
            // single moment even if the clock moves on between reads.
            if (old == 1 && v == 1) {
                ctx->rtc.latched_s = ctx->rtc.s;
                ctx->rtc.latched_m = ctx->rtc.m;
                ctx->rtc.latched_h = ctx->rtc.h;
                ctx->rtc.latched_dl = ctx->rtc.dl;
                ctx->rtc.latched_dh = ctx->rtc.dh;
            }
        }
        break;
    }
    }
}

// The bank number has nine bits split over two registers, and each write keeps the other part:
// 0x05 to 0x2000 and then 1 to 0x3000 gives bank 0x105. Bank 0 is selectable here, so there is no
// zero correction.
void write_mbc5(GBContext* ctx, uint16_t addr, uint8_t v) {
    if (addr < 0x2000) {
        ram_enable(ctx, v);
    } else if (addr < 0x3000) {
        ctx->rom_bank = (uint16_t)((ctx->rom_bank & 0x100) | v);
    } else if (addr < 0x4000) {
        ctx->rom_bank = (uint16_t)((ctx->rom_bank & 0xFF) | ((v & 1) << 8));
    } else if (addr < 0x6000) {
        ctx->ram_bank = v & 0x0F;
    }
}

void write_camera(GBContext* ctx, uint16_t addr, uint8_t v) {
    if (addr < 0x2000) {
        ram_enable(ctx, v);
    } else if (addr < 0x4000) {
        uint8_t b = v & 0x3F;
        ctx->rom_bank = b ? b : 1;
    } else if (addr < 0x6000) {
        ctx->ram_bank = v & 0x1F;
    }
}

void write_none(GBContext* ctx, uint16_t addr, uint8_t v) {
    if (addr >= 0x2000 && addr < 0x4000) {
        uint8_t b = v & 0x1F;
        ctx->rom_bank = b ? b : 1;
    }
}

using MapperWrite = void (*)(GBContext*, uint16_t, uint8_t);
// Indexed by GBMapperKind, so the order must match the numeric values of that enum.
constexpr MapperWrite kMapperWrites[] = {write_none, write_mbc1, write_mbc2,
                                         write_mbc3, write_mbc5, write_camera};

uint8_t latched_rtc(const GBContext* ctx) {
    switch (ctx->rtc_reg) {
    case 0x08: return ctx->rtc.latched_s;
    case 0x09: return ctx->rtc.latched_m;
    case 0x0A: return ctx->rtc.latched_h;
    case 0x0B: return ctx->rtc.latched_dl;
    case 0x0C: return ctx->rtc.latched_dh;
    default: return 0xFF;
    }
}

// Writes change the running clock, while latched_rtc returns the latched copies, so a written
// value reads back only after the next latch.
void write_rtc(GBContext* ctx, uint8_t v) {
    switch (ctx->rtc_reg) {
    case 0x08: ctx->rtc.s = v % 60; break;
    case 0x09: ctx->rtc.m = v % 60; break;
    case 0x0A: ctx->rtc.h = v % 24; break;
    case 0x0B: ctx->rtc.dl = v; break;
    case 0x0C:
        ctx->rtc.dh = v;
        // Bit 6 halts the clock. gb_rtc_advance does not test this flag itself.
        ctx->rtc.active = (v & 0x40) == 0;
        break;
    default: break;
    }
}

// Turns a window address into a pointer for the current 8 KiB bank, so bank 2 at 0xA010 is offset
// 0x4010. Returns null when there is no RAM or the offset lies past its end.
inline uint8_t* eram_at(GBContext* ctx, uint16_t addr) {
    const uint64_t o = (uint64_t)ctx->ram_bank * 0x2000u + (addr - 0xA000u);
    return (ctx->eram && o < ctx->eram_size) ? ctx->eram + o : nullptr;
}

}  // namespace

extern "C" {

GBMapperKind gb_mbc_kind(uint8_t cart_type) { return kKinds.kind[cart_type]; }

bool gb_mbc1_multicart(const GBContext* ctx) {
    // Each game of the collection starts with its own header, so a second
    // logo sits at the start of bank 0x10 (its first two bytes are enough
    // to tell a logo from filler).
    constexpr size_t kLogo = 0x104, kLogoSize = 48, kSecond = 0x40000 + kLogo;
    // The size test comes first, so neither logo is read beyond the end of a short ROM.
    return ctx->rom && ctx->rom_size >= kSecond + kLogoSize && kKinds.kind[ctx->mbc_type] == GB_MAPPER_MBC1 &&
           ctx->rom[kLogo] == 0xCE && ctx->rom[kLogo + 1] == 0xED &&
           std::memcmp(ctx->rom + kLogo, ctx->rom + kSecond, kLogoSize) == 0;
}

// Takes the larger of the file's bank count, rounded up, and the count the header declares, with a
// minimum of 2. A 72-bank file whose header code is 5 (64 banks) gives 128 banks and mask 0x7F.
// The inputs are stored beside the mask to identify what it was computed from.
uint32_t gb_mbc_compute_bank_mask(const GBContext* ctx) {
    uint32_t banks = (uint32_t)((ctx->rom_size + 0x3FFF) / 0x4000);
    const uint32_t code = gb_mbc_header_size_code(ctx);
    if (code <= 8 && (2u << code) > banks) banks = 2u << code;
    if (banks < 2) banks = 2;
    GBMapperCache& m = ctx->mbc_cache;
    m.mask_rom = ctx->rom;
    m.mask_size = ctx->rom_size;
    m.mask_code = code;
    m.mask = round_up_pow2(banks) - 1;
    return m.mask;
}

uint8_t gb_mbc_read_romx_refill(const GBContext* ctx, uint16_t addr) {
    const uint32_t off = addr - 0x4000u;
    GBRomxWindow& w = ctx->mbc_cache.romx;
    const uint64_t start = (uint64_t)(ctx->rom_bank & gb_mbc_rom_bank_mask(ctx)) * 0x4000u;
    // The window is cached only if the whole 16 KiB bank lies inside the ROM, so offsets up to
    // 0x3FFF from its base are valid. The size test against 0x148 covers the header byte stored in
    // the window.
    if (ctx->rom && ctx->rom_size > 0x148 && start + 0x4000u <= ctx->rom_size) {
        w = GBRomxWindow{ctx->rom, ctx->rom_size, ctx->rom_bank, ctx->rom[0x148], ctx->rom + start};
        return w.base[off];
    }
    // Clearing the window keeps a stale base pointer from serving a bank that is not fully
    // present, and this byte is fetched individually instead.
    w = GBRomxWindow{};
    return gb_mbc_rom_byte(ctx, ctx->rom_bank, off);
}

void gb_mbc_write(GBContext* ctx, uint16_t addr, uint8_t value) {
    kMapperWrites[kKinds.kind[ctx->mbc_type]](ctx, addr, value);
}

// overridable becomes true only when the access reaches the plain RAM path, even if no RAM backs
// the address and 0xFF is returned. Disabled RAM, clock registers, camera registers and MBC2 leave
// it false.
uint8_t gb_mbc_read_ram(GBContext* ctx, uint16_t addr, bool* overridable) {
    *overridable = false;
    const GBMapperKind kind = kKinds.kind[ctx->mbc_type];
    if (kind == GB_MAPPER_CAMERA) {
        if (ctx->ram_bank > 15) return 0;  // camera registers read 0
        if (ctx->rtc_mode) return latched_rtc(ctx);
    } else {
        if (!ctx->ram_enabled || kind == GB_MAPPER_NONE) return 0xFF;
        if (ctx->rtc_mode) return latched_rtc(ctx);
        if (kind == GB_MAPPER_MBC2) {
            // Only nine address bits are used, so the 512 cells repeat through the window and
            // 0xA200 reads the same cell as 0xA000. Each cell holds four bits, and the upper four
            // read as ones.
            const uint32_t o = addr & 0x1FF;
            return (ctx->eram && o < ctx->eram_size) ? (uint8_t)(ctx->eram[o] | 0xF0) : 0xFF;
        }
    }
    const uint8_t* p = eram_at(ctx, addr);
    *overridable = true;
    return p ? *p : 0xFF;
}

void gb_mbc_write_ram(GBContext* ctx, uint16_t addr, uint8_t value) {
    const GBMapperKind kind = kKinds.kind[ctx->mbc_type];
    if (kind == GB_MAPPER_CAMERA) {
        if (ctx->ram_bank > 15) {
            // Writing bit 0 of the first camera register starts a capture;
            // with no image source the sensor delivers a fixed ramp.
            if (addr == 0xA000 && (value & 1) && ctx->eram && ctx->eram_size >= 0x2000) {
                // Each byte gets the low eight bits of its offset, so the ramp restarts at 0 every
                // 256 bytes.
                for (uint32_t i = 0x100; i < 0x1200 && i < ctx->eram_size; ++i)
                    ctx->eram[i] = (uint8_t)i;
            }
            return;
        }
        if (ctx->rtc_mode) {
            write_rtc(ctx, value);
            return;
        }
        if (uint8_t* p = eram_at(ctx, addr)) *p = value;
        return;
    }
    if (!ctx->ram_enabled || kind == GB_MAPPER_NONE) return;
    if (ctx->rtc_mode) {
        write_rtc(ctx, value);
        return;
    }
    if (kind == GB_MAPPER_MBC2) {
        const uint32_t o = addr & 0x1FF;
        if (ctx->eram && o < ctx->eram_size) ctx->eram[o] = value & 0x0F;
        return;
    }
    if (uint8_t* p = eram_at(ctx, addr)) {
        *p = value;
        ctx->eram_dirty = 1;
    }
}

// Looks only at the current bank and the RAM size; ram_enabled, rtc_mode and the mapper kind play
// no part.
uint8_t gb_mbc_dma_ram_byte(const GBContext* ctx, uint16_t addr) {
    const uint64_t o = (uint64_t)ctx->ram_bank * 0x2000u + (addr - 0xA000u);
    return (ctx->eram && o < ctx->eram_size) ? ctx->eram[o] : 0xFF;
}

// Adds t ticks and carries whole seconds through minutes, hours and days. The remainder stays in
// last_time, so many small steps add up to the same time as one large step.
void gb_rtc_advance(GBContext* ctx, uint32_t t) {
    GBRtc& r = ctx->rtc;
    r.last_time += t;
    while (r.last_time >= kSecondDots) {
        r.last_time -= kSecondDots;
        // Each continue ends the carry for this second and returns to the loop for any seconds
        // still owed.
        if (++r.s < 60) continue;
        r.s = 0;
        if (++r.m < 60) continue;
        r.m = 0;
        if (++r.h < 24) continue;
        r.h = 0;
        // The day count has nine bits: dl holds the low eight and bit 0 of dh the ninth. After day
        // 511 it wraps to 0 and sets bit 7 of dh, which stays set until write_rtc replaces dh.
        uint32_t day = (uint32_t)r.dl | ((uint32_t)(r.dh & 1) << 8);
        ++day;
        if (day >= 512) {
            day = 0;
            r.dh |= 0x80;
        }
        r.dl = (uint8_t)day;
        // Replaces only bit 0, so the halt bit and the overflow bit survive the update.
        r.dh = (uint8_t)((r.dh & 0xFE) | (day >> 8));
    }
}

}  // extern "C"
