// The CGB infrared port (RP, 0xFF56): the local LED, the read-enable bits
// and a hook through which a peer's LED can be seen. Nothing in this program
// connects a peer; the hook is there for one.
#pragma once

#include "runtime/gb_context.h"

extern "C" {

// Called when the local LED changes, with the new state (0 or 1).
typedef void (*GBIrSendFn)(void* user, uint8_t led);

struct GBIr {
    uint8_t local_led;    // bit 0 of the last RP write
    uint8_t peer_led;
    uint8_t read_enable;  // bits 6 and 7 of the last RP write
    GBIrSendFn send;
    void* user;
};

GBIr* gb_ir_create(void);
void gb_ir_destroy(GBIr* ir);
// RP (0xFF56) as the bus reads and writes it.
uint8_t gb_ir_read_rp(GBIr* ir);
void gb_ir_write_rp(GBIr* ir, uint8_t value);

void gb_ir_set_send_callback(GBIr* ir, GBIrSendFn send, void* user);
void gb_ir_receive_peer_led(GBIr* ir, uint8_t on);
uint8_t gb_ir_local_led(const GBIr* ir);
uint8_t gb_ir_peer_led(const GBIr* ir);
// Clears the LEDs and read-enable bits; the callback stays installed.
void gb_ir_reset(GBIr* ir);

}  // extern "C"
