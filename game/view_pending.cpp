// Weak placeholders for the expanded view's size module, which the options
// store calls, so that everything links while that module is being written.
// Its strong definitions override these; delete each one when it lands.
// Until then no view is ever installed, and the size lookups follow the
// view's table of aspect presets.
#include <algorithm>
#include <cstdint>
#include <iterator>

#include "game/options.h"

namespace {

struct Aspect {
    int w, h;
};

constexpr Aspect kAspects[] = {{10, 9}, {16, 15}, {4, 3}, {16, 10}, {16, 9}, {21, 9}, {32, 9}};

// The first preset the size has exactly: at least 160 wide and 144 tall, at
// most 8192 wide, the width following from the height.
int aspect_of(int width, int height) {
    for (int i = 0; i < int(std::size(kAspects)); ++i) {
        const Aspect a = kAspects[i];
        const int hmin = std::max(144, (a.w + 160 * a.h - 1) / a.w);
        const int hmax = 8192 * a.h / a.w;
        if (height < hmin) continue;
        const int g = std::min(std::min(height, 8192), hmax);
        if (width == a.w * g / a.h && height == g) return i;
    }
    return -1;
}

int width_for(int64_t width) { return int(std::clamp<int64_t>(width, 160, 8192)); }

}  // namespace

extern "C" {

#define VELLORA_PENDING __attribute__((weak))

VELLORA_PENDING void vellora_view_apply_size(void) {}

VELLORA_PENDING void vellora_view_size_at_height(int width, int height, int new_height, int* out_width,
                                                 int* out_height) {
    const int i = aspect_of(width, height);
    const int h = std::clamp(new_height, 144, 8192);
    const int w = i < 0 ? width : width_for(int64_t(h) * kAspects[i].w / kAspects[i].h);
    if (out_width) *out_width = w;
    if (out_height) *out_height = h;
}

VELLORA_PENDING void vellora_view_original_size(int width, int height, int window_width, int window_height,
                                                int* out_width, int* out_height) {
    const int i = aspect_of(width, height);
    int w;
    if (i >= 0)
        w = width_for(int64_t(144) * kAspects[i].w / kAspects[i].h);
    else if (window_width > 0 && window_height > 0)
        w = width_for(int64_t(window_width) * 144 / window_height);
    else
        w = width_for(height > 0 ? int64_t(width) * 144 / height : width);
    if (out_width) *out_width = w;
    if (out_height) *out_height = 144;
}

}  // extern "C"
