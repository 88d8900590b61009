// Banked reads of the image at the edges of a bank: bank 0, the switchable
// window, its last byte and the one after, the image's end.
#include <gtest/gtest.h>

#include "fixture.h"
#include "game/rom_read.h"

using namespace gamefix;

namespace {

// Runs each bank and address through two families of reads that differ only past 0x7FFF: the
// linear one carries on into the next bank, the window one gives 0xFF. Marker bytes at the bank
// edges show which byte was really fetched.
TEST(GameRomRead, banked_reads_at_the_edges_of_the_window) {
    // Four banks, so bank 3 is the last and bank 4 lies wholly outside; the zero high bytes
    // expected below come from places left unset.
    Image im(4);
    im.place(0, 0x0000, {0x11});
    im.place(0, 0x3FFF, {0x12});
    im.place(1, 0x4000, {0x21});
    im.place(2, 0x7FFF, {0x2F});
    im.place(3, 0x4000, {0x31});
    im.place(3, 0x7FFF, {0x3F});
    Machine m(im);
    struct Row {
        const char* what;
        unsigned bank, address;
        uint8_t linear, window;
        // Words are little-endian: 0x12 at 0x3FFF and 0x21 after it make 0x2112.
        uint16_t linear16, window16;
    };
    const Row rows[] = {
        {"bank 0 ignores the bank number", 5, 0x0000, 0x11, 0x11, 0x0011, 0x0011},
        {"a word at 0x3FFF ends in the switchable bank", 1, 0x3FFF, 0x12, 0x12, 0x2112, 0x2112},
        {"bank 0 in the window reads the image's start", 0, 0x4000, 0x11, 0x11, 0x0011, 0x0011},
        {"the window's first byte", 1, 0x4000, 0x21, 0x21, 0x0021, 0x0021},
        {"the window's last byte, a word running on", 2, 0x7FFF, 0x2F, 0x2F, 0x312F, 0xFF2F},
        {"past 0x7FFF: the next bank's first byte", 2, 0x8000, 0x31, 0xFF, 0x0031, 0xFFFF},
        {"the image's last byte", 3, 0x7FFF, 0x3F, 0x3F, 0xFF3F, 0xFF3F},
        {"past the image's end", 3, 0x8000, 0xFF, 0xFF, 0xFFFF, 0xFFFF},
        {"a bank beyond the image", 4, 0x4000, 0xFF, 0xFF, 0xFFFF, 0xFFFF},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(rom8(m.ctx, r.bank, r.address), r.linear) << r.what;
        EXPECT_EQ(rom8_window(m.ctx, r.bank, r.address), r.window) << r.what;
        EXPECT_EQ(rom16(m.ctx, r.bank, r.address), r.linear16) << r.what;
        EXPECT_EQ(rom16_window(m.ctx, r.bank, r.address), r.window16) << r.what;
    }
    // Bank 2 starts at 0x8000 in the image and the address adds another 0x4000, giving 0xC000,
    // where bank 3 starts.
    EXPECT_EQ(rom_offset(2, 0x8000), 3u * 0x4000);
    // Without a context both byte reads answer 0xFF, as they do outside the image.
    EXPECT_EQ(rom8(nullptr, 1, 0x4000), 0xFF);
    EXPECT_EQ(rom8_window(nullptr, 1, 0x4000), 0xFF);
}

}  // namespace
