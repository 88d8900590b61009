// The line-coverage mask of the object scans against the plain rule, for
// every line, both object heights and both readings of the top.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "runtime/oam_scan.h"

namespace {

uint64_t plain_mask(const uint8_t* oam, int ly, int height, bool wrap_top) {
    uint64_t mask = 0;
    for (int i = 0; i < 40; ++i) {
        const int y = oam[i * 4];
        const int top = wrap_top ? ((y - 16) & 0xFF) : y - 16;
        if (ly >= top && ly < top + height) mask |= uint64_t{1} << i;
    }
    return mask;
}

TEST(OamScan, line_mask_matches_the_plain_rule_for_every_line_and_height) {
    std::mt19937 rng(7);
    uint8_t oam[160];
    for (int round = 0; round < 200; ++round) {
        for (uint8_t& b : oam) b = static_cast<uint8_t>(rng());
        // Tops near both ends of the screen, where the two readings differ.
        for (int i = 0; i < 40; i += 3) oam[i * 4] = static_cast<uint8_t>(rng() % 24);
        for (int ly = 0; ly < 154; ++ly)
        for (const int height : {8, 16})
        for (const bool wrap : {false, true})
            ASSERT_EQ(gb_oam_line_mask(oam, ly, height, wrap), plain_mask(oam, ly, height, wrap))
                << "round " << round << " line " << ly << " height " << height << " wrap " << wrap;
    }
}

// The looked-up scan against the plain rule while OAM changes between looks
// in place (as a debugger or a state load writes it) or stays put for a
// while, and while the height switches.
TEST(OamScan, looked_up_lines_follow_every_change_of_oam_and_height) {
    std::mt19937 rng(11);
    uint8_t oam[160];
    for (uint8_t& b : oam) b = static_cast<uint8_t>(rng());
    for (int round = 0; round < 400; ++round) {
        const int height = (round / 7) % 2 ? 16 : 8;
        if (round % 3 == 0) oam[(rng() % 40) * 4] = static_cast<uint8_t>(rng());
        if (round % 50 == 0) oam[(rng() % 40) * 4 + 1] ^= 1;  // not a Y byte: the same lines
        for (int ly = 0; ly < 154; ly += 1 + round % 5)
            ASSERT_EQ(gb_oam_scan_line(oam, ly, height), plain_mask(oam, ly, height, false))
                << "round " << round << " line " << ly << " height " << height;
    }
}

}  // namespace
