// The emoji rasteriser and the flag sheet.
#include "launcher/emoji_raster.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <stb/stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_files.h"
#include "launcher/emoji_scan.h"

namespace {

constexpr const char* kSystemFont = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
constexpr int kMaxSide = 1024;

bool g_probed = false;
int g_backend = 0;

// FreeType state: tried once per font path; a failure is not retried.
std::string g_font_path;
bool g_ft_tried = false;
bool g_ft_ok = false;
FT_Library g_ft = nullptr;
FT_Face g_face = nullptr;

// The flag sheet.
std::vector<uint8_t> g_sheet;
int g_sheet_w = 0;
int g_cell_w = 0, g_cell_h = 0;
uint8_t g_present[26][26];

void clear(VuvaziEmojiBitmap* out) {
    if (out) *out = VuvaziEmojiBitmap{0, 0, nullptr};
}

bool ft_init() {
    if (g_ft_tried) return g_ft_ok;
    g_ft_tried = true;
    if (FT_Init_FreeType(&g_ft) != 0) {
        g_ft = nullptr;
        return false;
    }
    const char* path = g_font_path.empty() ? kSystemFont : g_font_path.c_str();
    if (FT_New_Face(g_ft, path, 0, &g_face) != 0) {
        g_face = nullptr;
        return false;
    }
    // A colour bitmap font has fixed strikes; take the largest.
    if (!FT_HAS_COLOR(g_face) || g_face->num_fixed_sizes < 1) return false;
    int best = 0;
    for (int i = 1; i < g_face->num_fixed_sizes; ++i)
        if (g_face->available_sizes[i].height > g_face->available_sizes[best].height) best = i;
    if (FT_Select_Size(g_face, best) != 0) return false;
    g_ft_ok = true;
    return true;
}

void ft_release() {
    if (g_face) FT_Done_Face(g_face);
    if (g_ft) FT_Done_FreeType(g_ft);
    g_face = nullptr;
    g_ft = nullptr;
    g_ft_tried = g_ft_ok = false;
}

bool letter_index(char c, int* out) {
    if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') return false;
    *out = c - 'A';
    return true;
}

}  // namespace

void emoji_unpremultiply_bgra(uint8_t* px, size_t count) {
    for (size_t i = 0; i < count; ++i, px += 4) {
        const unsigned a = px[3];
        if (a > 0 && a < 255)
            for (int c = 0; c < 3; ++c) px[c] = (uint8_t)std::min(255u, px[c] * 255u / a);
        std::swap(px[0], px[2]);
    }
}

void emoji_set_font_path(const char* path) {
    ft_release();
    g_font_path = path ? path : "";
    g_probed = false;
    g_backend = 0;
}

void emoji_flags_cell_size(int* w, int* h) {
    if (w) *w = g_sheet.empty() ? 0 : g_cell_w;
    if (h) *h = g_sheet.empty() ? 0 : g_cell_h;
}

extern "C" {

void vuvazi_emoji_free(VuvaziEmojiBitmap* bitmap) {
    if (!bitmap) return;
    free(bitmap->pixels);
    *bitmap = VuvaziEmojiBitmap{0, 0, nullptr};
}

int vuvazi_emoji_render_win32(const char*, size_t, int, VuvaziEmojiBitmap* out) {
    clear(out);
    return 0;
}

const char* vuvazi_emoji_freetype_name(void) { return ft_init() ? "freetype" : "none"; }

// Draws the cluster's first code point: without a shaping engine, joined
// sequences show their first person and skin tones the default colour, and
// flags come only from the sheet.
int vuvazi_emoji_render_freetype(const char* cluster, size_t length, int px, VuvaziEmojiBitmap* out) {
    if (!cluster || length == 0 || px <= 0 || !out) return 0;
    clear(out);
    if (px > kMaxSide || !ft_init()) return 0;
    const Utf8Decoded cp = utf8_decode(reinterpret_cast<const unsigned char*>(cluster), length);
    // Flags need two indicators joined by shaping; one indicator's own
    // picture (a boxed letter) would pass for the flag, so none is drawn.
    if (cp.code_point >= 0x1F1E6 && cp.code_point <= 0x1F1FF) return 0;
    const FT_UInt glyph = FT_Get_Char_Index(g_face, cp.code_point);
    if (glyph == 0) return 0;
    if (FT_Load_Glyph(g_face, glyph, FT_LOAD_COLOR) != 0) return 0;
    const FT_Bitmap& bm = g_face->glyph->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_BGRA || bm.width == 0 || bm.rows == 0) return 0;
    const int sw = (int)bm.width, sh = (int)bm.rows;
    const int h = px;
    const int w = std::max(1, (int)((float)sw * (float)h / (float)sh + 0.5f));
    if (w > kMaxSide) return 0;
    auto* pixels = static_cast<uint8_t*>(malloc((size_t)w * h * 4));
    if (!pixels) return 0;
    // Box filter over premultiplied pixels, then straight alpha.
    for (int y = 0; y < h; ++y) {
        const int r0 = y * sh / h, r1 = std::max((y + 1) * sh / h, r0 + 1);
        for (int x = 0; x < w; ++x) {
            const int c0 = x * sw / w, c1 = std::max((x + 1) * sw / w, c0 + 1);
            unsigned sum[4] = {0, 0, 0, 0};
            unsigned n = 0;
            for (int r = r0; r < r1 && r < sh; ++r)
                for (int c = c0; c < c1 && c < sw; ++c) {
                    const uint8_t* s = bm.buffer + (ptrdiff_t)r * bm.pitch + c * 4;
                    for (int k = 0; k < 4; ++k) sum[k] += s[k];
                    ++n;
                }
            uint8_t* d = pixels + ((size_t)y * w + x) * 4;
            for (int k = 0; k < 4; ++k) d[k] = n ? (uint8_t)((sum[k] + n / 2) / n) : 0;
        }
    }
    emoji_unpremultiply_bgra(pixels, (size_t)w * h);
    *out = VuvaziEmojiBitmap{w, h, pixels};
    return 1;
}

static void probe() {
    if (g_probed) return;
    g_probed = true;
    VuvaziEmojiBitmap bm{0, 0, nullptr};
    g_backend = vuvazi_emoji_render_freetype("\xF0\x9F\x98\x80", 4, 16, &bm) ? 1 : 0;
    vuvazi_emoji_free(&bm);
}

int vuvazi_emoji_backend_available(void) {
    probe();
    return g_backend;
}

const char* vuvazi_emoji_backend_name(void) { return vuvazi_emoji_backend_available() ? "freetype" : "none"; }

int vuvazi_emoji_render(const char* cluster, size_t length, int px, VuvaziEmojiBitmap* out) {
    if (!cluster || length == 0 || px <= 0 || !out) {
        clear(out);
        return 0;
    }
    clear(out);
    char a = 0, b = 0;
    if (vuvazi_emoji_flags_code(cluster, length, &a, &b) && vuvazi_emoji_flags_has(a, b))
        return vuvazi_emoji_flags_render(a, b, px, out);
    if (!vuvazi_emoji_backend_available()) return 0;
    return vuvazi_emoji_render_freetype(cluster, length, px, out);
}

int vuvazi_emoji_flags_load(const char* path) {
    if (!path || !path[0]) return 0;
    std::string data;
    if (!host_read_file(path, kHostPictureFileMax, data) || data.empty()) return 0;
    int w = 0, h = 0, n = 0;
    unsigned char* px =
        stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(data.data()), int(data.size()), &w, &h, &n, 4);
    if (!px) return 0;
    if (w <= 25 || h <= 25 || w % 26 || h % 26) {
        stbi_image_free(px);
        return 0;
    }
    g_sheet.assign(px, px + (size_t)w * h * 4);
    stbi_image_free(px);
    g_sheet_w = w;
    g_cell_w = w / 26;
    g_cell_h = h / 26;
    for (int i = 0; i < 26; ++i)
        for (int j = 0; j < 26; ++j) {
            uint8_t any = 0;
            for (int y = i * g_cell_h; y < (i + 1) * g_cell_h && !any; ++y)
                for (int x = j * g_cell_w; x < (j + 1) * g_cell_w; ++x)
                    if (g_sheet[((size_t)y * w + x) * 4 + 3]) {
                        any = 1;
                        break;
                    }
            g_present[i][j] = any;
        }
    return 1;
}

int vuvazi_emoji_flags_available(void) { return g_sheet.empty() ? 0 : 1; }

int vuvazi_emoji_flags_code(const char* cluster, size_t length, char* first, char* second) {
    if (!cluster || length != 8) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(cluster);
    for (int i = 0; i < 2; ++i) {
        const unsigned char* q = p + i * 4;
        if (q[0] != 0xF0 || q[1] != 0x9F || q[2] != 0x87 || q[3] < 0xA6 || q[3] > 0xBF) return 0;
    }
    if (first) *first = (char)('A' + (p[3] - 0xA6));
    if (second) *second = (char)('A' + (p[7] - 0xA6));
    return 1;
}

int vuvazi_emoji_flags_has(char first, char second) {
    int i = 0, j = 0;
    if (g_sheet.empty() || !letter_index(first, &i) || !letter_index(second, &j)) return 0;
    return g_present[i][j];
}

int vuvazi_emoji_flags_render(char first, char second, int H, VuvaziEmojiBitmap* out) {
    clear(out);
    int li = 0, lj = 0;
    if (!out || H <= 0 || !vuvazi_emoji_flags_has(first, second)) return 0;
    letter_index(first, &li);
    letter_index(second, &lj);
    const int W = (int)((float)g_cell_w * (float)H / (float)g_cell_h + 0.5f);
    if (W <= 0 || W > kMaxSide || H > kMaxSide) return 0;
    auto* pixels = static_cast<uint8_t*>(malloc((size_t)W * H * 4));
    if (!pixels) return 0;
    const int row0 = li * g_cell_h, col0 = lj * g_cell_w;
    for (int y = 0; y < H; ++y) {
        const int r0 = y * g_cell_h / H;
        const int r1 = std::min(std::max((y + 1) * g_cell_h / H, r0 + 1), g_cell_h);
        for (int x = 0; x < W; ++x) {
            const int c0 = x * g_cell_w / W;
            const int c1 = std::min(std::max((x + 1) * g_cell_w / W, c0 + 1), g_cell_w);
            float sa = 0, sr = 0, sg = 0, sb = 0;
            int n = 0;
            for (int r = r0; r < r1; ++r)
                for (int c = c0; c < c1; ++c) {
                    const uint8_t* s = &g_sheet[((size_t)(row0 + r) * g_sheet_w + (col0 + c)) * 4];
                    const float a = s[3] / 255.0f;
                    sa += a;
                    sr += s[0] * a;
                    sg += s[1] * a;
                    sb += s[2] * a;
                    ++n;
                }
            uint8_t* d = pixels + ((size_t)y * W + x) * 4;
            if (n == 0 || sa <= 0) {
                d[0] = d[1] = d[2] = d[3] = 0;
                continue;
            }
            d[0] = (uint8_t)(sr / sa + 0.5f);
            d[1] = (uint8_t)(sg / sa + 0.5f);
            d[2] = (uint8_t)(sb / sa + 0.5f);
            d[3] = (uint8_t)(sa / n * 255.0f + 0.5f);
        }
    }
    *out = VuvaziEmojiBitmap{W, H, pixels};
    return 1;
}

}  // extern "C"
