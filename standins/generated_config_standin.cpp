// Stand-in for the game's machine configuration, which the code generator
// emits beside the translated code.
#include "runtime/gb_context.h"

extern "C" {

__attribute__((weak)) const GBConfig* vellora_default_config(void) {
    static const GBConfig kVelloraConfig = {
        /*model*/ 1, /*cgb_compatibility_mode*/ 0, /*rom_supports_cgb*/ 1, /*rom_cgb_only*/ 1,
        /*rom_supports_sgb*/ 0, /*reserved0*/ 0, /*reserved1*/ 0, /*serial_enabled*/ 1,
        /*interpreter_disabled*/ 1, /*reserved2*/ 100,
    };
    return &kVelloraConfig;
}

}  // extern "C"
