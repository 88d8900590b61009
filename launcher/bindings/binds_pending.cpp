// Weak placeholders for the other systems' binding stores and the Transfer
// Pak tile, until their units land: they keep nothing and draw nothing.
#include "launcher/bindings/binds_stores.h"
#include "launcher/launcher_theme.h"

#define LK_PENDING __attribute__((weak))

extern "C" {

LK_PENDING void lumenkit_keybinds_init(const char*) {}
LK_PENDING int lumenkit_keybinds_get_button(int, int) { return 0; }
LK_PENDING void lumenkit_keybinds_set_button(int, int, int) {}
LK_PENDING void lumenkit_keybinds_save(void) {}
LK_PENDING void lumenkit_keybinds_reset_player(int) {}

LK_PENDING void lkv_psx_binds_open(LauncherModel*, const char*, const char*) {}
LK_PENDING void lkv_psx_set_key_slot(const char*, int, int, int, int) {}
LK_PENDING int lkv_psx_get_key_slot(const char*, int, int, int) { return 0; }
LK_PENDING void lkv_psx_set_pad(LauncherModel*, const char*, int, int, int, int, int) {}
LK_PENDING void lkv_psx_pad_label(const LauncherModel*, const char*, int, int, char* out, size_t size) {
    if (out && size) out[0] = '\0';
}
LK_PENDING void lkv_psx_reset_player(LauncherModel*, const char*, const char*, int) {}

LK_PENDING void lkv_n64_binds_open(LauncherModel*, const char*, const char*) {}
LK_PENDING void lkv_n64_set_field(LauncherModel*, const char*, int, int, int, int, int) {}
LK_PENDING void lkv_n64_set_pad(LauncherModel*, const char*, const char*, int, int, int, int, int) {}
LK_PENDING void lkv_n64_reset_player(LauncherModel*, const char*, const char*, int) {}
LK_PENDING void lkv_n64_refresh_labels(LauncherModel*, const char*, const char*) {}

LK_PENDING void lkv_nes_binds_open(LauncherModel*, const char*) {}
LK_PENDING void lkv_nes_set_key(const char*, int, int, int) {}
LK_PENDING int lkv_nes_get_key(const char*, int, int) { return 0; }
LK_PENDING void lkv_nes_reset_player(const char*, int) {}
LK_PENDING void lkv_nes_set_camera(const char*, int, int) {}
LK_PENDING int lkv_nes_get_camera(const char*, int) { return 0; }
LK_PENDING void lkv_nes_reset_camera(const char*) {}
LK_PENDING void lkv_nes_set_zapper(const char*, int, int) {}

LK_PENDING void lkv_genesis_binds_open(const char*) {}
LK_PENDING void lkv_genesis_set_key(const char*, int, int, int) {}
LK_PENDING int lkv_genesis_get_key(const char*, int, int) { return 0; }
LK_PENDING void lkv_genesis_set_pad(const char*, int, int, int, int, int) {}
LK_PENDING void lkv_genesis_pad_label(const char*, int, int, char* out, size_t size) {
    if (out && size) out[0] = '\0';
}
LK_PENDING void lkv_genesis_reset_player(const char*, int) {}

LK_PENDING void lkv_snes_pad_set(LauncherModel*, int, int, int, int, int) {}
LK_PENDING void lkv_snes_pad_reset(LauncherModel*, int) {}
LK_PENDING void lkv_snes_refresh_pad_labels(LauncherModel*, int) {}

}  // extern "C"

// The Transfer Pak tile of the controller page.
LK_PENDING void draw_tpak_tile(LauncherModel*, const LauncherTheme&, int) {}

extern "C" {
LK_PENDING int launcher_binds_psx_known_count(void) { return 0; }
LK_PENDING int launcher_binds_psx_known_at(int, char*, size_t, char*, size_t) { return 0; }
LK_PENDING int launcher_binds_psx_name_is_custom(const char*) { return 0; }
LK_PENDING void launcher_binds_apply_psx_pad_profile(LauncherModel*, int) {}
LK_PENDING void launcher_binds_apply_snes_pad_profile(LauncherModel*, int) {}
}
