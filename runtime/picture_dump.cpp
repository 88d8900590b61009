#include "runtime/picture_dump.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_files.h"
#include "host/host_png.h"
#include "runtime/ppu.h"
#include "runtime/state.h"

namespace {

bool valid(const char* path, const uint32_t* argb, int width, int height, int stride) {
    return path && *path && argb && width > 0 && height > 0 && stride >= width && width <= 8192 && height <= 8192;
}

std::vector<uint8_t> to_rgb(const uint32_t* argb, int width, int height, int stride) {
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    uint8_t* out = rgb.data();
    for (int y = 0; y < height; ++y) {
        const uint32_t* row = argb + static_cast<size_t>(y) * static_cast<size_t>(stride);
        for (int x = 0; x < width; ++x) {
            uint32_t px = row[x];
            *out++ = static_cast<uint8_t>(px >> 16);
            *out++ = static_cast<uint8_t>(px >> 8);
            *out++ = static_cast<uint8_t>(px);
        }
    }
    return rgb;
}

}  // namespace

extern "C" {

int gbrt_picture_write_png(const char* path, const uint32_t* argb, int width, int height, int stride) {
    if (!valid(path, argb, width, height, stride)) return 0;
    std::vector<uint8_t> rgb = to_rgb(argb, width, height, stride);
    std::string why;
    if (host_write_png(path, rgb.data(), width, height, 3, width * 3, &why)) return 1;
    std::fprintf(stderr, "[GBRT] Could not write %s: %s\n", path, why.c_str());
    return 0;
}

int gbrt_picture_write_ppm(const char* path, const uint32_t* argb, int width, int height, int stride) {
    if (!valid(path, argb, width, height, stride)) return 0;
    std::vector<uint8_t> rgb = to_rgb(argb, width, height, stride);
    char header[32];
    std::snprintf(header, sizeof header, "P6\n%d %d\n255\n", width, height);
    std::string text(header);
    text.append(reinterpret_cast<const char*>(rgb.data()), rgb.size());
    std::string why;
    if (host_write_file(path, text, &why)) return 1;
    std::fprintf(stderr, "[GBRT] Could not write %s: %s\n", path, why.c_str());
    return 0;
}

int gbrt_picture_dump(GBContext* ctx, const char* path) {
    if (!ctx || !ctx->ppu || !path) return 0;
    GBPpu* p = ctx->ppu;
    const uint32_t* picture = ppu_get_framebuffer(p);
    size_t n = std::strlen(path);
    bool ppm = n >= 4 && std::strcmp(path + n - 4, ".ppm") == 0;
    return ppm ? gbrt_picture_write_ppm(path, picture, p->line_width, GB_PPU_HEIGHT, p->line_width)
               : gbrt_picture_write_png(path, picture, p->line_width, GB_PPU_HEIGHT, p->line_width);
}

uint64_t gbrt_picture_hash(const uint32_t* argb, int width, int height, int stride) {
    if (!argb || width <= 0 || height <= 0 || stride < width) return 0;
    std::vector<uint8_t> rgb = to_rgb(argb, width, height, stride);
    return gbrt_hash64(rgb.data(), rgb.size());
}

}  // extern "C"
