// The aspect presets and the size lookups. Pure: the options store, the
// launcher's option package and the in-game panel all ask them, before any
// view runs.
#include "game/view/view_size.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// Sizes are matched against a fixed table of width-to-height ratios, in whole numbers that round
// down. vellora_view_aspect_size makes sizes that vellora_view_aspect_of recognises again, because
// both use the same height limits and the same rounding. The two resizing lookups first look for a
// matching row and scale from its ratio, or fall back on the sizes passed in. No state is kept
// between calls.
constexpr VelloraAspect kAspects[] = {
    {"10:9", "Game Boy 10:9", 10, 9}, {"16:15", "NES 16:15", 16, 15}, {"4:3", "4:3", 4, 3},
    {"16:10", "16:10", 16, 10},       {"16:9", "16:9", 16, 9},        {"21:9", "21:9", 21, 9},
    {"32:9", "32:9", 32, 9},
};
constexpr int kCount = int(std::size(kAspects));

// Least height: at least 144, and tall enough that the width reaches 160.
int least_height(const VelloraAspect& a) { return std::max(144, (a.w + 160 * a.h - 1) / a.w); }
// Greatest height: the width stays within 8192.
int most_height(const VelloraAspect& a) { return 8192 * a.h / a.w; }

int clamp_width(int64_t w) { return int(std::clamp<int64_t>(w, 160, 8192)); }

}  // namespace

extern "C" {

int vellora_view_aspect_count(void) { return kCount; }

const VelloraAspect* vellora_view_aspect_info(int index) {
    return index >= 0 && index < kCount ? &kAspects[index] : nullptr;
}

int vellora_view_aspect_find(const char* key) {
    if (!key) return -1;
    for (int i = 0; i < kCount; ++i)
        if (std::strcmp(kAspects[i].key, key) == 0) return i;
    return -1;
}

int vellora_view_aspect_of(int width, int height) {
    for (int i = 0; i < kCount; ++i) {
        const VelloraAspect& a = kAspects[i];
        if (height < least_height(a)) continue;
        // 160 by 144 matches 10:9: the least height is 144, g stays 144 and 10 * 144 / 9 is 160.
        const int g = std::min(std::min(height, 8192), most_height(a));
        if (width == a.w * g / a.h && height == g) return i;
    }
    return -1;
}

void vellora_view_aspect_size(int index, int* width, int* height) {
    if (index < 0 || index >= kCount || !width || !height) return;
    const VelloraAspect& a = kAspects[index];
    int h = *height;
    // For 16:9 a height of 100 rises to 144 with width 256; 9000 drops to 8192 * 9 / 16 = 4608
    // with width 8192.
    h = h >= least_height(a) ? std::min(std::min(h, 8192), most_height(a)) : least_height(a);
    *height = h;
    *width = a.w * h / a.h;
}

void vellora_view_size_at_height(int width, int height, int new_height, int* out_width, int* out_height) {
    const int i = vellora_view_aspect_of(width, height);
    const int h = std::clamp(new_height, 144, 8192);
    // Without a matching row the width stays as given, unclamped.
    const int w = i < 0 ? width : clamp_width(int64_t(h) * kAspects[i].w / kAspects[i].h);
    if (out_width) *out_width = w;
    if (out_height) *out_height = h;
}

void vellora_view_original_size(int width, int height, int window_width, int window_height, int* out_width,
                                int* out_height) {
    const int i = vellora_view_aspect_of(width, height);
    int w;
    // A matching row wins over the window's shape, and that over the given size's: a 1920 by 1080
    // window gives 1920 * 144 / 1080 = 256.
    if (i >= 0)
        w = clamp_width(int64_t(144) * kAspects[i].w / kAspects[i].h);
    else if (window_width > 0 && window_height > 0)
        w = clamp_width(int64_t(window_width) * 144 / window_height);
    else
        w = clamp_width(height > 0 ? int64_t(width) * 144 / height : width);
    if (out_width) *out_width = w;
    if (out_height) *out_height = 144;
}

}  // extern "C"
