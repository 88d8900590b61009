// Stand-in for what the code generator emits beside the translated code:
// the game's machine configuration, the expected ROM digest and the
// ROM-patch tables.
#include "runtime/gb_context.h"

struct GBRomPatchTables;

extern "C" {

const GBConfig* vellora_default_config(void) {
    static const GBConfig kVelloraConfig = {
        /*model*/ 1, /*cgb_compatibility_mode*/ 0, /*rom_supports_cgb*/ 1, /*rom_cgb_only*/ 1,
        /*rom_supports_sgb*/ 0, /*reserved0*/ 0, /*reserved1*/ 0, /*serial_enabled*/ 1,
        /*interpreter_disabled*/ 1, /*reserved2*/ 100,
    };
    return &kVelloraConfig;
}
const char* vellora_expected_rom_sha256(void) { return nullptr; }
const GBRomPatchTables* vellora_patch_tables(void) { return nullptr; }
int vellora_build_is_game(void) { return 0; }

}  // extern "C"
