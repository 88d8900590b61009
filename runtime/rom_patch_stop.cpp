// The stop at a stop mark while the game plays: the player's saves are
// written before the message, since the program ends after it.
#include "runtime/rom_patch.h"

#include <cstdio>
#include <cstdlib>

#include "host/host_dialog.h"
#include "runtime/state.h"

extern "C" {

void gb_rom_patch_uncompiled(GBContext* ctx) {
    const unsigned bank = ctx->pc < 0x4000 ? 0 : (unsigned)ctx->rom_bank;
    const char* active = gb_rom_patch_active();
    char text[640];
    std::snprintf(text, sizeof text,
                  "The ROM patch (%s) changed the game's code at %02X:%04X, and this build has no native code "
                  "compiled for that change, so the game has to stop here. Your in-game saves are kept.\n\nPatches "
                  "made for this game can be compiled into it: see the README.",
                  active[0] ? active : "unknown", bank, (unsigned)ctx->pc);
    std::fprintf(stderr, "[ROM patch] %s\n", text);
    std::fflush(stderr);
    gb_context_save_ram(ctx);
    std::fflush(stdout);
    gb_host_warning_box(kRomPatchCaption, text);
    std::exit(1);
}

}  // extern "C"
