// The ROM patch card's hook into the runtime's patch judgement.
#include "launcher/launcher_patch_check.h"

#include "runtime/rom_patch.h"

extern "C" {

int seam_rom_patch_check(const uint8_t* rom, size_t rom_length, const uint8_t* patched, size_t patched_length,
                         char* text, size_t text_size) {
    GBRomPatchAssessment assessment;
    gb_rom_patch_assess(rom, rom_length, patched, patched_length, &assessment);
    return gb_rom_patch_describe(&assessment, text, text_size);
}

int launcher_rom_patch_card(LauncherPatchCard* out) {
    if (!out) return 0;
    out->check = nullptr;
    out->help = nullptr;
    if (!gb_rom_patch_tables()) return 0;
    out->check = seam_rom_patch_check;
    out->help =
        "An IPS or BPS patch (a translation, a fix, a hack) is applied to the ROM as the game starts; the ROM file is "
        "left as it is.";
    return 1;
}

}  // extern "C"
