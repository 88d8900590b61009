/*
 * Turns a wished window size into one that fits the screen, by arithmetic alone and without
 * touching a window. Both fitting functions first settle the inner size against the area less the
 * frame, then pass it to the same placing step. An unknown area skips the shrinking and the
 * placing.
 */
#include "frontend/window_fit.h"

#include <algorithm>
#include <cstdio>

namespace {

bool known(const WindowFitArea& area) { return area.w > 0 && area.h > 0; }

// Can be zero or negative when the frame is larger than the area; the callers stop at scale 1 or
// one pixel.
int room_w(const WindowFitArea& area, const WindowFrame& frame) { return area.w - frame.left - frame.right; }
int room_h(const WindowFitArea& area, const WindowFrame& frame) { return area.h - frame.top - frame.bottom; }

// Centred in the area; a window larger than the area starts at its corner
// so that the title bar stays in reach.
void place(WindowFit* fit, const WindowFitArea& area, const WindowFrame& frame) {
    fit->placed = known(area);
    if (!fit->placed) {
        fit->x = fit->y = 0;
        return;
    }
    const int outer_w = fit->width + frame.left + frame.right;
    const int outer_h = fit->height + frame.top + frame.bottom;
    // The window is centred with its frame, then the frame's left and top are added, because x and
    // y mean the inner corner.
    fit->x = area.x + std::max(0, (area.w - outer_w) / 2) + frame.left;
    fit->y = area.y + std::max(0, (area.h - outer_h) / 2) + frame.top;
}

}  // namespace

WindowFit fit_window_scale(int scale, int cw, int ch, WindowFitArea area, WindowFrame frame) {
    WindowFit fit{};
    fit.scale = std::max(scale, 1);
    cw = std::max(cw, 1);
    ch = std::max(ch, 1);
    if (known(area)) {
        // 6 x 160 by 144 is 960 x 864; in 1280 x 720 it steps down to 5, 800 x 720.
        while (fit.scale > 1 && (fit.scale * cw > room_w(area, frame) || fit.scale * ch > room_h(area, frame)))
            --fit.scale;
    }
    fit.width = fit.scale * cw;
    fit.height = fit.scale * ch;
    place(&fit, area, frame);
    return fit;
}

WindowFit fit_window_size(int width, int height, WindowFitArea area, WindowFrame frame) {
    WindowFit fit{};
    fit.scale = 1;
    fit.width = std::max(width, 1);
    fit.height = std::max(height, 1);
    if (known(area)) {
        const int rw = std::max(room_w(area, frame), 1), rh = std::max(room_h(area, frame), 1);
        if (fit.width > rw || fit.height > rh) {
            // The smaller of the two ratios, in whole pixels.
            const long long w = fit.width, h = fit.height;
            // Cross-multiplied to compare ratios without fractions: 1600 x 900 in 1280 x 700 is
            // limited by height and becomes 1244 x 700.
            if (w * rh > h * rw) {
                fit.height = static_cast<int>(std::max(1LL, h * rw / w));
                fit.width = rw;
            } else {
                fit.width = static_cast<int>(std::max(1LL, w * rh / h));
                fit.height = rh;
            }
        }
    }
    place(&fit, area, frame);
    return fit;
}

const char* window_scale_note(int chosen, const WindowFit& fit, bool brief, char* out, size_t size) {
    if (!out || size == 0) return out;
    out[0] = '\0';
    if (fit.scale >= chosen) return out;
    std::snprintf(out, size, "%dx does not fit this screen: %s%dx (%d x %d)", chosen, brief ? "" : "the window is ",
                  fit.scale, fit.width, fit.height);
    return out;
}
