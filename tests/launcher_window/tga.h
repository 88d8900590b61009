// Small uncompressed TGA files for picture tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace lkwin {

// `rgba` holds width * height pixels, top row first; bpp 24 drops alpha.
inline bool write_tga(const std::string& path, int width, int height, int bpp, const std::vector<uint32_t>& rgba) {
    uint8_t header[18] = {0};
    header[2] = 2;  // uncompressed true colour
    header[12] = (uint8_t)(width & 0xFF);
    header[13] = (uint8_t)(width >> 8);
    header[14] = (uint8_t)(height & 0xFF);
    header[15] = (uint8_t)(height >> 8);
    header[16] = (uint8_t)bpp;
    header[17] = (uint8_t)(0x20 | (bpp == 32 ? 8 : 0));  // top-left origin, alpha bits
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(header, 1, sizeof header, f) == sizeof header;
    for (uint32_t p : rgba) {
        // stored as B, G, R (, A); p is 0xAABBGGRR
        uint8_t px[4] = {(uint8_t)(p >> 16), (uint8_t)(p >> 8), (uint8_t)p, (uint8_t)(p >> 24)};
        ok = ok && fwrite(px, 1, (size_t)bpp / 8, f) == (size_t)bpp / 8;
    }
    return fclose(f) == 0 && ok;
}

}  // namespace lkwin
