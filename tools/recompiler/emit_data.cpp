// Pass: the game data emitted beside the code.
#include "emit_data.h"

#include "emit_handlers.h"
#include "game/gate.h"

namespace rc {

// Builds the text of the generated data unit from the ROM header and the parsed input. config_for
// settles the machine configuration first, then emit_data_unit prints it as a static GBConfig,
// next to the image digest and the game check. The handler tables come last, after the extern "C"
// block is closed, because emit_handler_tables opens a linkage block and a namespace of its own.
ConfigValues config_for(const Rom& rom, const Input& input) {
    ConfigValues c;
    // Needs an image of at least 0x147 bytes, as offsets 0x143 and 0x146 are read by index.
    const uint8_t cgb = rom.file[0x143];
    // Bit 7 alone decides the model: 0x80 and 0xC0 both give 1, while only 0xC0 also sets
    // rom_cgb_only below.
    c.model = (cgb & 0x80) ? 1 : 0;
    c.rom_supports_cgb = c.model;
    c.rom_cgb_only = cgb == 0xC0 ? 1 : 0;
    c.rom_supports_sgb = rom.file[0x146] == 0x03 ? 1 : 0;
    // Runs after the header values so that an input line overrides them. Setting model here leaves
    // rom_supports_cgb as the header gave it, and an unknown key is ignored.
    for (const auto& [key, value] : input.config) {
        if (key == "model") c.model = value;
        else if (key == "cgb_compatibility_mode") c.cgb_compatibility_mode = value;
        else if (key == "rom_supports_cgb") c.rom_supports_cgb = value;
        else if (key == "rom_cgb_only") c.rom_cgb_only = value;
        else if (key == "rom_supports_sgb") c.rom_supports_sgb = value;
        else if (key == "serial_enabled") c.serial_enabled = value;
        else if (key == "interpreter_disabled") c.interpreter_disabled = value;
    }
    return c;
}

std::string emit_data_unit(const Options& opt, const Rom& rom, const Input& input, const HandlerSet& hs,
                           int /*block_id_count: the patch tables unit sizes the block flags*/) {
    const ConfigValues c = config_for(rom, input);
    std::string s = unit_header(opt, rom, "Game data and handler tables.");
    s += "extern \"C\" {\n\n";
    s += "// SHA-256 of the image this code was generated from (" + std::to_string(rom.file.size()) + " bytes).\n";
    s += "const char* vellora_expected_rom_sha256(void) { return \"" + rom.sha256 + "\"; }\n\n";
    // The game layer keeps its hooks off unless this is the game's image.
    s += "// 1 when the image is the game the enhancement layer acts on.\n";
    // The check runs now, at generation time, so the emitted function just returns a constant.
    s += "int vellora_build_is_game(void) { return " +
         std::to_string(vellora_rom_is_game(rom.file.data(), rom.file.size())) + "; }\n\n";
    s += "const GBConfig* vellora_default_config(void) {\n";
    s += "    static const GBConfig config = {\n";
    // The initialiser is positional and the field names are only comments in the output, so the
    // order must follow GBConfig, reserved fields included.
    s += "        /*model*/ " + std::to_string(c.model) + ", /*cgb_compatibility_mode*/ " +
         std::to_string(c.cgb_compatibility_mode) + ", /*rom_supports_cgb*/ " + std::to_string(c.rom_supports_cgb) +
         ", /*rom_cgb_only*/ " + std::to_string(c.rom_cgb_only) + ",\n";
    s += "        /*rom_supports_sgb*/ " + std::to_string(c.rom_supports_sgb) +
         ", /*reserved0*/ 0, /*reserved1*/ 0, /*serial_enabled*/ " + std::to_string(c.serial_enabled) + ",\n";
    s += "        /*interpreter_disabled*/ " + std::to_string(c.interpreter_disabled) + ", /*reserved2*/ 100,\n";
    s += "    };\n    return &config;\n}\n\n";
    s += "}  // extern \"C\"\n\n";
    s += emit_handler_tables(hs);
    return s;
}

}  // namespace rc
