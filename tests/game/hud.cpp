// The graphics the HUD and the clock take from the ROM image: banked reads,
// the game's loader calls and its LZSS streams.
#include <gtest/gtest.h>

#include <vector>

#include "fixture.h"
#include "game/hud.h"

using namespace gamefix;

namespace {

std::vector<uint8_t> tiles() {
    std::vector<uint8_t> data(kTileImageSize);
    for (int i = 0; i < kTileImageSize; ++i) data[i] = uint8_t(i % 97 < 40 ? 0x20 : (i * 7) ^ (i >> 5));
    return data;
}

TEST(ButtonsHud, lzss_reads_back_what_the_encoder_wrote_across_a_bank) {
    const std::vector<uint8_t> data = tiles();
    const std::vector<uint8_t> stream = lzss_encode(data);
    ASSERT_LT(stream.size(), data.size());  // matches were used
    struct Row {
        uint8_t bank;
        uint16_t address;
    };
    for (const Row r : {Row{0x05, 0x4000}, Row{0x05, 0x7E00}}) {  // the second runs into bank 6
        Image im(0x10);
        im.place(r.bank, r.address, stream);
        Machine m(im);
        std::vector<uint8_t> out(kTileImageSize, 0xEE);
        const unsigned end = lzss(m.ctx, r.bank, r.address, out.data());
        EXPECT_EQ(out, data) << std::hex << r.address;
        EXPECT_EQ(end, r.address + stream.size()) << std::hex << r.address;
    }
}

TEST(ButtonsHud, lzss_cuts_a_match_at_the_end_of_the_image) {
    // 767 groups of eight literals, then a match of 18 bytes of which only
    // eight fit.
    std::vector<uint8_t> stream;
    for (int g = 0; g < 767; ++g) {
        stream.push_back(0xFF);
        for (int k = 0; k < 8; ++k) stream.push_back(uint8_t(g * 8 + k));
    }
    const unsigned position = (4078 + 6136 - 8) & 0xFFF;
    stream.push_back(0x00);
    stream.push_back(uint8_t(position));
    stream.push_back(uint8_t(((position >> 4) & 0xF0) | 15));
    stream.push_back(0x99);  // never read
    Image im(0x10);
    im.place(0x05, 0x4000, stream);
    Machine m(im);
    std::vector<uint8_t> out(kTileImageSize + 16, 0xEE);
    const unsigned end = lzss(m.ctx, 0x05, 0x4000, out.data());
    EXPECT_EQ(end, 0x4000u + 767 * 9 + 3);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(out[6136 + k], out[6128 + k]) << k;
    EXPECT_EQ(out[kTileImageSize], 0xEE);  // exactly 6,144 bytes
}

TEST(ButtonsHud, loader_calls_are_recognised_only_in_the_games_form) {
    struct Row {
        const char* what;
        std::vector<uint8_t> code;
        bool ok;
    };
    const Row rows[] = {
        {"the game's call", {0xCD, 0x03, 0x08, 0x34, 0x52, 0x07, 0x00, 0x80, 0x01, 0x00, 0x18}, true},
        {"another routine", {0xCD, 0x04, 0x08, 0x34, 0x52, 0x07, 0x00, 0x80, 0x01, 0x00, 0x18}, false},
        {"another length", {0xCD, 0x03, 0x08, 0x34, 0x52, 0x07, 0x00, 0x80, 0x01, 0x00, 0x10}, false},
        {"another destination", {0xCD, 0x03, 0x08, 0x34, 0x52, 0x07, 0x00, 0x88, 0x01, 0x00, 0x18}, false},
        {"a source outside the bank window", {0xCD, 0x03, 0x08, 0x34, 0x32, 0x07, 0x00, 0x80, 0x01, 0x00, 0x18}, false},
    };
    for (const Row& r : rows) {
        Image im(0x10);
        im.place(0x05, 0x6547, r.code);
        Machine m(im);
        VelloraLoad load{};
        EXPECT_EQ(load_call(m.ctx, 0x05, 0x6547, &load), r.ok) << r.what;
        if (r.ok) {
            EXPECT_EQ(load.source, 0x5234);
            EXPECT_EQ(load.source_bank, 0x07);
            EXPECT_EQ(load.vram_bank, 0x01);
        }
    }
    Image im(0x10);
    Machine m(im);
    EXPECT_EQ(rom8(m.ctx, 0x40, 0x4000), 0xFF);  // beyond the image
    EXPECT_EQ(rom16(m.ctx, 0x00, 0x0101), 0x50C3);
}

}  // namespace
