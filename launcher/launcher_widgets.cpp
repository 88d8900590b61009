// Asset paths, fonts and style, background and shared widgets.
#include "launcher/launcher_widgets.h"

#include <SDL2/SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/host_files.h"
#include "launcher/launcher_debug.h"
#include "launcher/launcher_emoji.h"

// May be null: theme() then supplies the default palette, so the background, captions and main
// button can draw before a theme is set.
const LauncherTheme* g_th = nullptr;

namespace {

// Kept apart from the folder text because an empty injected folder is valid: names then stay
// relative, and SDL's base path is not asked.
bool s_base_injected = false;
std::string s_base;
float s_font_build_size = 0;
bool s_font_builtin = false;
bool s_emoji_line_printed = false;

// Last measured height of each growing child by ImGui id. The stack beside it holds the ids of the
// children now open, so nested begin and end calls match up.
std::map<ImGuiID, float> s_child_heights;
std::vector<ImGuiID> s_child_stack;

bool s_record = false;
std::map<std::string, LauncherUiRect> s_rects;

ImVec4 col(const LauncherColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }
// The scale multiplies the colour's own alpha, so a half-transparent theme colour at 0.1 ends at
// 0.05.
ImU32 u32(const LauncherColor& c, float alpha_scale = 1.0f) {
    return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a * alpha_scale));
}

const LauncherTheme& theme() { return g_th ? *g_th : launcher_theme_palette(LAUNCHER_PALETTE_DEFAULT); }

// Glyph ranges: the main font's Latin and punctuation, the symbol blocks.
// Code points above U+FFFF do not exist with 1.86's 16-bit ImWchar, so the
// emoji font's ranges (all above it) are left out.
const ImWchar kRanges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0};
// Pairs of first and last code point, both included, closed by a single 0 as ImGui expects.
const ImWchar kSymbolRanges[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF, 0x2460, 0x24FF, 0x25A0, 0x25FF,
                                 0x2600, 0x26FF, 0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};

// Japanese text: the kana, CJK punctuation and full-width forms always, and
// every other CJK character once a text the launcher shows has one. ImGui's
// own Japanese ranges (some 3,000 characters) would make the atlas many
// times larger and slow to build from a complete CJK font.
const ImWchar kJapaneseBase[] = {0x3000, 0x30FF, 0x31F0, 0x31FF, 0xFF00, 0xFFEF, 0};
// Debian's fonts-noto-cjk: face 0 of the collection is the Japanese one.
const char* const kSystemJapaneseFonts[] = {
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/opentype/noto/NotoSansCJKjp-Regular.otf",
};
// Holds no duplicates, and rebuilding the atlas does not empty it: characters seen earlier are in
// every later build until launcher_font_forget_texts.
std::vector<uint32_t> s_cjk_noted;  // sorted
// Raised when a new character is noted and lowered by apply_scale, which tells the caller when a
// rebuild is due.
bool s_glyphs_dirty = false;
ImVector<ImWchar> s_jp_ranges;  // must outlive the atlas build

bool is_cjk(uint32_t cp) {
    return (cp >= 0x2E80 && cp <= 0x9FFF) || (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) ||
           (cp >= 0xFF00 && cp <= 0xFFEF);
}

bool in_base(uint32_t cp) {
    for (const ImWchar* r = kJapaneseBase; r[0]; r += 2)
        if (cp >= r[0] && cp <= r[1]) return true;
    return false;
}

// Without a blocking open: a FIFO in a font's place is no font.
bool file_opens(const char* path) { return path && path[0] && host_is_regular_file(path); }

// Fonts are read by the host's reader and handed to the atlas as bytes:
// ImGui's own loader opens with a blocking fopen and takes a folder's or a
// device's size for the font's. Null when the file is refused.
constexpr size_t kFontFileMax = size_t(32) << 20;

void* font_bytes(const char* path, int* size) {
    std::string data;
    // Refused and empty files both give null before anything is allocated, so there is nothing to
    // free on failure.
    if (!path || !path[0] || !host_read_file(path, kFontFileMax, data) || data.empty()) return nullptr;
    // The atlas owns the copy and frees it with ImGui's allocator.
    void* copy = ImGui::MemAlloc(data.size());
    std::memcpy(copy, data.data(), data.size());
    *size = int(data.size());
    return copy;
}

ImFont* add_font(const char* path, float pixels, const ImFontConfig* cfg, const ImWchar* ranges) {
    int size = 0;
    void* bytes = font_bytes(path, &size);
    if (!bytes) return nullptr;
    // The atlas takes the bytes over and copies the config, so a caller's local config may go out
    // of scope. It keeps only the pointer to the ranges, which must stay valid until the atlas is
    // built.
    return ImGui::GetIO().Fonts->AddFontFromMemoryTTF(bytes, size, pixels, cfg, ranges);
}

void apply_style(const LauncherTheme& t) {
    // Starts from a fresh style and replaces the live one as a whole at the end, so no value from
    // the previous theme stays behind.
    ImGuiStyle style;
    ImGui::StyleColorsDark(&style);
    style.WindowRounding = style.ChildRounding = t.card_rounding;
    style.ChildBorderSize = style.FrameBorderSize = 1;
    style.FrameRounding = style.GrabRounding = t.frame_rounding;
    style.WindowPadding = ImVec2(t.window_padding, t.window_padding);
    style.FramePadding = ImVec2(t.label_gap, t.gap);
    style.ItemSpacing = ImVec2(t.label_gap, t.gap);
    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = col(t.text);
    c[ImGuiCol_TextDisabled] = col(t.text_secondary);
    c[ImGuiCol_WindowBg] = col(t.clear);
    c[ImGuiCol_ChildBg] = c[ImGuiCol_PopupBg] = c[ImGuiCol_ScrollbarBg] = col(t.panel);
    c[ImGuiCol_Border] = c[ImGuiCol_Separator] = c[ImGuiCol_ScrollbarGrab] = col(t.border);
    c[ImGuiCol_FrameBg] = c[ImGuiCol_Button] = col(t.control);
    for (ImGuiCol i : {ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive, ImGuiCol_ButtonHovered, ImGuiCol_Header,
                       ImGuiCol_HeaderHovered, ImGuiCol_ScrollbarGrabHovered})
        c[i] = col(t.control_hover);
    c[ImGuiCol_CheckMark] = c[ImGuiCol_ButtonActive] = c[ImGuiCol_HeaderActive] = col(t.accent);
    // 1.86 has no link colour entry (links draw in `highlight` themselves);
    // its navigation cursor is NavHighlight.
    c[ImGuiCol_NavHighlight] = col(t.focus);
    ImGui::GetStyle() = style;
}

}  // namespace

// ---- asset paths ----

void launcher_set_asset_base(const char* folder) {
    // Null goes back to SDL's base path; an empty string is an injected folder in its own right.
    s_base_injected = folder != nullptr;
    s_base = folder ? folder : "";
}

std::string asset(const char* name) {
    std::string n = name ? name : "";
    // Separators are unified before the absolute-path test, so "C:\art\pad.png" is recognised and
    // returned as "C:/art/pad.png". With the base "/opt/game", "art\pad.png" becomes
    // "/opt/game/art/pad.png".
    std::replace(n.begin(), n.end(), '\\', '/');
    const bool drive = n.size() >= 3 && ((n[0] >= 'A' && n[0] <= 'Z') || (n[0] >= 'a' && n[0] <= 'z')) &&
                       n[1] == ':' && n[2] == '/';
    if ((!n.empty() && n[0] == '/') || drive) return n;
    std::string folder;
    if (s_base_injected) {
        folder = s_base;
    } else if (char* base = SDL_GetBasePath()) {
        folder = base;
        // SDL hands this string over to the caller. When it has none to give, the folder stays
        // empty and the name is returned relative.
        SDL_free(base);
    }
    std::replace(folder.begin(), folder.end(), '\\', '/');
    // An empty name gets no slash added, so asset("") gives the folder just as it was set.
    if (!folder.empty() && !n.empty() && folder.back() != '/') folder.push_back('/');
    return folder + n;
}

// ---- fonts and style ----

bool merge_font_if_present(const char* path, float size, float scale, const unsigned short* ranges) {
    if (scale <= 0) scale = 1;
    ImFontConfig cfg;
    // Merging adds the glyphs to the font added last, so a main font must already be in the atlas.
    // Characters that font already has keep their first glyph.
    cfg.MergeMode = true;
    cfg.OversampleH = cfg.OversampleV = 2;
    cfg.PixelSnapH = true;
    return add_font(path, size * scale, &cfg, (const ImWchar*)ranges) != nullptr;
}

void launcher_font_note_text(const char* text) {
    if (!text) return;
    for (const char* p = text; *p;) {
        unsigned int cp = 0;
        const int n = ImTextCharFromUtf8(&cp, p, nullptr);
        // Guards the loop: without a positive step the pointer would never move on.
        if (n <= 0) break;
        p += n;
        // The kana U+3042 is in every build and is passed over; the kanji U+65E5 lies outside the
        // base ranges and is noted.
        if (!is_cjk(cp) || in_base(cp)) continue;
        // One search serves both needs: it shows whether the character is known and where to
        // insert it to keep the list sorted.
        const auto at = std::lower_bound(s_cjk_noted.begin(), s_cjk_noted.end(), (uint32_t)cp);
        if (at != s_cjk_noted.end() && *at == cp) continue;
        s_cjk_noted.insert(at, (uint32_t)cp);
        s_glyphs_dirty = true;
    }
}

bool launcher_font_glyphs_dirty(void) { return s_glyphs_dirty; }

void launcher_font_forget_texts(void) {
    s_cjk_noted.clear();
    s_glyphs_dirty = false;
}

std::string launcher_japanese_font(const char* bundled) {
    // The bundled font wins over the system ones. An empty result is fine for apply_scale, which
    // skips the Japanese step when the path is no regular file.
    if (file_opens(bundled)) return bundled;
    for (const char* path : kSystemJapaneseFonts)
        if (file_opens(path)) return path;
    return "";
}

float launcher_font_build_size(void) { return s_font_build_size; }
bool launcher_font_is_builtin(void) { return s_font_builtin; }

void apply_scale(const LauncherTheme& t, float scale, const char* main_font, const char* jp_font,
                 const char* symbols_font, const char* emoji_font) {
    ImGuiIO& io = ImGui::GetIO();
    const float s = scale > 0 ? scale : 1.0f;
    // Frees every font of the previous build, so ImFont pointers taken earlier are dead after
    // this. ImGui locks the atlas between NewFrame and the frame's end, so call this outside a
    // frame.
    io.Fonts->Clear();
    const float px = t.font_size * s;
    ImFont* font = nullptr;
    {
        ImFontConfig cfg;
        cfg.OversampleH = cfg.OversampleV = 2;
        font = add_font(main_font, px, &cfg, kRanges);
    }
    s_font_builtin = font == nullptr;
    // The built-in font stands in when the main file is refused, at the same pixel size, so the
    // merges below still have a font to join.
    if (!font) {
        ImFontConfig cfg;
        cfg.SizePixels = px;
        font = io.Fonts->AddFontDefault(&cfg);
    }
    if (file_opens(jp_font)) {
        ImFontGlyphRangesBuilder builder;
        builder.AddRanges(kJapaneseBase);
        for (const uint32_t cp : s_cjk_noted) builder.AddChar((ImWchar)cp);
        // BuildRanges appends to the vector, so the ranges of the last build must go first.
        s_jp_ranges.clear();
        builder.BuildRanges(&s_jp_ranges);
        ImFontConfig cfg;
        cfg.MergeMode = true;
        cfg.FontNo = 0;  // the Japanese face of a CJK collection
        cfg.OversampleH = cfg.OversampleV = 2;
        add_font(jp_font, px, &cfg, s_jp_ranges.Data);
    }
    // Lowered even when no Japanese font was found; otherwise a caller that rebuilds on this flag
    // would do so again and again.
    s_glyphs_dirty = false;
    merge_font_if_present(symbols_font, t.font_size, s, kSymbolRanges);
    (void)emoji_font;  // its glyphs all lie above U+FFFF
    // Colour emoji sprites at the atlas's pixel size, as custom glyphs.
    emoji_set_pixel_height((int)std::lround(px));
    // Order matters here: the glyphs are registered before Build so that it reserves their room,
    // and the pictures are copied after it, once the atlas texture exists.
    emoji_register_glyphs(io.Fonts, font, px);
    io.Fonts->Build();
    emoji_copy_into_atlas(io.Fonts);
    if (!s_emoji_line_printed) {
        s_emoji_line_printed = true;
        fprintf(stderr, "[lkv] color emoji backend: %s; flags: %s\n", vuvazi_emoji_backend_name(),
                vuvazi_emoji_flags_available() ? "bundled sheet" : "provider");
    }
    emoji_clear_atlas_dirty();
    // Undoes the enlargement for layout while keeping the sharper glyphs: a theme size of 18 at
    // scale 2 is baked at 36 pixels and shown at 0.5, which is 18 units again.
    io.FontGlobalScale = 1.0f / s;
    s_font_build_size = px;
    // The GL texture only where the OpenGL back-end runs (not in the
    // headless harness, which keeps the atlas in memory).
    if (io.BackendRendererUserData) {
        // The texture on the GPU still shows the old atlas, so it is dropped and uploaded anew.
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
    }
    apply_style(t);
}

// ---- background ----

void draw_crt_background(const ImVec2& p, const ImVec2& size) {
    const LauncherTheme& t = theme();
    ImDrawList* bg = ImGui::GetBackgroundDrawList();
    // The gradient runs from clear to the middle colour at 42% of the height and back: for a
    // height of 1000 starting at 0, the turn is at 420.
    const float mid = p.y + size.y * 0.42f;
    // Corner colours go clockwise from the top left, so the first two are the top edge and the
    // last two the bottom.
    bg->AddRectFilledMultiColor(p, ImVec2(p.x + size.x, mid), u32(t.clear), u32(t.clear), u32(t.background_mid),
                                u32(t.background_mid));
    bg->AddRectFilledMultiColor(ImVec2(p.x, mid), ImVec2(p.x + size.x, p.y + size.y), u32(t.background_mid),
                                u32(t.background_mid), u32(t.clear), u32(t.clear));
    bg->AddRectFilledMultiColor(p, ImVec2(p.x + size.x, p.y + 90), u32(t.accent, 0.1f), u32(t.accent, 0.1f),
                                u32(t.accent, 0.0f), u32(t.accent, 0.0f));
    if (t.scanlines) {
        // The foreground list is drawn over all windows, so the lines cover the cards too. At one
        // line per 3 units, a height of 720 takes 240 lines.
        ImDrawList* fg = ImGui::GetForegroundDrawList();
        for (float y = p.y; y < p.y + size.y; y += 3)
            fg->AddLine(ImVec2(p.x, y), ImVec2(p.x + size.x, y), u32(t.scanline), 1.0f);
    }
}

// ---- rows and captions ----

void row_label(const char* label, const LauncherTheme& t) {
    // Lowers the text to the baseline of the framed control that follows on the same line.
    ImGui::AlignTextToFramePadding();
    ImGui::PushStyleColor(ImGuiCol_Text, col(t.text_secondary));
    ImGui::TextUnformatted(launcher_i18n_text(label));
    ImGui::PopStyleColor();
    ImGui::SameLine(0, t.label_gap);
}

void row_label_right(const char* label, const LauncherTheme& t, float control_width) {
    ImGui::AlignTextToFramePadding();
    ImGui::PushStyleColor(ImGuiCol_Text, col(t.text_secondary));
    ImGui::TextUnformatted(launcher_i18n_text(label));
    ImGui::PopStyleColor();
    ImGui::SameLine(0, 0);
    const float avail = ImGui::GetContentRegionAvail().x;
    // With 400 units left after the label and a control 150 wide, the cursor moves 250 to the
    // right. When there is too little room the label gap still holds, and the control may pass the
    // right edge.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(t.label_gap, avail - control_width));
}

int settings_combo_row(const char* label, const LauncherTheme& t, const char* id, const SettingsChoice* choices,
                       int count, int current) {
    // A current value that matches no choice shows an empty preview and is returned unchanged
    // until the user picks an entry.
    const char* shown = "";
    for (int i = 0; i < count; ++i)
        if (choices[i].value == current) shown = launcher_i18n_text(choices[i].label);
    row_label_right(label, t, 150);
    ImGui::SetNextItemWidth(150);
    int result = current;
    if (ImGui::BeginCombo(id, shown)) {
        for (int i = 0; i < count; ++i) {
            if (ImGui::Selectable(launcher_i18n_text(choices[i].label), choices[i].value == current)) {
                result = choices[i].value;
            }
            launcher_ui_record_item(choices[i].label);
        }
        ImGui::EndCombo();
    }
    launcher_ui_record_item(label);
    return result;
}

void eyebrow(const char* caption) {
    const LauncherTheme& t = theme();
    const char* text = launcher_i18n_text(caption);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float line = ImGui::GetTextLineHeight();
    // The bar spans 12% to 90% of the line height: for a line of 20 units, from 2.4 to 18.
    dl->AddRectFilled(ImVec2(at.x, at.y + 0.12f * line), ImVec2(at.x + 3, at.y + 0.9f * line), u32(t.highlight), 1.5f);
    float x = at.x + 10;
    for (const char* c = text; *c; ++c) {
        char one[2] = {*c, 0};
        dl->AddText(ImVec2(x, at.y), u32(t.highlight), one);
        x += ImGui::CalcTextSize(one).x + 2.2f;
    }
    // A caption, not a control: the keys pass it by.
    ImGui::Dummy(ImVec2(std::max(1.0f, x - at.x), line));
    launcher_ui_record_item(caption);
    ImGui::Spacing();
}

int elide_left(const char* text, float width, char* out, size_t out_size) {
    // Without a buffer nothing is written. Otherwise the result is snprintf's count, which can
    // exceed what fitted when the buffer is small.
    if (!out || out_size == 0) return 0;
    const char* s = text ? text : "";
    // File paths can hold Japanese characters the atlas lacks; noting them here gets them into its
    // next build.
    launcher_font_note_text(s);
    if (ImGui::CalcTextSize(s).x <= width) return snprintf(out, out_size, "%s", s);
    static const char kEllipsis[] = "\xE2\x80\xA6";  // U+2026
    const size_t n = strlen(s);
    // Drops one more leading character per round, so the first tail that fits is the longest one.
    // It starts at 1 because the whole text has already been found too wide.
    for (size_t i = 1; i < n; ++i) {
        // Never start inside a UTF-8 sequence.
        if (((unsigned char)s[i] & 0xC0) == 0x80) continue;
        // Measured whole: a cut copy could pass while the full tail does not.
        const std::string attempt = std::string(kEllipsis) + (s + i);
        if (ImGui::CalcTextSize(attempt.c_str()).x <= width) return snprintf(out, out_size, "%s", attempt.c_str());
    }
    // Not even the last character fits beside the ellipsis, so the ellipsis stands alone, whatever
    // its own width.
    return snprintf(out, out_size, "%s", kEllipsis);
}

void image_fit(unsigned int texture, int width, int height, float box_w, float box_h) {
    if (texture && width > 0 && height > 0) {
        // The smaller ratio keeps the proportions: 320x240 in a 160x160 box gives 0.5 and draws
        // 160x120. Small pictures are enlarged by the same rule.
        const float f = std::min(box_w / width, box_h / height);
        ImGui::Image((ImTextureID)(intptr_t)texture, ImVec2(width * f, height * f));
    } else {
        // A missing picture still takes the full box, so what follows it keeps its place.
        ImGui::Dummy(ImVec2(box_w, box_h));
    }
}

void image_fit_centered(const LauncherTexture& tex, float box_w, float box_h, float centre_width) {
    // Repeats the fit that image_fit makes, since the offset must be known before drawing. A
    // fitted width of 160 in a centre width of 300 moves the cursor by 70; a picture wider than
    // that stays at the left.
    float fitted = box_w;
    if (tex.id && tex.width > 0 && tex.height > 0) fitted = tex.width * std::min(box_w / tex.width, box_h / tex.height);
    const float offset = (centre_width - fitted) / 2;
    if (offset > 0) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + offset);
    image_fit(tex.id, tex.width, tex.height, box_w, box_h);
}

bool neon_cta(const char* id, const char* label, const ImVec2& size, bool enabled, bool play_icon) {
    const LauncherTheme& t = theme();
    if (!enabled) ImGui::BeginDisabled();
    // ImGui supplies only the click area and focus; everything visible is painted by hand below
    // from the item's rectangle.
    const bool pressed = ImGui::InvisibleButton(id, size);
    const bool hovered = enabled && ImGui::IsItemHovered();
    const bool focused = lk_focus_ring_shown();
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    launcher_ui_record_item(id);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float e = hovered ? 0.16f : 0.1f;
    // Six stacked layers form the glow, from 12 units out down to 2. Their alpha rises from e/6 to
    // e, and since the layers overlap, it grows denser towards the button.
    for (int n = 6; n >= 1; --n) {
        const float g = 2.0f * n;
        dl->AddRectFilled(ImVec2(a.x - g, a.y - g), ImVec2(b.x + g, b.y + g), u32(t.accent, (7 - n) * e / 6),
                          t.frame_rounding + g);
    }
    dl->AddRectFilled(a, b, u32(t.accent_dark), t.frame_rounding);
    dl->PushClipRect(a, b, true);
    // A multi-colour rectangle cannot have rounded corners, so it stops half a rounding short at
    // top and bottom, where the rounded dark base shows.
    dl->AddRectFilledMultiColor(ImVec2(a.x, a.y + t.frame_rounding * 0.5f), ImVec2(b.x, b.y - t.frame_rounding * 0.5f),
                                u32(t.accent), u32(t.accent), u32(t.accent_dark), u32(t.accent_dark));
    dl->PopClipRect();
    dl->AddRect(a, b, u32(t.accent, hovered ? 0.9f : 0.5f), t.frame_rounding, 0, 1.0f);
    if (focused)
        dl->AddRect(ImVec2(a.x - 2, a.y - 2), ImVec2(b.x + 2, b.y + 2), u32(t.focus), t.frame_rounding + 2, 0,
                    t.focus_width);
    const char* text = launcher_i18n_text(label);
    const ImVec2 ts = ImGui::CalcTextSize(text);
    // The icon takes 21 units, a triangle 11 wide and a gap of 10, so icon and text are centred as
    // one block.
    const float block = play_icon ? ts.x + 21 : ts.x;
    float x = a.x + (size.x - block) / 2;
    const float cy = a.y + size.y / 2;
    if (play_icon) {
        dl->AddTriangleFilled(ImVec2(x, cy - 6.05f), ImVec2(x + 11, cy), ImVec2(x, cy + 6.05f), u32(t.on_accent));
        x += 21;
    }
    dl->AddText(ImVec2(x, cy - ts.y / 2), u32(t.on_accent), text);
    if (!enabled) ImGui::EndDisabled();
    return pressed && enabled;
}

void lk_begin_growing_child(const char* id, float width, bool border) {
    // The id is taken before BeginChild, while the parent window is current; inside the child the
    // same text would give another id.
    const ImGuiID key = ImGui::GetID(id);
    auto it = s_child_heights.find(key);
    s_child_stack.push_back(key);
    ImGui::BeginChild(id, ImVec2(width, it == s_child_heights.end() ? 1.0f : it->second), border,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NavFlattened);
}

// A child out of the page's view has its contents skipped: what it measured
// then is not its height, and the page would lose the room it scrolls to.
static bool contents_skipped(void) { return ImGui::GetCurrentWindow()->SkipItems; }

void lk_end_growing_child(void) {
    // An end without a begin is ignored, so ImGui's own window stack stays balanced.
    if (s_child_stack.empty()) return;
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImGuiID key = s_child_stack.back();
    // A skipped child keeps its last good height, and one never measured still gets a first entry.
    // The cursor stands one item spacing below the last item, so that is taken off and the bottom
    // padding added: cursor 120, spacing 8 and padding 12 give 124.
    if (!contents_skipped() || !s_child_heights.count(key))
        s_child_heights[key] = ImGui::GetCursorPosY() - style.ItemSpacing.y + style.WindowPadding.y;
    s_child_stack.pop_back();
    ImGui::EndChild();
}

// Dear ImGui 1.86 has no child that sizes itself to its contents: such a
// child takes the height its contents had last frame (the first frame is
// drawn short and corrected on the next).
namespace {
std::unordered_map<ImGuiID, float> s_grown;
// What lk_end_child must know of the matching begin; kept as a stack so that children can nest.
struct OpenChild {
    ImGuiID key;
    bool grow;
    bool border;
};
std::vector<OpenChild> s_open;
}  // namespace

bool lk_begin_child(const char* id, float width, bool grow, bool border, int flags) {
    const ImGuiID key = ImGui::GetID(id);
    // Height 0 makes ImGui use the room left in the parent, which is what a child that does not
    // grow gets.
    float h = 0;
    if (grow) {
        auto it = s_grown.find(key);
        h = it == s_grown.end() ? 1.0f : it->second;
        flags |= ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
    }
    // Pushed whatever BeginChild returns, so lk_end_child must be called even when the result is
    // false.
    s_open.push_back({key, grow, border});
    return ImGui::BeginChild(id, ImVec2(width, h), border, flags | ImGuiWindowFlags_NavFlattened);
}

void lk_end_child(void) {
    if (s_open.empty()) return;
    const OpenChild c = s_open.back();
    s_open.pop_back();
    if (c.grow && (!contents_skipped() || !s_grown.count(c.key))) {
        // Must be read before EndChild, while the cursor is still the child's own.
        float content = ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y;
        // In this ImGui a child without a border has no window padding by default, so only
        // bordered ones need the bottom padding.
        if (c.border) content += ImGui::GetStyle().WindowPadding.y;
        // Never below 1, because a height of 0 would make the next frame's child fill the parent.
        s_grown[c.key] = std::max(1.0f, content);
    }
    ImGui::EndChild();
}

// ImGui hides its navigation highlight while the mouse is in use, so the ring shows only for key
// or controller navigation.
bool lk_focus_ring_shown(void) { return ImGui::IsItemFocused() && !GImGui->NavDisableHighlight; }

bool lk_dialog_cancel_key(void) {
    ImGuiContext& g = *GImGui;
    ImGuiWindow* dialog = g.CurrentWindow;
    if (!dialog) return false;
    const bool on_top = g.OpenPopupStack.Size > 0 && g.OpenPopupStack.back().Window == dialog;
    // The frame the dialog was last seen on top, kept with the dialog.
    ImGuiStorage* kept = ImGui::GetStateStorage();
    const ImGuiID key = ImGui::GetID("##lk_on_top");
    // The dialog must also have been on top in the previous frame, so the key press that closed a
    // popup above it does not cancel it too. If that popup closes in frame 100 and the stored
    // frame is 80, the press is ignored; from frame 101 on keys count. The default of -2 matches
    // no frame.
    const bool was_on_top = kept->GetInt(key, -2) == g.FrameCount - 1;
    if (on_top) kept->SetInt(key, g.FrameCount);
    // While a text field has the keyboard, Backspace edits and Escape leaves the field, so neither
    // may close the dialog.
    if (!on_top || !was_on_top || g.IO.WantTextInput) return false;
    // A key the platform layer did not map is -1 and is skipped. Key repeat is off below, so
    // holding a key cancels once.
    const int escape = g.IO.KeyMap[ImGuiKey_Escape], backspace = g.IO.KeyMap[ImGuiKey_Backspace];
    return (escape >= 0 && ImGui::IsKeyPressed(escape, false)) ||
           (backspace >= 0 && ImGui::IsKeyPressed(backspace, false));
}

bool lk_button(const char* label, const ImVec2& size) {
    const bool pressed = ImGui::Button(launcher_i18n_text(label), size);
    // Recorded under the untranslated label, so the harness finds the button by the same name in
    // every language.
    launcher_ui_record_item(label);
    return pressed;
}

// ---- the harness's record ----

void launcher_ui_record_enable(bool on) {
    s_record = on;
    // Cleared on both switches, so a new recording never starts with old rectangles.
    s_rects.clear();
}
bool launcher_ui_record_enabled(void) { return s_record; }
void launcher_ui_record_clear(void) { s_rects.clear(); }

void launcher_ui_record_item(const char* label) {
    if (!s_record || !label) return;
    // These are the bounds of the item submitted last, so the call must directly follow its
    // widget.
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    // A label used twice keeps the rectangle drawn last.
    s_rects[label] = LauncherUiRect{a.x, a.y, b.x, b.y};
}

bool launcher_ui_find(const char* label, LauncherUiRect* out) {
    // Entries stay until the record is cleared, so without launcher_ui_record_clear a hit may come
    // from an earlier frame.
    auto it = s_rects.find(label ? label : "");
    if (it == s_rects.end()) return false;
    if (out) *out = it->second;
    return true;
}
