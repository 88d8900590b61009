// The built-in pipeline drawn into a framebuffer object under Xvfb and read
// back: each shader's filter, the lcd grid, mirroring, activation rules and
// override sources. Each test re-runs this program under xvfb-run with
// itself as the filter.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/xvfb_child.h"
#include "tests/video_gl/gl_test_context.h"
#include "video/gl_program_cache.h"
#include "video/shader_pipeline.h"

namespace {

using kestrun_test::Rgba;
using kestrun_test::Target;

// mkdtemp creates the directory and rewrites the six X's of the local array in place, and the
// return copies that array into a string. An empty result means the directory could not be made.
std::string make_temp_dir(void) {
    char pattern[] = "/tmp/kestrun-shader-XXXXXX";
    return ::mkdtemp(pattern) ? pattern : "";
}

void remove_tree(const std::string& dir) {
    // These are the entries the tests can leave behind. Each is tried both as a file and as a
    // directory, and whichever call does not fit simply fails, as both do for a missing entry. The
    // last rmdir works only on an empty directory, so a test that writes another name must add it
    // here or the directory stays.
    std::string rm[] = {"/lcd.frag.glsl", "/sharp.frag.glsl", "/shader_cache"};
    for (const std::string& f : rm) {
        ::unlink((dir + f).c_str());
        ::rmdir((dir + f).c_str());
    }
    ::rmdir(dir.c_str());
}

// In the parent: runs this very test under Xvfb and judges its status
// (skipped where xvfb-run is missing). In the child: opens the context and
// returns true so the body runs.
bool under_xvfb(void) {
    return kestrun_test::under_xvfb([] {
        const bool opened = kestrun_test::open_gl_context();
        // Recorded as a failure because returning false alone would only skip the body, and the
        // child would then report a pass without having drawn anything.
        if (!opened) ADD_FAILURE() << SDL_GetError();
        return opened;
    });
}

void write_file(const std::string& path, const std::string& text) {
    // Truncation lets a test replace an earlier source under the same name, and an empty text
    // leaves an empty file. The stream closes when the function returns, so the text is written
    // out before the next pipeline call reads it.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

const Rgba kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kWhite{255, 255, 255, 255};

// Runs directly in the parent, since a null pipeline needs no GL context. The calls that return
// nothing pass by coming back without a crash.
TEST(ShaderPipeline, null_pipeline_answers_empty_and_ignores_calls) {
    EXPECT_EQ(gb_shader_pipeline_count(nullptr), 0);
    EXPECT_EQ(gb_shader_pipeline_active(nullptr), -1);
    EXPECT_STREQ(gb_shader_pipeline_name(nullptr, 0), "");
    EXPECT_FALSE(gb_shader_pipeline_set_active(nullptr, 0));
    EXPECT_FALSE(gb_shader_pipeline_set_active_by_name(nullptr, "sharp"));
    gb_shader_pipeline_draw(nullptr, 1, 2, 2, 0, 0, 8, 8, 8, 8);
    gb_shader_pipeline_reload(nullptr);
    gb_shader_pipeline_set_override_dir(nullptr, "/tmp");
    gb_shader_pipeline_destroy(nullptr);
}

TEST(ShaderPipeline, activation_by_index_and_exact_name) {
    if (!under_xvfb()) return;
    GBShaderPipeline* p = gb_shader_pipeline_create();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(gb_shader_pipeline_count(p), 3);
    EXPECT_EQ(gb_shader_pipeline_active(p), 0);
    // The order matters beyond this test: the override test activates lcd as index 2 and sharp as
    // index 0.
    const char* names[] = {"sharp", "smooth", "lcd"};
    for (int i = 0; i < 3; ++i) EXPECT_STREQ(gb_shader_pipeline_name(p, i), names[i]);
    EXPECT_STREQ(gb_shader_pipeline_name(p, -1), "");
    EXPECT_STREQ(gb_shader_pipeline_name(p, 3), "");

    struct ByIndex {
        int index;
        bool ok;
        int active_after;
    };
    // The rows share one pipeline and run in order, so each starts from the shader the row before
    // left active. After 1 succeeds, -1 and 3 are refused and 1 stays active until 0 is chosen.
    const ByIndex by_index[] = {{1, true, 1}, {-1, false, 1}, {3, false, 1}, {0, true, 0}};
    for (const ByIndex& c : by_index) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(gb_shader_pipeline_set_active(p, c.index), c.ok);
        EXPECT_EQ(gb_shader_pipeline_active(p), c.active_after);
    }
    struct ByName {
        const char* name;
        bool ok;
        int active_after;
    };
    // Starts from index 0, left by the table above. Wrong case, a prefix, a trailing space, the
    // empty string and null are all refused without changing the active shader.
    const ByName by_name[] = {{"Sharp", false, 0}, {"lcd", true, 2}, {"lc", false, 2}, {"lcd ", false, 2},
                              {"", false, 2},       {nullptr, false, 2}, {"smooth", true, 1}};
    for (const ByName& c : by_name) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        EXPECT_EQ(gb_shader_pipeline_set_active_by_name(p, c.name), c.ok);
        EXPECT_EQ(gb_shader_pipeline_active(p), c.active_after);
    }
    gb_shader_pipeline_destroy(p);
}

TEST(ShaderPipeline, sharp_fills_each_quadrant_with_its_texel_and_negative_height_flips) {
    if (!under_xvfb()) return;
    GBShaderPipeline* p = gb_shader_pipeline_create();
    const GLuint texture = kestrun_test::make_texture(2, 2, {kRed, kGreen, kBlue, kWhite});
    struct Case {
        int y, h;
        Rgba top_left, top_right, bottom_left, bottom_right;
    };
    // Starting at 8 with height -8 covers the same eight rows from the other end, so the upper and
    // lower colours change places while left and right stay.
    const Case cases[] = {{0, 8, kRed, kGreen, kBlue, kWhite}, {8, -8, kBlue, kWhite, kRed, kGreen}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.h);
        // A new target for each case, so the second cannot pass on pixels drawn by the first.
        Target target(8, 8);
        ASSERT_TRUE(target.complete());
        ASSERT_TRUE(gb_shader_pipeline_set_active_by_name(p, "sharp"));
        gb_shader_pipeline_draw(p, static_cast<int>(texture), 2, 2, 0, c.y, 8, c.h, 8, 8);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        const auto pixels = target.read();
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                // Two texels over eight pixels give each a 4 x 4 block with a hard border: column
                // 3 still has the left colour and column 4 already has the right one. Any blending
                // at the border fails the exact comparison.
                const Rgba want = y < 4 ? (x < 4 ? c.top_left : c.top_right) : (x < 4 ? c.bottom_left : c.bottom_right);
                EXPECT_EQ(pixels[y * 8 + x], want) << "at " << x << "," << y;
            }
    }
    glDeleteTextures(1, &texture);
    gb_shader_pipeline_destroy(p);
}

TEST(ShaderPipeline, smooth_blends_between_texels) {
    if (!under_xvfb()) return;
    GBShaderPipeline* p = gb_shader_pipeline_create();
    const Rgba black{0, 0, 0, 255};
    const GLuint texture = kestrun_test::make_texture(2, 1, {black, kWhite});
    Target target(8, 1);
    ASSERT_TRUE(gb_shader_pipeline_set_active_by_name(p, "smooth"));
    gb_shader_pipeline_draw(p, static_cast<int>(texture), 2, 1, 0, 0, 8, 1, 8, 1);
    const auto row = target.read();
    // Clamped ends keep the texels; the middle climbs through greys.
    EXPECT_EQ(row[0], black);
    EXPECT_EQ(row[7], kWhite);
    // With linear filtering the two texel centres lie at 2 and 6 on the 8 pixel row. Pixel 2 has
    // its centre at 2.5, an eighth of the way to white, and pixel 5 at 5.5, seven eighths of the
    // way, so exactly pixels 2 to 5 must be strict greys.
    for (int x = 2; x <= 5; ++x) {
        EXPECT_GT(row[x].r, row[x - 1].r) << x;
        EXPECT_GT(row[x].r, 0) << x;
        EXPECT_LT(row[x].r, 255) << x;
    }
    glDeleteTextures(1, &texture);
    gb_shader_pipeline_destroy(p);
}

TEST(ShaderPipeline, lcd_darkens_cell_edges_and_is_opaque) {
    if (!under_xvfb()) return;
    GBShaderPipeline* p = gb_shader_pipeline_create();
    // One colour everywhere, so every difference in the result comes from the shader. The half
    // alpha would show in the opacity check below if it were passed through.
    const Rgba grey{200, 200, 200, 128};
    const GLuint texture = kestrun_test::make_texture(2, 2, {grey, grey, grey, grey});
    Target target(16, 16);
    ASSERT_TRUE(gb_shader_pipeline_set_active_by_name(p, "lcd"));
    gb_shader_pipeline_draw(p, static_cast<int>(texture), 2, 2, 0, 0, 16, 16, 16, 16);
    const auto px = target.read();
    // Cells are 8 x 8 pixels: columns 0, 7, 8, 15 touch a cell edge.
    const Rgba centre = px[3 * 16 + 3];
    for (int edge : {0, 7, 8, 15}) {
        SCOPED_TRACE(edge);
        // Row 3 is inside a cell, so this sees only the vertical edges; the next check swaps row
        // and column for the horizontal ones.
        EXPECT_LT(px[3 * 16 + edge].g, centre.g);
        EXPECT_LT(px[edge * 16 + 3].g, centre.g);
    }
    // Pixel 11,11 is pixel 3,3 moved by one 8 pixel cell both ways, so the pattern must repeat
    // from cell to cell.
    EXPECT_EQ(px[3 * 16 + 3], px[11 * 16 + 11]);
    for (const Rgba& c : px) EXPECT_EQ(c.a, 255);
    // The tint leaves green whole and takes some red and more blue.
    EXPECT_GT(centre.g, centre.r);
    EXPECT_GT(centre.r, centre.b);
    glDeleteTextures(1, &texture);
    gb_shader_pipeline_destroy(p);
}

TEST(ShaderPipeline, override_sources_broken_empty_and_reloaded) {
    if (!under_xvfb()) return;
    const std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    GBShaderPipeline* p = gb_shader_pipeline_create();
    gb_shader_pipeline_set_override_dir(p, dir.c_str());

    // Written after the directory was set and still picked up below, so the source is read when
    // the shader is activated.
    write_file(dir + "/lcd.frag.glsl", "#version 100\nvoid main() { this is not glsl }\n");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(gb_shader_pipeline_set_active(p, 2));
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[shader] loaded lcd from " + dir + "/lcd.frag.glsl\n"), std::string::npos) << log;
    // Only the prefix is matched, because the text after it is the driver's own wording.
    EXPECT_NE(log.find("[shader] compile failed (lcd): "), std::string::npos) << log;
    EXPECT_EQ(gb_shader_pipeline_active(p), 0);
    // A failed compile is not retried, and says nothing more.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(gb_shader_pipeline_set_active_by_name(p, "lcd"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    write_file(dir + "/sharp.frag.glsl", "");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(gb_shader_pipeline_set_active(p, 0));
    log = testing::internal::GetCapturedStderr();
    // The exact match allows one line only: the empty file is reported as loaded and no compile
    // failure follows.
    EXPECT_EQ(log, "[shader] loaded sharp from " + dir + "/sharp.frag.glsl\n");

    // A working replacement takes effect after a reload.
    write_file(dir + "/lcd.frag.glsl",
               "#version 100\nprecision mediump float;\nvoid main() { gl_FragColor = vec4(0.0, 0.0, 1.0, 1.0); }\n");
    // Correcting the file is not enough, since the earlier failure is remembered until the reload.
    EXPECT_FALSE(gb_shader_pipeline_set_active(p, 2));
    gb_shader_pipeline_reload(p);
    EXPECT_EQ(gb_shader_pipeline_active(p), 0);
    ASSERT_TRUE(gb_shader_pipeline_set_active(p, 2));
    const GLuint texture = kestrun_test::make_texture(1, 1, {kRed});
    Target target(4, 4);
    gb_shader_pipeline_draw(p, static_cast<int>(texture), 1, 1, 0, 0, 4, 4, 4, 4);
    // The texture is red, so blue can only come from the replacement source. Index 5 is pixel 1,1
    // of the 4 x 4 target.
    EXPECT_EQ(target.read()[5], kBlue);
    glDeleteTextures(1, &texture);
    gb_shader_pipeline_destroy(p);
    remove_tree(dir);
}

TEST(ProgramCache, real_install_on_this_driver_declines_quietly) {
    if (!under_xvfb()) return;
    const std::string dir = make_temp_dir();
    testing::internal::CaptureStderr();
    // Declining is a normal answer here: the install returns false and prints nothing.
    EXPECT_FALSE(gb_gl_program_cache_install((dir + "/shader_cache").c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    remove_tree(dir);
}

}  // namespace
