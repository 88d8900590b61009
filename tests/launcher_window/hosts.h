// Fake hosts for the launcher window's tests: the Game Boy host, a
// PlayStation host offering everything (with mods and netplay tables), and
// an SNES host offering nothing.
#pragma once

#include <cstdio>
#include <cstring>

#include "launcher/launcher_model.h"

namespace lkwin {

// The callbacks ignore their context pointer and answer from constants, so the tables that Hosts
// fills need no state behind them. The getter does not check its index, so callers must stay below
// this count.
inline int32_t mods_feature_count(void*) { return 2; }
inline int32_t mods_feature_get(void*, int32_t index, VuvaziLauncherCModFeature* out) {
    memset(out, 0, sizeof *out);
    // The doubled percent sign leaves a literal "%s" in the name, which would show up if a view
    // used the name as a format.
    snprintf(out->name, sizeof out->name, index == 0 ? "Widescreen %%s" : "Faster text");
    out->enabled = 1;
    return 1;
}
inline int32_t mods_option_get(void*, const char*, const void*, int32_t, VuvaziLauncherCModOption*) { return 0; }
// Reports success but stores nothing, so mods_feature_get still gives enabled as 1 after a request
// to disable.
inline int32_t mods_enable(void*, const char*, const void*, int32_t) { return 1; }
inline int32_t mods_failed_count(void*) { return 1; }
inline int32_t mods_failed_get(void*, int32_t, VuvaziLauncherCModIssue* out) {
    memset(out, 0, sizeof *out);
    // The stored message contains a literal "%n", again to prove that host text is printed as it
    // stands.
    snprintf(out->message, sizeof out->message, "manifest %%n is broken");
    snprintf(out->resource, sizeof out->resource, "mods/broken/manifest.toml");
    return 1;
}
inline int32_t np_in_lobby(void*) { return 1; }

// The psx host points at the mods and netplay members of this same object. Keep a Hosts alive
// while a model uses it, and do not copy it: the copy's psx would still point at the original's
// tables.
struct Hosts {
    VuvaziLauncherCHostConfig gb{};
    VuvaziLauncherCHostConfig psx{};
    VuvaziLauncherCHostConfig snes{};
    VuvaziLauncherCModCallbacks mods{};
    VuvaziLauncherCNetplayCallbacks netplay{};
    Hosts() {
        // The ROM digest list and patch hooks stay empty here; a test that needs them fills them
        // in before it sets up its model.
        gb.title = "Vellora";
        gb.system_title = "GAME BOY COLOR";
        gb.system_id = "gbc";
        gb.player_count = 1;
        gb.offers_rom_patch = 1;

        mods.feature_count = mods_feature_count;
        mods.feature_get = mods_feature_get;
        mods.failed_package_count = mods_failed_count;
        mods.failed_package_get = mods_failed_get;
        mods.feature_enable = mods_enable;
        netplay.in_lobby = np_in_lobby;

        psx.title = "Disc %s %n Game";  // host texts are never formats
        psx.system_title = "PLAYSTATION";
        psx.system_id = "psx";
        psx.player_count = 8;
        // Gathering the addresses lets one loop switch everything on. A new offer flag in the
        // config stays 0 for this host until it is added to the list.
        int32_t* flags[] = {&psx.offers_widescreen, &psx.offers_msu1, &psx.offers_pad_mode, &psx.per_player_pad_mode,
                            &psx.offers_window_size, &psx.offers_renderer, &psx.offers_supersampling,
                            &psx.offers_antialiasing, &psx.offers_texture_filter, &psx.offers_screen_model,
                            &psx.offers_frame_interp, &psx.offers_spu_hq, &psx.offers_skip_fmv, &psx.offers_bios,
                            &psx.offers_deadzone_pct, &psx.offers_mouse, &psx.offers_integer_scale,
                            &psx.offers_hd_pack, &psx.offers_zapper, &psx.offers_solar, &psx.offers_adaptive_view,
                            &psx.offers_netplay, &psx.offers_gyro, &psx.offers_sharp_fractional,
                            &psx.offers_affine_smoothing, &psx.offers_perspective, &psx.offers_rewind,
                            &psx.offers_vsync, &psx.assist_is_global, &psx.offers_identity,
                            &psx.offers_custom_shader, &psx.offers_fmv_filter, &psx.offers_rom_patch};
        for (int32_t* f : flags) *f = 1;
        psx.aspect_mask = 6;
        psx.tpak_port_count = 4;
        psx.credits_text = "Made by %s people";
        psx.mods = &mods;
        psx.netplay = &netplay;

        // Only the names are set. The braces on the member leave the other fields zero or null, so
        // this host has no offers and no callback tables.
        snes.title = "Quiet";
        snes.system_title = "SUPER NINTENDO";
        snes.system_id = "snes";
    }
};

}  // namespace lkwin
