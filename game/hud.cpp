/*
 * Draws the form buttons, a small clock and the map over the game. The button icons and the
 * clock's digits are decoded from the ROM once and kept for the process; the pictures made from
 * them either go to ImGui's background draw list as textures or are blended straight into a
 * finished picture. Both routes share the same piece building and corner placement, and an open
 * map takes the place of the buttons and the clock. Icons and digits remember a failed load, so
 * vellora_hud_forget has to run before another attempt is made.
 */
#include "game/hud.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "game/forms.h"
#include "game/layer.h"
#include "game/map_screen.h"
#include "game/options.h"
#include "game/view/view_size.h"
#include "runtime/game_interface.h"
#include "runtime/ppu.h"

// Recognises a CALL to 0x0803 whose arguments lie inline after it: source address, source bank,
// destination, VRAM bank and length. Just loads of 0x1800 bytes to 0x8000 with a source in the
// switchable ROM window pass, which keeps the decoder off bytes that merely look like a call. A
// null out tests without storing.
bool load_call(const GBContext* ctx, unsigned bank, unsigned address, VelloraLoad* out) {
    if (rom8(ctx, bank, address) != 0xCD || rom16(ctx, bank, address + 1) != 0x0803) return false;
    const unsigned args = address + 3;
    const uint16_t source = rom16(ctx, bank, args);
    if (rom16(ctx, bank, args + 3) != 0x8000 || rom16(ctx, bank, args + 6) != 0x1800) return false;
    if (source < 0x4000 || source > 0x7FFF) return false;
    if (out) *out = VelloraLoad{rom8(ctx, bank, args + 2), source, rom8(ctx, bank, args + 5)};
    return true;
}

// Unpacks one tile image and returns the address after the last byte read, which load_icons uses
// to find the palettes that follow. No end mark is looked for: decoding stops when kTileImageSize
// bytes are out, even in the middle of a copy.
unsigned lzss(const GBContext* ctx, unsigned bank, unsigned address, uint8_t out[kTileImageSize]) {
    uint8_t ring[4096];
    for (uint8_t& b : ring) b = 0x20;
    unsigned r = 4078, n = 0;
    // Addresses past 0x7FFF read on into the next bank's bytes (rom8 maps
    // them linearly), as the game's banked reads do.
    auto next = [&]() { return rom8(ctx, bank, address++); };
    while (n < kTileImageSize) {
        const uint8_t flags = next();
        for (int bit = 0; bit < 8 && n < kTileImageSize; ++bit) {
            // Flag bits go from the lowest up: 1 is a literal byte, 0 a two-byte reference into
            // the ring.
            if (flags & (1u << bit)) {
                const uint8_t c = next();
                out[n++] = c;
                ring[r] = c;
                r = (r + 1) & 0xFFF;
            } else {
                const uint8_t lo = next(), hi = next();
                // The high nibble of the second byte extends the position to 12 bits and the low
                // nibble gives a length of 3 to 18: bytes 34 12 in hex mean position 0x134, length
                // 5.
                const unsigned position = lo | ((hi & 0xF0u) << 4);
                const unsigned length = (hi & 0x0Fu) + 3;
                for (unsigned i = 0; i < length && n < kTileImageSize; ++i) {
                    const uint8_t c = ring[(position + i) & 0xFFF];
                    out[n++] = c;
                    ring[r] = c;
                    r = (r + 1) & 0xFFF;
                }
            }
        }
    }
    return address;
}

// ---- Buttons HUD ----

namespace {

constexpr int kIconSide = 24;

// Decoded once for the process: 0 not tried, 1 ready, -1 failed for good.
int s_icons_loaded;
uint8_t s_palettes[128];  // colour set A, then set B: eight 4-colour palettes each
// One icon per form number, with a fixed row stride of 24. 0xFF is a clear pixel, other values
// index the 32 colours of a set; a width of 0 in s_icon_w means no icon.
uint8_t s_icon[7][kIconSide * kIconSide];
int s_icon_w[7], s_icon_h[7];

// Buttons in this order of forms; 6 is the heal.
constexpr int s_order[6] = {1, 2, 4, 3, 5, 6};
struct IconRow {
    int form, row;
};
// Where each form's icon sits in the Dance Menu's tile map.
constexpr IconRow s_icon_rows[5] = {{1, 2}, {2, 5}, {4, 8}, {3, 11}, {6, 14}};
// Sprite colour to icon byte.
constexpr uint8_t tone[4] = {0, 8, 10, 11};

uint32_t rgb555(unsigned c) {
    const unsigned r = c & 31, g = (c >> 5) & 31, b = (c >> 10) & 31;
    return 0xFF000000u | (r * 255 / 31) << 16 | (g * 255 / 31) << 8 | (b * 255 / 31);
}

// The gloomkin's icon from the sprite frame its dance script shows.
void gloomkin_icon(const GBContext* ctx) {
    unsigned bank = 0, address = 0;
    bool found = false;
    // Eight-byte records, ended by a zero word: byte 7 is matched against 5, and bytes 4 to 6 give
    // the script's address and bank. At most 16 records are looked at.
    for (int n = 0; n < 16; ++n) {
        const unsigned at = 0x4342 + 8u * unsigned(n);
        if (!rom16(ctx, 0x0E, at)) break;
        if (rom8(ctx, 0x0E, at + 7) == 5) {
            bank = rom8(ctx, 0x0E, at + 6);
            address = rom16(ctx, 0x0E, at + 4);
            found = true;
            break;
        }
    }
    if (!found) return;
    // Steps over the script's operations by their lengths until one shows a frame. The limit of 24
    // ends a script that jumps in a circle, and an operation not listed here gives up, since there
    // is no length to skip it by. Either way form 5 just has no icon.
    for (int step = 0; step < 24; ++step) {
        const uint8_t op = rom8(ctx, bank, address);
        switch (op) {
        case 0x40: {
            const unsigned to = rom16(ctx, bank, address + 1);
            bank = rom8(ctx, bank, address + 3);
            address = to;
            continue;
        }
        case 0x1C: case 0x4A: case 0x4C: case 0x52: address += 3; continue;
        case 0x2E: case 0x32: case 0x94: case 0x98: address += 4; continue;
        case 0x30: address += 2; continue;
        case 0x0C: case 0x0E: break;
        default: return;
        }
        const unsigned w = rom8(ctx, bank, address + 1), a = rom16(ctx, bank, address + 2);
        // The frame has two parts: a layout at b, with the piece count at 0x20 and three bytes (y,
        // x, attributes) per piece from 0x23, and pixel data of 32 bytes per piece starting one
        // byte past t.
        const unsigned b = rom16(ctx, w, a);
        const unsigned n = rom8(ctx, w, b + 0x20);
        if (n < 1 || n > 16) return;
        const unsigned t = rom16(ctx, w, a + 8);
        int min_y = 1 << 20, min_x = 1 << 20;
        for (unsigned p = 0; p < n; ++p) {
            min_y = std::min(min_y, int(int8_t(rom8(ctx, w, b + 0x23 + 3 * p))));
            min_x = std::min(min_x, int(int8_t(rom8(ctx, w, b + 0x24 + 3 * p))));
        }
        uint8_t canvas[32 * 32] = {};
        for (unsigned p = 0; p < n; ++p) {
            const int py = int8_t(rom8(ctx, w, b + 0x23 + 3 * p)) - min_y;
            const int px = int8_t(rom8(ctx, w, b + 0x24 + 3 * p)) - min_x;
            const uint8_t attr = rom8(ctx, w, b + 0x25 + 3 * p);
            for (int r = 0; r < 16; ++r) {
                const int rr = attr & 0x40 ? 15 - r : r;
                const uint8_t lo = rom8(ctx, w, t + 32 * p + 2 * unsigned(rr) + 1);
                const uint8_t hi = rom8(ctx, w, t + 32 * p + 2 * unsigned(rr) + 2);
                for (int c = 0; c < 8; ++c) {
                    const int bit = attr & 0x20 ? c : 7 - c;
                    const int colour = (lo >> bit & 1) | (hi >> bit & 1) << 1;
                    const int y = py + r, x = px + c;
                    // Colour 0 is transparent, so pieces overlap without erasing each other. Rows
                    // from 12 down are left out, which keeps just the upper part of the figure.
                    if (colour && y >= 0 && y < 12 && x >= 0 && x < 32) canvas[y * 32 + x] = tone[colour];
                }
            }
        }
        crop_icon(5, canvas, 32, 0, 0);
        return;
    }
}

bool load_icons(const GBContext* ctx) {
    if (s_icons_loaded) return s_icons_loaded > 0;
    // Counts as failed until the end is reached, so the early returns below stick and later frames
    // don't decode again.
    s_icons_loaded = -1;
    VelloraLoad first, second;
    if (!load_call(ctx, 5, 0x6547, &first) || !load_call(ctx, 5, 0x6552, &second) || first.vram_bank != 0 ||
        second.vram_bank != 1)
        return false;
    static uint8_t image[2 * kTileImageSize];
    const unsigned g = lzss(ctx, first.source_bank, first.source, image);
    lzss(ctx, second.source_bank, second.source, image + kTileImageSize);
    // The first stream is followed by 128 palette bytes, the map's width and height, and then two
    // bytes per cell. A size other than 20 by 18 means this isn't the expected tile map.
    if (rom8(ctx, first.source_bank, g + 128) != 20 || rom8(ctx, first.source_bank, g + 129) != 18) return false;
    for (unsigned i = 0; i < 128; ++i) s_palettes[i] = rom8(ctx, first.source_bank, g + i);
    for (const IconRow& ir : s_icon_rows) {
        uint8_t canvas[kIconSide * kIconSide];
        for (int cy = 0; cy < 3; ++cy)
            for (int cx = 0; cx < 3; ++cx) {
                const unsigned cell = g + 130 + 2 * unsigned((ir.row + cy) * 20 + cx);
                const uint8_t t = rom8(ctx, first.source_bank, cell), a = rom8(ctx, first.source_bank, cell + 1);
                // Attribute bit 3 picks the second image, 0x1800 bytes on. Tile numbers are signed
                // around 0x1000: number 5 lies at 0x1050, number 200 at 0x0C80.
                const unsigned tile = (a & 0x08 ? 0x1800u : 0u) + (t < 128 ? 0x1000u + 16u * t : 16u * t);
                for (int r = 0; r < 8; ++r) {
                    const int rr = a & 0x40 ? 7 - r : r;
                    const uint8_t lo = image[tile + 2 * unsigned(rr)], hi = image[tile + 2 * unsigned(rr) + 1];
                    for (int c = 0; c < 8; ++c) {
                        const int bit = a & 0x20 ? c : 7 - c;
                        const int colour = (lo >> bit & 1) | (hi >> bit & 1) << 1;
                        // Palette and colour in one byte, 0 to 31: colour 1 of palette 2 is 9, the
                        // background that crop_icon is told to clear.
                        canvas[(cy * 8 + r) * kIconSide + cx * 8 + c] = uint8_t(colour + 4 * (a & 7));
                    }
                }
            }
        crop_icon(ir.form, canvas, kIconSide, 9, 2);
    }
    s_icons_loaded = 1;
    gloomkin_icon(ctx);
    return true;
}

// The heroine's slot is in use.
bool live_player(GBContext* ctx) {
    if (!ctx->rom || !ctx->wram) return false;
    const uint16_t p = uint16_t(ctx->wram[0x0A13] | ctx->wram[0x0A14] << 8);
    const uint8_t* b = slot_field(ctx, p, 0);
    return b && *b != 0xFF;
}

// A clipped drawing target. Width and stride differ when the caller's rows are longer than the
// picture; fill draws at least one pixel each way.
struct Picture {
    uint32_t* pixels;
    int w, h, stride;
    void put(int x, int y, uint32_t c) {
        if (x >= 0 && y >= 0 && x < w && y < h) pixels[y * stride + x] = c;
    }
    void fill(int x, int y, int fw, int fh, uint32_t c) {
        for (int j = 0; j < std::max(fh, 1); ++j)
            for (int i = 0; i < std::max(fw, 1); ++i) put(x + i, y + j, c);
    }
};

}  // namespace

// Cuts an icon out of a square canvas of size * size bytes: clears the border, then the background
// connected to the edge, then small specks, and stores the bounding box of what is left.
// Background enclosed by the figure stays, so its inside isn't punched out. gloomkin_icon calls it
// with no border, load_icons with one of 2 pixels.
void crop_icon(int form, const uint8_t* canvas, int size, uint8_t background, int border) {
    if (form < 0 || form > 6 || size <= 0 || size > 32) return;
    // Zeroed first, so a canvas that ends up empty leaves no icon instead of an earlier one.
    s_icon_w[form] = s_icon_h[form] = 0;
    bool clear[32 * 32] = {};
    auto at = [&](int x, int y) { return canvas[y * size + x]; };
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const bool edge = x == 0 || y == 0 || x == size - 1 || y == size - 1;
            if (x < border || y < border || x >= size - border || y >= size - border || (edge && at(x, y) == background))
                clear[y * size + x] = true;
        }
    // The background reached from the edge is clear.
    for (bool changed = true; changed;) {
        // Sweeps until a pass changes nothing; one pass isn't enough for background that winds
        // back up or to the left.
        changed = false;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                if (clear[y * size + x] || at(x, y) != background) continue;
                const bool next = (x > 0 && clear[y * size + x - 1]) || (x + 1 < size && clear[y * size + x + 1]) ||
                                  (y > 0 && clear[(y - 1) * size + x]) || (y + 1 < size && clear[(y + 1) * size + x]);
                if (next) clear[y * size + x] = changed = true;
            }
    }
    // Specks of at most 7 pixels (8-connected) go.
    bool seen[32 * 32] = {};
    int group[32 * 32];
    for (int i = 0; i < size * size; ++i) {
        if (clear[i] || seen[i]) continue;
        int n = 0;
        group[n++] = i;
        seen[i] = true;
        for (int k = 0; k < n; ++k) {
            const int gx = group[k] % size, gy = group[k] / size;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int x = gx + dx, y = gy + dy;
                    if (x < 0 || y < 0 || x >= size || y >= size) continue;
                    const int j = y * size + x;
                    if (!clear[j] && !seen[j]) {
                        seen[j] = true;
                        group[n++] = j;
                    }
                }
        }
        if (n <= 7)
            for (int k = 0; k < n; ++k) clear[group[k]] = true;
    }
    int x0 = size, y0 = size, x1 = -1, y1 = -1;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (!clear[y * size + x]) {
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
    if (x1 < 0) return;
    const int w = std::min(x1 - x0 + 1, kIconSide), h = std::min(y1 - y0 + 1, kIconSide);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int i = (y0 + y) * size + x0 + x;
            s_icon[form][y * kIconSide + x] = clear[i] ? 0xFF : canvas[i];
        }
    s_icon_w[form] = w;
    s_icon_h[form] = h;
}

const uint8_t* vellora_icon(int form, int* w, int* h) {
    if (form < 0 || form > 6 || !s_icon_w[form]) return nullptr;
    *w = s_icon_w[form];
    *h = s_icon_h[form];
    return s_icon[form];
}

namespace {
// Declared ahead of its definition in the clock part, because vellora_hud_forget resets it too.
extern int s_clock_loaded;
}

void vellora_hud_forget(void) {
    s_icons_loaded = 0;
    s_clock_loaded = 0;
    // Form 5 can fail to load by itself, so its old size would otherwise survive a new load.
    for (int f = 0; f < 7; ++f) s_icon_w[f] = s_icon_h[f] = 0;
}

extern "C" int vellora_hud_draw(GBContext* ctx, uint32_t* pixels, int* width, int* height) {
    if (!ctx || !vellora_hud_mode() || !vellora_transform_buttons() || !live_player(ctx) || vellora_view_town(ctx))
        return 0;
    int shown[6], count = 0;
    for (int f : s_order) {
        // Form 5 stays out of the row until it is learned, while the other buttons appear in a
        // dimmed state. With nothing learned at all there is no HUD.
        if (f == 5 && !vellora_form_learned(ctx, 5)) continue;
        shown[count++] = f;
    }
    bool any = false;
    for (int f : s_order) any = any || vellora_form_learned(ctx, f);
    if (!any || !load_icons(ctx)) return 0;
    const uint8_t* set = s_palettes + (ctx->hram[0xFFFE - 0xFF80] == 3 && !vellora_original_colors() ? 64 : 0);
    uint32_t P[32];
    for (int j = 0; j < 32; ++j) P[j] = rgb555(unsigned(set[2 * j] | set[2 * j + 1] << 8));
    const int columns = std::clamp(vellora_hud_columns(), 1, 6);
    // Cells are 26 pixels with a gap of 1, the last gap left off: six buttons in four columns give
    // 4 * 27 - 1 = 107 by 2 * 27 - 1 = 53. Fewer buttons than columns narrow the picture.
    const int w = std::min(columns, count) * 27 - 1, h = (count + columns - 1) / columns * 27 - 1;
    Picture pic{pixels, w, h, w};
    std::fill(pixels, pixels + w * h, 0u);
    const int current = vellora_form(ctx);
    for (int k = 0; k < count; ++k) {
        const int f = shown[k];
        // The heal also has to be possible at the moment; otherwise its icon is drawn in the
        // single dim colour like an unlearned form.
        const bool learned = vellora_form_learned(ctx, f) && (f != 6 || vellora_heal_possible(ctx));
        const bool now = learned && f == current;
        const int ox = 27 * (k % columns), oy = 27 * (k / columns);
        pic.fill(ox, oy, 26, 26, P[now ? 12 : 11]);
        pic.fill(ox + 1, oy + 1, 24, 24, P[9]);
        if (now) {
            pic.fill(ox + 1, oy + 1, 24, 1, P[12]);
            pic.fill(ox + 1, oy + 24, 24, 1, P[12]);
            pic.fill(ox + 1, oy + 1, 1, 24, P[12]);
            pic.fill(ox + 24, oy + 1, 1, 24, P[12]);
        } else {
            pic.fill(ox + 1, oy + 1, 24, 1, P[8]);
            pic.fill(ox + 1, oy + 1, 1, 24, P[8]);
        }
        int iw = 0, ih = 0;
        const uint8_t* icon = vellora_icon(f, &iw, &ih);
        if (!icon) continue;
        const int ix = ox + (26 - iw) / 2, iy = oy + (26 - ih) / 2;
        for (int y = 0; y < ih; ++y)
            for (int x = 0; x < iw; ++x) {
                const uint8_t v = icon[y * kIconSide + x];
                if (v >= 1 && v <= 254) pic.put(ix + x, iy + y, learned ? P[v & 31] : P[10]);
            }
    }
    *width = w;
    *height = h;
    return 1;
}

// ---- Placement ----

float piece_scale(int size, float display_w, float display_h, float picture_scale) {
    // Sizes 1 to 8 are fixed scales and 9 follows the picture. Anything else is automatic, about
    // half the whole-number scale of a 160 by 144 screen: 1920 by 1080 gives 7.5, floored to 7 and
    // halved to 3. Under 4 the scale is 1.
    if (size == 9 && picture_scale > 0) return picture_scale;
    if (size >= 1 && size <= 8) return float(size);
    const float m = std::min(display_w / 160.0f, display_h / 144.0f);
    return m >= 4 ? std::floor(std::floor(m) / 2) : 1.0f;
}

// Corners are 1 top left, 2 top right, 3 bottom left and any other value bottom right; bottom is
// the strip kept free below. In a shared corner the clock goes inward past the HUD: at scale 1 and
// py 0 a HUD of height 26 sits at y 2 and the clock at 2 + 26 + 2 = 30.
void place_both(float px, float py, float pw, float ph, float bottom, int hud_corner, float hud_w, float hud_h,
                float hud_margin, int clock_corner, float clock_w, float clock_h, float clock_margin,
                VelloraPlace* hud, VelloraPlace* clock) {
    // place_pieces passes the scale as the margin, which makes the gap two source pixels.
    hud_margin *= 2;
    clock_margin *= 2;
    auto place = [&](int corner, float w, float h, float margin) {
        const bool left = corner == 1 || corner == 3, top = corner == 1 || corner == 2;
        return VelloraPlace{left ? px + margin : px + pw - margin - w, top ? py + margin : py + ph - bottom - margin - h};
    };
    *hud = place(hud_corner, hud_w, hud_h, hud_margin);
    *clock = place(clock_corner, clock_w, clock_h, clock_margin);
    if (clock_corner == hud_corner && hud_w > 0 && hud_h > 0) {
        const bool top = hud_corner == 1 || hud_corner == 2;
        clock->y = top ? hud->y + hud_h + clock_margin : hud->y - clock_margin - clock_h;
    }
}

VelloraPlace snap(float picture_x, float picture_y, float scale, int corner, VelloraPlace at) {
    if (scale <= 0) return at;
    const bool left = corner == 1 || corner == 3, top = corner == 1 || corner == 2;
    const float cx = (at.x - picture_x) / scale, cy = (at.y - picture_y) / scale;
    at.x = picture_x + scale * (left ? std::ceil(cx - 0.001f) : std::floor(cx + 0.001f));
    at.y = picture_y + scale * (top ? std::ceil(cy - 0.001f) : std::floor(cy + 0.001f));
    return at;
}

// ---- Clock ----

namespace {

int s_clock_loaded = 0;  // 0 not tried, 1 ready, -1 failed for good
uint8_t s_font[176];  // the digits 0-9 and a colon, 8 x 8 tiles

constexpr int tile_x[4] = {11, 18, 22, 30};
constexpr const char* s_sun[7] = {"o..o..o", ".oxxxo.", ".xwwwx.", "oxwwwxo", ".xwwwx.", ".oxxxo.", "o..o..o"};
constexpr const char* s_moon[7] = {"..ooo..", ".owwo..", "owwo...", "owxo...", "owxo...", ".owwo..", "..ooo.."};

bool load_font(const GBContext* ctx) {
    if (s_clock_loaded) return s_clock_loaded > 0;
    s_clock_loaded = -1;
    VelloraLoad load;
    if (!load_call(ctx, 4, 0x4DFB, &load) || load.vram_bank != 1) return false;
    static uint8_t image[kTileImageSize];
    lzss(ctx, load.source_bank, load.source, image);
    std::copy(image + 0x1300, image + 0x1300 + sizeof s_font, s_font);
    s_clock_loaded = 1;
    return true;
}

uint32_t average(uint32_t a, uint32_t b) {
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) out |= (((a >> shift & 0xFF) + (b >> shift & 0xFF)) / 2) << shift;
    return out;
}

}  // namespace

extern "C" int vellora_clock_draw(GBContext* ctx, uint32_t* pixels, int width, int height) {
    if (!ctx || !ctx->ppu || width < kClockW || height < kClockH || !live_player(ctx) || !load_font(ctx)) return 0;
    int night = 0, seconds = 0, frozen = 0;
    if (!vellora_map_clock(ctx, &night, &seconds, &frozen)) return 0;
    const uint8_t* bg = ctx->ppu->bg_palette_ram + 7 * 8;
    const uint32_t c1 = rgb555(unsigned(bg[2] | bg[3] << 8)), c3 = rgb555(unsigned(bg[6] | bg[7] << 8));
    Picture pic{pixels, kClockW, kClockH, width};
    // The area must start at 0, as the outline pass takes a nonzero pixel for a drawn one.
    pic.fill(0, 0, kClockW, kClockH, 0);
    const char* const* figure = night ? s_moon : s_sun;
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x) {
            const char c = figure[y][x];
            const uint32_t v = c == 'o'   ? (night ? 0xFF8890C8u : 0xFFF89820u)
                               : c == 'w' ? (night ? 0xFFF8F0C8u : 0xFFFFF8C0u)
                               : c == 'x' ? (night ? 0xFFD8D0A0u : 0xFFF8D040u)
                                          : 0u;
            if (v) pic.put(2 + x, 2 + y, v);
        }
    const int s = seconds;
    // 125 seconds gives 2, colon, 0, 5. The minutes have a single digit and stay at 9 from 600 on.
    const int glyphs[4] = {s >= 600 ? 9 : s / 60, 10, (s % 60) / 10, s % 10};
    const uint32_t ink = frozen ? average(c1, c3) : c1;
    for (int g = 0; g < 4; ++g)
        for (int r = 0; r < 8; ++r) {
            const uint8_t lo = s_font[16 * glyphs[g] + 2 * r], hi = s_font[16 * glyphs[g] + 2 * r + 1];
            for (int c = 0; c < 8; ++c) {
                const int bit = 7 - c;
                // Takes just the font's colour 1, low plane set and high plane clear; the outline
                // is made afresh below.
                if (!(lo >> bit & 1) || (hi >> bit & 1)) continue;
                const int x = tile_x[g] + c, y = r + 1;
                if (x >= kClockW || y >= kClockH) continue;
                pic.put(x, y, ink);
            }
        }
    // An outline in colour 3 round every drawn pixel, the figure's included.
    bool outline[kClockW * kClockH] = {};
    // The outline is gathered in its own array and drawn afterwards; written straight away, its
    // pixels would count as drawn and the line would keep growing.
    for (int y = 0; y < kClockH; ++y)
        for (int x = 0; x < kClockW; ++x) {
            if (pixels[y * width + x]) continue;
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy)
                for (int dx = -1; dx <= 1 && !near; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if ((dx || dy) && nx >= 0 && ny >= 0 && nx < kClockW && ny < kClockH && !outline[ny * kClockW + nx])
                        near = pixels[ny * width + nx] != 0;
                }
            if (near) outline[y * kClockW + x] = true;
        }
    for (int i = 0; i < kClockW * kClockH; ++i)
        if (outline[i]) pixels[(i / kClockW) * width + i % kClockW] = c3;
    return 1;
}

// ---- Presentation ----

namespace {

enum HudSlot { kSlotHud = 0, kSlotMap = 1, kSlotClock = 2 };

// Rebuilt every presented frame, kept for the process.
uint32_t s_hud_pixels[kHudMax * kHudMax];
uint32_t s_clock_pixels[kClockW * kClockH];
std::vector<uint32_t> s_map_pixels;
// The map button's edge and whether the map was open at the previous call.
bool s_map_action, s_map_was_open;

// One overlay piece: its picture and where it goes.
struct Piece {
    const uint32_t* pixels = nullptr;
    int w = 0, h = 0;
    int slot = 0, corner = 0, size = 0;
    float scale = 1;
    VelloraPlace at{};
};

// The HUD and the clock as they are this frame; false with neither.
bool build_pieces(GBContext* ctx, Piece* hud, Piece* clock) {
    hud->slot = kSlotHud;
    hud->corner = vellora_hud_mode();
    hud->size = vellora_hud_size();
    clock->slot = kSlotClock;
    clock->corner = vellora_clock_mode();
    clock->size = vellora_clock_size();
    if (vellora_hud_draw(ctx, s_hud_pixels, &hud->w, &hud->h)) hud->pixels = s_hud_pixels;
    if (clock->corner && vellora_clock_draw(ctx, s_clock_pixels, kClockW, kClockH)) {
        clock->pixels = s_clock_pixels;
        clock->w = kClockW;
        clock->h = kClockH;
    }
    // A HUD that isn't drawn must have no size, or place_both would push a clock in the same
    // corner away from the edge.
    if (!hud->pixels) hud->w = hud->h = 0;
    return hud->pixels || clock->pixels;
}

void place_pieces(float px, float py, float pw, float ph, float bottom, Piece* hud, Piece* clock) {
    place_both(px, py, pw, ph, bottom, hud->corner, float(hud->w) * hud->scale, float(hud->h) * hud->scale,
               hud->scale, clock->corner, float(clock->w) * clock->scale, float(clock->h) * clock->scale,
               clock->scale, &hud->at, &clock->at);
}

// Source pixels with some alpha over the picture at 220/255 of it, clipped.
void blend_into(uint32_t* dst, int W, int H, const Piece& p) {
    const int ox = int(std::lround(p.at.x)), oy = int(std::lround(p.at.y));
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            const int tx = ox + x, ty = oy + y;
            if (tx < 0 || ty < 0 || tx >= W || ty >= H) continue;
            const uint32_t s = p.pixels[y * p.w + x], a = s >> 24;
            if (a < 2) continue;
            // A full alpha of 255 becomes 220, the same opacity game_draw_hud gives its textures.
            const uint32_t e = a * 220 / 255;
            uint32_t& d = dst[size_t(ty) * size_t(W) + size_t(tx)];
            uint32_t out = 0xFF000000u;
            for (int sh = 0; sh < 24; sh += 8)
                out |= (((s >> sh & 0xFF) * e + (d >> sh & 0xFF) * (255 - e)) / 255) << sh;
            d = out;
        }
}

// The map closes on a new press, not while the button is held. It also has to have been open at
// the end of the previous call, so the press that opened it can't close it again. While it stays
// open, the pad goes to the map unless a menu is showing.
void map_buttons(GBContext* ctx, const GBHudFrame* frame) {
    const bool open = vellora_map_is_open();
    const bool action = game_frontend().game_action_held(vellora_map_action());
    if (open && s_map_was_open && action && !s_map_action)
        vellora_map_toggle(ctx);
    else if (open && !frame->menu_open)
        vellora_map_input(ctx, game_frontend().joypad_held());
    s_map_action = action;
    s_map_was_open = vellora_map_is_open();
}

ImTextureID texture_of(int slot, const uint32_t* pixels, int w, int h, float screen_w, float screen_h) {
    // The shaded texture is optional: without it the plain one is drawn, and without that the
    // caller skips the piece.
    const unsigned plain = game_frontend().hud_texture(slot, pixels, w, h);
    if (!plain) return nullptr;
    const unsigned shaded = game_frontend().hud_shaded(slot, int(screen_w), int(screen_h));
    return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(shaded ? shaded : plain));
}

void draw_map(GBContext* ctx, const GBHudFrame* f) {
    const float scale = piece_scale(vellora_map_size(), f->display_w, f->display_h, f->pixel_scale);
    // The map is drawn at as many source pixels as fit: 960 wide at scale 3 makes 320. The 0.01
    // saves a whole pixel from being lost to float error.
    const int w = int(std::floor(f->game_w / scale + 0.01f)), h = int(std::floor(f->game_h / scale + 0.01f));
    if (w <= 0 || h <= 0) return;
    if (s_map_pixels.size() < size_t(w) * size_t(h)) s_map_pixels.resize(size_t(w) * size_t(h));
    if (!vellora_map_draw(ctx, s_map_pixels.data(), w, h)) return;
    const float sw = float(w) * scale, sh = float(h) * scale;
    ImTextureID tex = texture_of(kSlotMap, s_map_pixels.data(), w, h, sw, sh);
    if (!tex) return;
    const ImVec2 at(f->game_x + (f->game_w - sw) / 2, f->game_y + (f->game_h - sh) / 2);
    ImGui::GetBackgroundDrawList()->AddImage(tex, at, ImVec2(at.x + sw, at.y + sh));
}

}  // namespace

extern "C" void game_draw_hud(GBContext* ctx, const GBHudFrame* frame) {
    if (!ctx || !frame || !vellora_game_enabled()) return;
    // Runs even when overlays are off, so the button's edge state stays current.
    map_buttons(ctx, frame);
    if (!frame->draw_overlays) return;
    if (vellora_map_is_open()) {
        draw_map(ctx, frame);
        return;
    }
    if (frame->picture_h <= 0) return;
    const int b = vellora_view_bottom_rows(ctx, frame->native_picture);
    if (b <= 0 || 2 * b >= frame->picture_h) return;
    Piece hud, clock;
    if (!build_pieces(ctx, &hud, &clock)) return;
    hud.scale = piece_scale(hud.size, frame->display_w, frame->display_h, frame->pixel_scale);
    clock.scale = piece_scale(clock.size, frame->display_w, frame->display_h, frame->pixel_scale);
    // Picture rows to display units: 16 rows of 144 in a picture shown 720 high make 80.
    const float bottom = float(b) * frame->game_h / float(frame->picture_h);
    place_pieces(frame->game_x, frame->game_y, frame->game_w, frame->game_h, bottom, &hud, &clock);
    ImDrawList* list = ImGui::GetBackgroundDrawList();
    list->PushClipRect(ImVec2(frame->game_x, frame->game_y),
                       ImVec2(frame->game_x + frame->game_w, frame->game_y + frame->game_h), true);
    for (Piece* p : {&hud, &clock}) {
        if (!p->pixels) continue;
        // Size 9 shares the picture's scale, so its pixels can line up with the picture's; the
        // other sizes are placed without snapping.
        if (p->size == 9) p->at = snap(frame->game_x, frame->game_y, frame->pixel_scale, p->corner, p->at);
        const float sw = float(p->w) * p->scale, sh = float(p->h) * p->scale;
        ImTextureID tex = texture_of(p->slot, p->pixels, p->w, p->h, sw, sh);
        if (!tex) continue;
        list->AddImage(tex, ImVec2(p->at.x, p->at.y), ImVec2(p->at.x + sw, p->at.y + sh), ImVec2(0, 0), ImVec2(1, 1),
                       IM_COL32(255, 255, 255, 220));
    }
    list->PopClipRect();
}

extern "C" void game_draw_hud_into_picture(GBContext* ctx, uint32_t* pixels, int width, int height, int native) {
    if (!ctx || !pixels || width <= 0 || height <= 0 || !vellora_game_enabled()) return;
    const size_t n = size_t(width) * size_t(height);
    if (vellora_map_is_open()) {
        if (s_map_pixels.size() < n) s_map_pixels.resize(n);
        if (!vellora_map_draw(ctx, s_map_pixels.data(), width, height)) return;
        for (size_t i = 0; i < n; ++i) {
            // The map brings its own alpha: 0 leaves the picture's colour as it is and 255
            // replaces it.
            const uint32_t m = s_map_pixels[i], a = m >> 24, d = pixels[i];
            uint32_t out = 0xFF000000u;
            for (int sh = 0; sh < 24; sh += 8) out |= (((d >> sh & 0xFF) * (255 - a) + (m >> sh & 0xFF) * a) / 255) << sh;
            pixels[i] = out;
        }
        return;
    }
    const int b = vellora_view_bottom_rows(ctx, native);
    if (b <= 0 || 2 * b >= height) return;
    Piece hud, clock;
    if (!build_pieces(ctx, &hud, &clock)) return;
    // Scale stays at the default 1 here, so one source pixel is one picture pixel and b needs no
    // conversion.
    place_pieces(0, 0, float(width), float(height), float(b), &hud, &clock);
    for (const Piece* p : {&hud, &clock})
        if (p->pixels) blend_into(pixels, width, height, *p);
}

void vellora_hud_draw_forget(void) {
    s_map_action = s_map_was_open = false;
    s_map_pixels.clear();
}
