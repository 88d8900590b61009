// Cartridge mappers: ROM bank selection, RAM enable and banking, the MBC3
// clock, and bank arithmetic that never leaves the image.
#include "bus_fixture.h"

using bus_test::CartSpec;
using bus_test::Machine;

namespace {

// One bus write. A case plays its writes in list order, and the order counts: the registers keep
// their values, so a later write acts on top of the earlier ones.
struct W {
    uint16_t addr;
    uint8_t value;
};

struct RomCase {
    const char* name;
    CartSpec cart;
    std::vector<W> writes;
    unsigned want_x;  // bank seen at 0x4000
    unsigned want_0;  // bank seen at 0x0000
};

// A size code n declares 2 << n banks of 16 KiB, so 1 means 4 banks, 4 means 32 and 6 means 128.
// RAM code 3 declares 32 KiB, which is four banks. A nonzero file_banks makes the image smaller
// than the header claims.
CartSpec cart(uint8_t type, uint8_t size_code, uint32_t file_banks = 0) {
    CartSpec c;
    c.type = type;
    c.size_code = size_code;
    c.ram_code = 3;
    c.file_banks = file_banks;
    return c;
}

// Expected banks follow from masking, the zero rule and then wrapping. MBC1 keeps 0xE3 & 0x1F = 3.
// With 1 at 0x4000 and 0 at 0x2000, the low bits become 1 before the upper bits join, giving 0x20
// | 1 = 0x21. On 32 banks, 0x22 wraps to 2. MBC5 bank 0x105 on 16 banks wraps to 5, and MBC5 has
// no zero rule, so bank 0 stays 0.
TEST(MbcRom, bank_selection_per_mapper) {
    const RomCase cases[] = {
        {"mbc1 reset", cart(0x01, 5), {}, 1, 0},
        {"mbc1 bank 5", cart(0x01, 5), {{0x2000, 0x05}}, 5, 0},
        {"mbc1 zero becomes one", cart(0x01, 5), {{0x2000, 0x00}}, 1, 0},
        {"mbc1 only low five bits", cart(0x01, 5), {{0x2000, 0xE3}}, 3, 0},
        {"mbc1 0x20 becomes 0x21", cart(0x01, 6), {{0x4000, 0x01}, {0x2000, 0x00}}, 0x21, 0},
        {"mbc1 upper bits mode 0", cart(0x01, 6), {{0x2000, 0x02}, {0x4000, 0x01}}, 0x22, 0},
        {"mbc1 mode 1 maps upper bank at 0", cart(0x01, 6), {{0x6000, 0x01}, {0x4000, 0x01}, {0x2000, 0x03}}, 0x23,
         0x20},
        {"mbc1 back to mode 0 maps bank 0", cart(0x01, 6), {{0x6000, 0x01}, {0x4000, 0x01}, {0x6000, 0x00}}, 0x21, 0},
        {"mbc1 wraps to image banks", cart(0x01, 4), {{0x4000, 0x01}, {0x2000, 0x02}}, 2, 0},
        {"mbc2 bank via address bit 8", cart(0x05, 3), {{0x2100, 0x0B}}, 0x0B, 0},
        {"mbc2 bit 8 clear is ram enable", cart(0x05, 3), {{0x2000, 0x0B}}, 1, 0},
        {"mbc2 zero becomes one", cart(0x05, 3), {{0x2100, 0x00}}, 1, 0},
        {"mbc3 seven bits", cart(0x13, 6), {{0x2000, 0xC5}}, 0x45, 0},
        {"mbc3 zero becomes one", cart(0x13, 6), {{0x2000, 0x00}}, 1, 0},
        {"mbc5 bank 0 in the switchable window", cart(0x19, 6), {{0x2000, 0x00}}, 0, 0},
        {"mbc5 ninth bit", cart(0x19, 8), {{0x2000, 0x34}, {0x3000, 0x01}}, 0x134, 0},
        {"mbc5 ninth bit wraps on a small image", cart(0x19, 3), {{0x2000, 0x05}, {0x3000, 0x01}}, 5, 0},
        {"mbc5 low byte wraps", cart(0x1B, 3), {{0x2000, 0xFF}}, 0x0F, 0},
        {"camera six bits", cart(0xFC, 6), {{0x2000, 0xFF}}, 0x3F, 0},
        {"plain cartridge selects from 0x2000", cart(0x00, 2), {{0x2000, 0x03}, {0x4000, 0x00}}, 3, 0},
    };
    for (const RomCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new machine for each case, so no bank or mode register carries over from the case
        // before.
        Machine m(c.cart);
        for (const W& w : c.writes) m.wr(w.addr, w.value);
        EXPECT_EQ(m.bank_x(), c.want_x);
        EXPECT_EQ(m.bank_0(), c.want_0);
    }
}

TEST(MbcRom, image_smaller_than_header_reads_ff_past_its_end) {
    Machine m(cart(0x19, 6, /*file_banks=*/4));  // header: 128 banks, image: 4
    m.wr(0x2000, 0x03);
    EXPECT_EQ(m.bank_x(), 3u);
    // Each of these still lies past the four real banks after reduction by the header's 128:
    // 0x1FF, for instance, becomes 0x7F. Reads at both ends of the window must then give 0xFF.
    for (unsigned bank : {4u, 5u, 100u, 0x1FFu}) {
        m.wr(0x2000, (uint8_t)bank);
        m.wr(0x3000, (uint8_t)(bank >> 8));
        EXPECT_EQ(m.rd(0x4000), 0xFF) << bank;
        EXPECT_EQ(m.rd(0x7FFF), 0xFF) << bank;
    }
}

TEST(MbcRom, every_bank_register_value_stays_inside_the_image) {
    // Under the sanitizer build an out-of-bounds ROM read would fault here.
    for (uint8_t type : {0x01, 0x05, 0x13, 0x19, 0xFC, 0x00}) {
        // Size code 1 gives four banks, which is where the bound of 4 below comes from.
        Machine m(cart(type, 1));
        for (int hi = 0; hi < 4; ++hi) {
            // The same value goes to both addresses because mappers differ: MBC1 takes its upper
            // bits at 0x4000, MBC5 its ninth bit at 0x3000.
            m.wr(0x4000, (uint8_t)hi);
            m.wr(0x3000, (uint8_t)hi);
            for (int v = 0; v < 256; ++v) {
                m.wr(0x2000, (uint8_t)v);
                // MBC2 takes a bank number only when address bit 8 is set, so the value is written
                // at 0x2100 as well as at 0x2000.
                m.wr(0x2100, (uint8_t)v);
                // Switches the MBC1 mode with each value: even values are checked in mode 0, odd
                // ones in mode 1, where the window at 0x0000 can move too.
                m.wr(0x6000, (uint8_t)(v & 1));
                EXPECT_LT(m.bank_x(), 4u) << (int)type << " " << hi << " " << v;
                EXPECT_LT(m.bank_0(), 4u);
            }
        }
    }
}

// The `enabled` field says whether a byte written after the enable write can be read back.
struct RamCase {
    const char* name;
    uint8_t type;
    uint8_t enable_value;
    uint16_t enable_addr;
    bool enabled;
};

TEST(MbcRam, enable_latch_per_mapper) {
    const RamCase cases[] = {
        {"mbc1 0x0A", 0x03, 0x0A, 0x0000, true},   {"mbc1 0x1A low nibble", 0x03, 0x1A, 0x1FFF, true},
        {"mbc1 0x0B", 0x03, 0x0B, 0x0000, false},  {"mbc3", 0x13, 0x0A, 0x0000, true},
        {"mbc5", 0x1B, 0x0A, 0x1000, true},        {"mbc5 other value", 0x1B, 0x00, 0x0000, false},
        {"mbc2 bit 8 clear", 0x06, 0x0A, 0x0000, true}, {"mbc2 bit 8 set", 0x06, 0x0A, 0x0100, false},
        {"plain cartridge never", 0x00, 0x0A, 0x0000, false},
    };
    for (const RamCase& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m(cart(c.type, 2));
        // RAM is still locked here, so this byte must not be readable; the same write is repeated
        // after the enable step.
        m.wr(0xA000, 0x05);
        EXPECT_EQ(m.rd(0xA000), 0xFF) << "disabled RAM reads 0xFF";
        m.wr(c.enable_addr, c.enable_value);
        m.wr(0xA000, 0x05);
        // MBC2 stores four bits per cell and reads the upper four as ones, so 0x05 comes back as
        // 0xF5.
        EXPECT_EQ(m.rd(0xA000), c.enabled ? (c.type == 0x06 ? 0xF5 : 0x05) : 0xFF);
        // Address 0x0000 has bit 8 clear, so this write reaches the enable latch on MBC2 too.
        m.wr(0x0000, 0x00);
        EXPECT_EQ(m.rd(0xA000), 0xFF) << "disabling hides it again";
    }
}

TEST(MbcRam, banks_are_separate_and_writes_mark_ram_dirty) {
    Machine m(cart(0x1B, 4));  // MBC5 with 32 KiB RAM
    m.wr(0x0000, 0x0A);
    for (uint8_t b = 0; b < 4; ++b) {
        m.wr(0x4000, b);
        m.wr(0xA123, (uint8_t)(0x10 + b));
    }
    EXPECT_EQ(m.ctx->eram_dirty, 1);
    for (uint8_t b = 0; b < 4; ++b) {
        // Reading back after all four banks are written shows that they do not share storage: with
        // one shared bank, each read would give 0x13.
        m.wr(0x4000, b);
        EXPECT_EQ(m.rd(0xA123), 0x10 + b);
    }
    // Bank 15 does not wrap onto the four that exist. Wrapping would select bank 3 and read 0x13
    // instead of 0xFF.
    m.wr(0x4000, 0x0F);  // past the 32 KiB
    EXPECT_EQ(m.rd(0xA123), 0xFF);
}

TEST(MbcRam, mbc2_ram_is_512_nibbles_mirrored) {
    Machine m(cart(0x06, 2));
    m.wr(0x0000, 0x0A);
    m.wr(0xA001, 0xAB);
    EXPECT_EQ(m.rd(0xA001), 0xFB);
    // 0xA201 is 512 bytes above 0xA001 and 0xBE01 is 15 × 512 above it, so both land on the same
    // cell. The written 0xAB keeps only its low nibble, hence 0xFB.
    EXPECT_EQ(m.rd(0xA201), 0xFB);
    EXPECT_EQ(m.rd(0xBE01), 0xFB);
}

TEST(MbcRam, mbc1_mode_1_banks_ram_with_the_upper_bits) {
    Machine m(cart(0x03, 2));
    m.wr(0x0000, 0x0A);
    m.wr(0xA000, 0x11);  // bank 0
    m.wr(0x6000, 0x01);
    m.wr(0x4000, 0x02);
    m.wr(0xA000, 0x22);  // bank 2
    EXPECT_EQ(m.ctx->ram_bank, 2);
    // Mode 0 reaches RAM bank 0 although the upper bits still hold 2. Returning to mode 1 brings
    // bank 2 back without another write to 0x4000.
    m.wr(0x6000, 0x00);
    EXPECT_EQ(m.rd(0xA000), 0x11);
    m.wr(0x6000, 0x01);
    EXPECT_EQ(m.rd(0xA000), 0x22);
}

struct LatchCase {
    const char* name;
    std::vector<uint8_t> writes;
    bool latched;
};

// A second zero undoes the first, so 0, 0, 1 does not latch, while a third zero arms it again.
TEST(MbcClock, latch_needs_zero_then_one) {
    const LatchCase cases[] = {
        {"0 then 1 latches", {0, 1}, true},
        {"1 then 1 does not", {1, 1}, false},
        {"0 twice arms and disarms", {0, 0, 1}, false},
        {"0 0 0 1 latches", {0, 0, 0, 1}, true},
    };
    for (const LatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m(cart(0x10, 2));
        // Sets the running clock, not the latched copy. Reads at 0xA000 come from the latched
        // copy, so 42 shows up only if the latch took place; otherwise the read gives 0.
        m.ctx->rtc.s = 42;
        for (uint8_t v : c.writes) m.wr(0x6000, v);
        m.wr(0x0000, 0x0A);
        m.wr(0x4000, 0x08);
        EXPECT_EQ(m.rd(0xA000), c.latched ? 42 : 0);
    }
}

// Out-of-range values are reduced by the register's period: 75 - 60 = 15 seconds, 61 - 60 = 1
// minute, 30 - 24 = 6 hours. In 0x41, bit 6 is the halt bit and bit 0 the top day bit.
TEST(MbcClock, register_writes_wrap_and_halt_bit_stops_the_clock) {
    Machine m(cart(0x10, 2));
    m.wr(0x0000, 0x0A);
    const struct {
        uint8_t reg, value, want;
    } writes[] = {{0x08, 75, 15}, {0x09, 61, 1}, {0x0A, 30, 6}, {0x0B, 0xFE, 0xFE}, {0x0C, 0x41, 0x41}};
    for (const auto& w : writes) {
        m.wr(0x4000, w.reg);
        m.wr(0xA000, w.value);
    }
    EXPECT_EQ(m.ctx->rtc.s, 15);
    EXPECT_EQ(m.ctx->rtc.m, 1);
    EXPECT_EQ(m.ctx->rtc.h, 6);
    EXPECT_EQ(m.ctx->rtc.dh, 0x41);
    EXPECT_EQ(m.ctx->rtc.active, 0);
    m.lcd_off();
    for (int i = 0; i < 2000; ++i) gb_tick(m.ctx, 4096);  // two seconds
    EXPECT_EQ(m.ctx->rtc.s, 15);
    // The loop above ended with register 0x0C selected, so this write reaches day high and clears
    // the halt bit.
    m.wr(0xA000, 0x01);  // day high without halt
    EXPECT_EQ(m.ctx->rtc.active, 1);
    m.wr(0x4000, 0x0D);
    EXPECT_EQ(m.ctx->rtc_reg, 0x0C) << "0x0D selects nothing";
}

TEST(MbcClock, seconds_roll_over_into_days_and_the_day_carry) {
    Machine m(cart(0x10, 2));
    GBRtc& r = m.ctx->rtc;
    r.s = 59;
    r.m = 59;
    r.h = 23;
    r.dl = 0xFF;
    r.dh = 0x01;  // day 511
    // Starts from an empty fraction of a second, so that the seconds change exactly on cycle
    // 4,194,304 and not one cycle earlier.
    r.last_time = 0;
    gb_rtc_advance(m.ctx, 4194304 - 1);
    EXPECT_EQ(r.s, 59);
    gb_rtc_advance(m.ctx, 1);
    EXPECT_EQ(r.s, 0);
    EXPECT_EQ(r.m, 0);
    EXPECT_EQ(r.h, 0);
    EXPECT_EQ(r.dl, 0);
    // Day 511 is the last that nine bits can hold. The next one is day 0 with the carry flag in
    // bit 7, hence 0x80.
    EXPECT_EQ(r.dh, 0x80);
    // Day 255 -> 256 carries into day-high bit 0.
    r.dl = 0xFF;
    r.dh = 0x00;
    r.h = 23;
    r.m = 59;
    r.s = 59;
    gb_rtc_advance(m.ctx, 4194304);
    EXPECT_EQ(r.dl, 0);
    EXPECT_EQ(r.dh, 0x01);
}

TEST(MbcClock, clock_runs_in_real_time_in_double_speed) {
    Machine m(cart(0x10, 2));
    m.lcd_off();
    m.ctx->cgb_double_speed = 1;
    m.ctx->rtc.s = 0;
    m.ctx->rtc.last_time = 0;
    for (int i = 0; i < 1024; ++i) gb_tick(m.ctx, 4096);  // 4 Mi CPU cycles = half a second
    EXPECT_EQ(m.ctx->rtc.s, 0);
    // Both loops together make 2 × 1024 × 4096 = 8,388,608 CPU cycles, which is one second at
    // double speed. Counting CPU cycles at normal speed would already have reached 1 after the
    // first loop.
    for (int i = 0; i < 1024; ++i) gb_tick(m.ctx, 4096);
    EXPECT_EQ(m.ctx->rtc.s, 1);
}

TEST(MbcCamera, registers_read_zero_and_ram_needs_no_enable) {
    Machine m(cart(0xFC, 2));
    m.wr(0x4000, 0x00);
    m.wr(0xA010, 0x77);
    EXPECT_EQ(m.rd(0xA010), 0x77);
    // Bit 4 switches the window from RAM to the camera registers, so the 0x77 stored at the same
    // address is no longer seen.
    m.wr(0x4000, 0x10);
    EXPECT_EQ(m.rd(0xA010), 0x00);
    // The registers are still selected, so this reaches the capture register and not RAM. The
    // resulting picture is read from RAM bank 0, where the three sampled bytes equal the low byte
    // of their address.
    m.wr(0xA000, 0x01);  // capture
    m.wr(0x4000, 0x00);
    EXPECT_EQ(m.rd(0xA100), 0x00);
    EXPECT_EQ(m.rd(0xA101), 0x01);
    EXPECT_EQ(m.rd(0xA1FF), 0xFF);
}

}  // namespace
