// Weak placeholders for the feature modules the router and the installation
// hand their work to (the expanded view), so the layer links and runs while it is being written.
// Each module's strong definitions override these; delete each one in the
// commit that lands its module. Until then every feature answers "not mine",
// its passes do nothing and its state is empty.
#include <cstddef>

#include "game/layer.h"

#define VELLORA_PENDING __attribute__((weak))

extern "C" {

VELLORA_PENDING int vellora_view_imm(GBContext*, uint8_t, uint16_t, uint8_t, uint8_t*) { return 0; }

VELLORA_PENDING int vellora_view_dispatch(GBContext*, uint16_t) { return 0; }

VELLORA_PENDING uint64_t vellora_view_state_size(void) { return 0; }
VELLORA_PENDING void vellora_view_state_save(uint8_t*) {}
VELLORA_PENDING void vellora_view_state_load(const uint8_t*) {}
VELLORA_PENDING void vellora_view_state_file_loaded(GBContext*) {}

}  // extern "C"
