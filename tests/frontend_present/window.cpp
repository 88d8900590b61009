// The whole presentation in a real window under a virtual X server, judged
// by PNG window shots: where the picture lands, a custom border and the
// cartridge's border around it, the game's HUD at the picture's corner,
// window shots at dump frames, and a shader chain (test-defined here)
// filling the window, falling back, and shading a HUD picture.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>
#include <imgui.h>
#include <stb_image_write.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/compose.h"
#include "frontend/platform_internal.h"
#include "runtime/game_interface.h"
#include "runtime/sgb.h"
#include "tests/support/png_shot.h"
#include "tests/support/xvfb_child.h"

namespace {

namespace fs = std::filesystem;

// These are 0xRRGGBB values as a shot returns them. The texture and picture constants elsewhere
// carry alpha and may use another channel order.
constexpr uint32_t kRed = 0xFF0000u, kBlue = 0x0000FFu, kBlack = 0x000000u, kGrey = 0x808080u;
constexpr uint32_t kGreen = 0x00FF00u, kWhite = 0xFFFFFFu, kMagenta = 0xFF00FFu;

bool s_hud_on = false;
// Holds the last frame description given to the HUD hook, for the checks to read after a
// presentation.
GBHudFrame s_hud_frame{};
int s_lrs_mode = 0;  // 0 no chain, 1 chain giving textures, 2 chain giving none
// 0 means not created yet. The first use makes the texture, and later calls reuse the same name.
GLuint s_lrs_texture = 0, s_hud_shaded_texture = 0;

// The pixel is given as bytes in memory, so on a little-endian machine 0xFFFF00FF is R FF, G 00, B
// FF, A FF. Storage is uploaded anew on each call, so the size may change, and the texture is left
// bound.
GLuint one_colour_texture(GLuint* tex, int w, int h, uint32_t rgba_bytes) {
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h, rgba_bytes);
    if (!*tex) glGenTextures(1, tex);
    glBindTexture(GL_TEXTURE_2D, *tex);
    // The default minifying filter needs mipmaps. This texture has none, so without this setting
    // it would be incomplete and could not be sampled properly.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return *tex;
}

// The game layer's HUD and a shader chain, as this test plays them.
void test_draw_hud(GBContext*, const GBHudFrame* frame) {
    // Recorded before the switch is tested, so the frame is known even when nothing is drawn.
    s_hud_frame = *frame;
    if (!s_hud_on) return;
    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(frame->game_x, frame->game_y),
                                                  ImVec2(frame->game_x + 20, frame->game_y + 20), IM_COL32_WHITE);
}
// Installed while the program starts; this test never installs the
// composition's tables, which would put the stand-in's back.
const bool s_game_installed = [] {
    // The lambda runs while static objects are initialised, before any test, so the hook is in
    // place by the time the platform starts.
    GBGameHooks game{};
    game.draw_hud = test_draw_hud;
    gb_set_game_hooks(&game);
    return true;
}();

}  // namespace

// The linker's wrap option sends calls for a symbol to the function with this prefix. These
// functions need C linkage and an external name, so they stand outside the unnamed namespace.
extern "C" bool __wrap_gb_lrs_active(void) { return s_lrs_mode != 0; }
extern "C" unsigned __wrap_gb_lrs_render(unsigned, int, int, int out_w, int out_h) {
    // 0 means no texture. In mode 2 the chain reports itself active and still gives 0, which is
    // the case that has to fall back to the built-in drawing.
    if (s_lrs_mode != 1 || out_w <= 0 || out_h <= 0) return 0;
    return one_colour_texture(&s_lrs_texture, out_w, out_h, 0xFFFF00FFu);
}
extern "C" unsigned __wrap_gb_lrs_render_hud(unsigned pass, unsigned, int, int, int out_w, int out_h) {
    // Passes above 3 give nothing. Those up to 3 share one opaque texture, so any lower alpha in
    // the shaded HUD must come from the slot's own picture.
    if (s_lrs_mode != 1 || pass > 3) return 0;
    return one_colour_texture(&s_hud_shaded_texture, out_w, out_h, 0xFFFFFF00u);  // opaque cyan
}

namespace {

class WindowFixture {
public:
    explicit WindowFixture(const char* state) : state_(state) {}
    // Only places the request and returns the path. The file is read after the next presentation,
    // so the request has to come before the render call.
    std::string shot(const std::string& name) {
        const std::string path = state_ + "/" + name;
        EXPECT_TRUE(gb_platform_request_window_shot(path.c_str()));
        return path;
    }
    // Presents the picture and reads the shot back.
    kestrun_test::Shot present(const std::vector<uint32_t>& picture, const std::string& name) {
        const std::string path = shot(name);
        gb_platform_render_frame(picture.data());
        kestrun_test::Shot s;
        EXPECT_TRUE(kestrun_test::read_png(path, &s)) << path;
        return s;
    }
    // After a resize the GL surface takes the new size at a later swap.
    void settle(void) {
        // Five rounds with a 20 ms delay leave at least 100 ms for the resize to reach the
        // surface, with events polled and a frame presented in each round.
        for (int i = 0; i < 5; ++i) {
            gb_platform_poll_events(nullptr);
            gb_platform_render_lcd_off_frame();
            SDL_Delay(20);
        }
    }
    std::string state_;
};

// 160 x 144, red on top, blue below (in the 256-wide guest buffer).
std::vector<uint32_t> red_over_blue(void) {
    std::vector<uint32_t> picture(256 * 144, 0xFF0000FFu);
    // Rows are packed 160 pixels apart although the buffer is allocated for 256, so the first 160
    // * 72 = 11520 entries are exactly the top 72 rows.
    for (int i = 0; i < 160 * 72; ++i) picture[static_cast<size_t>(i)] = 0xFFFF0000u;
    return picture;
}

void expect_at(const kestrun_test::Shot& s, int x, int y, uint32_t rgb, const char* what) {
    // The bounds are asserted before the pixel is read. A failure here leaves only this helper, so
    // the caller goes on with its other checks.
    ASSERT_GE(x, 0);
    ASSERT_GE(y, 0);
    ASSERT_LT(x, s.width);
    ASSERT_LT(y, s.height);
    EXPECT_EQ(s.at(x, y), rgb) << what << " at " << x << "," << y;
}

void write_border_png(const fs::path& p, uint32_t rgba_bytes) {
    fs::create_directories(p.parent_path());
    // Grey has equal colour bytes, so this value is the same in RGBA and ARGB order.
    std::vector<uint32_t> pixels(256 * 224, rgba_bytes);
    ASSERT_NE(stbi_write_png(p.c_str(), 256, 224, 4, pixels.data(), 256 * 4), 0);
}

// The steps share one window and build on each other: the border's window size and the game's
// place in it are still in force for the HUD and cartridge border checks. A step that changes them
// has to settle the window before its next shot.
void run_presentation_checks(const char* state) {
    WindowFixture w(state);
    // Later steps use paths relative to the working directory, such as the cartridge border cache.
    fs::current_path(state);
    write_border_png(fs::path(state) / "borders" / "grey.png", 0xFF808080u);
    ASSERT_TRUE(gb_platform_init(2));
    gb_platform_register_context(nullptr);
    gb_platform_set_window(400, 300, 0);
    w.settle();
    const std::vector<uint32_t> picture = red_over_blue();

    {
        SCOPED_TRACE("red over blue lands top-down where the window info says");
        kestrun_test::Shot s = w.present(picture, "plain.png");
        GBPlatformWindowInfo info{};
        gb_platform_get_window_info(&info);
        ASSERT_EQ(s.width, 400);
        ASSERT_EQ(s.height, 300);
        // Height limits the scale: 300/144 is a little over 2, so the picture is 320 x 288 with
        // margins of (400 - 320) / 2 = 40 and (300 - 288) / 2 = 6.
        EXPECT_EQ(info.game_x, 40);
        EXPECT_EQ(info.game_y, 6);
        EXPECT_EQ(info.game_width, 320);
        EXPECT_EQ(info.game_height, 288);
        expect_at(s, info.game_x + 1, info.game_y + 1, kRed, "top left of the picture");
        // At scale 2 the 72 red rows cover window rows 0 to 143 of the picture, so 143 and 144 lie
        // on either side of the colour change. An upside-down picture would fail both.
        expect_at(s, info.game_x + 318, info.game_y + 143, kRed, "last red row");
        expect_at(s, info.game_x + 1, info.game_y + 144, kBlue, "first blue row");
        expect_at(s, info.game_x + 318, info.game_y + 286, kBlue, "bottom right");
        expect_at(s, 20, 150, kBlack, "outside the picture");
    }
    {
        SCOPED_TRACE("a custom border frames the game at 48,40 scaled");
        gb_frontend().borders.border_enabled = true;
        border_scan_and_apply(gb_frontend().borders, gb_frontend().window);
        ASSERT_NE(gb_frontend().borders.border_texture, 0u);
        // The window is resized to the border's content at the preset scale, 256 x 2 = 512 by 224
        // x 2 = 448.
        EXPECT_EQ(gb_frontend().window.windowed_width, 512);
        EXPECT_EQ(gb_frontend().window.windowed_height, 448);
        // Without this the shot could still have the old 400 x 300 surface.
        w.settle();
        kestrun_test::Shot s = w.present(picture, "border.png");
        ASSERT_EQ(s.width, 512);
        ASSERT_EQ(s.height, 448);
        expect_at(s, 5, 5, kGrey, "border corner");
        // Columns 95 and 96, and 415 and 416 below, lie on either side of the game's edges, so an
        // offset of a single pixel fails.
        expect_at(s, 95, 100, kGrey, "border left of the game");
        expect_at(s, 96, 80, kRed, "game's top left at 2 x (48, 40)");
        expect_at(s, 96 + 319, 80 + 287, kBlue, "game's bottom right");
        expect_at(s, 96 + 320, 300, kGrey, "border right of the game");
        expect_at(s, 300, 80 + 288, kGrey, "border below the game");
    }

    GBContext* ctx = gb_context_create(nullptr);
    ASSERT_NE(ctx, nullptr);
    ASSERT_NE(ctx->sgb, nullptr);
    // From here a real machine is registered, which the HUD and cartridge border steps need; the
    // steps before ran with none.
    kestrun_register_context(ctx);
    {
        SCOPED_TRACE("the game's HUD is drawn at the picture's corner");
        s_hud_on = true;
        kestrun_test::Shot s = w.present(picture, "hud.png");
        // Switched off straight after the shot, so the white rectangle cannot cover the red corner
        // that later steps check.
        s_hud_on = false;
        EXPECT_FLOAT_EQ(s_hud_frame.game_x, 96.0f);
        EXPECT_FLOAT_EQ(s_hud_frame.game_y, 80.0f);
        EXPECT_FLOAT_EQ(s_hud_frame.game_w, 320.0f);
        EXPECT_FLOAT_EQ(s_hud_frame.pixel_scale, 2.0f);
        EXPECT_EQ(s_hud_frame.picture_w, 160);
        EXPECT_EQ(s_hud_frame.draw_overlays, 1);
        // The rectangle is 20 window pixels wide, so an offset of 2 is inside it and 25 is beyond
        // it.
        expect_at(s, 96 + 2, 80 + 2, kWhite, "HUD rectangle");
        expect_at(s, 96 + 25, 80 + 25, kRed, "game beside the HUD");
    }
    {
        SCOPED_TRACE("the cartridge's border is drawn and cached once per revision");
        // The id names the cache file, as the expected log line shows.
        gb_frontend().prefs.active_game_id = "testgame";
        GBSgb* sgb = ctx->sgb;
        sgb->border_tiles_loaded = 1;
        sgb->border_map_loaded = 1;
        sgb->border_revision = 1;
        // The whole palette is filled, so the colour does not depend on which of its entries a
        // tile pixel selects.
        for (uint16_t& c : sgb->border_palettes[0]) c = 0x03E0;  // green
        testing::internal::CaptureStdout();
        kestrun_test::Shot s = w.present(picture, "sgb1.png");
        // The second presentation keeps revision 1 and must not save again. Only the new revision
        // before the third one causes another save.
        w.present(picture, "sgb2.png");
        sgb->border_revision = 2;
        w.present(picture, "sgb3.png");
        const std::string out = testing::internal::GetCapturedStdout();
        expect_at(s, 5, 5, kGreen, "cartridge border over the custom one");
        expect_at(s, 96, 80, kRed, "game inside it");
        const std::string rev1 = "[SGB] Saved cart border cache (rev 1): sgb_borders/testgame.png\n";
        const size_t first = out.find(rev1);
        EXPECT_NE(first, std::string::npos) << out;
        // Searching from one past the first match finds a repeated save. If there was no first
        // match, the sum wraps to 0 and the whole log is searched.
        EXPECT_EQ(out.find(rev1, first + 1), std::string::npos) << out;
        EXPECT_NE(out.find("(rev 2)"), std::string::npos) << out;
        EXPECT_TRUE(fs::exists("sgb_borders/testgame.png"));
        gb_frontend().prefs.active_game_id.clear();
        sgb->border_tiles_loaded = sgb->border_map_loaded = 0;
        gb_frontend().borders.border_enabled = false;
        apply_border_change(gb_frontend().borders, gb_frontend().window);
        // Removing the border changes the window size once more, so the surface needs time before
        // the following shots.
        w.settle();
        w.present(picture, "noborder.png");
    }
    {
        SCOPED_TRACE("KESTRUN_WINDOW_SHOTS writes the window at dump frames");
        ::setenv("KESTRUN_WINDOW_SHOTS", "1", 1);
        gb_platform_set_screenshot_prefix((std::string(state) + "/w").c_str());
        // Rendering raises the frame counter, so the coming frame's number is listed. The file
        // name below reads the counter after the render and arrives at the same number.
        const std::string next = std::to_string(gb_frontend().present.frame_count + 1);
        gb_platform_set_dump_frames(next.c_str());
        gb_platform_render_frame(picture.data());
        char name[64];
        std::snprintf(name, sizeof(name), "/w_window_%05d.ppm", gb_frontend().present.frame_count);
        std::ifstream ppm(std::string(state) + name, std::ios::binary);
        std::string magic;
        int pw = 0, ph = 0;
        ppm >> magic >> pw >> ph;
        EXPECT_EQ(magic, "P6");
        int dw = 0, dh = 0;
        // The dump is compared with the drawable's size in pixels, which can differ from the
        // window's size on a scaled display.
        SDL_GL_GetDrawableSize(gb_frontend().window.window, &dw, &dh);
        EXPECT_EQ(pw, dw);
        EXPECT_EQ(ph, dh);
        gb_platform_set_dump_frames("");
        ::unsetenv("KESTRUN_WINDOW_SHOTS");
    }
    {
        SCOPED_TRACE("a shader chain fills the window, falls back, and shades a HUD keeping its alpha");
        s_lrs_mode = 1;
        gb_slang_prefs().slang_fill_window = true;
        kestrun_test::Shot s = w.present(picture, "fill.png");
        // Two points near opposite corners lie where the plain picture would leave margins, so
        // magenta there shows that the chain's output covers the window.
        expect_at(s, 2, 2, kMagenta, "chain output over the whole drawable");
        expect_at(s, s.width - 2, s.height - 2, kMagenta, "chain output over the whole drawable");
        s_lrs_mode = 2;
        GBPlatformWindowInfo info{};
        gb_platform_get_window_info(&info);
        s = w.present(picture, "fallback.png");
        // The chain is still active here but returns 0, so the picture must appear at its usual
        // place, red at the top and blue at the bottom.
        expect_at(s, info.game_x + 2, info.game_y + 2, kRed, "built-in pipeline when the chain gives nothing");
        expect_at(s, info.game_x + 2, info.game_y + info.game_height - 2, kBlue, "built-in pipeline");
        gb_slang_prefs().slang_fill_window = false;

        s_lrs_mode = 1;
        std::vector<uint32_t> hud(8 * 8);
        // The left four columns get alpha 0x40 and the right four 0xFF over the same colour, so
        // the two halves differ in alpha alone.
        for (int i = 0; i < 64; ++i) hud[static_cast<size_t>(i)] = ((i % 8) < 4 ? 0x40000000u : 0xFF000000u) | 0x123456u;
        // Slot numbers -1 and 32 lie outside the accepted range and give 0, while slot 0 works.
        EXPECT_EQ(gb_platform_hud_texture(32, hud.data(), 8, 8), 0u);
        EXPECT_EQ(gb_platform_hud_texture(-1, hud.data(), 8, 8), 0u);
        ASSERT_NE(gb_platform_hud_texture(0, hud.data(), 8, 8), 0u);
        int ww = 0, wh = 0, dw = 0, dh = 0;
        SDL_GetWindowSize(gb_frontend().window.window, &ww, &wh);
        SDL_GL_GetDrawableSize(gb_frontend().window.window, &dw, &dh);
        // The size is asked for in window units, and the readback below uses drawable pixels. Both
        // take an eighth, so they describe the same area on a scaled display.
        const unsigned shaded = gb_platform_hud_shaded(0, ww / 8, wh / 8);
        ASSERT_NE(shaded, 0u);
        GLuint fbo = 0;
        glGenFramebuffers(1, &fbo);
        // GLES 2 has no call to read a texture directly, so it is attached to a temporary
        // framebuffer and read from there.
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, shaded, 0);
        const int sw = dw / 8, sh = dh / 8;
        std::vector<uint8_t> rgba(static_cast<size_t>(sw) * sh * 4);
        glReadPixels(0, 0, sw, sh, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
        // Picks the second pixel of the middle row, and below the last but one, times 4 for the
        // bytes of a pixel. Both lie well inside their halves, away from the alpha step in the
        // middle.
        const uint8_t* left = &rgba[static_cast<size_t>(sh / 2 * sw + 1) * 4];
        const uint8_t* right = &rgba[static_cast<size_t>(sh / 2 * sw + sw - 2) * 4];
        EXPECT_EQ(left[0], 0x00);
        EXPECT_EQ(left[1], 0xFF);
        EXPECT_EQ(left[2], 0xFF);
        // The colour is the chain's cyan, but the chain's texture is fully opaque, so 0x40 can
        // only have come from the uploaded slot.
        EXPECT_EQ(left[3], 0x40) << "the slot's alpha";
        EXPECT_EQ(right[3], 0xFF) << "the slot's alpha";
        s_lrs_mode = 0;
        EXPECT_EQ(gb_platform_hud_shaded(0, 8, 8), 0u) << "no chain, nothing shaded";
    }

    // The frontend lets go of the machine before it is destroyed, and the platform is shut down
    // last.
    gb_platform_register_context(nullptr);
    gb_context_destroy(ctx);
    gb_platform_shutdown();
}

TEST(WindowPresentation, picture_borders_hud_shots_and_shader_chain) {
    // All the checks run as one function in one windowed session, because each block relies on the
    // state left by the one before it.
    kestrun_test::run_windowed(run_presentation_checks);
}

}  // namespace
