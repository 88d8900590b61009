// The emoji sprite table and the display and plain forms of texts.
#include "launcher/launcher_emoji.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

struct Sprite {
    std::string cluster;
    uint32_t code_point;
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    bool rendered = false;
    int glyph_id = -1;
};

std::vector<Sprite> g_emoji_sprites;
std::unordered_map<std::string, size_t> g_emoji_lookup;
int g_emoji_px = 0;
size_t g_emoji_sprite_bytes = 0;
bool g_emoji_atlas_dirty = false;

EmojiScanFn s_scan = nullptr;
EmojiRenderFn s_render = nullptr;

constexpr uint32_t kBase = sizeof(ImWchar) >= 4 ? 0xF0000u : 0xE000u;

int scan(const char* text, size_t length, size_t from, size_t* start, size_t* len) {
    return (s_scan ? s_scan : vuvazi_emoji_scan)(text, length, from, start, len);
}

// Renders `s` at the current height; its bytes count against the budget.
void render_sprite(Sprite& s) {
    s.pixels.clear();
    s.width = s.height = 0;
    s.rendered = false;
    s.glyph_id = -1;
    VuvaziEmojiBitmap bm = {0, 0, nullptr};
    const int ok = (s_render ? s_render : vuvazi_emoji_render)(s.cluster.data(), s.cluster.size(), g_emoji_px, &bm);
    if (ok && bm.pixels && bm.width > 0 && bm.height > 0) {
        const size_t bytes = (size_t)bm.width * bm.height * 4;
        s.pixels.assign(bm.pixels, bm.pixels + bytes);
        s.width = bm.width;
        s.height = bm.height;
        s.rendered = true;
        g_emoji_sprite_bytes += bytes;
        g_emoji_atlas_dirty = true;
    }
    // Sprites the tests' rasteriser makes are freed the same way.
    if (s_render) free(bm.pixels);
    else vuvazi_emoji_free(&bm);
}

int utf8_encode(uint32_t cp, char out[4]) {
    if (cp < 0x80) {
        out[0] = (char)cp;
        return 1;
    }
    if (cp < 0x800) {
        out[0] = (char)(0xC0 | (cp >> 6));
        out[1] = (char)(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = (char)(0xE0 | (cp >> 12));
        out[1] = (char)(0x80 | ((cp >> 6) & 0x3F));
        out[2] = (char)(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = (char)(0xF0 | (cp >> 18));
    out[1] = (char)(0x80 | ((cp >> 12) & 0x3F));
    out[2] = (char)(0x80 | ((cp >> 6) & 0x3F));
    out[3] = (char)(0x80 | (cp & 0x3F));
    return 4;
}

// Output with room for a NUL: appends stop for good once something does not fit.
struct Out {
    char* buf;
    size_t size;
    size_t len = 0;
    bool full = false;
    // Copies as much of the bytes as fits before the last byte.
    void copy_some(const char* s, size_t n) {
        if (full) return;
        const size_t room = size - 1 - len;
        const size_t take = std::min(room, n);
        memcpy(buf + len, s, take);
        len += take;
        if (take < n) full = true;
    }
    // Copies the bytes whole or ends the output.
    void copy_whole(const char* s, size_t n) {
        if (full) return;
        if (len + n > size - 1) {
            full = true;
            return;
        }
        memcpy(buf + len, s, n);
        len += n;
    }
};

// The entry for a cluster, adding it when there is room; -1 when none.
int entry_for(const char* cluster, size_t n) {
    std::string key(cluster, n);
    auto it = g_emoji_lookup.find(key);
    if (it != g_emoji_lookup.end()) return (int)it->second;
    if (g_emoji_sprites.size() >= EMOJI_MAX_SPRITES || g_emoji_sprite_bytes > EMOJI_MAX_SPRITE_BYTES) return -1;
    Sprite s;
    s.cluster = key;
    s.code_point = kBase + (uint32_t)g_emoji_sprites.size();
    render_sprite(s);
    g_emoji_sprites.push_back(std::move(s));
    g_emoji_lookup.emplace(std::move(key), g_emoji_sprites.size() - 1);
    return (int)g_emoji_sprites.size() - 1;
}

size_t utf8_length(const unsigned char* s, size_t left) {
    size_t n = 1;
    if (s[0] >= 0xC0 && s[0] <= 0xDF) n = 2;
    else if (s[0] >= 0xE0 && s[0] <= 0xEF) n = 3;
    else if (s[0] >= 0xF0 && s[0] <= 0xF7) n = 4;
    if (n > left) return 1;
    for (size_t i = 1; i < n; ++i)
        if ((s[i] & 0xC0) != 0x80) return 1;
    return n;
}

uint32_t utf8_value(const unsigned char* s, size_t n) {
    switch (n) {
    case 2: return ((s[0] & 0x1Fu) << 6) | (s[1] & 0x3Fu);
    case 3: return ((s[0] & 0x0Fu) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3Fu);
    case 4: return ((s[0] & 0x07u) << 18) | ((s[1] & 0x3Fu) << 12) | ((s[2] & 0x3Fu) << 6) | (s[3] & 0x3Fu);
    default: return s[0];
    }
}

// restore then display, the form a field's buffer settles in.
std::string normal_form(const char* text) {
    char plain[EMOJI_RESTORE_SIZE];
    emoji_restore(text, plain);
    char shown[EMOJI_RESTORE_SIZE];
    emoji_display(plain, shown, sizeof shown);
    return shown;
}

}  // namespace

uint32_t emoji_code_point_base(void) { return kBase; }

void emoji_display(const char* text, char* out, size_t out_size) {
    if (!out || out_size == 0) return;
    out[0] = '\0';
    if (!text || !text[0]) return;
    Out o{out, out_size};
    const size_t length = strlen(text);
    size_t pos = 0;
    while (pos < length && !o.full) {
        size_t start = 0, len = 0;
        if (!scan(text, length, pos, &start, &len) || start < pos || len == 0 || start + len > length) break;
        o.copy_some(text + pos, start - pos);
        const char* cluster = text + start;
        const int e = g_emoji_px > 0 ? entry_for(cluster, len) : -1;
        if (e >= 0 && g_emoji_sprites[(size_t)e].rendered) {
            char bytes[4];
            o.copy_whole(bytes, (size_t)utf8_encode(g_emoji_sprites[(size_t)e].code_point, bytes));
        } else {
            o.copy_some(cluster, len);
        }
        pos = start + len;
    }
    if (pos < length) o.copy_some(text + pos, length - pos);
    out[o.len] = '\0';
}

void emoji_restore(const char* text, char out[EMOJI_RESTORE_SIZE]) {
    if (!out) return;
    out[0] = '\0';
    if (!text) return;
    const unsigned char* s = (const unsigned char*)text;
    const size_t length = strlen(text);
    Out o{out, EMOJI_RESTORE_SIZE};
    const size_t private_len = kBase >= 0x10000 ? 4 : 3;
    for (size_t i = 0; i < length && !o.full;) {
        const size_t n = utf8_length(s + i, length - i);
        const uint32_t cp = utf8_value(s + i, n);
        if (n == private_len && cp >= kBase && cp - kBase < g_emoji_sprites.size()) {
            const std::string& c = g_emoji_sprites[cp - kBase].cluster;
            o.copy_whole(c.data(), c.size());
        } else {
            o.copy_whole(text + i, n);
        }
        i += n;
    }
    out[o.len] = '\0';
}

int emoji_input_callback(ImGuiInputTextCallbackData* data) {
    if (!data || data->EventFlag != ImGuiInputTextFlags_CallbackEdit || !data->Buf) return 0;
    const std::string normal = normal_form(data->Buf);
    if (normal == std::string(data->Buf, (size_t)data->BufTextLen)) return 0;
    if ((int)normal.size() >= data->BufSize) return 0;
    int cursor = std::clamp(data->CursorPos, 0, data->BufTextLen);
    cursor = std::min(cursor, EMOJI_RESTORE_SIZE - 1);
    const std::string before(data->Buf, (size_t)cursor);
    const int new_cursor = (int)normal_form(before.c_str()).size();
    data->DeleteChars(0, data->BufTextLen);
    data->InsertChars(0, normal.c_str());
    data->CursorPos = std::min(new_cursor, data->BufTextLen);
    data->SelectionStart = data->SelectionEnd = data->CursorPos;
    return 0;
}

void emoji_set_pixel_height(int px) {
    if (px == g_emoji_px) return;
    g_emoji_px = px;
    g_emoji_sprite_bytes = 0;
    for (Sprite& s : g_emoji_sprites) {
        if (px <= 0 || g_emoji_sprite_bytes > EMOJI_MAX_SPRITE_BYTES) {
            s.pixels.clear();
            s.rendered = false;
            s.glyph_id = -1;
            continue;
        }
        render_sprite(s);
    }
    g_emoji_atlas_dirty = true;
}

int emoji_pixel_height(void) { return g_emoji_px; }

void emoji_register_glyphs(ImFontAtlas* atlas, ImFont* font, float font_size) {
    if (!atlas || !font) return;
    for (Sprite& s : g_emoji_sprites) {
        s.glyph_id = -1;
        if (!s.rendered || s.code_point > IM_UNICODE_CODEPOINT_MAX) continue;
        s.glyph_id = atlas->AddCustomRectFontGlyph(font, (ImWchar)s.code_point, s.width, s.height,
                                                   (float)(s.width + 1), ImVec2(0, (font_size - s.height) / 2));
    }
}

void emoji_copy_into_atlas(ImFontAtlas* atlas) {
    if (!atlas) return;
    unsigned char* tex = nullptr;
    int tw = 0, th = 0;
    atlas->GetTexDataAsRGBA32(&tex, &tw, &th);
    if (!tex) return;
    for (const Sprite& s : g_emoji_sprites) {
        if (s.glyph_id < 0) continue;
        const ImFontAtlasCustomRect* r = atlas->GetCustomRectByIndex(s.glyph_id);
        if (!r || !r->IsPacked()) continue;
        const int w = std::min<int>(s.width, r->Width), h = std::min<int>(s.height, r->Height);
        for (int y = 0; y < h && r->Y + y < th; ++y) {
            const int cols = std::min(w, tw - r->X);
            if (cols <= 0) break;
            memcpy(tex + ((size_t)(r->Y + y) * tw + r->X) * 4, &s.pixels[(size_t)y * s.width * 4], (size_t)cols * 4);
        }
    }
}

bool emoji_atlas_dirty(void) { return g_emoji_atlas_dirty; }
void emoji_clear_atlas_dirty(void) { g_emoji_atlas_dirty = false; }
int emoji_sprite_count(void) { return (int)g_emoji_sprites.size(); }
size_t emoji_sprite_bytes(void) { return g_emoji_sprite_bytes; }

void emoji_set_backend(EmojiScanFn scan_fn, EmojiRenderFn render_fn) {
    s_scan = scan_fn;
    s_render = render_fn;
}

void emoji_reset(void) {
    g_emoji_sprites.clear();
    g_emoji_lookup.clear();
    g_emoji_lookup.max_load_factor(1.0f);
    g_emoji_px = 0;
    g_emoji_sprite_bytes = 0;
    g_emoji_atlas_dirty = false;
}
