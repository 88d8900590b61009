// Emission of the game data unit: the expected digest, the machine
// configuration, the writable patch tables and the handler tables.
#pragma once

#include <string>

#include "emit_common.h"
#include "handlers.h"

namespace rc {

struct ConfigValues {
    int model = 0, cgb_compatibility_mode = 0, rom_supports_cgb = 0, rom_cgb_only = 0, rom_supports_sgb = 0;
    int serial_enabled = 1, interpreter_disabled = 1;
};

// From the cartridge header, then the input file's `config` lines.
ConfigValues config_for(const Rom& rom, const Input& input);

std::string emit_data_unit(const Options& opt, const Rom& rom, const Input& input, const HandlerSet& hs,
                           int block_id_count);

}  // namespace rc
