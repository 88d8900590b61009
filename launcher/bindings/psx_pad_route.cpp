// The hub's PlayStation controller capture: the row for the player's pad,
// and the pad remembered with its name (its deadzone unchanged).
#include "launcher/bindings/binds_stores.h"

extern "C" void lkv_psx_set_pad(LauncherModel* m, const char* path, int player, int row, int kind, int code,
                                int direction) {
    if (!m || player < 1 || player > VUVAZI_PLAYERS) return;
    const int p = player - 1;
    lkv_psx_pad_binds_set(path, m->settings.pad_guid[p], row, kind, code, direction);
    lkv_psx_pad_binds_remember(path, m->settings.pad_guid[p], m->pad_name[p], -1);
}
