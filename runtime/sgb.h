// The Super Game Boy: command packets on the joypad lines, palettes,
// attribute map and border. Not part of state files or snapshots.
#pragma once

#include "runtime/gb_context.h"

extern "C" {

struct GBSgb {
    uint8_t enabled;
    uint8_t display_palettes;
    uint8_t display_border;
    uint8_t last_select;  // P14/P15 bits of the last JOYP write; 0x30 when idle
    uint8_t receiving;
    uint8_t packet[16];   // bits stored least significant first
    uint8_t packet_bits;
    uint8_t packets[7][16];
    uint8_t packets_expected;
    uint8_t packets_received;
    uint8_t players;
    uint8_t current_player;
    uint16_t palettes[4][4];          // RGB555; colour 0 is shared
    uint16_t system_palettes[512][4];  // PAL_TRN
    uint8_t system_palettes_loaded;
    uint8_t attribute_map[20 * 18];  // palette per 8x8 cell
    uint8_t palettes_active;
    uint8_t border_tiles[8192];      // 256 SNES 4bpp tiles
    uint8_t border_map[2048];        // 32 x 32 entries: tile, attributes
    uint16_t border_palettes[4][16];
    uint8_t border_tiles_loaded;
    uint8_t border_map_loaded;
    uint32_t border_revision;
    uint8_t mask_mode;          // 0 off, 1 freeze, 2 black, 3 colour 0
    uint16_t* frozen_frame;     // 160 x 144 RGB555, owned
    uint32_t command_count;
    uint32_t last_command;
};

GBSgb* gb_sgb_create(void);
void gb_sgb_destroy(GBSgb* sgb);
void gb_sgb_reset(GBSgb* sgb);
void gb_sgb_set_enabled(GBSgb* sgb, bool on);
bool gb_sgb_cart_supports(const uint8_t* rom, size_t size);
// Called by the bus for every JOYP write and read.
void gb_sgb_on_joyp_write(GBContext* ctx, uint8_t value);
uint8_t gb_sgb_modify_joyp_read(GBContext* ctx, uint8_t value, uint8_t select);
// Colours the finished picture at VBlank entry (the picture unit calls it).
void gb_sgb_apply_to_frame(GBContext* ctx);
// Renders the 256 x 224 border as 0xAABBGGRR; nonzero when drawn.
int gb_sgb_render_border(const GBSgb* sgb, uint32_t* pixels);
bool gb_sgb_border_ready(const GBSgb* sgb);
int gb_sgb_border_revision(const GBSgb* sgb);
bool gb_sgb_is_enabled(const GBSgb* sgb);
bool gb_sgb_is_display_palettes(const GBSgb* sgb);
bool gb_sgb_is_display_border(const GBSgb* sgb);
void gb_sgb_set_display_palettes(GBSgb* sgb, bool on);
void gb_sgb_set_display_border(GBSgb* sgb, bool on);
uint32_t gb_sgb_last_command(const GBSgb* sgb);
uint8_t gb_sgb_mask_mode(const GBSgb* sgb);
uint32_t gb_sgb_packet_count(const GBSgb* sgb);
bool gb_sgb_palettes_active(const GBSgb* sgb);

}  // extern "C"
