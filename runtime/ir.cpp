// Infrared port. RP reads: bits 6-7 read-enable as written, bits 2-5 always
// set, bit 0 the local LED, bit 1 clear only while reading is enabled and
// light from the peer arrives.
#include "runtime/ir.h"

#include <cstdlib>

extern "C" {

GBIr* gb_ir_create(void) { return static_cast<GBIr*>(std::calloc(1, sizeof(GBIr))); }

void gb_ir_destroy(GBIr* ir) { std::free(ir); }

uint8_t gb_ir_read_rp(GBIr* ir) {
    if (!ir) return 0xFF;
    uint8_t v = (uint8_t)(ir->read_enable | 0x3C | (ir->local_led & 1));
    const bool receiving = ir->read_enable == 0xC0 && ir->peer_led;
    if (!receiving) v |= 0x02;
    return v;
}

void gb_ir_write_rp(GBIr* ir, uint8_t value) {
    if (!ir) return;
    ir->read_enable = value & 0xC0;
    const uint8_t led = value & 1;
    if (led == ir->local_led) return;
    ir->local_led = led;
    if (ir->send) ir->send(ir->user, led);
}

void gb_ir_set_send_callback(GBIr* ir, GBIrSendFn send, void* user) {
    if (!ir) return;
    ir->send = send;
    ir->user = user;
}

void gb_ir_receive_peer_led(GBIr* ir, uint8_t on) {
    if (ir) ir->peer_led = on ? 1 : 0;
}

uint8_t gb_ir_local_led(const GBIr* ir) { return ir ? ir->local_led : 0; }
uint8_t gb_ir_peer_led(const GBIr* ir) { return ir ? ir->peer_led : 0; }

void gb_ir_reset(GBIr* ir) {
    if (!ir) return;
    ir->local_led = 0;
    ir->peer_led = 0;
    ir->read_enable = 0;
}

}  // extern "C"
