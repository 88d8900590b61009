// Our librashader.so on the presets under tests/data/slang: each test runs
// itself again under Xvfb with a GL ES 3 context on Mesa, draws a small
// picture through a chain and compares the read-back pixels with values
// worked out here. Pixels are compared in memory order: row 0 of the input
// is row 0 of the output, as the bridge hands them over.
#include <GLES3/gl3.h>
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/xvfb_child.h"
#include "video/librashader_gl/rs_compile.h"
#include "video/librashader_gl/rs_open.h"
#include "video/librashader_gl/rs_source.h"

namespace {

namespace fs = std::filesystem;

// Plain ints, not bytes, so expected values can be worked out with ordinary arithmetic and
// compared with a tolerance. Values narrow to 0..255 only on upload, in make_texture().
struct Rgba {
    int r, g, b, a;
};

// Ends in a slash, as the tests append fixture names straight onto it.
const std::string kData = std::string(KESTRUN_SOURCE_DIR) + "/tests/data/slang/";

// GL ES 3.0, or a desktop GL 3.3 core context.
bool open_context(bool desktop) {
    // One window serves the whole process and is not destroyed here. Once it exists, a further
    // call returns true without looking at `desktop`, so a process has one kind of context.
    static SDL_Window* window = nullptr;
    if (window) return true;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
    // SDL reads these attributes when the window and context are created, so they must be set
    // before both calls below.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, desktop ? SDL_GL_CONTEXT_PROFILE_CORE : SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, desktop ? 3 : 0);
    // Hidden and small because nothing is drawn to it: it only carries the context, and the chains
    // draw into textures.
    window = SDL_CreateWindow("slang test", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window) return false;
    SDL_GLContext context = SDL_GL_CreateContext(window);
    return context && SDL_GL_MakeCurrent(window, context) == 0;
}

// Opened on the first call and shared by all later ones. The check runs on every call, so a
// library that failed to open fails whichever test asks for it.
rs_open::Library& lib(void) {
    static rs_open::Library library;
    static bool opened = rs_open::open(std::string(KESTRUN_BINARY_DIR) + "/librashader.so", &library);
    EXPECT_TRUE(opened) << dlerror();
    return library;
}

// The parent runs the test under Xvfb with a cache folder of its own; the
// child opens the context and runs the body.
bool under_xvfb(bool desktop = false) {
    // A test starts with `if (!under_xvfb()) return;`, so its body goes on only where this gives
    // true. Everything that calls GL or lib() has to come after that line.
    return kestrun_test::under_xvfb(
        [desktop] {
            EXPECT_TRUE(open_context(desktop)) << SDL_GetError();
            EXPECT_TRUE(lib().handle);
            // The two checks above are non-fatal and let the code run on. This turns a failure of
            // either one into a false result.
            return !::testing::Test::HasFailure();
        },
        [](const std::string& dir) { return std::vector<std::string>{"KESTRUN_SHADER_CACHE_DIR=" + dir + "/cache"}; });
}

// Handed to chain_create so the library finds its GL functions through SDL. The context must
// already be current when it is called.
const void* loader(const char* name) { return SDL_GL_GetProcAddress(name); }

// `pixels` must hold w * h entries, row by row, since GL reads that many from the buffer. The
// caller owns the returned texture.
GLuint make_texture(int w, int h, const std::vector<Rgba>& pixels) {
    std::vector<uint8_t> bytes;
    for (const Rgba& p : pixels)
        for (int c : {p.r, p.g, p.b, p.a}) bytes.push_back(static_cast<uint8_t>(c));
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Immutable storage with a single level: the size is fixed from here on, and the texture is
    // complete for sampling without any mipmaps.
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, w, h);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

// GL ES has no call that reads a texture directly, so it is attached to a temporary framebuffer
// and read from there. glReadPixels starts at row 0, the row uploaded first, which keeps memory
// order. Framebuffer 0 is bound on return.
std::vector<Rgba> read_texture(GLuint texture, int w, int h) {
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    // The cast comes first so that the whole product is computed as size_t and not as int.
    std::vector<uint8_t> bytes(static_cast<size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    std::vector<Rgba> out;
    for (size_t i = 0; i < bytes.size(); i += 4) out.push_back({bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]});
    return out;
}

// The 4x4 input: red by column, green by row, blue 200.
Rgba input_pixel(int x, int y) { return {x * 64 + 16, y * 64 + 16, 200, 255}; }
// x runs fastest, the order make_texture() uploads and ChainRun::at() indexes. Along a row red is
// 16, 80, 144, 208, and green takes the same values down a column.
std::vector<Rgba> input_picture(void) {
    std::vector<Rgba> out;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) out.push_back(input_pixel(x, y));
    return out;
}
std::vector<Rgba> flat(int w, int h, Rgba c) { return std::vector<Rgba>(static_cast<size_t>(w) * h, c); }

// Non-fatal checks, so a wrong pixel reports all its bad channels at once and the loops over a
// picture carry on.
void expect_near(const Rgba& got, const Rgba& want, int tolerance, const std::string& where) {
    EXPECT_NEAR(got.r, want.r, tolerance) << where;
    EXPECT_NEAR(got.g, want.g, tolerance) << where;
    EXPECT_NEAR(got.b, want.b, tolerance) << where;
    EXPECT_NEAR(got.a, want.a, tolerance) << where;
}

// One preset loaded into one chain, with its input and output textures. Construction does not fail
// the test by itself: it leaves `chain` null and fills `error`, so tests of refused presets can
// inspect both. The object frees what it holds, so keep it in one place, inside the life of the GL
// context.
struct ChainRun {
    libra_gl_filter_chain_t chain = nullptr;
    std::string error;
    // Stays -1 when neither create call returned an error.
    int error_number = -1;
    GLuint input = 0, output = 0;
    int iw = 4, ih = 4, ow = 4, oh = 4;

    // Loads in two steps, preset and then chain, and skips the second if the first failed, so
    // `error` tells of the first failure. The cache is off by default, so a test compiles its
    // shaders afresh unless it asks otherwise.
    ChainRun(const std::string& preset, int out_w, int out_h, bool disable_cache = true) : ow(out_w), oh(out_h) {
        const rs_open::Library& l = lib();
        libra_shader_preset_t p = nullptr;
        const libra_preset_opt_t po = rs_open::preset_options();
        libra_error_t e = l.preset_create(preset.c_str(), nullptr, &po, &p);
        if (!e) {
            const filter_chain_gl_opt_t co = rs_open::chain_options(disable_cache);
            e = l.chain_create(&p, loader, &co, &chain);
        }
        // The number is read while the error is still in hand, before it is given to take() for
        // its text.
        if (e) error_number = l.error_errno(e);
        error = l.take(e);
        // chain_create receives the address of `p` and can clear it, so only a preset still held
        // here is freed, for instance after a failure.
        if (p) l.preset_free(&p);
        // Starts as transparent black, so a check that wants alpha 255 cannot pass on an output
        // that was never drawn.
        output = make_texture(ow, oh, flat(ow, oh, {0, 0, 0, 0}));
        set_input(input_picture());
    }
    // The chain goes first, while the textures it was given still exist. The input and output
    // belong to this object, not to the chain.
    ~ChainRun() {
        if (chain) lib().chain_free(&chain);
        glDeleteTextures(1, &input);
        glDeleteTextures(1, &output);
    }
    // `pixels` must be iw * ih entries. The texture is replaced, not updated, and the new one
    // reaches the chain with the next frame(), which passes the input each time.
    void set_input(const std::vector<Rgba>& pixels) {
        if (input) glDeleteTextures(1, &input);
        input = make_texture(iw, ih, pixels);
    }
    // Draws one frame and returns the output's pixels. `number` is the frame count the shaders
    // see; it is the caller's to advance, and nothing here keeps it.
    std::vector<Rgba> frame(size_t number, bool clear_history = false) {
        const frame_gl_opt_t fo = rs_open::frame_options(clear_history);
        const libra_image_gl_t in{input, GL_RGBA8, static_cast<uint32_t>(iw), static_cast<uint32_t>(ih)};
        const libra_image_gl_t out{output, GL_RGBA8, static_cast<uint32_t>(ow), static_cast<uint32_t>(oh)};
        // The two nulls stand for the viewport and the matrix. With no viewport given, the whole
        // output is the viewport, which the size tests count on.
        const std::string failure = lib().take(lib().chain_frame(&chain, number, in, out, nullptr, nullptr, &fo));
        EXPECT_EQ(failure, "");
        // Checked after every frame, so a GL error is reported at the frame that raised it and
        // does not turn up in a later check.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        return read_texture(output, ow, oh);
    }
    // Indexes by the output's width, so it suits pictures from frame() and not the 4 wide input
    // when the output has another size.
    Rgba at(const std::vector<Rgba>& pixels, int x, int y) const { return pixels[static_cast<size_t>(y) * ow + x]; }
};

int inv(int c) { return 255 - c; }

TEST(SlangRuntime, one_pass_inverts_and_scales_up_nearest_through_nested_includes) {
    if (!under_xvfb()) return;
    ChainRun run(kData + "invert.slangp", 8, 8);
    ASSERT_TRUE(run.chain) << run.error;
    const auto pixels = run.frame(0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // Each input pixel covers a 2x2 block. Output (5,2) comes from input (2,1), which is
            // 144, 80, 200, and must read 111, 175, 55.
            const Rgba in = input_pixel(x / 2, y / 2);
            expect_near(run.at(pixels, x, y), {inv(in.r), inv(in.g), inv(in.b), 255}, 1,
                        std::to_string(x) + "," + std::to_string(y));
        }
}

TEST(SlangRuntime, a_desktop_gl_context_gets_glsl_330_and_the_same_pixels) {
    if (!under_xvfb(true)) return;
    // An ES context's version string contains "OpenGL ES". Without this check the test could run
    // on ES and prove nothing about desktop GL.
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(glGetString(GL_VERSION))).find("OpenGL ES"), std::string::npos);
    ChainRun run(kData + "alias.slangp", 4, 4);
    ASSERT_TRUE(run.chain) << run.error;
    const auto pixels = run.frame(0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const Rgba in = input_pixel(x, y);
            expect_near(run.at(pixels, x, y), {inv(in.r), in.g, inv(in.b), 255}, 1, std::to_string(x) + "," + std::to_string(y));
        }
}

TEST(SlangRuntime, parameters_defaults_preset_values_references_set_get_and_reload) {
    if (!under_xvfb()) return;
    struct Case {
        const char* preset;
        float gain, offset;
    };
    // reference_outer -> sub/reference_inner -> gain: the outermost value wins.
    const Case cases[] = {{"invert.slangp", 1.0f, 0.0f}, {"gain.slangp", 0.5f, 0.0f}, {"reference_outer.slangp", 0.25f, 0.25f}};
    const rs_open::Library& l = lib();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset);
        ChainRun run(kData + c.preset, 4, 4);
        ASSERT_TRUE(run.chain) << run.error;
        // No case expects a negative value, so a get_param that reports success without writing
        // cannot pass.
        float gain = -1, offset = -1;
        EXPECT_EQ(l.take(l.get_param(&run.chain, "GAIN", &gain)), "");
        EXPECT_EQ(l.take(l.get_param(&run.chain, "OFFSET", &offset)), "");
        EXPECT_FLOAT_EQ(gain, c.gain);
        EXPECT_FLOAT_EQ(offset, c.offset);
        const Rgba in = input_pixel(1, 2);
        auto expect = [&](float g, float o) {
            // Inverts, scales by the gain, adds the offset and stops at 255 as an 8-bit target
            // does. The pixel is 80, 144, 200, so its inverse is 175, 111, 55. With gain 0.25 and
            // offset 0.25, red is 43.75 + 63.75 = 107.5, rounded to 108.
            return Rgba{std::min(255, static_cast<int>(std::lround(inv(in.r) * g + o * 255))),
                        std::min(255, static_cast<int>(std::lround(inv(in.g) * g + o * 255))),
                        std::min(255, static_cast<int>(std::lround(inv(in.b) * g + o * 255))), 255};
        };
        expect_near(run.at(run.frame(0), 1, 2), expect(c.gain, c.offset), 1, "preset value");
        EXPECT_EQ(l.take(l.set_param(&run.chain, "GAIN", 0.75f)), "");
        EXPECT_EQ(l.take(l.get_param(&run.chain, "GAIN", &gain)), "");
        EXPECT_FLOAT_EQ(gain, 0.75f);
        // The same chain is drawn again: a changed parameter must take effect on the next frame
        // without a reload, and must leave OFFSET alone.
        expect_near(run.at(run.frame(1), 1, 2), expect(0.75f, c.offset), 1, "after set");
        libra_error_t unknown = l.set_param(&run.chain, "NO_SUCH", 1.0f);
        // As in ChainRun, the number is read before take() is given the error.
        EXPECT_EQ(l.error_errno(unknown), 5);
        EXPECT_NE(l.take(unknown).find("NO_SUCH"), std::string::npos);
        // A new chain from the same preset starts from the preset's values again.
        ChainRun again(kData + c.preset, 4, 4);
        // `run` is still alive with GAIN at 0.75, so this also shows that a set value belongs to
        // one chain and does not reach another.
        ASSERT_TRUE(again.chain);
        EXPECT_EQ(l.take(l.get_param(&again.chain, "GAIN", &gain)), "");
        EXPECT_FLOAT_EQ(gain, c.gain);
    }
}

TEST(SlangRuntime, runtime_parameter_list_holds_the_pragma_lines) {
    if (!under_xvfb()) return;
    const rs_open::Library& l = lib();
    libra_shader_preset_t p = nullptr;
    const libra_preset_opt_t po = rs_open::preset_options();
    ASSERT_EQ(l.take(l.preset_create((kData + "gain.slangp").c_str(), nullptr, &po, &p)), "");
    libra_preset_param_list_t list{};
    ASSERT_EQ(l.take(l.get_params(&p, &list)), "");
    // Fatal, because the lines below index into the list.
    ASSERT_EQ(list.length, 2u);
    EXPECT_STREQ(list.parameters[0].name, "GAIN");
    EXPECT_STREQ(list.parameters[0].description, "Gain");
    EXPECT_FLOAT_EQ(list.parameters[0].initial, 1.0f);
    EXPECT_FLOAT_EQ(list.parameters[0].minimum, 0.0f);
    EXPECT_FLOAT_EQ(list.parameters[0].maximum, 2.0f);
    EXPECT_FLOAT_EQ(list.parameters[0].step, 0.05f);
    EXPECT_STREQ(list.parameters[1].name, "OFFSET");
    l.free_params(list);
    l.preset_free(&p);
    // preset_free takes the address and must clear the handle, so a caller cannot go on using a
    // freed preset.
    EXPECT_EQ(p, nullptr);
}

TEST(SlangRuntime, every_scale_type_sizes_its_pass) {
    if (!under_xvfb()) return;
    // The output is twice as wide as high, so a width taken for a height gives a different number.
    // The shader writes sizes as colour values, which is why the checks below allow no tolerance.
    ChainRun run(kData + "sizes.slangp", 32, 16);
    ASSERT_TRUE(run.chain) << run.error;
    const auto pixels = run.frame(0);
    // Pass 0: source x2 = 8x8; pass 1 (MIDDLE): 20 wide absolute, 1.5 x 8 = 12 high;
    // pass 2: half the 32x16 viewport = 16 wide; the last pass fills the viewport.
    expect_near(run.at(pixels, 0, 0), {8, 20, 12, 16}, 0, "pass output sizes");
    expect_near(run.at(pixels, 31, 15), {12, 4, 32, 16}, 0, "alias, original, viewport and output sizes");
}

TEST(SlangRuntime, aliases_original_and_pass_outputs_reach_later_passes) {
    if (!under_xvfb()) return;
    ChainRun run(kData + "alias.slangp", 4, 4);
    ASSERT_TRUE(run.chain) << run.error;
    const auto pixels = run.frame(0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const Rgba in = input_pixel(x, y);
            // Green passes unchanged while red and blue are inverted, so taking the original for a
            // pass output, or the reverse, shows up. Input (1,2) is 80, 144, 200 and must give
            // 175, 144, 55.
            expect_near(run.at(pixels, x, y), {inv(in.r), in.g, inv(in.b), 255}, 1, std::to_string(x) + "," + std::to_string(y));
        }
}

TEST(SlangRuntime, feedback_accumulates_across_frames_and_clears_with_history) {
    if (!under_xvfb()) return;
    ChainRun run(kData + "feedback.slangp", 4, 4);
    ASSERT_TRUE(run.chain) << run.error;
    for (int frame = 0; frame < 6; ++frame) {
        const bool clear = frame == 5;
        const auto pixels = run.frame(static_cast<size_t>(frame), clear);
        // Each frame adds 16 to the last picture: 16, 32, 48, 64, 80. The sixth frame clears the
        // history before it draws, so it starts again at 16.
        const int red = clear ? 16 : 16 * (frame + 1);
        // Runs 0, 10, 20, 30, 0, 10. The clearing frame still gives 10, since clearing drops
        // pictures and not the frame count, which comes from the caller.
        const int blue = (frame % 4) * 10;  // frame_count_mod0 = 4
        SCOPED_TRACE(frame);
        expect_near(run.at(pixels, 0, 1), {red, 0, blue, 255}, 1, "by number");
        expect_near(run.at(pixels, 3, 2), {red, 0, blue, 255}, 1, "by alias");
    }
}

TEST(SlangRuntime, original_history_holds_earlier_inputs_until_cleared) {
    if (!under_xvfb()) return;
    ChainRun run(kData + "history.slangp", 4, 4);
    ASSERT_TRUE(run.chain) << run.error;
    // A history slot that holds no picture yet reads as transparent black, and not as the current
    // input.
    const Rgba none{0, 0, 0, 0};
    auto grey = [](int v) { return Rgba{v, v, v, 255}; };
    struct Step {
        int input;
        bool clear;
        Rgba left, right;
    };
    // The history is cleared before the frame draws, but that frame's input is still kept. So 50
    // sees nothing on either side, and 60 then finds 50 one frame back and nothing two frames
    // back.
    const Step steps[] = {{10, false, none, none},          {20, false, grey(10), none}, {30, false, grey(20), grey(10)},
                          {40, false, grey(30), grey(20)}, {50, true, none, none},      {60, false, grey(50), none}};
    size_t frame = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(frame);
        // set_input() deletes the texture of the frame before, so the history can only be right if
        // the chain keeps its own copies of the pictures.
        run.set_input(flat(4, 4, grey(s.input)));
        const auto pixels = run.frame(frame++, s.clear);
        expect_near(run.at(pixels, 0, 0), s.left, 0, "OriginalHistory1");
        expect_near(run.at(pixels, 3, 3), s.right, 0, "OriginalHistory2");
    }
}

TEST(SlangRuntime, lookup_textures_keep_their_wrap_modes_and_sizes) {
    if (!under_xvfb()) return;
    ChainRun run(kData + "lut.slangp", 4, 4);
    ASSERT_TRUE(run.chain) << run.error;
    const auto pixels = run.frame(0);
    expect_near(run.at(pixels, 0, 0), {255, 0, 0, 100}, 0, "repeat wraps to the first texel");
    expect_near(run.at(pixels, 3, 0), {0, 0, 255, 100}, 0, "clamp to edge keeps the last texel");
}

TEST(SlangRuntime, float_and_srgb_targets_keep_what_8_bit_ones_lose) {
    if (!under_xvfb()) return;
    // What an sRGB 8-bit target gives back: encode, round to a 255th, decode. For 0.003 the
    // encoded value is 0.0388, stored as 10/255, which decodes to about 0.00304.
    auto srgb_round_trip = [](double linear) {
        const double encoded = linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
        const double stored = std::round(encoded * 255) / 255;
        return stored <= 0.04045 ? stored / 12.92 : std::pow((stored + 0.055) / 1.055, 2.4);
    };
    struct Case {
        const char* preset;
        double red, green;  // what the second pass reads back from 2.0 and 0.003
    };
    // Red 2.0 tells whether values above 1 survive, green 0.003 whether small ones do. The plain
    // target clips red to 1.0 and rounds green up to 1/255; sRGB also clips red but keeps green
    // close.
    const Case cases[] = {
        {"target_plain.slangp", 1.0, std::round(0.003 * 255) / 255},
        {"target_float.slangp", 2.0, 0.003},
        {"target_srgb.slangp", 1.0, srgb_round_trip(0.003)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset);
        ChainRun run(kData + c.preset, 4, 4);
        ASSERT_TRUE(run.chain) << run.error;
        // The second pass scales red by 0.25 and green by 50 to fit an 8-bit output. Red reads 128
        // from the float target and 64 from the others; green reads 50 from the plain target, 38
        // from float and 39 from sRGB. The gaps that matter are far wider than the tolerance of 2.
        const Rgba want{static_cast<int>(std::lround(c.red * 0.25 * 255)),
                        static_cast<int>(std::lround(std::min(1.0, c.green * 50) * 255)), 0, 255};
        expect_near(run.at(run.frame(0), 2, 2), want, 2, "second pass");
    }
}

TEST(SlangRuntime, linear_filtering_and_mipmapped_inputs_sample_as_asked) {
    if (!under_xvfb()) return;
    {
        // 4x4 up to 8x8 bilinearly: inside the border, red follows the
        // column and green the row in steps of 32 from 32.
        ChainRun run(kData + "linear.slangp", 8, 8);
        ASSERT_TRUE(run.chain) << run.error;
        const auto pixels = run.frame(0);
        // The outer ring is left out because its samples reach past the picture's edge. Output
        // column 1 samples at 1.5 / 2 = 0.75, a quarter of the way from the first texel centre to
        // the second: 16 + 64 / 4 = 32.
        for (int y = 1; y < 7; ++y)
            for (int x = 1; x < 7; ++x)
                expect_near(run.at(pixels, x, y), {16 + 32 * x - 16, 16 + 32 * y - 16, 200, 255}, 2,
                            std::to_string(x) + "," + std::to_string(y));
    }
    {
        // The last mipmap level of pass 0's target: the picture's average.
        ChainRun run(kData + "mipmap.slangp", 4, 4);
        ASSERT_TRUE(run.chain) << run.error;
        // Red and green each average (16 + 80 + 144 + 208) / 4 = 112, and blue is 200 throughout.
        expect_near(run.at(run.frame(0), 1, 1), {112, 112, 200, 255}, 2, "average");
    }
}

TEST(SlangRuntime, rotation_direction_sub_frames_and_aspect_reach_the_shader) {
    if (!under_xvfb()) return;
    ChainRun run(kData + "semantics.slangp", 4, 4);
    ASSERT_TRUE(run.chain) << run.error;
    // No rotation, forward, one sub-frame of one, a square picture.
    expect_near(run.at(run.frame(0), 0, 0), {120, 30, 40, 100}, 1, "semantics");
}

TEST(SlangRuntime, a_shader_that_does_not_compile_names_file_line_and_the_compiler_words) {
    if (!under_xvfb()) return;
    ChainRun run(kData + "broken.slangp", 4, 4);
    EXPECT_EQ(run.chain, nullptr);
    EXPECT_NE(run.error.find("broken.slang:9"), std::string::npos) << run.error;
    EXPECT_NE(run.error.find("undeclared_colour"), std::string::npos) << run.error;
    EXPECT_NE(run.error.find("undeclared identifier"), std::string::npos) << run.error;
    // A refused preset must not leave a GL error behind for the host program to trip over.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    ChainRun missing(kData + "no_such.slangp", 4, 4);
    EXPECT_EQ(missing.chain, nullptr);
    EXPECT_NE(missing.error.find("no_such.slangp"), std::string::npos) << missing.error;
    EXPECT_EQ(missing.error_number, 3);

    // A look-up texture that is a FIFO is refused, not waited on.
    const std::string dir = ::testing::TempDir() + "kestrun-lut-fifo/";
    // A run that stopped halfway may have left its FIFO here, and mkfifo fails on a name that
    // exists.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(kData + "lut.slang", dir + "lut.slang");
    // The shared includes go along in the same relative place, so that the texture is the only
    // thing wrong with this preset.
    std::filesystem::copy(kData + "inc", dir + "inc", std::filesystem::copy_options::recursive);
    std::ofstream(dir + "fifo.slangp") << "shaders = 1\nshader0 = lut.slang\ntextures = \"RAMP;EDGE\"\n"
                                          "RAMP = ramp.png\nEDGE = ramp.png\n";
    ASSERT_EQ(::mkfifo((dir + "ramp.png").c_str(), 0600), 0);
    // Opening a FIFO for reading waits until someone opens it for writing, and nobody does here: a
    // loader that simply opened the file would hang the test.
    ChainRun fifo(dir + "fifo.slangp", 4, 4);
    EXPECT_EQ(fifo.chain, nullptr);
    EXPECT_NE(fifo.error.find("is not a regular file"), std::string::npos) << fifo.error;
    // Nor is a device read without end.
    std::filesystem::remove(dir + "ramp.png");
    // /dev/zero has no end of file, so a loader that read until the end would not finish. The
    // preset is the same one; only what ramp.png points to changes.
    std::filesystem::create_symlink("/dev/zero", dir + "ramp.png");
    ChainRun device(dir + "fifo.slangp", 4, 4);
    EXPECT_EQ(device.chain, nullptr);
    EXPECT_NE(device.error.find("is not a regular file"), std::string::npos) << device.error;
    // One that is not there is named as missing, with its path.
    ASSERT_EQ(::unlink((dir + "ramp.png").c_str()), 0);
    ChainRun gone(dir + "fifo.slangp", 4, 4);
    EXPECT_EQ(gone.chain, nullptr);
    EXPECT_NE(gone.error.find("missing: " + dir + "ramp.png"), std::string::npos) << gone.error;
    std::filesystem::remove_all(dir);
}

// The format lets a pass read only the outputs of earlier passes in the
// same frame; one that reads its own or a later pass's is refused with the
// reason, never drawn with an unbound input.
TEST(SlangRuntime, a_pass_that_reads_its_own_or_a_later_output_is_refused) {
    if (!under_xvfb()) return;
    struct Case {
        const char* preset;
        std::string error;
    };
    const Case cases[] = {
        {"ahead_own.slangp", "pass #0 reads PassOutput0, the output of pass #0 (itself) in the same frame"},
        {"ahead_alias.slangp", "pass #0 reads LATER, the output of pass #1 in the same frame"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset);
        ChainRun run(kData + c.preset, 4, 4);
        EXPECT_EQ(run.chain, nullptr);
        // Matches a part of the message, so words around it may change, but the pass numbers and
        // the input's name as the shader wrote it must be there.
        EXPECT_NE(run.error.find(c.error), std::string::npos) << run.error;
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    // Its own last picture, by number or alias, is what feedback is for.
    ChainRun feedback(kData + "feedback.slangp", 4, 4);
    // The counterpart of the refusals above: the check must not also turn away a pass that reads
    // its own output from the frame before.
    EXPECT_TRUE(feedback.chain) << feedback.error;
}

// Only a picture is forbidden: the size of every pass's output is known
// before the frame is drawn, so a pass may declare (through an include all
// passes share) or use the size of its own or a later pass's output, and
// gets this frame's size from the first frame on.
TEST(SlangRuntime, a_pass_may_know_the_size_of_its_own_or_a_later_output) {
    if (!under_xvfb()) return;
    struct Case {
        const char* preset;
        const char* shape;
    };
    const Case copies[] = {
        {"ahead_include_size.slangp", "sizes of its own and the next pass declared in a shared include, unused"},
        {"ahead_size.slangp", "the next pass's size used by number (4 wide: the picture is kept)"},
    };
    for (const Case& c : copies) {
        SCOPED_TRACE(c.shape);
        ChainRun run(kData + c.preset, 4, 4);
        // Accepting the preset is half of the test. The loop below also wants the input back
        // unchanged, which a wrong size would spoil in the second case.
        ASSERT_TRUE(run.chain) << run.error;
        const auto pixels = run.frame(0);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) expect_near(run.at(pixels, x, y), input_pixel(x, y), 1, std::to_string(x) + "," + std::to_string(y));
    }
    ChainRun run(kData + "ahead_sizes.slangp", 8, 8);
    ASSERT_TRUE(run.chain) << run.error;
    // Frame 0 shows that the sizes are known before anything has been drawn, frame 1 that they
    // stay the same afterwards.
    for (size_t frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        const auto pixels = run.frame(frame);
        expect_near(run.at(pixels, 3, 3), {6, 20, 12, 5}, 0, "own size by alias, later by number and alias, own by number");
    }
}

// Compiles and links a translated pair in this context; "" or the driver's log.
std::string link_log(const rs::Translated& glsl) {
    std::string log;
    GLuint program = glCreateProgram();
    // Pointers into `glsl`, so the two texts are not copied; the reference keeps them alive for
    // the loop.
    for (const auto& [kind, text] : {std::pair{GL_VERTEX_SHADER, &glsl.vertex}, std::pair{GL_FRAGMENT_SHADER, &glsl.fragment}}) {
        GLuint shader = glCreateShader(kind);
        const char* source = text->c_str();
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        GLint ok = 0;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        // Zero-filled, so a shader that compiles adds an empty string to the log and one that
        // fails adds terminated text.
        char buffer[1024] = {};
        if (!ok) glGetShaderInfoLog(shader, sizeof(buffer) - 1, nullptr, buffer);
        log += buffer;
        glAttachShader(program, shader);
        // GL only marks an attached shader for deletion and frees it when the program goes, so it
        // is still there for the link.
        glDeleteShader(shader);
    }
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    // Covers a failed link with no compile message, so the result is empty only when the program
    // linked and neither shader logged a failure.
    if (!linked && log.empty()) log = "link failed";
    glDeleteProgram(program);
    return log;
}

TEST(SlangRuntime, every_fixture_translates_to_glsl_es_300_and_310_that_links) {
    if (!under_xvfb()) return;
    const char* shaders[] = {"invert.slang", "copy.slang",  "sizes.slang",   "alias_mix.slang", "feedback.slang",
                             "history.slang", "lut.slang",  "store.slang",   "scale_down.slang", "lod.slang",
                             "semantics.slang"};
    for (int version : {300, 310}) {
        for (const char* name : shaders) {
            SCOPED_TRACE(std::string(name) + " as " + std::to_string(version) + " es");
            rs::StageSources sources;
            std::string error;
            // Fatal: the first fixture that cannot be read ends the whole test, and the trace
            // above names it and the version.
            ASSERT_TRUE(rs::read_stages(kData + name, &sources, &error)) << error;
            rs::Translated glsl;
            ASSERT_TRUE(rs::translate(sources, rs::Target{true, version}, &glsl, &error)) << error;
            // rfind from position 0 means "starts with". The version line has to come first, as
            // GLSL ES allows nothing but blanks and comments before it.
            EXPECT_EQ(glsl.vertex.rfind("#version " + std::to_string(version) + " es", 0), 0u);
            EXPECT_EQ(link_log(glsl), "");
        }
    }
}

// Counts 0 for a folder that does not exist, as the error code makes the loop end at once and
// nothing throws. That is the state before the first pass is stored.
size_t cache_files(const std::string& dir) {
    size_t n = 0;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) n += it->path().extension() == ".bin";
    return n;
}

TEST(SlangRuntime, compiled_passes_are_cached_on_disk_unless_the_cache_is_off) {
    if (!under_xvfb()) return;
    // Set by under_xvfb() for the child, so it must be read after that call. The folder is this
    // test's own, which is why the exact counts below hold.
    const std::string dir = std::getenv("KESTRUN_SHADER_CACHE_DIR");
    const Rgba in = input_pixel(2, 1);
    const Rgba want{inv(in.r), inv(in.g), inv(in.b), 255};
    {
        ChainRun off(kData + "alias.slangp", 4, 4, true);
        ASSERT_TRUE(off.chain) << off.error;
        // Checked before any chain with the cache on has run, so a file here could only come from
        // the chain above.
        EXPECT_EQ(cache_files(dir), 0u);
    }
    {
        ChainRun cold(kData + "invert.slangp", 4, 4, false);
        ASSERT_TRUE(cold.chain) << cold.error;
        expect_near(cold.at(cold.frame(0), 2, 1), want, 1, "cold");
    }
    // The preset has one pass, so it leaves one entry. Fatal, because the steps below need a
    // stored entry to load and to damage.
    ASSERT_EQ(cache_files(dir), 1u);
    {
        ChainRun warm(kData + "invert.slangp", 4, 4, false);
        ASSERT_TRUE(warm.chain) << warm.error;
        expect_near(warm.at(warm.frame(0), 2, 1), want, 1, "from the cache");
    }
    // A damaged entry is compiled again, never drawn from.
    for (const auto& entry : fs::directory_iterator(dir)) {
        // The entry keeps its name but now holds only a short text, so the next load finds the
        // file and has to notice that the contents are unusable.
        std::ofstream out(entry.path(), std::ios::binary | std::ios::trunc);
        out << "KSLANGC2 damaged";
    }
    ChainRun damaged(kData + "invert.slangp", 4, 4, false);
    ASSERT_TRUE(damaged.chain) << damaged.error;
    // The right pixels show that the damaged entry neither stopped the chain from loading nor
    // reached the picture.
    expect_near(damaged.at(damaged.frame(0), 2, 1), want, 1, "after damage");
}

}  // namespace
