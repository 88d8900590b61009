// The infrared port: RP reads by read-enable and peer light, the send hook
// firing only on LED changes, reset keeping the hook, and RP on the bus.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/bus.h"
#include "runtime/gb_context.h"
#include "runtime/ir.h"

namespace {

TEST(IrPort, rp_reads_light_only_with_both_read_enable_bits_and_the_peer_led_on) {
    struct Case {
        uint8_t written;
        uint8_t peer_led;
        uint8_t read;
    };
    // A read gives bits 7, 6 and 0 as written and bits 5 to 2 as ones; bit 1 is low only while
    // light is seen. Writing 0xC1 with the peer LED on gives 0xC0 + 0x3C + 0x01 = 0xFD, and 0xC0
    // with it off gives 0xFE.
    const Case cases[] = {
        {0x00, 0, 0x3E}, {0x00, 1, 0x3E}, {0x40, 1, 0x7E}, {0x80, 1, 0xBE},
        {0xC0, 0, 0xFE}, {0xC0, 1, 0xFC}, {0xC1, 1, 0xFD}, {0x01, 0, 0x3F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "write " << (int)c.written << " peer " << (int)c.peer_led);
        GBIr* ir = gb_ir_create();
        gb_ir_write_rp(ir, c.written);
        gb_ir_receive_peer_led(ir, c.peer_led);
        EXPECT_EQ(gb_ir_read_rp(ir), c.read);
        gb_ir_destroy(ir);
    }
    EXPECT_EQ(gb_ir_read_rp(nullptr), 0xFF);
}

TEST(IrPort, send_hook_sees_each_led_change_once_and_survives_reset) {
    std::vector<uint8_t> sent;
    GBIr* ir = gb_ir_create();
    gb_ir_set_send_callback(
        ir, [](void* user, uint8_t led) { static_cast<std::vector<uint8_t>*>(user)->push_back(led); }, &sent);
    // Only bit 0 drives the LED: on, on, on, off, off, on. The repeats are silent, which leaves 1,
    // 0, 1.
    for (uint8_t v : {0x01, 0x01, 0xC1, 0x00, 0xC0, 0x01}) gb_ir_write_rp(ir, v);
    EXPECT_EQ(sent, (std::vector<uint8_t>{1, 0, 1}));
    EXPECT_EQ(gb_ir_local_led(ir), 1);

    // Any nonzero level counts as lit and is stored as 1.
    gb_ir_receive_peer_led(ir, 5);
    EXPECT_EQ(gb_ir_peer_led(ir), 1);
    gb_ir_reset(ir);
    EXPECT_EQ(gb_ir_local_led(ir), 0);
    EXPECT_EQ(gb_ir_peer_led(ir), 0);
    EXPECT_EQ(gb_ir_read_rp(ir), 0x3E);
    gb_ir_write_rp(ir, 0x01);
    // Three earlier changes plus this one. The reset turned the LED off without calling the hook,
    // or the count would be five.
    EXPECT_EQ(sent.size(), 4u) << "the hook stays installed";
    gb_ir_destroy(ir);
}

TEST(IrPort, cgb_bus_reaches_the_port_record_of_the_context) {
    GBContext* ctx = gb_context_create(vellora_default_config());
    std::vector<uint8_t> rom(0x8000, 0);
    // The header byte at 0x143 marks the cartridge as CGB-only.
    rom[0x143] = 0xC0;
    gb_context_load_rom(ctx, rom.data(), rom.size());
    gb_context_reset(ctx, 1);
    ASSERT_NE(ctx->ir, nullptr);
    gb_write8(ctx, 0xFF56, 0xC1);
    gb_ir_receive_peer_led(ctx->ir, 1);
    EXPECT_EQ(gb_read8(ctx, 0xFF56), 0xFD);
    EXPECT_EQ(gb_ir_local_led(ctx->ir), 1);
    gb_context_destroy(ctx);
}

}  // namespace
