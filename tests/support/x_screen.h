// The X server's whole screen read back as the player sees it, and kept as
// a PNG for a person to look at. Link X11 and kestrun_host.
#pragma once

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/host_png.h"

namespace kestrun_test {

struct Screen {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;  // 0xRRGGBB, rows top to bottom
    uint32_t at(int x, int y) const { return rgb[size_t(y) * size_t(width) + size_t(x)]; }
};

// Empty where there is no display.
inline Screen grab_screen() {
    Screen s;
    Display* d = XOpenDisplay(nullptr);
    if (!d) return s;
    const Window root = DefaultRootWindow(d);
    XWindowAttributes a{};
    XGetWindowAttributes(d, root, &a);
    XImage* image = XGetImage(d, root, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (image) {
        s.width = a.width;
        s.height = a.height;
        s.rgb.resize(size_t(s.width) * size_t(s.height));
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x)
                s.rgb[size_t(y) * size_t(s.width) + size_t(x)] = uint32_t(XGetPixel(image, x, y)) & 0xFFFFFF;
        XDestroyImage(image);
    }
    XCloseDisplay(d);
    return s;
}

// `folder`/`name`.png.
inline void keep_shot(const Screen& s, const std::string& folder, const std::string& name) {
    std::vector<unsigned char> bytes(size_t(s.width) * size_t(s.height) * 3);
    for (size_t i = 0; i < s.rgb.size(); ++i) {
        bytes[i * 3] = (s.rgb[i] >> 16) & 0xFF;
        bytes[i * 3 + 1] = (s.rgb[i] >> 8) & 0xFF;
        bytes[i * 3 + 2] = s.rgb[i] & 0xFF;
    }
    EXPECT_TRUE(host_write_png((folder + "/" + name + ".png").c_str(), bytes.data(), s.width, s.height, 3, s.width * 3))
        << name;
}

}  // namespace kestrun_test
