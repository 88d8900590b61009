// What the launcher window calls of units not built yet: the emoji scanner
// and rasteriser. Weak, so each unit's own definitions replace them when it
// lands; until then no text holds a cluster and nothing can be drawn, which
// leaves every emoji as its own characters.
#include "launcher/launcher_emoji.h"

#define LK_PENDING __attribute__((weak))

extern "C" {

LK_PENDING int vuvazi_emoji_scan(const char*, size_t, size_t, size_t*, size_t*) { return 0; }

LK_PENDING int vuvazi_emoji_render(const char*, size_t, int, VuvaziEmojiBitmap* out) {
    if (out) *out = VuvaziEmojiBitmap{0, 0, nullptr};
    return 0;
}

LK_PENDING void vuvazi_emoji_free(VuvaziEmojiBitmap* bitmap) {
    if (bitmap) *bitmap = VuvaziEmojiBitmap{0, 0, nullptr};
}

LK_PENDING const char* vuvazi_emoji_backend_name(void) { return "none"; }
LK_PENDING int vuvazi_emoji_flags_load(const char*) { return 0; }
LK_PENDING int vuvazi_emoji_flags_available(void) { return 0; }

}  // extern "C"
