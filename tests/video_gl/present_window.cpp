// The front-end presents through the built-in pipeline: a window under Xvfb
// shows a 160 x 144 picture of four colour blocks, read back just before
// the swap, with the shader that `shader.active` names.
#include <gtest/gtest.h>
#include <GLES2/gl2.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "frontend/platform_internal.h"
#include "tests/support/xvfb_rerun.h"

namespace {

// One captured frame, filled by read_back_buffer() and returned by present_with().
struct Shot {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;  // rows from the top
    // Packs a pixel as 0xFFRRGGBB to compare with kBlocks. Alpha is forced to opaque, so whatever
    // the window's buffer holds there does not matter. The coordinates are not checked against the
    // size.
    uint32_t at(int x, int y) const {
        const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
        return 0xFF000000u | (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    }
};
// Globals, because the hook that fills the shot takes no arguments.
Shot g_shot;
int g_active_shader = -1;

// Runs as the hook before the swap, since the back buffer's content is undefined once it has been
// swapped.
void read_back_buffer(void) {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(gb_frontend().window.window, &w, &h);
    std::vector<uint8_t> bottom_up(static_cast<size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
    g_shot.width = w;
    g_shot.height = h;
    g_shot.rgba.resize(bottom_up.size());
    const size_t row = static_cast<size_t>(w) * 4;
    // GL returns the bottom row first, so row 0 of the shot comes from row h - 1.
    for (int y = 0; y < h; ++y)
        std::copy_n(&bottom_up[static_cast<size_t>(h - 1 - y) * row], row, &g_shot.rgba[static_cast<size_t>(y) * row]);
}

constexpr uint32_t kBlocks[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u};

// Splits the picture at half its width and height: red and green on top, blue and yellow below.
uint32_t block_at(int x, int y) { return kBlocks[(y >= 72 ? 2 : 0) + (x >= 80 ? 1 : 0)]; }

Shot present_with(const char* shader, int scale) {
    const std::string dir = std::getenv("KESTRUN_STATE_DIR");
    // The temporary stream closes at the end of this statement, so the setting is on disk before
    // start-up.
    std::ofstream(dir + "/runtime_prefs.ini", std::ios::trunc) << "shader.active=" << shader << "\n";
    // An empty shot makes the size checks fail if the hook never runs.
    g_shot = {};
    EXPECT_TRUE(gb_platform_init(scale));
    // Read while the pipeline exists, between start-up and shutdown.
    g_active_shader = gb_shader_pipeline_active(gb_frontend().window.shader_pipeline);
    std::vector<uint32_t> picture(160 * 144);
    for (int y = 0; y < 144; ++y)
        for (int x = 0; x < 160; ++x) picture[static_cast<size_t>(y) * 160 + x] = block_at(x, y);
    gb_frontend().present.present_before_swap = read_back_buffer;
    gb_platform_register_context(nullptr);
    gb_platform_render_frame(picture.data());
    gb_frontend().present.present_before_swap = nullptr;
    gb_platform_shutdown();
    return g_shot;
}

void run_presentation_checks(void) {
    struct Case {
        const char* shader;
        int active;
    };
    // An unknown name falls back to "sharp".
    for (const Case c : {Case{"sharp", 0}, Case{"nosuch", 0}}) {
        SCOPED_TRACE(c.shader);
        const Shot shot = present_with(c.shader, 2);
        EXPECT_EQ(g_active_shader, c.active);
        ASSERT_EQ(shot.width, 320);
        ASSERT_EQ(shot.height, 288);
        // Counting mismatches gives one failure instead of up to 92160.
        int wrong = 0;
        for (int y = 0; y < 288; ++y)
            for (int x = 0; x < 320; ++x) wrong += shot.at(x, y) != block_at(x / 2, y / 2);
        EXPECT_EQ(wrong, 0);
    }
    // At scale 4 each game pixel is 4 x 4: the outer ring of each is darker.
    const Shot lcd = present_with("lcd", 4);
    EXPECT_EQ(g_active_shader, 2);
    ASSERT_EQ(lcd.width, 640);
    auto green = [&](int x, int y) { return (lcd.at(x, y) >> 8) & 0xFF; };
    for (int cell = 0; cell < 4; ++cell) {
        // Game pixels 100 to 103 in row 20 lie right of 80 and above 72, which is the green block.
        const int x = 100 * 4 + cell * 4, y = 20 * 4;  // inside the green block
        SCOPED_TRACE(x);
        EXPECT_LT(green(x, y + 1), green(x + 1, y + 1));
        EXPECT_LT(green(x + 3, y + 1), green(x + 2, y + 1));
        EXPECT_LT(green(x + 1, y), green(x + 1, y + 1));
        EXPECT_GT(green(x + 1, y + 1), 200u);
    }
}

TEST(ShaderPipelineWindow, the_window_shows_the_picture_through_the_chosen_shader) {
    // This test runs twice: the outer run starts it again under Xvfb, and that child does the
    // drawing. The name passed below must therefore follow any rename of the test.
    if (kestrun_test::in_xvfb_child()) {
        run_presentation_checks();
        return;
    }
    char pattern[] = "/tmp/kestrun-present-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const auto run =
        kestrun_test::rerun_under_xvfb("ShaderPipelineWindow.the_window_shows_the_picture_through_the_chosen_shader", dir);
    // rmdir removes only empty folders, so the files go first. Cleaning up before the skip check
    // leaves nothing behind in either case.
    for (const char* f : {"/keybinds.ini", "/runtime_prefs.ini"}) ::unlink((dir + f).c_str());
    ::rmdir((dir + "/shader_cache").c_str());
    ::rmdir(dir.c_str());
    if (run.skipped) GTEST_SKIP() << "xvfb-run is not installed";
    EXPECT_EQ(run.code, 0) << "the windowed run failed; see its output above";
}

}  // namespace
