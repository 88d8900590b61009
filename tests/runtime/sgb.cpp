// Super Game Boy packets, commands, multiplayer answers, masking and border.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "runtime/ppu.h"
#include "runtime/sgb.h"

namespace {

using Packet = std::array<uint8_t, 16>;

struct SgbMachine {
    GBContext* ctx;
    SgbMachine() {
        ctx = gb_context_create(nullptr);
        gb_sgb_set_enabled(ctx->sgb, true);
    }
    ~SgbMachine() { gb_context_destroy(ctx); }
    GBSgb* sgb() const { return ctx->sgb; }

    // One packet on the wire: reset pulse, 128 bits, then the stop bit.
    void send(const Packet& p) {
        gb_sgb_on_joyp_write(ctx, 0x00);
        gb_sgb_on_joyp_write(ctx, 0x30);
        for (int i = 0; i < 128; ++i) {
            const bool bit = (p[i / 8] >> (i % 8)) & 1;
            gb_sgb_on_joyp_write(ctx, bit ? 0x10 : 0x20);
            gb_sgb_on_joyp_write(ctx, 0x30);
        }
        gb_sgb_on_joyp_write(ctx, 0x20);
        gb_sgb_on_joyp_write(ctx, 0x30);
    }
};

Packet packet(std::initializer_list<uint8_t> bytes) {
    Packet p{};
    size_t i = 0;
    for (uint8_t b : bytes) p[i++] = b;
    return p;
}

TEST(SgbPackets, three_packet_command_completes_after_the_third) {
    SgbMachine m;
    // ATTR_BLK announcing three packets: one data set split across them.
    m.send(packet({0x04 << 3 | 3, 1, 0x07, 0x1B, 2, 2}));
    EXPECT_EQ(gb_sgb_packet_count(m.sgb()), 0u);
    m.send(packet({5, 5}));
    EXPECT_EQ(gb_sgb_packet_count(m.sgb()), 0u);
    m.send(packet({}));
    EXPECT_EQ(gb_sgb_packet_count(m.sgb()), 1u);
    EXPECT_EQ(gb_sgb_last_command(m.sgb()), 0x04u);
    EXPECT_TRUE(gb_sgb_palettes_active(m.sgb()));
    // The next packet starts a new command; low bits 0 make it one packet.
    m.send(packet({0x17 << 3 | 0, 2}));
    EXPECT_EQ(gb_sgb_packet_count(m.sgb()), 2u);
    EXPECT_EQ(gb_sgb_mask_mode(m.sgb()), 2);
}

TEST(SgbPackets, disabled_receiver_ignores_the_wire) {
    SgbMachine m;
    gb_sgb_set_enabled(m.sgb(), false);
    m.send(packet({0x17 << 3 | 1, 1}));
    EXPECT_EQ(gb_sgb_packet_count(m.sgb()), 0u);
}

TEST(SgbAttrBlk, control_bits_choose_edge_inside_and_outside) {
    struct Case {
        uint8_t control;
        uint8_t corner, middle, outside;  // expected palette of cells (2,2), (3,3), (0,0)
    };
    // Palettes byte: inside 1, edge 2, outside 3. The box spans cells 2..4.
    const Case cases[] = {
        {0x01, 0, 1, 0},  // only inside: the edge keeps its old value
        {0x02, 2, 0, 0},
        {0x04, 0, 0, 3},
        {0x07, 2, 1, 3},
    };
    for (const Case& c : cases) {
        SgbMachine m;
        m.send(packet({0x04 << 3 | 1, 1, c.control, 0x39, 4, 4, 2, 2}));  // corners given the wrong way round
        const uint8_t* map = m.sgb()->attribute_map;
        EXPECT_EQ(map[2 * 20 + 2], c.corner) << int(c.control);
        EXPECT_EQ(map[3 * 20 + 3], c.middle) << int(c.control);
        EXPECT_EQ(map[0], c.outside) << int(c.control);
    }
}

TEST(SgbAttrBlk, coordinates_are_clamped_to_the_map) {
    SgbMachine m;
    m.send(packet({0x04 << 3 | 1, 1, 0x01, 0x01, 18, 16, 200, 200}));
    EXPECT_EQ(m.sgb()->attribute_map[17 * 20 + 19], 0);  // clamped corner is an edge
    EXPECT_EQ(m.sgb()->attribute_map[17 * 20 + 18], 0);
    EXPECT_EQ(m.sgb()->attribute_map[16 * 20 + 19], 0);
    SgbMachine n;
    n.send(packet({0x04 << 3 | 1, 1, 0x01, 0x01, 17, 15, 200, 200}));
    EXPECT_EQ(n.sgb()->attribute_map[16 * 20 + 18], 1);
}

TEST(SgbPalettes, pal_set_before_pal_trn_only_shares_colour_zero) {
    SgbMachine m;
    m.sgb()->palettes[0][0] = 0x1234;
    m.sgb()->palettes[2][1] = 0x0777;
    m.send(packet({0x0A << 3 | 1, 5, 0, 6, 0, 7, 0, 8, 0}));
    EXPECT_TRUE(gb_sgb_palettes_active(m.sgb()));
    for (int i = 1; i < 4; ++i) EXPECT_EQ(m.sgb()->palettes[i][0], 0x1234);
    EXPECT_EQ(m.sgb()->palettes[2][1], 0x0777);
}

TEST(SgbPalettes, pal_trn_then_pal_set_picks_system_palettes) {
    SgbMachine m;
    // Palette memory from VRAM 0x8800: palette n colour k = n * 4 + k.
    for (int i = 0; i < 2048; ++i) {
        m.ctx->vram[0x800 + 2 * i] = uint8_t(i);
        m.ctx->vram[0x800 + 2 * i + 1] = uint8_t(i >> 8);
    }
    m.send(packet({0x0B << 3 | 1}));
    m.send(packet({0x0A << 3 | 1, 3, 0, 0xFF, 0x01, 0x00, 0x02, 0x10, 0x00}));  // 3, 511, 512->0, 16
    EXPECT_EQ(m.sgb()->palettes[0][1], 13);
    EXPECT_EQ(m.sgb()->palettes[1][2], 511 * 4 + 2);
    EXPECT_EQ(m.sgb()->palettes[2][3], 3);  // above 511 falls back to palette 0
    EXPECT_EQ(m.sgb()->palettes[3][0], 12);  // colour 0 shared from palette 0
}

TEST(SgbMultiplayer, player_ids_cycle_only_while_no_group_is_selected) {
    SgbMachine m;
    m.send(packet({0x11 << 3 | 1, 1}));
    EXPECT_EQ(gb_sgb_modify_joyp_read(m.ctx, 0xFF, 0x30) & 0x0F, 0x0E);
    EXPECT_EQ(gb_sgb_modify_joyp_read(m.ctx, 0xFF, 0x30) & 0x0F, 0x0D);
    EXPECT_EQ(gb_sgb_modify_joyp_read(m.ctx, 0xFF, 0x30) & 0x0F, 0x0E);
    // A selected button group reads its buttons, not the player number.
    EXPECT_EQ(gb_sgb_modify_joyp_read(m.ctx, 0xD7, 0x10), 0xD7);
    EXPECT_EQ(gb_sgb_modify_joyp_read(m.ctx, 0xEB, 0x20), 0xEB);
    m.send(packet({0x11 << 3 | 1, 3}));
    uint8_t ids[4];
    for (uint8_t& id : ids) id = gb_sgb_modify_joyp_read(m.ctx, 0xFF, 0x30) & 0x0F;
    EXPECT_EQ(ids[0], 0x0E);
    EXPECT_EQ(ids[1], 0x0D);
    EXPECT_EQ(ids[2], 0x0C);
    EXPECT_EQ(ids[3], 0x0F);
    m.send(packet({0x11 << 3 | 1, 0}));
    EXPECT_EQ(gb_sgb_modify_joyp_read(m.ctx, 0xFF, 0x30), 0xFF);
}

TEST(SgbColouring, mask_freeze_keeps_the_last_coloured_frame_and_uses_the_real_stride) {
    SgbMachine m;
    GBPpu* p = m.ctx->ppu;
    ASSERT_NE(p, nullptr);
    ppu_set_view_margins(p, 8, 8);
    const int stride = p->line_width;
    ASSERT_EQ(stride, 176);
    m.sgb()->palettes[0][0] = 0x0001;
    m.sgb()->palettes[0][3] = 0x7C00;
    m.sgb()->palettes_active = 1;
    auto px = [&](int x, int y) -> uint16_t& { return p->color_framebuffer[y * stride + 8 + x]; };
    p->framebuffer[10 * stride + 8 + 20] = 3;
    gb_sgb_apply_to_frame(m.ctx);
    EXPECT_EQ(px(20, 10), 0x7C00);
    EXPECT_EQ(px(21, 10), 0x0001);
    EXPECT_EQ(p->color_framebuffer[10 * stride + 0], 0);  // margin untouched

    m.send(packet({0x17 << 3 | 1, 1}));  // freeze
    p->framebuffer[10 * stride + 8 + 20] = 0;
    px(20, 10) = 0x5555;
    gb_sgb_apply_to_frame(m.ctx);
    EXPECT_EQ(px(20, 10), 0x7C00);
    m.send(packet({0x17 << 3 | 1, 2}));  // black
    gb_sgb_apply_to_frame(m.ctx);
    EXPECT_EQ(px(20, 10), 0x0000);
    m.send(packet({0x17 << 3 | 1, 0}));  // resume
    gb_sgb_apply_to_frame(m.ctx);
    EXPECT_EQ(px(20, 10), 0x0001);
    ppu_set_view_margins(p, 0, 0);
}

TEST(SgbBorder, transfers_draw_a_border_with_transparent_game_window) {
    SgbMachine m;
    EXPECT_EQ(gb_sgb_render_border(m.sgb(), nullptr), 0);
    std::vector<uint32_t> pixels(256 * 224, 0xDEADBEEF);
    EXPECT_EQ(gb_sgb_render_border(m.sgb(), pixels.data()), 0);
    // Tile 0: every pixel colour index 1 (plane 0 set). Map: all tile 0, palette 0.
    std::memset(m.ctx->vram + 0x800, 0, 4096);
    for (int r = 0; r < 8; ++r) m.ctx->vram[0x800 + 2 * r] = 0xFF;
    m.send(packet({0x13 << 3 | 1, 0}));
    EXPECT_FALSE(gb_sgb_border_ready(m.sgb()));
    std::memset(m.ctx->vram + 0x800, 0, 0x1000);
    m.ctx->vram[0x1000 + 2] = 0x1F;  // palette 0 colour 1 = pure red; colour 0 stays 0x0000
    m.send(packet({0x14 << 3 | 1}));
    EXPECT_TRUE(gb_sgb_border_ready(m.sgb()));
    EXPECT_EQ(gb_sgb_border_revision(m.sgb()), 2);
    EXPECT_EQ(m.sgb()->border_palettes[0][0], 0x77BE);
    ASSERT_EQ(gb_sgb_render_border(m.sgb(), pixels.data()), 1);
    EXPECT_EQ(pixels[0], 0xFF0000FFu);            // red in the low byte
    EXPECT_EQ(pixels[100 * 256 + 100], 0u);        // inside the game window
    EXPECT_EQ(pixels[223 * 256 + 255], 0xFF0000FFu);
}

}  // namespace
