// Draws the launcher's flag sheet: a 26 x 26 grid of 20 x 15 cells, the
// cell in row i, column j holding the flag of the country code whose letters
// are i and j. Only flags made of plain bands are drawn; every other cell
// stays transparent, and the launcher's emoji rasteriser takes those.
//
//     kestrun-flag-sheet assets/img/flags.png
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kCellW = 20, kCellH = 15, kGrid = 26;

struct Band {
    uint32_t rgb;
    int weight;
};

struct Flag {
    const char* code;
    bool vertical;  // bands side by side (else stacked)
    Band bands[3];
};

constexpr uint32_t W = 0xFFFFFF, K = 0x000000;

const Flag kFlags[] = {
    {"AM", false, {{0xD90012, 1}, {0x0033A0, 1}, {0xF2A800, 1}}},
    {"AT", false, {{0xC8102E, 1}, {W, 1}, {0xC8102E, 1}}},
    {"BE", true, {{K, 1}, {0xFDDA24, 1}, {0xEF3340, 1}}},
    {"BG", false, {{W, 1}, {0x00966E, 1}, {0xD62612, 1}}},
    {"BO", false, {{0xD52B1E, 1}, {0xF9E300, 1}, {0x007934, 1}}},
    {"CI", true, {{0xF77F00, 1}, {W, 1}, {0x009E60, 1}}},
    {"CO", false, {{0xFCD116, 2}, {0x003893, 1}, {0xCE1126, 1}}},
    {"DE", false, {{K, 1}, {0xDD0000, 1}, {0xFFCE00, 1}}},
    {"EE", false, {{0x0072CE, 1}, {K, 1}, {W, 1}}},
    {"FR", true, {{0x002654, 1}, {W, 1}, {0xCE1126, 1}}},
    {"GA", false, {{0x009E60, 1}, {0xFCD116, 1}, {0x3A75C4, 1}}},
    {"GN", true, {{0xCE1126, 1}, {0xFCD116, 1}, {0x009460, 1}}},
    {"HU", false, {{0xCE2939, 1}, {W, 1}, {0x477050, 1}}},
    {"ID", false, {{0xCE1126, 1}, {W, 1}, {0, 0}}},
    {"IE", true, {{0x169B62, 1}, {W, 1}, {0xFF883E, 1}}},
    {"IT", true, {{0x009246, 1}, {W, 1}, {0xCE2B37, 1}}},
    {"LT", false, {{0xFDB913, 1}, {0x006A44, 1}, {0xC1272D, 1}}},
    {"LU", false, {{0xEA141D, 1}, {W, 1}, {0x51ADDA, 1}}},
    {"MC", false, {{0xCE1126, 1}, {W, 1}, {0, 0}}},
    {"ML", true, {{0x14B53A, 1}, {0xFCD116, 1}, {0xCE1126, 1}}},
    {"NG", true, {{0x008751, 1}, {W, 1}, {0x008751, 1}}},
    {"NL", false, {{0xAE1C28, 1}, {W, 1}, {0x21468B, 1}}},
    {"PE", true, {{0xD91023, 1}, {W, 1}, {0xD91023, 1}}},
    {"PL", false, {{W, 1}, {0xDC143C, 1}, {0, 0}}},
    {"RO", true, {{0x002B7F, 1}, {0xFCD116, 1}, {0xCE1126, 1}}},
    {"RU", false, {{W, 1}, {0x0039A6, 1}, {0xD52B1E, 1}}},
    {"SL", false, {{0x1EB53A, 1}, {W, 1}, {0x0072C6, 1}}},
    {"TD", true, {{0x002664, 1}, {0xFECB00, 1}, {0xC60C30, 1}}},
    {"UA", false, {{0x0057B7, 1}, {0xFFD700, 1}, {0, 0}}},
    {"YE", false, {{0xCE1126, 1}, {W, 1}, {K, 1}}},
};

void draw(std::vector<uint8_t>& px, int sheet_w, const Flag& f) {
    const int row = f.code[0] - 'A', col = f.code[1] - 'A';
    int total = 0;
    for (const Band& b : f.bands) total += b.weight;
    const int span = f.vertical ? kCellW : kCellH;
    for (int y = 0; y < kCellH; ++y)
        for (int x = 0; x < kCellW; ++x) {
            const int at = f.vertical ? x : y;
            // The band whose share of the span holds this pixel.
            int band = 0, edge = 0;
            for (; band < 3; ++band) {
                edge += f.bands[band].weight;
                if (at * total < edge * span) break;
            }
            const uint32_t c = f.bands[band].rgb;
            uint8_t* p = &px[((size_t)(row * kCellH + y) * sheet_w + (col * kCellW + x)) * 4];
            p[0] = (uint8_t)(c >> 16);
            p[1] = (uint8_t)(c >> 8);
            p[2] = (uint8_t)c;
            p[3] = 255;
        }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s OUT.png\n", argv[0]);
        return 2;
    }
    const int w = kCellW * kGrid, h = kCellH * kGrid;
    std::vector<uint8_t> px((size_t)w * h * 4, 0);
    for (const Flag& f : kFlags) draw(px, w, f);
    if (!stbi_write_png(argv[1], w, h, 4, px.data(), w * 4)) {
        fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
