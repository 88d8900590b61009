/*
 * Adapters between the hub and the stores of the PlayStation, N64, NES and Genesis profiles. They
 * turn player numbers 1-8 into indices from 0, choose between keyboard and controller data by the
 * player's source and pad GUID, and copy store values into the model's labels and flags. The open
 * calls load the stores that the other routes then work on. N64 controller edits go to two stores,
 * which have to stay in step.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/bindings/binds_hub.h"
#include "launcher/bindings/binds_stores.h"

namespace {
bool gamepad_with_guid(const LauncherModel* m, int p) {
    return m->settings.source[p] == 2 && m->settings.pad_guid[p][0] != '\0';
}
}  // namespace

extern "C" {

void lkv_psx_binds_open(LauncherModel* m, const char* keybinds_path, const char* input_ini_path) {
    lkv_psx_binds_init(keybinds_path);
    lkv_psx_pad_binds_init(input_ini_path);
    // The pad names are filled in last, after the pad store they relate to has been initialised.
    launcher_binds_hydrate_psx_pad_names(m);
}

void lkv_psx_set_key_slot(const char* path, int player, int row, int slot, int key) {
    lkv_psx_binds_set_slot(path, player - 1, row, slot, key);
}

int lkv_psx_get_key_slot(const char* path, int player, int row, int slot) {
    return lkv_psx_binds_get_slot(path, player - 1, row, slot);
}

void lkv_psx_pad_label(const LauncherModel* m, const char* path, int player, int row, char* out, size_t size) {
    // On a bad player `out` is left untouched, so the caller must have set it beforehand.
    if (!m || player < 1 || player > VUVAZI_PLAYERS) return;
    lkv_psx_pad_binds_label(path, m->settings.pad_guid[player - 1], row, out, size);
}

void lkv_psx_reset_player(LauncherModel* m, const char* keybinds_path, const char* input_ini_path, int player) {
    if (!m || player < 1 || player > VUVAZI_PLAYERS) return;
    const char* guid = m->settings.pad_guid[player - 1];
    // A player with a pad GUID has that pad's layout reset and keeps the keyboard keys; without
    // one, the keyboard row set is reset.
    if (guid[0]) lkv_psx_pad_binds_reset(input_ini_path, guid);
    else lkv_psx_binds_reset(keybinds_path, player - 1);
}

void lkv_n64_binds_open(LauncherModel*, const char* path, const char* pad_path) {
    lkv_n64_binds_init(path);
    lkv_n64_pad_binds_init(pad_path);
}

void lkv_n64_set_field(LauncherModel* m, const char* path, int player, int field, int slot, int kind, int code) {
    if (!m || player < 1 || player > VUVAZI_PLAYERS) return;
    // Device 0 is the keyboard and 1 the controller. Kind 1 is a key and goes to device 0 whatever
    // the source; other kinds, clearing included, follow the player's source.
    const int device = kind == 1 ? 0 : (m->settings.source[player - 1] == 2 ? 1 : 0);
    lkv_n64_binds_set(path, device, field, slot, kind, code);
}

void lkv_n64_set_pad(LauncherModel* m, const char* path, const char* pad_path, int player, int field, int kind,
                     int code, int direction) {
    if (!m || player < 1 || player > VUVAZI_PLAYERS) return;
    const int p = player - 1;
    const char* guid = m->settings.pad_guid[p];
    // Pad layouts are filed by GUID, so without one there is nowhere to store the edit and neither
    // file changes.
    if (!guid[0]) return;
    lkv_n64_pad_binds_set(pad_path, guid, field, kind, code, direction);
    lkv_n64_pad_binds_remember(pad_path, guid, m->pad_name[p], -1);
    // The runner's own file keeps one controller layout for every pad.
    if (kind == 1) lkv_n64_binds_set(path, 1, field, 0, 2, code);
    else if (kind == 2) lkv_n64_binds_set(path, 1, field, 0, direction < 0 ? 4 : 3, code);
    else lkv_n64_binds_set(path, 1, field, 0, 0, -1);
}

void lkv_n64_reset_player(LauncherModel* m, const char* path, const char* pad_path, int player) {
    if (!m || player < 1 || player > VUVAZI_PLAYERS) return;
    const int p = player - 1;
    if (gamepad_with_guid(m, p)) {
        lkv_n64_pad_binds_reset(pad_path, m->settings.pad_guid[p]);
        // Device 1 is shared by all pads, so resetting one player's pad also resets the runner's
        // layout for the others.
        lkv_n64_binds_reset_device(path, 1);
    } else {
        lkv_n64_binds_reset_device(path, 0);
    }
}

void lkv_n64_refresh_labels(LauncherModel* m, const char* path, const char* pad_path) {
    if (!m) return;
    for (int p = 0; p < VUVAZI_PLAYERS; ++p)
        for (int row = 0; row < N64_INPUTS; ++row) {
            int kind = 0, code = -1;
            // Key labels come from device 0, first slot, with no player in the lookup, so all
            // players show the same keys. Pad labels differ by GUID.
            lkv_n64_binds_get(path, 0, row, 0, &kind, &code);
            lkv_n64_binds_label(kind, code, m->bind_key_labels[p][row], LAUNCHER_LABEL);
            lkv_n64_pad_binds_source(pad_path, m->settings.pad_guid[p], row, m->bind_pad_labels[p][row], LAUNCHER_LABEL);
        }
}

void lkv_nes_binds_open(LauncherModel* m, const char* path) {
    lkv_nes_binds_init(path);
    // Both flags start as on, which is what the model shows if the store leaves them unset.
    int mouse = 1, crosshair = 1;
    lkv_nes_zapper_get(path, &mouse, &crosshair);
    if (m) {
        m->zapper_mouse = mouse != 0;
        m->zapper_crosshair = crosshair != 0;
    }
}

void lkv_genesis_pad_label(const char* path, int player_index, int row, char* out, size_t size) {
    int kind = 0, code = 0, sign = 0;
    lkv_genesis_binds_get_pad(path, player_index, row, &kind, &code, &sign);
    // The label is built in a local 32-byte buffer and then copied with the caller's size, so a
    // smaller `out` gets a cut label.
    char label[32];
    genesis_pad_label(kind, code, sign, label);
    if (out && size) snprintf(out, size, "%s", label);
}

}  // extern "C"
