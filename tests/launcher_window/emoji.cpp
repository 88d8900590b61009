// The emoji sprite table: private code points given in order and reused,
// plain text untouched, the display and plain forms round-trip, the table's
// limits, output that ends early instead of overrunning, and the edit
// callback that folds a typed cluster into one glyph.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/launcher_emoji.h"

namespace {

// A scanner for the tests: a cluster is a run of four-byte UTF-8 sequences.
int test_scan(const char* text, size_t length, size_t from, size_t* start, size_t* len) {
    for (size_t i = from; i < length; ++i) {
        if (((unsigned char)text[i] & 0xF8) != 0xF0) continue;
        size_t j = i;
        while (j + 4 <= length && ((unsigned char)text[j] & 0xF8) == 0xF0) j += 4;
        if (j == i) return 0;
        *start = i;
        *len = j - i;
        return 1;
    }
    return 0;
}

int g_renders = 0;
int test_render(const char*, size_t, int px, VuvaziEmojiBitmap* out) {
    ++g_renders;
    out->width = px;
    out->height = px;
    out->pixels = (uint8_t*)calloc((size_t)px * px, 4);
    return 1;
}
int failing_render(const char*, size_t, int, VuvaziEmojiBitmap* out) {
    *out = VuvaziEmojiBitmap{0, 0, nullptr};
    return 0;
}

std::string utf8(uint32_t cp) {
    char b[5] = {0};
    if (cp < 0x10000) {
        b[0] = (char)(0xE0 | (cp >> 12));
        b[1] = (char)(0x80 | ((cp >> 6) & 0x3F));
        b[2] = (char)(0x80 | (cp & 0x3F));
    } else {
        b[0] = (char)(0xF0 | (cp >> 18));
        b[1] = (char)(0x80 | ((cp >> 12) & 0x3F));
        b[2] = (char)(0x80 | ((cp >> 6) & 0x3F));
        b[3] = (char)(0x80 | (cp & 0x3F));
    }
    return b;
}

const std::string kSmile = utf8(0x1F600);
const std::string kRocket = utf8(0x1F680);
const std::string kFlagJp = utf8(0x1F1EF) + utf8(0x1F1F5);

class LauncherEmoji : public ::testing::Test {
protected:
    void SetUp() override {
        emoji_reset();
        emoji_set_backend(test_scan, test_render);
        emoji_set_pixel_height(18);
        g_renders = 0;
    }
    void TearDown() override {
        emoji_set_backend(nullptr, nullptr);
        emoji_reset();
    }
    static std::string display(const std::string& s, size_t size = 1024) {
        std::string out(size, '\xAA');
        emoji_display(s.c_str(), out.data(), size);
        return out.c_str();
    }
    static std::string restore(const std::string& s) {
        char out[EMOJI_RESTORE_SIZE];
        emoji_restore(s.c_str(), out);
        return out;
    }
};

TEST_F(LauncherEmoji, clusters_get_private_code_points_in_order_and_are_reused) {
    ASSERT_EQ(emoji_code_point_base(), 0xE000u);  // 16-bit ImWchar: the BMP's private area
    EXPECT_EQ(display("hi " + kSmile), "hi " + utf8(0xE000));
    EXPECT_EQ(display(kRocket + "!"), utf8(0xE001) + "!");
    EXPECT_EQ(display("again " + kSmile), "again " + utf8(0xE000));
    EXPECT_EQ(emoji_sprite_count(), 2);
    EXPECT_EQ(g_renders, 2);
    EXPECT_TRUE(emoji_atlas_dirty());
    EXPECT_EQ(emoji_sprite_bytes(), 2u * 18 * 18 * 4);
}

TEST_F(LauncherEmoji, plain_text_is_unchanged_and_display_form_restores) {
    const std::string plain = "Player One — ready";
    EXPECT_EQ(display(plain), plain);
    EXPECT_EQ(restore(plain), plain);
    const std::string mixed = "gg " + kSmile + " wp " + kFlagJp + " " + kSmile;
    const std::string shown = display(mixed);
    EXPECT_NE(shown, mixed);
    EXPECT_EQ(restore(shown), mixed);
    // A private code point with no entry stays as it is.
    EXPECT_EQ(restore(utf8(0xE000 + 500)), utf8(0xE000 + 500));
    // Cut-off and invalid sequences count as single bytes.
    EXPECT_EQ(restore(std::string("a\xE0\x80") + "b"), std::string("a\xE0\x80") + "b");
}

TEST_F(LauncherEmoji, table_limit_and_failed_rendering_keep_the_characters) {
    for (int i = 0; i < EMOJI_MAX_SPRITES; ++i) display(utf8(0x1F300 + (uint32_t)i));
    EXPECT_EQ(emoji_sprite_count(), EMOJI_MAX_SPRITES);
    const std::string extra = utf8(0x1F300 + EMOJI_MAX_SPRITES);
    EXPECT_EQ(display(extra), extra);
    EXPECT_EQ(emoji_sprite_count(), EMOJI_MAX_SPRITES);
    // An entry already there is still shown.
    EXPECT_EQ(display(utf8(0x1F300)), utf8(0xE000));

    emoji_reset();
    emoji_set_backend(test_scan, failing_render);
    emoji_set_pixel_height(18);
    EXPECT_EQ(display(kSmile), kSmile);
    EXPECT_EQ(emoji_sprite_count(), 1);  // kept, not tried again
    EXPECT_EQ(display(kSmile), kSmile);
    // No pixel height: nothing is added.
    emoji_reset();
    emoji_set_backend(test_scan, test_render);
    EXPECT_EQ(display(kSmile), kSmile);
    EXPECT_EQ(emoji_sprite_count(), 0);
}

TEST_F(LauncherEmoji, small_outputs_end_before_a_glyph_that_does_not_fit) {
    // Four letters and the three-byte glyph need 8 bytes with the NUL.
    EXPECT_EQ(display("abcd" + kSmile, 7), "abcd");
    EXPECT_EQ(display("abcd" + kSmile, 8), "abcd" + utf8(0xE000));
    EXPECT_EQ(display("abcdefgh", 5), "abcd");
    char one[1] = {'x'};
    emoji_display("abc", one, 1);
    EXPECT_EQ(one[0], '\0');
    // restore never cuts a cluster: a long expansion ends the output.
    std::string many;
    for (int i = 0; i < 200; ++i) many += kFlagJp;  // 1,600 bytes once restored
    const std::string shown = display(many);
    const std::string back = restore(shown);
    EXPECT_LT(back.size(), (size_t)EMOJI_RESTORE_SIZE);
    EXPECT_EQ(back.size() % kFlagJp.size(), 0u);
}

TEST_F(LauncherEmoji, typed_flag_indicators_fold_into_one_glyph_with_the_cursor_after_it) {
    ImGui::CreateContext();
    char buf[256] = {0};
    snprintf(buf, sizeof buf, "%s", kFlagJp.c_str());  // both indicators typed
    ImGuiInputTextCallbackData data;
    data.EventFlag = ImGuiInputTextFlags_CallbackEdit;
    data.Flags = ImGuiInputTextFlags_CallbackEdit;
    data.Buf = buf;
    data.BufTextLen = (int)strlen(buf);
    data.BufSize = (int)sizeof buf;
    data.CursorPos = data.BufTextLen;
    EXPECT_EQ(emoji_input_callback(&data), 0);
    EXPECT_EQ(std::string(buf), utf8(0xE000));
    EXPECT_EQ(data.CursorPos, 3);
    EXPECT_EQ(data.SelectionStart, 3);
    EXPECT_EQ(data.SelectionEnd, 3);
    EXPECT_TRUE(data.BufDirty);
    // Already normal: nothing changes. Other events are ignored.
    data.BufDirty = false;
    EXPECT_EQ(emoji_input_callback(&data), 0);
    EXPECT_FALSE(data.BufDirty);
    data.EventFlag = ImGuiInputTextFlags_CallbackAlways;
    snprintf(buf, sizeof buf, "%s", kSmile.c_str());
    data.BufTextLen = (int)strlen(buf);
    emoji_input_callback(&data);
    EXPECT_EQ(std::string(buf), kSmile);
    ImGui::DestroyContext();
}

TEST_F(LauncherEmoji, new_pixel_height_rerenders_and_sprites_land_in_the_atlas) {
    display(kSmile);
    emoji_clear_atlas_dirty();
    emoji_set_pixel_height(24);
    EXPECT_TRUE(emoji_atlas_dirty());
    EXPECT_EQ(emoji_sprite_bytes(), 24u * 24 * 4);
    EXPECT_EQ(display(kSmile), utf8(0xE000));  // same code point after re-rendering

    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    ImFont* font = io.Fonts->AddFontDefault();
    emoji_register_glyphs(io.Fonts, font, 18.0f);
    ASSERT_TRUE(io.Fonts->Build());
    emoji_copy_into_atlas(io.Fonts);
    const ImFontGlyph* g = font->FindGlyphNoFallback((ImWchar)0xE000);
    ASSERT_NE(g, nullptr);
    EXPECT_FLOAT_EQ(g->AdvanceX, 25.0f);
    ImGui::DestroyContext();
}

}  // namespace
