// The runtime menu drawn in software into 32-bit 0xAARRGGBB pixels with a
// built-in 5 x 7 font, for hosts without ImGui. Integer blending only.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "frontend/runtime_menu/runtime_ui.h"

namespace {

// Glyphs of ASCII 32..95: row r (0 = top) in bits 5r..5r+4, the highest of
// the five bits the leftmost column.
constexpr uint64_t kFont[64] = {
    0x000000000ULL, 0x100421084ULL, 0x00000294AULL, 0x295F57D4AULL, 0x13C5751E4ULL, 0x0E6820B38ULL,
    0x36554524CULL, 0x000002084ULL, 0x088842082ULL, 0x208210888ULL, 0x009575480ULL, 0x0084F9080ULL,
    0x208C00000ULL, 0x0000F8000ULL, 0x318000000ULL, 0x020820820ULL, 0x3A39ACE2EULL, 0x388421184ULL,
    0x7D041062EULL, 0x3A211105FULL, 0x085F928C2ULL, 0x3A210FA1FULL, 0x3A31F4106ULL, 0x21082083FULL,
    0x3A317462EULL, 0x30417C62EULL, 0x018C03180ULL, 0x208C03180ULL, 0x088882082ULL, 0x001F07C00ULL,
    0x208208888ULL, 0x100420A2EULL, 0x3AB56862EULL, 0x4631FC62EULL, 0x7A31F463EULL, 0x3A308422EULL,
    0x72518C65CULL, 0x7E10F421FULL, 0x4210F421FULL, 0x3E31BC22EULL, 0x4631FC631ULL, 0x38842108EULL,
    0x324210847ULL, 0x4654C5251ULL, 0x7E1084210ULL, 0x4631AD771ULL, 0x4633AE631ULL, 0x3A318C62EULL,
    0x4210F463EULL, 0x36558C62EULL, 0x4654F463EULL, 0x78217420FULL, 0x10842109FULL, 0x3A318C631ULL,
    0x11518C631ULL, 0x2AB5AC631ULL, 0x462A22A31ULL, 0x108454631ULL, 0x7E082083FULL, 0x39084210EULL,
    0x002222200ULL, 0x38421084EULL, 0x000004544ULL, 0x7C0000000ULL,
};
// Index 31, drawn for characters that have no glyph.
constexpr int kFallbackGlyph = '?' - 32;

// Colours are 0xRRGGBB without alpha; rect and blend add the opaque top byte.
struct Palette {
    const char* prefix;
    uint32_t accent, line, bar, panel, text, highlight;
};

// First match wins, so "GBA" and "GBC" come before the other "GB" ids.
constexpr Palette kPalettes[] = {
    {"PS", 0x2D7CFF, 0x283147, 0x202C45, 0x121725, 0x7D89A2, 0xE8EBF5},
    {"GBA", 0x766CF0, 0x342F52, 0x292545, 0x17152A, 0x8582A4, 0xEBEAF4},
    {"GBC", 0x9A5CFF, 0x3B2943, 0x2D1F34, 0x1A121D, 0x97899E, 0xEEEAF0},
    {"GB", 0x9A5CFF, 0x2D381F, 0x232C18, 0x141A0F, 0x8A9279, 0xE9ECDF},
    {"GE", 0x16A1E6, 0x25344B, 0x1F2C43, 0x111725, 0x7E8AA3, 0xE9ECF5},
    {"NDS", 0x5392EC, 0x343B44, 0x212A30, 0x13151A, 0x8E97A2, 0xEBEFF4},
    {"N64", 0x3473DF, 0x34363B, 0x2C2E34, 0x181A1D, 0x898E97, 0xECEDF0},
    {"NES", 0xE43127, 0x33373C, 0x2C2F36, 0x181B1E, 0x898E95, 0xEBEBED},
};
// Used for a null id and for one that no prefix matches.
constexpr Palette kDefaultPalette = {"", 0x9A5CFF, 0x2B3550, 0x242F46, 0x131A28, 0x8690A8, 0xEBEDF6};

// Only the start of the id counts, in either case: "gbc-x" finds "GBC". The table's prefixes must
// be upper case, as only the id is converted.
const Palette& palette_for(const char* id) {
    if (!id) return kDefaultPalette;
    for (const Palette& p : kPalettes) {
        const size_t n = std::strlen(p.prefix);
        bool match = true;
        for (size_t i = 0; i < n && match; ++i)
            match = id[i] && std::toupper(static_cast<unsigned char>(id[i])) == p.prefix[i];
        if (match) return p;
    }
    return kDefaultPalette;
}

// Borrows the caller's pixels and owns nothing.
struct Frame {
    uint32_t* pixels;
    int width, height, stride;
    // The stride is in bytes and may exceed the visible width, hence the step through a byte
    // pointer. `y` must already be clipped to 0 or more.
    uint32_t* row(int y) const { return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pixels) + static_cast<size_t>(y) * stride); }
};

// (a x colour + (255 - a) x old) / 255, exact, per channel.
inline uint32_t blend(uint32_t old, uint32_t rgb, uint32_t a) {
    // `a` must be 0 to 255, or this wraps. The two weights add up to 255, so no channel can pass
    // 255 and spill into its neighbour: 128 of 255 over 0 gives 128.
    const uint32_t na = 255 - a;
    const uint32_t r = (a * ((rgb >> 16) & 0xFF) + na * ((old >> 16) & 0xFF)) / 255;
    const uint32_t g = (a * ((rgb >> 8) & 0xFF) + na * ((old >> 8) & 0xFF)) / 255;
    const uint32_t b = (a * (rgb & 0xFF) + na * (old & 0xFF)) / 255;
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

void rect(const Frame& f, int x, int y, int w, int h, uint32_t rgb, int alpha) {
    // Callers may pass rectangles partly or wholly outside; only the part inside is drawn. With x
    // = -2 and w = 5, columns 0 to 2 remain.
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + w, f.width), y1 = std::min(y + h, f.height);
    if (x0 >= x1 || y0 >= y1) return;
    const uint32_t a = static_cast<uint32_t>(std::clamp(alpha, 0, 255));
    for (int yy = y0; yy < y1; ++yy) {
        uint32_t* p = f.row(yy);
        // Full alpha needs no old pixel, so the row is filled directly.
        if (a == 255) {
            std::fill(p + x0, p + x1, 0xFF000000u | rgb);
            continue;
        }
        int xx = x0;
        // Four pixels a turn, the remainder one by one below: a width of 10 takes two turns and
        // two single pixels.
        for (; xx + 4 <= x1; xx += 4) {
            p[xx] = blend(p[xx], rgb, a);
            p[xx + 1] = blend(p[xx + 1], rgb, a);
            p[xx + 2] = blend(p[xx + 2], rgb, a);
            p[xx + 3] = blend(p[xx + 3], rgb, a);
        }
        for (; xx < x1; ++xx) p[xx] = blend(p[xx], rgb, a);
    }
}

int text_width(const char* text, int s) {
    int n = 0;
    // Skips the same bytes as draw_text, so right-aligned text ends where it was measured to. Each
    // character counts 6 units, the gap after the last one included: two characters at scale 2 are
    // 24 wide.
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text ? text : ""); *c; ++c) n += *c < 128;
    return n * 6 * s;
}

void draw_text(const Frame& f, int x, int y, int s, uint32_t rgb, const char* text, int right_limit) {
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text ? text : ""); *c; ++c) {
        if (*c >= 128) continue;  // bytes of multi-byte characters: skipped
        // A glyph is drawn whole or not at all, and the text ends at the first that does not fit.
        // At scale 1 and x = 100 a limit of 105 still takes it, 104 does not.
        if (x + 5 * s > right_limit) break;
        unsigned ch = *c;
        // The font has no lower case, so those letters use the capitals' glyphs.
        if (ch >= 'a' && ch <= 'z') ch -= 32;
        const int glyph = (ch >= 32 && ch <= 95) ? static_cast<int>(ch - 32) : kFallbackGlyph;
        const uint64_t bits = kFont[glyph];
        for (int r = 0; r < 7; ++r) {
            for (int col = 0; col < 5; ++col) {
                // Columns count from the left but bits from the right, hence 4 - col: row 2,
                // column 1 is bit 13. Each set bit becomes a square of s pixels, clipped by rect.
                if ((bits >> (5 * r + (4 - col))) & 1) rect(f, x + col * s, y + r * s, s, s, rgb, 255);
            }
        }
        x += 6 * s;
    }
}

// Writes at most `size` bytes, cutting longer text. A value that cannot be read, or a choice
// without a label, shows "?"; a choice item without a list of choices falls through to the plain
// number.
void value_text(const VuvaziRuntimeUi* ui, const VuvaziRuntimeUiItem* item, char* out, size_t size) {
    if (item->type == VUVAZI_RUNTIME_UI_ACTION) {
        std::snprintf(out, size, ">");
        return;
    }
    int value = 0;
    if (!vuvazi_runtime_ui_current_value(ui, item, &value)) {
        std::snprintf(out, size, "?");
        return;
    }
    if (item->type == VUVAZI_RUNTIME_UI_TOGGLE) {
        std::snprintf(out, size, "%s", value ? "On" : "Off");
    } else if (item->type == VUVAZI_RUNTIME_UI_CHOICE && item->choices) {
        const char* label = vuvazi_runtime_ui_choice_label(item, value);
        std::snprintf(out, size, "%s", label ? label : "?");
    } else {
        std::snprintf(out, size, "%d", value);
    }
}

}  // namespace

extern "C" void vuvazi_runtime_ui_render_argb8888(VuvaziRuntimeUi* ui, uint32_t* pixels, int width, int height,
                                                  int stride) {
    // A stride below four bytes a pixel would make rows overlap, so such a buffer is left
    // untouched.
    if (!ui || !ui->open || !pixels || width <= 0 || height <= 0 || stride < 4 * width) return;
    const Frame f{pixels, width, height, stride};
    const Palette& pal = palette_for(ui->config.system_id);
    // Whole-number scale, never 0: heights up to 447 give 1, and 448 gives 2.
    const int s = height < 224 ? 1 : height / 224;
    // Scaled so that a dim of 150/255 becomes alpha 130; a dim of 1 gives 221.
    rect(f, 0, 0, width, height, 0x000000, std::min(255, static_cast<int>(130.0f * ui->dim / (150.0f / 255.0f))));

    // At most 244 units wide, with a margin of 6 units at each side on narrow screens: a 160 x 144
    // picture gets a panel 148 wide at x = 6.
    const int pw = std::min(244 * s, width - 12 * s);
    const int x0 = (width - pw) / 2;
    const int y0 = 6 * s, ph = height - 12 * s;
    rect(f, x0, y0, pw, ph, pal.panel, static_cast<int>(238 * ui->opacity));
    rect(f, x0, y0, pw, s, pal.accent, 255);
    rect(f, x0, y0 + ph - s, pw, s, pal.accent, 255);
    rect(f, x0, y0, s, ph, pal.accent, 255);
    rect(f, x0 + pw - s, y0, s, ph, pal.accent, 255);
    const int right = x0 + pw - 8 * s;

    const char* title = ui->config.title ? ui->config.title : "Settings";
    draw_text(f, x0 + 8 * s, 14 * s, s, pal.accent, title, right);
    int shift = 0;
    if (ui->config.subtitle && ui->config.subtitle[0]) {
        const int sw = text_width(ui->config.subtitle, s);
        // Where title and subtitle cannot share a line with 4 units between them, the subtitle
        // drops 10 units, and `shift` moves the rule and the list down with it.
        if (text_width(title, s) + sw + 4 * s > pw - 16 * s) shift = 10 * s;
        const int sx = std::max(right - sw, x0 + 8 * s);
        draw_text(f, sx, 14 * s + shift, s, pal.text, ui->config.subtitle, right + s);
    }
    rect(f, x0 + 8 * s, 30 * s + shift, right - (x0 + 8 * s), s, pal.line, 255);

    const int first_y = 38 * s + shift;
    // Rows that fit between the header and the footer, at least one: a height of 240 without a
    // shift gives (240 - 34 - 38) / 15 = 11.
    const int visible = std::max(1, (height - 34 * s - first_y) / (15 * s));
    const size_t count = ui->in_section ? vuvazi_runtime_ui_section_item_count(ui, ui->selected_section) : ui->section_count;
    const size_t sel = ui->in_section ? ui->selected_item : ui->selected_section;
    // No scroll position is stored; it follows from the selection, which sits on the last row once
    // the list has to scroll. With 11 visible rows, selection 11 makes row 1 the top one.
    const size_t top = sel >= static_cast<size_t>(visible) ? sel - visible + 1 : 0;
    for (size_t i = top; i < count && i < top + static_cast<size_t>(visible); ++i) {
        const int y = first_y + static_cast<int>(i - top) * 15 * s;
        const bool is_sel = i == sel;
        if (is_sel) rect(f, x0 + 4 * s, y - 3 * s, pw - 8 * s, 15 * s, pal.bar, 255);
        if (!ui->in_section) {
            draw_text(f, x0 + 8 * s, y, s, is_sel ? pal.highlight : pal.text, ui->sections[i], right - 6 * s);
            draw_text(f, right - 5 * s, y, s, is_sel ? pal.accent : pal.text, ">", right + s);
            continue;
        }
        const VuvaziRuntimeUiItem* item = vuvazi_runtime_ui_section_item(ui, ui->selected_section, i);
        if (!item) continue;
        char value[128];
        value_text(ui, item, value, sizeof(value));
        const int vw = text_width(value, s);
        // A disabled item can still be selected and keeps its bar, but its text stays in the
        // normal colour.
        const bool lit = is_sel && vuvazi_runtime_ui_item_enabled(ui, item);
        draw_text(f, right - vw, y, s, lit ? pal.accent : pal.text, value, right + s);
        // The label stops 8 units before the value, so a long one is cut instead of running under
        // it.
        draw_text(f, x0 + 8 * s, y, s, lit ? pal.highlight : pal.text, item->label, right - vw - 8 * s);
    }

    rect(f, x0 + 8 * s, height - 38 * s, right - (x0 + 8 * s), s, pal.line, 255);
    const char* footer = "UP/DOWN SELECT  LEFT/RIGHT CHANGE  ENTER ACCEPT";
    if (ui->in_section) {
        // Inside a section the selected item's description replaces the key help, cut at the
        // panel's right margin if too long.
        const VuvaziRuntimeUiItem* item = vuvazi_runtime_ui_section_item(ui, ui->selected_section, ui->selected_item);
        if (item && item->description && item->description[0]) footer = item->description;
    }
    draw_text(f, x0 + 8 * s, height - 31 * s, s, pal.text, footer, right);
    if (ui->status_frames > 0) {
        draw_text(f, right - text_width(ui->status, s), height - 18 * s, s, pal.accent, ui->status, right + s);
        // Counts drawn frames, not time. A closed menu returns before this, so a status does not
        // run out here while hidden.
        --ui->status_frames;
    }
}
