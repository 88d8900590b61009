// Small helpers the launcher model's files share. Not for views.
#pragma once

#include <cstddef>
#include <cstring>

#include "launcher/launcher_model.h"

namespace lm {

// Copies at most size - 1 bytes of `text` (null counts as empty) and ends
// the buffer; never reads past the copied part.
static inline void copy_text(char* out, size_t size, const char* text) {
    if (!out || size == 0) return;
    size_t n = 0;
    if (text)
        while (n + 1 < size && text[n]) ++n;
    if (n) std::memcpy(out, text, n);
    out[n] = '\0';
}

template <size_t N>
static inline void copy_text(char (&out)[N], const char* text) {
    copy_text(out, N, text);
}

static inline int clamp_int(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
static inline float clamp_float(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
static inline bool nonempty(const char* text) { return text && text[0]; }
static inline int clamp_player(int player) { return clamp_int(player, 0, VUVAZI_PLAYERS - 1); }

// Binding rows of the model's profile (at most 24; 12 without a profile).
static inline int profile_rows(const LauncherModel* m) {
    if (!m->profile) return 12;
    return clamp_int(m->profile->pad_button_count, 0, VUVAZI_BIND_ROWS);
}

static inline bool profile_is(const LauncherModel* m, const char* id) {
    return m->profile && m->profile->id && std::strcmp(m->profile->id, id) == 0;
}

}  // namespace lm
