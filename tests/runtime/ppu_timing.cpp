// Mode timing, LY and STAT, the STAT interrupt line, the LCD switch, the
// palette ports and the frame conversion at VBlank entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ppu_fixture.h"

namespace {

uint8_t if_reg(PpuFixture& f) { return f.io[0x0F]; }

// Where each machine's built-in hand-off leaves the frame: the monochrome
// one late in line 153 (LY already reads 0 and matches LYC), the colour one
// four dots into line 145.
struct PostBootCase {
    PpuModel model;
    uint8_t ly, stat;
    uint32_t to_line_0;  // dots from the hand-off to line 0
    struct Seen {
        uint32_t at;  // dots from the hand-off
        uint8_t line;
    };
    std::vector<Seen> lines;
};

class PostBoot : public ::testing::TestWithParam<PostBootCase> {};

TEST_P(PostBoot, first_vblank_after_reset_is_entered_144_lines_after_line_0) {
    const PostBootCase& c = GetParam();
    PpuFixture f(c.model);
    EXPECT_EQ(f.read(0xFF44), c.ly);
    EXPECT_EQ(f.read(0xFF41), c.stat);
    EXPECT_EQ(f.io[0x41], c.stat);
    EXPECT_EQ(f.read(0xFF40), 0x91);
    uint32_t spent = 0;
    for (const PostBootCase::Seen& s : c.lines) {
        f.tick(static_cast<int>(s.at - spent));
        spent = s.at;
        EXPECT_EQ(f.p().ly, s.line) << "at dot " << s.at;
    }
    f.tick(static_cast<int>(c.to_line_0 - 1 - spent));
    EXPECT_EQ(f.p().ly, 153);
    EXPECT_EQ(f.read(0xFF44), 0);
    EXPECT_EQ(f.p().mode, GB_PPU_MODE_VBLANK);
    f.tick(1);
    EXPECT_EQ(f.p().ly, 0);
    EXPECT_EQ(f.p().mode, GB_PPU_MODE_OAM);
    f.tick(144 * 456 - 1);
    EXPECT_EQ(f.ctx.frame_done, 0);
    EXPECT_EQ(f.p().ly, 143);
    EXPECT_EQ(if_reg(f) & 0x01, 0);
    f.tick(1);
    EXPECT_EQ(f.ctx.frame_done, 1);
    EXPECT_EQ(f.p().frame_ready, 1);
    EXPECT_EQ(f.p().ly, 144);
    EXPECT_EQ(f.p().mode, GB_PPU_MODE_VBLANK);
    EXPECT_EQ(if_reg(f) & 0x01, 0x01);
    EXPECT_EQ(f.io[0x44], 144);
    EXPECT_EQ(f.io[0x41] & 3, 1);
}

void PrintTo(const PostBootCase& c, std::ostream* out) { *out << (c.model == PpuModel::Dmg ? "DMG" : "CGB"); }

INSTANTIATE_TEST_SUITE_P(
    Models, PostBoot,
    ::testing::Values(PostBootCase{PpuModel::Dmg, 0x00, 0x85, 456 - GB_PPU_DMG_HANDOFF_DOT, {{1, 153}}},
                      // line 145 ends 452 dots after the hand-off; 69764 dots to VBlank
                      PostBootCase{PpuModel::Cgb, 0x91, 0x81, 4100, {{451, 145}, {452, 146}}}),
    [](const ::testing::TestParamInfo<PostBootCase>& info) {
        return std::string(info.param.model == PpuModel::Dmg ? "DMG" : "CGB");
    });

struct SwitchOnCase {
    PpuModel model;
    uint32_t scan_dots;  // STAT shows mode 0 until drawing starts
    uint32_t first_line_dots;
    uint32_t ly_lead;  // dots before line 1's scan at which LY shows 1
    // LY=LYC rises at the switch-on: the switch-off kept it 0 (the colour
    // machine hands over in line 145, the monochrome one in line 153 with LY
    // reading 0 already).
    bool lyc_rises;
};

class LcdSwitchOn : public ::testing::TestWithParam<SwitchOnCase> {};

TEST_P(LcdSwitchOn, first_line_after_switch_on_is_shorter_and_raises_nothing) {
    const SwitchOnCase& c = GetParam();
    PpuFixture f(c.model);
    f.write(0xFF41, 0x60);  // OAM-scan and LYC sources enabled
    f.write(0xFF40, 0x00);
    EXPECT_EQ(f.p().ly, 0);
    EXPECT_EQ(f.p().mode, GB_PPU_MODE_HBLANK);
    f.tick(1000);  // inert while off
    EXPECT_EQ(f.p().mode_cycles, 0u);
    f.io[0x0F] = 0;
    f.write(0xFF40, 0x91);
    EXPECT_EQ(f.read(0xFF44), 0);
    // No OAM scan on this line: STAT shows mode 0 (LYC = LY = 0) and OAM
    // and VRAM stay open until drawing starts.
    EXPECT_EQ(f.read(0xFF41) & 7, 0 | 4);
    EXPECT_EQ((if_reg(f) & 0x02) != 0, c.lyc_rises);
    f.io[0x0F] = 0;
    EXPECT_EQ(f.io[0x41] & 3, 0) << "the bus sees mode 0: OAM and VRAM open";
    f.tick(static_cast<int>(c.scan_dots - 1));
    EXPECT_EQ(f.p().mode, GB_PPU_MODE_OAM);
    EXPECT_EQ(f.read(0xFF41) & 3, 0);
    f.tick(1);
    EXPECT_EQ(f.p().mode, GB_PPU_MODE_DRAW);
    EXPECT_EQ(f.read(0xFF41) & 3, 3);
    EXPECT_EQ(if_reg(f) & 0x02, 0) << "no mode-2 request on the first line";
    f.tick(static_cast<int>(c.first_line_dots - c.ly_lead - c.scan_dots - 1));
    EXPECT_EQ(f.read(0xFF44), 0);
    f.tick(1);
    EXPECT_EQ(f.read(0xFF44), 1);
    if (c.ly_lead) {
        EXPECT_EQ(f.read(0xFF41) & 3, 0) << "STAT still shows HBlank";
        f.tick(static_cast<int>(c.ly_lead));
    }
    EXPECT_EQ(f.p().ly, 1);
    EXPECT_EQ(f.p().mode, GB_PPU_MODE_OAM);
    f.tick(80);  // later lines have the full OAM scan
    EXPECT_EQ(f.p().mode, GB_PPU_MODE_DRAW);
}

INSTANTIATE_TEST_SUITE_P(Models, LcdSwitchOn,
                         ::testing::Values(SwitchOnCase{PpuModel::Dmg, 76, 452, 5, false},
                                           SwitchOnCase{PpuModel::Cgb, 78, 446, 0, true},
                                           SwitchOnCase{PpuModel::Compat, 78, 446, 0, true}));

// The LCD switched off in line 144 and on again: LY=LYC keeps its last value
// while off (beside mode 0), an LYC write then changes nothing, and the
// switch-on compares LY 0 at once; the STAT line, which keeps only the LYC
// source while off, requests when that rises.
struct LycSwitchCase {
    const char* name;
    uint8_t lyc_at_off, lyc_while_off, enables;
    uint8_t stat_before_off, stat_off, stat_on;  // STAT & 7
    bool request_at_on;
};

class LycAcrossSwitch : public ::testing::TestWithParam<LycSwitchCase> {};

void PrintTo(const LycSwitchCase& c, std::ostream* out) { *out << c.name; }

TEST_P(LycAcrossSwitch, keeps_the_bit_while_off_and_compares_afresh_at_switch_on) {
    const LycSwitchCase& c = GetParam();
    for (const PpuModel model : {PpuModel::Dmg, PpuModel::Cgb}) {
        SCOPED_TRACE(model == PpuModel::Dmg ? "DMG" : "CGB");
        PpuFixture f(model);
        f.lcd_on(0x91);
        f.write(0xFF45, c.lyc_at_off);
        f.write(0xFF41, c.enables);
        f.tick(447 + 143 * 456 + 8);
        ASSERT_EQ(f.p().ly, 144);
        EXPECT_EQ(f.read(0xFF41) & 7, c.stat_before_off);
        f.write(0xFF40, 0x00);
        EXPECT_EQ(f.read(0xFF41) & 7, c.stat_off);
        f.io[0x0F] = 0;
        f.write(0xFF45, c.lyc_while_off);
        f.tick(1000);
        EXPECT_EQ(f.read(0xFF41) & 7, c.stat_off) << "an LYC write while off changes nothing";
        EXPECT_EQ(f.io[0x0F] & 2, 0);
        f.write(0xFF40, 0x91);
        EXPECT_EQ(f.read(0xFF41) & 7, c.stat_on);
        EXPECT_EQ((f.io[0x0F] & 2) != 0, c.request_at_on);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LycAcrossSwitch,
    ::testing::Values(LycSwitchCase{"kept_1_then_0", 0x90, 0x90, 0x00, 5, 4, 0, false},
                      LycSwitchCase{"kept_1_stays_1_no_rise", 0x90, 0x00, 0x40, 5, 4, 4, false},
                      LycSwitchCase{"kept_0_rises", 0x05, 0x00, 0x40, 1, 0, 4, true},
                      LycSwitchCase{"kept_0_rises_source_off", 0x05, 0x00, 0x00, 1, 0, 4, false},
                      // the VBlank source held the line at the switch-off: it falls with the modes
                      LycSwitchCase{"vblank_source_falls_at_switch_off", 0x05, 0x00, 0x50, 1, 0, 4, true},
                      LycSwitchCase{"kept_0_stays_0", 0x05, 0x07, 0x40, 1, 0, 0, false}),
    [](const ::testing::TestParamInfo<LycSwitchCase>& info) { return std::string(info.param.name); });

TEST(PpuTiming, ly_and_mode_follow_the_frame_line_by_line) {
    PpuFixture f(PpuModel::Dmg);
    f.lcd_on(0x91);
    f.tick(452);
    int vblank_entries = 0;
    for (int line = 1; line < 154 + 10; ++line) {
        const int ly = line % 154;
        EXPECT_EQ(f.p().ly, ly) << "line " << line;
        EXPECT_EQ(f.p().mode, ly < 144 ? GB_PPU_MODE_OAM : GB_PPU_MODE_VBLANK) << "line " << line;
        if (ly < 144) {
            f.tick(80);
            EXPECT_EQ(f.p().mode, GB_PPU_MODE_DRAW);
            f.tick(172);
            EXPECT_EQ(f.p().mode, GB_PPU_MODE_HBLANK);
            EXPECT_EQ(f.read(0xFF41) & 3, 0);
            // LY shows the next line 5 dots before its scan, in lines 1-143
            f.tick(198);
            EXPECT_EQ(f.read(0xFF44), ly);
            f.tick(1);
            EXPECT_EQ(f.read(0xFF44), ly < 143 ? ly + 1 : ly) << "line " << line;
            EXPECT_EQ(f.read(0xFF41) & 3, 0);
            f.tick(4);
            EXPECT_EQ(f.p().ly, ly);
            f.tick(1);
        } else {
            f.tick(455);
            EXPECT_EQ(f.p().ly, ly);
            f.tick(1);
        }
        if (f.ctx.frame_done) {
            ++vblank_entries;
            f.ctx.frame_done = 0;
            ppu_clear_frame_ready(&f.p());
        }
    }
    EXPECT_EQ(vblank_entries, 1);
}

TEST(PpuTiming, ly_change_records_the_previous_value_and_the_dot_it_changed) {
    PpuFixture f(PpuModel::Dmg);
    f.lcd_on(0x91);
    // the catch-up comes 10 dots after line 1's scan began, 15 after LY
    // showed 1
    f.tick(452 + 10);
    EXPECT_EQ(f.p().ly, 1);
    EXPECT_EQ(f.p().ly_prev, 0);
    EXPECT_EQ(f.p().ly_changed_cycle, gb_now(&f.ctx) - 15);
    EXPECT_EQ(f.p().stat_prev & 3, 0);
    EXPECT_EQ(f.p().stat_changed_cycle, gb_now(&f.ctx) - 10);
}

// STAT shows mode 0 (SCX 0, no objects) 169 dots into drawing on the
// monochrome machine and 171 on the colour one; HBlank's request follows
// 172 dots in on both.
struct HBlankRequestCase {
    PpuModel model;
    uint32_t line_1_scan;  // dots from the switch-on to line 1's scan
    uint32_t stat_mode_0;  // dots of drawing STAT shows
};

class HBlankRequest : public ::testing::TestWithParam<HBlankRequestCase> {};

TEST_P(HBlankRequest, trails_stat_mode_0_and_comes_172_dots_into_drawing) {
    const HBlankRequestCase& c = GetParam();
    PpuFixture f(c.model);
    f.lcd_on(0x91);
    f.write(0xFF41, 0x08);  // HBlank source only
    f.tick(c.line_1_scan + 80 + c.stat_mode_0 - 1);
    f.io[0x0F] = 0;
    EXPECT_EQ(f.read(0xFF41) & 3, 3);
    f.tick(1);
    EXPECT_EQ(f.read(0xFF41) & 3, 0);
    f.tick(172 - c.stat_mode_0 - 1);
    EXPECT_EQ(if_reg(f) & 0x02, 0) << "the request comes later than STAT's mode 0";
    f.tick(1);
    EXPECT_EQ(if_reg(f) & 0x02, 0x02);
}

INSTANTIATE_TEST_SUITE_P(Models, HBlankRequest,
                         ::testing::Values(HBlankRequestCase{PpuModel::Dmg, 452, 169},
                                           HBlankRequestCase{PpuModel::Cgb, 446, 171},
                                           HBlankRequestCase{PpuModel::Compat, 446, 171}));

struct StatCase {
    uint8_t enables;  // STAT bits 3-6
    bool request_at_line_1;
};

class StatLine : public ::testing::TestWithParam<StatCase> {};

// HBlank of line 0 hands over to LY = LYC = 1 at the start of line 1: with
// both sources enabled the line stays high, so no second request happens.
TEST_P(StatLine, one_line_for_all_sources_requests_only_on_its_rising_edge) {
    const StatCase& c = GetParam();
    PpuFixture f(PpuModel::Dmg);
    f.lcd_on(0x91);
    f.write(0xFF45, 1);
    f.write(0xFF41, c.enables);
    f.io[0x0F] = 0;
    f.tick(78 + 172);  // line 0 enters HBlank
    EXPECT_EQ((if_reg(f) & 0x02) != 0, (c.enables & 0x08) != 0);
    f.io[0x0F] = 0;
    f.tick(197);  // LY shows line 1, 5 dots before its scan
    EXPECT_EQ(f.read(0xFF44), 1);
    EXPECT_EQ((if_reg(f) & 0x02) != 0, c.request_at_line_1);
}

INSTANTIATE_TEST_SUITE_P(Cases, StatLine,
                         ::testing::Values(StatCase{0x48, false}, StatCase{0x40, true}, StatCase{0x08, false},
                                           StatCase{0x60, true}));

// Line 144 begins as if an OAM scan began: the mode-2 source requests with
// the VBlank interrupt, and only then.
TEST(PpuTiming, oam_source_also_requests_as_line_144_begins) {
    PpuFixture f(PpuModel::Dmg);
    f.lcd_on(0x91);
    f.write(0xFF41, 0x20);  // OAM-scan source only
    f.tick(452 + 142 * 456 + 455);  // last dot of line 143
    f.io[0x0F] = 0;
    f.tick(1);
    EXPECT_EQ(f.p().ly, 144);
    EXPECT_EQ(if_reg(f), 0x03);
    f.io[0x0F] = 0;
    f.write(0xFF41, 0x20);
    f.tick(456);
    EXPECT_EQ(f.p().ly, 145);
    EXPECT_EQ(if_reg(f), 0x00);
}

TEST(PpuTiming, writing_lyc_to_the_current_line_raises_the_stat_interrupt) {
    PpuFixture f(PpuModel::Dmg);
    f.lcd_on(0x91);
    f.write(0xFF45, 5);
    f.write(0xFF41, 0x40);
    f.tick(80);
    f.io[0x0F] = 0;
    f.write(0xFF45, 0);
    EXPECT_EQ(if_reg(f) & 0x02, 0x02);
    EXPECT_EQ(f.read(0xFF41) & 4, 4);
    f.io[0x0F] = 0;
    f.write(0xFF41, 0x40);  // the line is already high: no second request
    EXPECT_EQ(if_reg(f) & 0x02, 0);
}

TEST(PpuPalettes, data_port_is_locked_in_mode_3_but_the_index_still_advances) {
    PpuFixture f(PpuModel::Cgb);
    f.lcd_on(0x91);
    f.write(0xFF68, 0x80);
    f.tick(78);
    ASSERT_EQ(f.p().mode, GB_PPU_MODE_DRAW);
    f.write(0xFF69, 0x12);
    EXPECT_EQ(f.read(0xFF69), 0xFF);
    EXPECT_EQ(f.p().bg_palette_ram[0], 0xFF);  // unchanged from reset (0x7FFF)
    EXPECT_EQ(f.read(0xFF68), 0xC1);
    f.tick(172);
    f.write(0xFF69, 0x34);
    EXPECT_EQ(f.p().bg_palette_ram[1], 0x34);
    EXPECT_EQ(f.read(0xFF68), 0xC2);
    EXPECT_EQ(f.io[0x68], 0xC2);
    f.write(0xFF68, 0x01);  // no auto-increment
    EXPECT_EQ(f.read(0xFF69), 0x34);
    f.write(0xFF69, 0x56);
    EXPECT_EQ(f.read(0xFF68), 0x41);
}

TEST(PpuPalettes, auto_increment_wraps_within_the_64_bytes) {
    PpuFixture f(PpuModel::Cgb);
    f.write(0xFF6A, 0xBF);
    f.write(0xFF6B, 0x11);
    EXPECT_EQ(f.p().obj_palette_ram[63], 0x11);
    EXPECT_EQ(f.read(0xFF6A), 0xC0);
    f.write(0xFF6B, 0x22);
    EXPECT_EQ(f.p().obj_palette_ram[0], 0x22);
    f.write(0xFF68, 0xFF);  // bit 6 is not stored
    EXPECT_EQ(f.p().bgpi, 0xBF);
}

TEST(PpuRegisters, writes_store_mirror_and_ignore_ly) {
    PpuFixture f(PpuModel::Dmg);
    f.write(0xFF44, 0x20);
    EXPECT_EQ(f.read(0xFF44), 0x00);  // line 153 after the hand-off
    f.write(0xFF41, 0xFF);
    EXPECT_EQ(f.read(0xFF41), 0xFD);  // mode 1 kept, coincidence (LY 0 = LYC 0), sources stored
    EXPECT_EQ(f.io[0x41], 0xFD);
    const uint16_t stored[] = {0xFF42, 0xFF43, 0xFF45, 0xFF46, 0xFF47, 0xFF48, 0xFF49, 0xFF4A, 0xFF4B};
    uint8_t v = 0x10;
    for (uint16_t a : stored) {
        f.write(a, v);
        EXPECT_EQ(f.read(a), v) << std::hex << a;
        EXPECT_EQ(f.io[a - 0xFF00], v) << std::hex << a;
        ++v;
    }
    EXPECT_EQ(f.read(0xFF4C), 0xFF);
}

TEST(PpuFrame, lcd_off_keeps_the_last_picture_and_clears_frame_ready) {
    PpuFixture f(PpuModel::Dmg);
    f.tick(69764);
    ASSERT_EQ(f.p().frame_ready, 1);
    const uint32_t before = f.p().rgb_framebuffer[100];
    f.write(0xFF40, 0x11);
    EXPECT_EQ(f.p().frame_ready, 0);
    EXPECT_EQ(f.p().ly, 0);
    // mode 0, and LY=LYC as line 144 left it (LYC 0 did not match there)
    EXPECT_EQ(f.read(0xFF41) & 7, 0);
    EXPECT_EQ(f.p().rgb_framebuffer[100], before);
}

TEST(PpuFrame, a_second_vblank_without_a_new_frame_keeps_the_picture_and_still_interrupts) {
    PpuFixture f(PpuModel::Cgb);
    f.tick(69764);
    ASSERT_EQ(f.p().frame_ready, 1);
    ppu_get_framebuffer(&f.p())[0] = 0xFF123456;
    f.io[0x0F] = 0;
    f.tick(GB_PPU_FRAME_DOTS);
    EXPECT_EQ(f.p().ly, 144);
    EXPECT_EQ(f.p().rgb_framebuffer[0], 0xFF123456u);
    EXPECT_EQ(if_reg(f) & 0x01, 0x01);
    ppu_clear_frame_ready(&f.p());
    f.tick(GB_PPU_FRAME_DOTS);
    EXPECT_EQ(ppu_get_framebuffer(&f.p())[0], 0xFFFFFFFFu);  // CGB white from the drawn frame
    EXPECT_EQ(ppu_get_framebuffer(&f.p()), f.p().rgb_framebuffer);
}

TEST(PpuFrame, conversion_scales_each_component_by_255_over_31_rounding_down) {
    const struct {
        uint16_t c5;
        uint8_t c8;
    } table[] = {{0, 0}, {31, 255}, {28, 230}, {1, 8}, {16, 131}, {30, 246}};
    for (const auto& t : table) {
        const uint16_t words[3] = {t.c5, static_cast<uint16_t>(t.c5 << 5), static_cast<uint16_t>(t.c5 << 10 | 0x8000)};
        uint32_t out[3];
        ppu_convert_rgb555(words, out, 3);
        EXPECT_EQ(out[0], 0xFF000000u | uint32_t(t.c8) << 16) << t.c5;
        EXPECT_EQ(out[1], 0xFF000000u | uint32_t(t.c8) << 8) << t.c5;
        EXPECT_EQ(out[2], 0xFF000000u | t.c8) << t.c5;  // bit 15 ignored
    }
}

TEST(PpuFrame, conversion_of_long_runs_matches_the_formula_for_every_word) {
    // Long runs take the vector paths; every start and length remainder
    // must give what the per-pixel formula gives.
    std::vector<uint16_t> words(65536 + 40);
    for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint16_t>(i * 40503u);
    auto expect = [](uint16_t c) {
        auto scale = [](unsigned v) { return (v & 31u) * 255u / 31u; };
        return 0xFF000000u | scale(c) << 16 | scale(c >> 5) << 8 | scale(c >> 10);
    };
    for (const size_t start : {size_t{0}, size_t{1}, size_t{3}, size_t{7}})
    for (const size_t count : {size_t{65536}, size_t{23}, size_t{16}, size_t{9}}) {
        std::vector<uint32_t> out(count + 1, 0x12345678u);
        ppu_convert_rgb555(words.data() + start, out.data(), count);
        for (size_t i = 0; i < count; ++i)
            ASSERT_EQ(out[i], expect(words[start + i])) << "start " << start << " count " << count << " at " << i;
        EXPECT_EQ(out[count], 0x12345678u);  // nothing past the end
    }
}

TEST(PpuFrame, vblank_converts_the_whole_wide_picture_with_its_stride) {
    PpuFixture f(PpuModel::Dmg);
    ppu_set_view_margins(&f.p(), 10, 6);
    f.p().bgp = 0xE4;
    f.tick(69764);
    ASSERT_EQ(f.p().frame_ready, 1);
    const int w = f.p().line_width;
    EXPECT_EQ(w, 176);
    const uint32_t* picture = ppu_get_framebuffer(&f.p());
    // Background colour 0 everywhere: DMG white, converted, on every column of the last row.
    EXPECT_EQ(picture[143 * w + 0], 0xFFE6F6CDu);
    EXPECT_EQ(picture[143 * w + w - 1], 0xFFE6F6CDu);
    EXPECT_EQ(picture[144 * w], 0xFF000000u);  // beyond the picture: untouched
}

// The picture is converted when first read, not at VBlank. When the next
// frame starts drawing over an unread one, it is kept (converted) while its
// run slice goes on, and dropped once a slice has ended after it.
TEST(PpuFrame, the_picture_is_converted_when_read_and_kept_or_dropped_as_the_next_frame_draws) {
    constexpr uint32_t kMarker = 0xFF123456u;
    constexpr uint32_t kToLine0Draw = 10 * GB_PPU_LINE_DOTS + 80 + 4;  // past line 0's OAM scan
    for (const bool slice_ended : {false, true}) {
        SCOPED_TRACE(slice_ended ? "a slice ended after VBlank" : "one slice throughout");
        PpuFixture f(PpuModel::Cgb);
        f.p().rgb_framebuffer[0] = kMarker;
        f.tick(69764);
        ASSERT_EQ(f.p().frame_ready, 1);
        EXPECT_EQ(f.p().picture_stale, 1);
        EXPECT_EQ(f.p().rgb_framebuffer[0], kMarker);  // not converted at VBlank
        if (slice_ended) f.p().picture_stale = 2;      // as the run loop marks it
        f.tick(kToLine0Draw);
        ASSERT_EQ(f.p().ly, 0);
        EXPECT_EQ(f.p().picture_stale, 0);
        EXPECT_EQ(ppu_get_framebuffer(&f.p())[0], slice_ended ? kMarker : 0xFFFFFFFFu);
    }
    PpuFixture read(PpuModel::Cgb);
    read.p().rgb_framebuffer[0] = kMarker;
    read.tick(69764);
    EXPECT_EQ(ppu_get_framebuffer(&read.p())[0], 0xFFFFFFFFu);  // the first read converts
    EXPECT_EQ(read.p().picture_stale, 0);
    read.p().rgb_framebuffer[0] = kMarker;
    EXPECT_EQ(ppu_get_framebuffer(&read.p())[0], kMarker);  // and only the first
}

TEST(PpuReset, reset_state_follows_the_model) {
    PpuFixture dmg(PpuModel::Dmg), cgb(PpuModel::Cgb), compat(PpuModel::Compat);
    EXPECT_EQ(dmg.p().dma, 0xFF);
    EXPECT_EQ(cgb.p().dma, 0x00);
    EXPECT_EQ(dmg.p().opri, 1);
    EXPECT_EQ(cgb.p().opri, 0);
    EXPECT_EQ(compat.p().opri, 1);
    EXPECT_EQ(dmg.p().color_framebuffer[0], 0x67DC);
    EXPECT_EQ(cgb.p().color_framebuffer[GB_PPU_PIXELS - 1], 0x7FFF);
    EXPECT_EQ(dmg.p().rgb_framebuffer[0], 0xFFE0F8D0u);
    EXPECT_EQ(cgb.p().rgb_framebuffer[0], 0xFFFFFFFFu);
    EXPECT_EQ(cgb.p().obj_palette_ram[63], 0x7F);
    EXPECT_EQ(dmg.p().bg_palette_ram[0], 0x00);
    EXPECT_EQ(compat.p().bg_palette_ram[0], 0xFF);  // 0x7FFF of the default compatibility palette
    EXPECT_EQ(cgb.io[0x68], 0xC0);
    EXPECT_EQ(cgb.io[0x6C], 0xFE);
    EXPECT_EQ(dmg.p().line_width, 160);

    PpuFixture boot(PpuModel::Cgb);
    uint8_t boot_rom[256] = {};
    boot.ctx.boot_rom = boot_rom;
    boot.ctx.boot_rom_size = sizeof(boot_rom);
    boot.ctx.boot_rom_active = 1;
    ppu_reset(&boot.p(), &boot.ctx);
    EXPECT_EQ(boot.p().lcdc, 0x00);
    EXPECT_EQ(boot.p().ly, 0);
    EXPECT_EQ(boot.p().mode, GB_PPU_MODE_HBLANK);
}

TEST(PpuReset, margins_survive_a_reset) {
    PpuFixture f(PpuModel::Dmg);
    ppu_set_view_margins(&f.p(), 4, 8);
    ppu_reset(&f.p(), &f.ctx);
    EXPECT_EQ(f.p().line_width, 172);
    EXPECT_EQ(f.p().margin_left, 4);
}

int g_snapshot_calls = 0;
int g_frame_end_calls = 0;
uint8_t g_frame_ready_at_frame_end = 0xFF;
GBPpu* g_hook_ppu = nullptr;

TEST(PpuHooks, snapshot_at_line_0_and_frame_end_before_the_frame_is_marked) {
    PpuFixture f(PpuModel::Dmg);
    g_hook_ppu = &f.p();
    f.ctx.hooks.custom_snapshot = [](GBContext*) { ++g_snapshot_calls; };
    f.ctx.hooks.custom_frame_end = [](GBContext* ctx) {
        ++g_frame_end_calls;
        g_frame_ready_at_frame_end = static_cast<uint8_t>(g_hook_ppu->frame_ready | ctx->frame_done << 1);
    };
    f.tick(69764);
    EXPECT_EQ(g_snapshot_calls, 1);
    EXPECT_EQ(g_frame_end_calls, 1);
    EXPECT_EQ(g_frame_ready_at_frame_end, 0);
    EXPECT_EQ(f.p().frame_ready, 1);
}

}  // namespace

namespace {

TEST(PpuFrame, a_frame_hold_keeps_line_143_in_hblank_and_spends_the_dots_on_release) {
    PpuFixture f(PpuModel::Dmg);
    f.tick(456 - GB_PPU_DMG_HANDOFF_DOT + 144 * 456 - 1);  // one dot before VBlank entry
    ASSERT_EQ(f.p().ly, 143);
    f.ctx.frame_hold_active = 1;  // the run loop's hold: the picture unit must wait
    f.tick(1000);
    EXPECT_EQ(f.p().ly, 143);
    EXPECT_EQ(f.p().mode, GB_PPU_MODE_HBLANK);
    EXPECT_EQ(f.ctx.frame_done, 0);
    // drawing ends 169 dots in on this machine: HBlank shows for 207
    EXPECT_EQ(f.p().mode_cycles, 207u + 1000u - 1u);
    f.ctx.frame_hold_active = 0;
    f.ctx.frame_hold_release_pending = 1;
    ppu_tick(&f.p(), &f.ctx, 0);  // the held dots run through VBlank entry and on
    EXPECT_EQ(f.ctx.frame_done, 1);
    EXPECT_EQ(f.p().ly, 146);  // 999 dots past line 144's start: two more lines
    EXPECT_EQ(f.p().mode_cycles, 999u - 2u * 456u);
}

}  // namespace

namespace {

// A catch-up that covers whole lines leaves the unit exactly as a catch-up
// every machine cycle does: the record, the picture and the IO mirror, at
// every point the long catch-ups stop.
struct LongCatchUpCase {
    const char* name;
    uint8_t lcdc;
    uint8_t stat;  // STAT sources
    uint8_t lyc;
    uint8_t scx;
    bool poke_oam;  // objects moved between catch-ups, past the bus
};

class LongCatchUp : public ::testing::TestWithParam<LongCatchUpCase> {};

void set_up_scene(PpuFixture& f, const LongCatchUpCase& c) {
    for (int i = 0; i < 0x1800; ++i) f.vram[i] = static_cast<uint8_t>(i * 37 + (i >> 5));
    for (int i = 0; i < 0x800; ++i) {
        f.vram[0x1800 + i] = static_cast<uint8_t>(i * 13);
        f.vram[0x3800 + i] = static_cast<uint8_t>((i * 7) & 0x6F);  // attributes: palettes, banks, flips
    }
    for (int i = 0; i < 40; ++i) f.set_object(i, 8 + i * 5, 4 + i * 4, static_cast<uint8_t>(i * 3), static_cast<uint8_t>(i * 0x29));
    for (int j = 0; j < 32; ++j) {
        f.set_cgb_color(false, j / 4, j % 4, static_cast<uint16_t>(j * 1111 + 5));
        f.set_cgb_color(true, j / 4, j % 4, static_cast<uint16_t>(j * 2221 + 9));
    }
    f.write(0xFF41, c.stat);
    f.write(0xFF45, c.lyc);
    f.write(0xFF43, c.scx);
    f.write(0xFF42, 3);
    f.write(0xFF4A, 40);
    f.write(0xFF4B, 87);
    f.lcd_on(c.lcdc);
}

TEST_P(LongCatchUp, leaves_what_a_catch_up_every_machine_cycle_leaves) {
    const LongCatchUpCase& c = GetParam();
    PpuFixture fine(PpuModel::Cgb), coarse(PpuModel::Cgb);
    set_up_scene(fine, c);
    set_up_scene(coarse, c);
    uint32_t seed = 12345;
    for (int step = 0; step < 600; ++step) {
        seed = seed * 1103515245u + 12345u;
        const uint32_t r = seed >> 8;
        // Whole lines and a few dots, so that the stops drift slowly through
        // each line (and often land in a scan, where the last line's record
        // shows), or anything up to five lines.
        const uint32_t dots = (r & 1) ? 456 * (1 + (r >> 1) % 4) + 4 * ((r >> 3) % 6) : 4 + (r >> 1) % 2400;
        coarse.tick(dots);
        while (gb_now(&fine.ctx) < gb_now(&coarse.ctx)) fine.tick(std::min<uint32_t>(4, gb_now(&coarse.ctx) - gb_now(&fine.ctx)));
        ASSERT_EQ(std::memcmp(fine.ppu.get(), coarse.ppu.get(), sizeof(GBPpu)), 0)
            << "step " << step << " at line " << int(coarse.p().ly) << " mode " << coarse.p().mode;
        ASSERT_EQ(fine.io, coarse.io) << "step " << step;
        if (c.poke_oam) {
            for (PpuFixture* f : {&fine, &coarse}) {
                f->oam[(step % 40) * 4] = static_cast<uint8_t>(step * 7);
                f->oam[(step % 40) * 4 + 1] = static_cast<uint8_t>(step * 11);
            }
        }
        for (PpuFixture* f : {&fine, &coarse}) {
            f->ctx.frame_done = 0;
            ppu_clear_frame_ready(&f->p());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    PpuTiming, LongCatchUp,
    ::testing::Values(LongCatchUpCase{"quiet", 0xF7, 0x00, 200, 0, false},
                      LongCatchUpCase{"quiet_tall_objects_fine_scroll_moving", 0xF7, 0x00, 60, 5, true},
                      LongCatchUpCase{"lyc_source", 0xF3, 0x40, 60, 3, false},
                      LongCatchUpCase{"hblank_source_no_window", 0xD3, 0x08, 0, 0, true},
                      LongCatchUpCase{"objects_off_unsigned_tiles", 0xB1, 0x00, 1, 7, false}),
    [](const ::testing::TestParamInfo<LongCatchUpCase>& info) { return std::string(info.param.name); });

}  // namespace
