// Reads a PNG window shot back as 0xAARRGGBB pixels, rows top to bottom.
// Include in one test file only (it carries the decoder privately).
#pragma once

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image.h>
#pragma GCC diagnostic pop

#include <cstdint>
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

}  // namespace kestrun_test
