// The game layer's stand-in: no CRCs to check an image by, a member of its
// own so the ROM selection tests can expect checksums of theirs.
#include "diagnostics/debug_server.h"
#include "runtime/game_interface.h"

extern "C" {

uint32_t game_get_expected_crc32(void) { return 0; }
const uint32_t* game_get_valid_crcs(int32_t* count) {
    if (count) *count = 0;
    return nullptr;
}

}  // extern "C"
