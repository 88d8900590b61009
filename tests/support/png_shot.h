// Reads a PNG window shot back as 0xAARRGGBB pixels, rows top to bottom.
// Include in one test file only (it carries the decoder privately).
#pragma once

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image.h>
#pragma GCC diagnostic pop

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace kestrun_test {

struct Shot {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFFu; }
};

inline bool read_png(const std::string& path, Shot* shot) {
    int n = 0;
    stbi_uc* data = stbi_load(path.c_str(), &shot->width, &shot->height, &n, 4);
    if (!data) return false;
    shot->pixels.resize(static_cast<size_t>(shot->width) * shot->height);
    for (size_t i = 0; i < shot->pixels.size(); ++i) {
        const stbi_uc* p = data + i * 4;
        shot->pixels[i] = (uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    }
    stbi_image_free(data);
    return true;
}

// The largest difference of one colour channel between two 0xRRGGBB values.
inline int channel_distance(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8)
        worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
    return worst;
}

}  // namespace kestrun_test
