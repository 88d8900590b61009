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

}  // namespace
