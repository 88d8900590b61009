// A bare machine for picture-unit tests: a zeroed context with its own
// memories and picture unit, no ROM and no other units, so that a scene can
// be set up directly in VRAM, OAM and the registers.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

#include "runtime/gb_context.h"
#include "runtime/ppu.h"

enum class PpuModel { Dmg, Cgb, Compat };

inline void PrintTo(PpuModel m, std::ostream* os) {
    *os << (m == PpuModel::Dmg ? "DMG" : m == PpuModel::Cgb ? "CGB" : "compatibility");
}

struct PpuFixture {
    GBContext ctx{};
    std::unique_ptr<GBPpu> ppu{new GBPpu};
    std::vector<uint8_t> vram = std::vector<uint8_t>(0x4000, 0);
    std::vector<uint8_t> oam = std::vector<uint8_t>(160, 0);
    std::vector<uint8_t> io = std::vector<uint8_t>(129, 0);
    std::vector<uint8_t> rom;

    explicit PpuFixture(PpuModel model = PpuModel::Dmg) {
        std::memset(&ctx, 0, sizeof(ctx));
        ctx.config.model = model == PpuModel::Dmg ? 0 : 1;
        ctx.config.cgb_compatibility_mode = model == PpuModel::Compat ? 1 : 0;
        ctx.cgb_palette = -1;
        ctx.vram = vram.data();
        ctx.oam = oam.data();
        ctx.io = io.data();
        ctx.ppu = ppu.get();
        ppu_init(ppu.get());
        ppu_reset(ppu.get(), &ctx);
    }

    GBPpu& p() { return *ppu; }

    // Advances the unit the way the clock does: time first, then catch-up.
    void tick(uint32_t dots) {
        gb_set_now(&ctx, gb_now(&ctx) + dots);
        ppu_tick(ppu.get(), &ctx, static_cast<int>(dots));
        ctx.last_sync_cycles = gb_now(&ctx);
    }
    void write(uint16_t addr, uint8_t v) { ppu_write_register(ppu.get(), &ctx, addr, v); }
    uint8_t read(uint16_t addr) { return ppu_read_register(ppu.get(), addr); }

    // Switches the LCD on from off with the given LCDC, at line 0 mode 2.
    void lcd_on(uint8_t lcdc) {
        write(0xFF40, 0x00);
        write(0xFF40, static_cast<uint8_t>(lcdc | 0x80));
    }

    // Draws line `ly` in one piece, as the unit does when nothing touches it
    // during mode 3.
    void render_line(uint8_t ly) {
        GBPpu& u = p();
        u.ly = ly;
        u.latched_lcdc = u.lcdc;
        u.render_x = 0;
        u.win_rendered_line = 0;
        u.sprite_list_built = 0;
        u.mode = GB_PPU_MODE_DRAW;
        ppu_render_scanline(&u, &ctx);
    }

    // A tile whose 8 rows all show colour numbers `row` (left to right).
    void set_tile(int bank, int index, const uint8_t (&row)[8]) {
        for (int r = 0; r < 8; ++r) set_tile_row(bank, index, r, row);
    }
    void set_tile_row(int bank, int index, int r, const uint8_t (&row)[8]) {
        uint8_t lo = 0, hi = 0;
        for (int x = 0; x < 8; ++x) {
            lo = static_cast<uint8_t>(lo | ((row[x] & 1) << (7 - x)));
            hi = static_cast<uint8_t>(hi | (((row[x] >> 1) & 1) << (7 - x)));
        }
        vram[bank * 0x2000 + index * 16 + r * 2] = lo;
        vram[bank * 0x2000 + index * 16 + r * 2 + 1] = hi;
    }
    void solid_tile(int bank, int index, uint8_t c) {
        const uint8_t row[8] = {c, c, c, c, c, c, c, c};
        set_tile(bank, index, row);
    }
    void set_object(int i, int y, int x, uint8_t tile, uint8_t attr) {
        oam[i * 4] = static_cast<uint8_t>(y);
        oam[i * 4 + 1] = static_cast<uint8_t>(x);
        oam[i * 4 + 2] = tile;
        oam[i * 4 + 3] = attr;
    }
    void set_cgb_color(bool obj, int palette, int color, uint16_t word) {
        uint8_t* ram = obj ? p().obj_palette_ram : p().bg_palette_ram;
        ram[(palette * 4 + color) * 2] = static_cast<uint8_t>(word);
        ram[(palette * 4 + color) * 2 + 1] = static_cast<uint8_t>(word >> 8);
    }

    uint8_t shade(int x, int y) { return p().framebuffer[y * p().line_width + x + p().margin_left]; }
    uint16_t color(int x, int y) { return p().color_framebuffer[y * p().line_width + x + p().margin_left]; }
};
