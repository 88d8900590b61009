// Super Game Boy: the packet receiver on the joypad select lines, the
// commands that colour the picture and supply a border, and the multiplayer
// joypad answers.
//
// Packets are 16 bytes sent bit by bit: a reset pulse (P14 and P15 both low)
// starts a packet, then each bit is a pulse of one line followed by both
// lines high. Every packet needs its own reset pulse, so the stop bit that
// follows each packet on the wire never lands in the next one.
#include "runtime/sgb.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "runtime/ppu.h"

namespace {

// Turns joypad writes into commands and uses the state they leave behind to recolour the picture
// and draw a border. gb_sgb_on_joyp_write feeds bits to record_bit, which gathers a command's
// packets and hands the complete set to run_command. That changes GBSgb fields, copying transfer
// data out of VRAM at the moment the last bit arrives. Later, gb_sgb_apply_to_frame reads the
// palettes, attribute map and mask, and gb_sgb_render_border reads the tiles, map and border
// palettes. The two drawing steps do not depend on each other.
enum : uint8_t {
    kAttrBlk = 0x04,
    kPalSet = 0x0A,
    kPalTrn = 0x0B,
    kMltReq = 0x11,
    kChrTrn = 0x13,
    kPctTrn = 0x14,
    kMaskEn = 0x17,
};

// Drops a half-received packet or command and returns to one player. Old bytes stay in packets,
// but with packets_received at 0 command_byte refuses to read them.
void clear_receiver(GBSgb* s) {
    s->receiving = 0;
    s->packet_bits = 0;
    std::memset(s->packet, 0, sizeof s->packet);
    s->packets_expected = 0;
    s->packets_received = 0;
    s->current_player = 0;
    s->players = 1;
    s->last_select = 0x30;
}

// VRAM bank 0 from 0x8800, as the SGB's screen-to-SNES transfer reads it.
const uint8_t* vram_at(const GBContext* ctx, uint16_t addr) {
    // There is no range check: addr must be 0x8000 or higher and leave room for the whole
    // transfer. 0x8800 gives offset 0x800.
    return ctx->vram ? ctx->vram + (addr - 0x8000) : nullptr;
}

// The data bytes of a multi-packet command, as far as received packets go.
int command_byte(const GBSgb* s, int index) {
    // Index 20 is byte 4 of the second packet. The result is -1 when that packet has not arrived,
    // so callers must test for a negative value before using it as a byte.
    const int packet = index / 16;
    if (packet >= s->packets_received) return -1;
    return s->packets[packet][index % 16];
}

void attr_blk(GBSgb* s) {
    const int sets = s->packets[0][1];
    for (int n = 0; n < sets; ++n) {
        // Sets follow the two leading bytes with no padding and may cross packets: the third
        // starts at 14, so its last four bytes come from the second packet.
        const int base = 2 + n * 6;
        int b[6];
        for (int i = 0; i < 6; ++i) {
            b[i] = command_byte(s, base + i);
            // The set count comes from the game and can promise more than was sent, so reading
            // stops at the first absent byte. Sets already drawn stay in the map.
            if (b[i] < 0) return;
        }
        const int control = b[0] & 7;
        // One byte holds three palette numbers of two bits each: 0x36 gives 2 inside, 1 on the
        // edge and 3 outside.
        const int pal_in = b[1] & 3, pal_edge = (b[1] >> 2) & 3, pal_out = (b[1] >> 4) & 3;
        // Clamping to the 20 x 18 cell grid and then ordering the corners lets any byte values
        // describe a valid box.
        int x1 = b[2] > 19 ? 19 : b[2], y1 = b[3] > 17 ? 17 : b[3];
        int x2 = b[4] > 19 ? 19 : b[4], y2 = b[5] > 17 ? 17 : b[5];
        if (x1 > x2) std::swap(x1, x2);
        if (y1 > y2) std::swap(y1, y2);
        for (int y = 0; y < 18; ++y) {
            for (int x = 0; x < 20; ++x) {
                uint8_t& cell = s->attribute_map[y * 20 + x];
                const bool inside_box = x >= x1 && x <= x2 && y >= y1 && y <= y2;
                const bool edge = inside_box && (x == x1 || x == x2 || y == y1 || y == y2);
                if (edge) {
                    if (control & 2) cell = uint8_t(pal_edge);
                } else if (inside_box) {
                    if (control & 1) cell = uint8_t(pal_in);
                } else if (control & 4) {
                    cell = uint8_t(pal_out);
                }
            }
        }
    }
    s->palettes_active = 1;
}

void pal_set(GBSgb* s) {
    if (s->system_palettes_loaded) {
        for (int i = 0; i < 4; ++i) {
            // Each palette number is two bytes, low byte first. Numbers past the 512 stored
            // palettes fall back to 0, which keeps the copy inside system_palettes.
            unsigned n = s->packets[0][1 + 2 * i] | (s->packets[0][2 + 2 * i] << 8);
            if (n > 511) n = 0;
            std::memcpy(s->palettes[i], s->system_palettes[n], sizeof s->palettes[i]);
        }
    }
    // Colour 0 is shared, so palette 0's entry overwrites the others after the copies; doing this
    // first would let the copies undo it.
    for (int i = 1; i < 4; ++i) s->palettes[i][0] = s->palettes[0][0];
    s->palettes_active = 1;
}

uint16_t word_at(const uint8_t* p, int i) { return uint16_t(p[2 * i] | (p[2 * i + 1] << 8)); }

void run_command(GBSgb* s, GBContext* ctx) {
    const uint8_t code = s->packets[0][0] >> 3;
    // Codes outside 4 to 23 have no effect here, though record_bit still counts them and reports
    // them as the last command.
    if (code < 4 || code > 23) return;
    switch (code) {
        case kAttrBlk:
            attr_blk(s);
            break;
        case kPalSet:
            pal_set(s);
            break;
        case kPalTrn:
            if (const uint8_t* v = vram_at(ctx, 0x8800)) {
                // The transfer is 2048 little-endian words, four to a palette: word 9 becomes
                // colour 1 of palette 2.
                for (int i = 0; i < 512 * 4; ++i) s->system_palettes[i / 4][i % 4] = word_at(v, i);
                s->system_palettes_loaded = 1;
            }
            break;
        case kMltReq: {
            const int mode = s->packets[0][1] & 3;
            // Mode 1 gives two players and mode 3 gives four; modes 0 and 2 both give one.
            s->players = mode == 1 ? 2 : mode == 3 ? 4 : 1;
            s->current_player = 0;
            break;
        }
        case kChrTrn:
            if (s->packets[0][1] & 2) break;
            if (const uint8_t* v = vram_at(ctx, 0x8800)) {
                // Each transfer fills half of the tile store: bit 0 clear writes tiles 0 to 127,
                // set writes 128 to 255.
                std::memcpy(s->border_tiles + ((s->packets[0][1] & 1) ? 4096 : 0), v, 4096);
                s->border_tiles_loaded = 1;
                s->border_revision++;
            }
            break;
        case kPctTrn:
            if (const uint8_t* v = vram_at(ctx, 0x8800)) {
                std::memcpy(s->border_map, v, sizeof s->border_map);
                // The palettes directly follow the 2048-byte map. This pointer needs no null test
                // because v already proved that VRAM exists.
                const uint8_t* pal = vram_at(ctx, 0x9000);
                for (int p = 0; p < 4; ++p) {
                    for (int c = 0; c < 16; ++c) s->border_palettes[p][c] = word_at(pal, p * 16 + c);
                    if (s->border_palettes[p][0] == 0x0000) s->border_palettes[p][0] = 0x77BE;
                }
                s->border_map_loaded = 1;
                s->border_revision++;
            }
            break;
        case kMaskEn:
            s->mask_mode = s->packets[0][1] & 3;
            break;
        default:
            break;
    }
}

void record_bit(GBSgb* s, GBContext* ctx, int bit) {
    if (s->packet_bits >= 128) return;
    // Bits fill each byte from the lowest upwards, so bit 10 of the packet lands in byte 1 as
    // 0x04.
    if (bit) s->packet[s->packet_bits / 8] |= uint8_t(1u << (s->packet_bits % 8));
    if (++s->packet_bits < 128) return;

    if (s->packets_received < 7) std::memcpy(s->packets[s->packets_received], s->packet, 16);
    // Only the first packet carries the command's length, in its low three bits. A length of 0
    // counts as 1, and the maximum of 7 matches the size of packets.
    if (s->packets_received == 0) {
        s->packets_expected = s->packet[0] & 7;
        if (s->packets_expected == 0) s->packets_expected = 1;
    }
    s->packets_received++;
    // packets_received is raised before this test because command_byte relies on it. It survives
    // the reset pulses between packets, and returns to 0 only after the command has run.
    if (s->packets_received >= s->packets_expected) {
        run_command(s, ctx);
        s->command_count++;
        s->last_command = s->packets[0][0] >> 3;
        s->packets_expected = 0;
        s->packets_received = 0;
    }
    // With receiving off, further pulses are ignored until the next reset pulse.
    s->receiving = 0;
    s->packet_bits = 0;
    std::memset(s->packet, 0, sizeof s->packet);
}

// Repeats the top bits in the low ones so that the full range is reached: 31 becomes 255 and 16
// becomes 132.
uint8_t expand5(uint16_t c) { return uint8_t((c << 3) | (c >> 2)); }

}  // namespace

extern "C" {

GBSgb* gb_sgb_create(void) {
    GBSgb* s = static_cast<GBSgb*>(std::calloc(1, sizeof(GBSgb)));
    if (!s) return nullptr;
    s->display_palettes = 1;
    s->display_border = 1;
    s->last_select = 0x30;
    s->players = 1;
    return s;
}

void gb_sgb_destroy(GBSgb* s) {
    if (!s) return;
    std::free(s->frozen_frame);
    std::free(s);
}

void gb_sgb_reset(GBSgb* s) {
    if (!s) return;
    const uint8_t enabled = s->enabled, pal = s->display_palettes, border = s->display_border;
    // The frozen picture must be freed before the memset, which wipes the only pointer to it. The
    // three settings saved above survive the reset.
    std::free(s->frozen_frame);
    std::memset(s, 0, sizeof *s);
    s->enabled = enabled;
    s->display_palettes = pal;
    s->display_border = border;
    s->last_select = 0x30;
    s->players = 1;
}

void gb_sgb_set_enabled(GBSgb* s, bool on) {
    if (!s || s->enabled == (on ? 1 : 0)) return;
    s->enabled = on ? 1 : 0;
    if (on) std::fprintf(stderr, "[SGB] enabled\n");
    clear_receiver(s);
}

// The size test guarantees that the byte at 0x146 (326) exists.
bool gb_sgb_cart_supports(const uint8_t* rom, size_t size) { return rom && size > 326 && rom[0x146] == 3; }

void gb_sgb_on_joyp_write(GBContext* ctx, uint8_t value) {
    GBSgb* s = ctx ? ctx->sgb : nullptr;
    if (!s || !s->enabled) return;
    const uint8_t select = value & 0x30;
    if (select == 0) {
        s->receiving = 1;
        s->packet_bits = 0;
        std::memset(s->packet, 0, sizeof s->packet);
        s->last_select = 0;
        return;
    }
    if (s->receiving && select == 0x30) {
        // A bit is recorded when both lines return high, and the line that was low before decides
        // it: 0x10 means 1, 0x20 means 0. After a reset pulse last_select is 0, so that return
        // high records nothing.
        if (s->last_select == 0x10) record_bit(s, ctx, 1);
        else if (s->last_select == 0x20) record_bit(s, ctx, 0);
    }
    s->last_select = select;
}

// An answered read has a side effect: it moves current_player on, wrapping at players. The upper
// four bits of value are kept.
uint8_t gb_sgb_modify_joyp_read(GBContext* ctx, uint8_t value, uint8_t select) {
    GBSgb* s = ctx ? ctx->sgb : nullptr;
    if (!s || !s->enabled || s->players <= 1) return value;
    // The player number is answered only while neither button group is
    // selected; otherwise the selected group's buttons must read through.
    if ((select & 0x30) != 0x30) return value;
    const uint8_t id = uint8_t(0x0F ^ ((s->current_player + 1) & 3));
    s->current_player = uint8_t((s->current_player + 1) % s->players);
    return uint8_t((value & 0xF0) | id);
}

void gb_sgb_apply_to_frame(GBContext* ctx) {
    GBSgb* s = ctx ? ctx->sgb : nullptr;
    if (!s || !s->enabled || !s->display_palettes || !s->palettes_active || !ctx->ppu) return;
    GBPpu* p = ctx->ppu;
    // The picture's rows are line_width apart; the native 160 columns start
    // after the left margin.
    const int stride = p->line_width > 0 && p->line_width <= GB_PPU_MAX_WIDTH ? p->line_width : 160;
    // The margin is used only if 160 columns still fit: a line width of 256 with a margin of 48
    // passes, while 100 would end at 260 and falls back to 0.
    const int left = p->margin_left >= 0 && p->margin_left + 160 <= stride ? p->margin_left : 0;
    const size_t frame_words = size_t(160) * 144;
    auto row = [&](int y) { return p->color_framebuffer + size_t(y) * stride + left; };

    switch (s->mask_mode) {
        case 1:
            // If no unmasked picture was ever kept, the zeroed buffer shows black. All mask modes
            // return before the copy at the end, so the frozen picture stays the last unmasked
            // one.
            if (!s->frozen_frame) s->frozen_frame = static_cast<uint16_t*>(std::calloc(frame_words, 2));
            if (!s->frozen_frame) return;
            for (int y = 0; y < 144; ++y) std::memcpy(row(y), s->frozen_frame + y * 160, 160 * 2);
            return;
        case 2:
            for (int y = 0; y < 144; ++y) std::memset(row(y), 0, 160 * 2);
            return;
        case 3:
            for (int y = 0; y < 144; ++y)
                for (int x = 0; x < 160; ++x) row(y)[x] = s->palettes[0][0];
            return;
        default:
            break;
    }
    for (int y = 0; y < 144; ++y) {
        const uint8_t* shades = p->framebuffer + size_t(y) * stride + left;
        uint16_t* out = row(y);
        const uint8_t* attrs = s->attribute_map + (y / 8) * 20;
        // Each attribute cell covers 8 x 8 pixels: pixel (50, 20) uses row 2, column 6, which is
        // cell 46. The masks keep both palette indexes within 0 to 3.
        for (int x = 0; x < 160; ++x) out[x] = s->palettes[attrs[x / 8] & 3][shades[x] & 3];
    }
    if (!s->frozen_frame) s->frozen_frame = static_cast<uint16_t*>(std::calloc(frame_words, 2));
    if (s->frozen_frame)
        for (int y = 0; y < 144; ++y) std::memcpy(s->frozen_frame + y * 160, row(y), 160 * 2);
}

// pixels must hold 256 x 224 values. Only the first 28 of the map's 32 rows are drawn.
int gb_sgb_render_border(const GBSgb* s, uint32_t* pixels) {
    if (!s || !pixels || !s->border_tiles_loaded || s->border_map_loaded != 1) return 0;
    for (int cy = 0; cy < 28; ++cy) {
        for (int cx = 0; cx < 32; ++cx) {
            const uint8_t* entry = s->border_map + (cy * 32 + cx) * 2;
            const uint8_t* tile = s->border_tiles + entry[0] * 32;
            const uint8_t attr = entry[1];
            const uint16_t* pal = s->border_palettes[(attr >> 2) & 3];
            for (int r = 0; r < 8; ++r) {
                const int tr = (attr & 0x80) ? 7 - r : r;
                // A tile row is split: planes 0 and 1 are adjacent in the first 16 bytes, planes 2
                // and 3 sit 16 bytes later.
                const uint8_t planes[4] = {tile[2 * tr], tile[2 * tr + 1], tile[2 * tr + 16], tile[2 * tr + 17]};
                for (int c = 0; c < 8; ++c) {
                    const int x = cx * 8 + c, y = cy * 8 + r;
                    uint32_t& out = pixels[y * 256 + x];
                    // This is the 160 x 144 window for the game picture; its pixels are written as
                    // 0, fully transparent.
                    if (x >= 48 && x <= 207 && y >= 40 && y <= 183) {
                        out = 0;
                        continue;
                    }
                    // The leftmost pixel is the highest bit unless the entry flips the tile
                    // horizontally.
                    const int bit = (attr & 0x40) ? c : 7 - c;
                    int index = 0;
                    for (int k = 0; k < 4; ++k) index |= ((planes[k] >> bit) & 1) << k;
                    const uint16_t col = pal[index];
                    out = 0xFF000000u | uint32_t(expand5(col & 31)) | (uint32_t(expand5((col >> 5) & 31)) << 8) |
                          (uint32_t(expand5((col >> 10) & 31)) << 16);
                }
            }
        }
    }
    return 1;
}

bool gb_sgb_border_ready(const GBSgb* s) { return s && s->border_tiles_loaded ? s->border_map_loaded != 0 : false; }
int gb_sgb_border_revision(const GBSgb* s) { return s ? int(s->border_revision) : 0; }
bool gb_sgb_is_enabled(const GBSgb* s) { return s && s->enabled; }
bool gb_sgb_is_display_palettes(const GBSgb* s) { return s && s->display_palettes; }
bool gb_sgb_is_display_border(const GBSgb* s) { return s && s->display_border; }
void gb_sgb_set_display_palettes(GBSgb* s, bool on) {
    if (s) s->display_palettes = on ? 1 : 0;
}
// gb_sgb_render_border does not look at this setting and draws either way.
void gb_sgb_set_display_border(GBSgb* s, bool on) {
    if (s) s->display_border = on ? 1 : 0;
}
uint32_t gb_sgb_last_command(const GBSgb* s) { return s ? s->last_command : 0; }
uint8_t gb_sgb_mask_mode(const GBSgb* s) { return s ? s->mask_mode : 0; }
// Counts completed commands: one sent in three packets adds 1.
uint32_t gb_sgb_packet_count(const GBSgb* s) { return s ? s->command_count : 0; }
bool gb_sgb_palettes_active(const GBSgb* s) { return s && s->palettes_active; }

}  // extern "C"
