// Counts in a launcher window's PNG shot, read through the launcher's own
// image loader.
#pragma once

#include <cstdlib>
#include <string>

#include "frontend/ui_theme.h"
#include "launcher/launcher_platform.h"

namespace lkwin {

// Pixels near the Game Boy palette's "success" colour (the "ROM verified"
// line); -1 when the file cannot be read.
inline int success_pixels(const std::string& png) {
    int w = 0, h = 0;
    unsigned char* px = launcher_image_load_rgba(png.c_str(), &w, &h);
    if (!px) return -1;
    const LauncherColor c = launcher_theme_palette(LAUNCHER_PALETTE_GBC).success;
    const int r = (int)(c.r * 255), g = (int)(c.g * 255), b = (int)(c.b * 255);
    int n = 0;
    for (int i = 0; i < w * h; ++i) {
        const unsigned char* p = px + 4 * i;
        if (abs(p[0] - r) < 24 && abs(p[1] - g) < 24 && abs(p[2] - b) < 24) ++n;
    }
    launcher_image_free(px);
    return n;
}

}  // namespace lkwin
