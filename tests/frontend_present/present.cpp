// Colour conversion for upload and the placement of the game picture in the
// window, on plain data (no window, no GL context).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/platform_internal.h"
#include "frontend/dumps.h"
#include "runtime/custom_frame.h"
#include "runtime/ppu.h"
#include "video/color_lut.h"

namespace {

// The border's picture size for the record's registered machine.
int content_width() {
    const GBFrontendState& fe = gb_frontend();
    return border_content_width(fe.borders, fe.settings, fe.run.registered_ctx);
}

// The fields stand in the byte order of the converted pixel in memory. The copy in converted
// relies on the struct being exactly four bytes.
struct Rgba {
    uint8_t r, g, b, a;
};

Rgba converted(uint32_t argb) {
    std::vector<uint32_t> out;
    // The single pixel is passed as a 1 x 1 picture, and its bytes are then read in memory order,
    // so the cases can name channels without shifting.
    convert_for_upload(&argb, 1, 1, out);
    Rgba c{};
    std::memcpy(&c, out.data(), 4);
    return c;
}

TEST(ConvertForUpload, palettes_and_corrections) {
    struct Case {
        const char* what;
        int32_t palette, correction;
        uint32_t in;
        Rgba out;
    };
    // The two Pocket cases differ by one in blue, 0x62 against 0x61, which shows that a shade is
    // replaced only on an exact match. The first case has a different value in each channel, so
    // any swap or lost alpha shows.
    const Case cases[] = {
        {"plain swaps R and B, keeps alpha", 0, 0, 0x80123456u, {0x12, 0x34, 0x56, 0x80}},
        {"Pocket replaces a DMG shade", 1, 0, 0xFF73BD62u, {0x8B, 0x95, 0xA0, 0xFF}},
        {"Pocket leaves other colours", 1, 0, 0xFF73BD61u, {0x73, 0xBD, 0x61, 0xFF}},
        {"GBA pure red", 0, 2, 0xFFFF0000u, {214, 22, 22, 0xFF}},
        {"GBA pure blue clamps red at 0", 0, 2, 0xFF0000FFu, {0, 63, 167, 0xFF}},
        {"GBC keeps white", 0, 1, 0xFFFFFFFFu, {255, 255, 255, 0xFF}},
        {"palette then matrix", 3, 2, 0xFF081010u, {0, 0, 0, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The conversion takes both choices from the shared frontend state and not from arguments,
        // so they are set before each call and put back to 0 after the loop.
        gb_frontend().settings.palette_idx = c.palette;
        gb_frontend().present.color_correction = c.correction;
        const Rgba got = converted(c.in);
        EXPECT_EQ(got.r, c.out.r);
        EXPECT_EQ(got.g, c.out.g);
        EXPECT_EQ(got.b, c.out.b);
        EXPECT_EQ(got.a, c.out.a);
    }
    gb_frontend().settings.palette_idx = 0;
    gb_frontend().present.color_correction = 0;
}

TEST(ConvertForUpload, whole_rows_of_odd_length_and_the_lookup_table) {
    // Seven pixels: the four-at-a-time path and its tail agree.
    std::vector<uint32_t> in{0xFF010203u, 0xFF040506u, 0xFF070809u, 0xFF0A0B0Cu,
                             0xFF0D0E0Fu, 0xFF101112u, 0xFF131415u};
    std::vector<uint32_t> out;
    convert_for_upload(in.data(), 7, 1, out);
    // The loop below indexes the output by the input's length, so a wrong size has to stop the
    // test here.
    ASSERT_EQ(out.size(), 7u);
    for (size_t i = 0; i < in.size(); ++i) {
        const uint32_t p = in[i];
        // Green and alpha stay in place while red and blue trade places: 0xFF010203 becomes
        // 0xFF030201.
        EXPECT_EQ(out[i], (p & 0xFF00FF00u) | ((p >> 16) & 0xFF) | ((p & 0xFF) << 16)) << i;
    }

    // A screen simulation maps the picture first, as the table itself does.
    ::setenv("KESTRUNC_SCREEN", "unlit", 1);
    // This table belongs to the test and serves as the reference. The conversion uses its own,
    // which is reloaded below after the environment has changed.
    ColorLut* lut = color_lut_create_from_env();
    ASSERT_NE(lut, nullptr);
    // With a passthrough table the mapped pixels would equal the input, and the rest of the test
    // would prove nothing.
    ASSERT_FALSE(color_lut_is_passthrough(lut));
    convert_for_upload_reload_lut();
    std::vector<uint32_t> mapped(in.size());
    color_lut_map_argb8888(lut, in.data(), mapped.data(), 7, 1);
    convert_for_upload(in.data(), 7, 1, out);
    for (size_t i = 0; i < in.size(); ++i) {
        // The expectation starts from the mapped pixel and swaps it afterwards, so swapping before
        // the lookup would fail wherever the table treats red and blue differently.
        const uint32_t p = mapped[i];
        EXPECT_EQ(out[i], (p & 0xFF00FF00u) | ((p >> 16) & 0xFF) | ((p & 0xFF) << 16)) << i;
    }
    color_lut_destroy(lut);
    ::unsetenv("KESTRUNC_SCREEN");
    // Reloaded again once the variable is gone, so that later conversions in this process do not
    // keep the screen simulation.
    convert_for_upload_reload_lut();
}

// Draws nothing. The viewport test needs only a hook that is not null.
int fake_custom_render(GBContext*, uint32_t*, int, const uint32_t*) { return 0; }

// One row holds the inputs first and the expected rectangle last. Each field is copied into the
// frontend state or the custom frame before the viewport is computed.
struct ViewportCase {
    const char* what;
    bool native;
    // The cases show the meaning: -2 and -1 leave the window's mode in force, 0 to 3 choose the
    // same four modes as the mode field, and 4 takes its scale from native_scale.
    int32_t native_scaling, native_scale;
    int32_t mode;
    // 0.0 stands for no zoom asked for by the game; 2.5 replaces the scale that the mode would
    // give.
    double present_scale;
    int32_t ww, wh;
    int32_t x, y, w, h;
};

TEST(UpdateGameViewport, modes_native_scaling_and_present_scale) {
    // The expanded view's hook is installed, so the stored windowed size
    // stands in for a window.
    GBContext machine{};
    gb_custom_frame_init(&machine);
    // The shared state now points at an object on this test's stack, so the pointer has to be
    // cleared before the test returns.
    gb_frontend().run.registered_ctx = &machine;
    GBCustomFrame& frame = machine.custom;
    machine.hooks.custom_render = fake_custom_render;
    frame.width = frame.view_width = 160;
    frame.height = frame.view_height = 144;
    // In a 1000 x 720 window the ratios are 1000/160 = 6.25 and 720/144 = 5. Fitting takes 5,
    // giving 800 x 720 at x = (1000 - 800) / 2 = 100. Filling takes 6.25, giving 1000 x 900 at y =
    // (720 - 900) / 2 = -90, so a negative origin is a valid result. The zoom of 2.5 gives 400 x
    // 360, centred.
    const ViewportCase cases[] = {
        {"pixel perfect", false, -2, 1, 0, 0.0, 1000, 720, 100, 0, 800, 720},
        {"aspect fit", false, -2, 1, 1, 0.0, 1000, 720, 100, 0, 800, 720},
        {"aspect fill overflows", false, -2, 1, 2, 0.0, 1000, 720, 0, -90, 1000, 900},
        {"stretch", false, -2, 1, 3, 0.0, 1000, 720, 0, 0, 1000, 720},
        {"game's zoom", false, -2, 1, 0, 2.5, 1000, 720, 300, 180, 400, 360},
        {"native -2 keeps the mode", true, -2, 1, 3, 0.0, 1000, 720, 0, 0, 1000, 720},
        {"native -1 keeps the mode", true, -1, 1, 1, 0.0, 1000, 720, 100, 0, 800, 720},
        {"native 0 pixel perfect", true, 0, 1, 3, 0.0, 1000, 700, 180, 62, 640, 576},
        {"native 1 aspect fit", true, 1, 1, 3, 0.0, 1000, 700, 111, 0, 778, 700},
        {"native 2 aspect fill", true, 2, 1, 3, 0.0, 1000, 700, 0, -100, 1000, 900},
        {"native 3 stretch", true, 3, 1, 0, 0.0, 1000, 700, 0, 0, 1000, 700},
        {"native 4 caps the scale", true, 4, 2, 3, 0.0, 1000, 700, 340, 206, 320, 288},
        {"native 4 never below 1", true, 4, 0, 3, 0.0, 100, 100, -30, -22, 160, 144},
    };
    for (const ViewportCase& c : cases) {
        SCOPED_TRACE(c.what);
        // At 1000 x 700 the height ratio is about 4.86, which separates two modes that agree at
        // 720: pixel perfect drops to 4 and gives 640 x 576, while aspect fit rounds 777.8 to 778.
        gb_frontend().present.native_presented = c.native;
        frame.native_scaling = c.native_scaling;
        // Used by scaling 4 alone: a scale of 2 gives 320 x 288 although 4 would fit. A scale of 0
        // is raised to 1, so the picture stays 160 x 144 and overhangs a 100 x 100 window by 30
        // and 22 on each side.
        frame.native_scale = c.native_scale;
        // Most native rows set stretch here, so a result that ignored the native choice would fill
        // the window and fail.
        gb_frontend().window.render_scaling_mode = c.mode;
        gb_frontend().present.custom_present_scale = c.present_scale;
        gb_frontend().window.windowed_width = c.ww;
        gb_frontend().window.windowed_height = c.wh;
        update_game_viewport();
        EXPECT_EQ(gb_frontend().window.game_viewport[0], c.x);
        EXPECT_EQ(gb_frontend().window.game_viewport[1], c.y);
        EXPECT_EQ(gb_frontend().window.game_viewport[2], c.w);
        EXPECT_EQ(gb_frontend().window.game_viewport[3], c.h);
    }

    // A border (a texture standing in) sizes the content to 256 x 224, and
    // the game's zoom does not apply to it.
    gb_frontend().present.native_presented = false;
    gb_frontend().borders.border_enabled = true;
    // Any texture name other than 0 counts as a loaded border. Nothing is drawn in this test, so
    // no real texture is needed.
    gb_frontend().borders.border_texture = 1;
    gb_frontend().present.custom_present_scale = 2.5;
    gb_frontend().window.render_scaling_mode = 0;
    gb_frontend().window.windowed_width = 1100;
    gb_frontend().window.windowed_height = 900;
    EXPECT_EQ(content_width(), 256);
    // The smaller ratio is 900/224, about 4.02, so the scale is 4 and the content 1024 x 896, with
    // margins of (1100 - 1024) / 2 = 38 and (900 - 896) / 2 = 2. The zoom of 2.5 would have given
    // 640 x 560.
    update_game_viewport();
    EXPECT_EQ(gb_frontend().window.game_viewport[0], 38);
    EXPECT_EQ(gb_frontend().window.game_viewport[1], 2);
    EXPECT_EQ(gb_frontend().window.game_viewport[2], 1024);
    EXPECT_EQ(gb_frontend().window.game_viewport[3], 896);
    gb_frontend().borders.border_texture = 0;
    gb_frontend().borders.border_enabled = false;
    gb_frontend().present.custom_present_scale = 0.0;
    // The machine is a local object, so the shared state must let go of it here.
    gb_frontend().run.registered_ctx = nullptr;
}

TEST(UpdateGameViewport, without_window_or_view_the_scale_preset_sizes_it) {
    gb_frontend().present.native_presented = false;
    // With no window and no registered machine, the size is the scale times the game picture, 3 x
    // 160 = 480 by 3 x 144 = 432, placed at the origin.
    gb_frontend().window.scale = 3;
    update_game_viewport();
    EXPECT_EQ(gb_frontend().window.game_viewport[0], 0);
    EXPECT_EQ(gb_frontend().window.game_viewport[1], 0);
    EXPECT_EQ(gb_frontend().window.game_viewport[2], 480);
    EXPECT_EQ(gb_frontend().window.game_viewport[3], 432);
}

TEST(Presentation, null_pixels_count_nothing) {
    // The counters run on from earlier tests in the same process, so the checks compare with these
    // starting values instead of fixed numbers.
    const uint64_t presents = gb_frontend().present.present_count;
    const int32_t frames = gb_frontend().present.frame_count;
    // Drops a picture kept by an earlier test, so the null calls have nothing older to present in
    // its place.
    clear_last_guest_picture();
    render_frame_internal(nullptr, true);
    gb_platform_present_framebuffer(nullptr);
    EXPECT_EQ(gb_frontend().present.present_count, presents);
    EXPECT_EQ(gb_frontend().present.frame_count, frames);
    std::vector<uint32_t> picture(256 * 144, 0xFF445566u);
    // A valid picture passed with false counts as a presentation but not as a new guest frame.
    render_frame_internal(picture.data(), false);
    EXPECT_EQ(gb_frontend().present.present_count, presents + 1);
    EXPECT_EQ(gb_frontend().present.frame_count, frames);
    const uint32_t* shown = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(gb_platform_get_presented_frame(&shown, &w, &h), 1);
    // The presented frame is the caller's own buffer and not a copy, so the vector has to stay
    // alive while the pointer is in use.
    EXPECT_EQ(shown, picture.data());
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 144);
}

// A benchmark shows nothing, so it neither converts nor keeps a frame's
// picture until someone looks: the kept and the presented picture are then
// taken from the machine while it still holds the frame, never an older one
// in its place, and a listed dump gets the frame as it always did.
TEST(Presentation, a_benchmark_takes_a_frame_from_the_machine_only_when_looked_at) {
    GBContext* ctx = gb_context_create(nullptr);
    ASSERT_NE(ctx, nullptr);
    ASSERT_NE(ctx->ppu, nullptr);
    GBPpu* ppu = ctx->ppu;
    // The buffer sizes and comparisons below assume rows of 160 pixels without padding.
    ASSERT_EQ(ppu->line_width, 160);
    gb_frontend().run.registered_ctx = ctx;
    gb_frontend().run.benchmark_mode = true;
    clear_last_guest_picture();
    constexpr size_t kPixels = 160 * 144;
    // A frame finished and not converted yet, as the picture unit leaves it.
    const auto finish_frame = [&](uint16_t seed) {
        // The mask keeps the 15 bits of an RGB555 pixel. Another seed offsets every pixel, so the
        // three frames all differ and an older picture cannot pass for a newer one.
        for (size_t i = 0; i < kPixels; ++i) ppu->color_framebuffer[i] = static_cast<uint16_t>((i * 37 + seed) & 0x7FFF);
        // Marks the colour buffer as finished but not yet converted. The expected picture is
        // converted into a separate vector, so the machine's own copy stays untouched.
        ppu->picture_stale = 1;
        std::vector<uint32_t> argb(kPixels);
        ppu_convert_rgb555(ppu->color_framebuffer, argb.data(), kPixels);
        return argb;
    };
    const auto same = [](const uint32_t* got, const std::vector<uint32_t>& want) {
        // The null check comes first because the kept picture may be absent. The length comes from
        // the expected picture, so the other pointer must cover at least that many pixels.
        return got && std::equal(want.begin(), want.end(), got);
    };

    const std::vector<uint32_t> first = finish_frame(1);
    const int32_t frames = gb_frontend().present.frame_count;
    gb_platform_render_machine_frame(ctx);
    EXPECT_EQ(gb_frontend().present.frame_count, frames + 1);
    // Checked before anything asks for the picture, because the calls below are the ones that may
    // convert it.
    EXPECT_EQ(ppu->picture_stale, 1) << "the unseen frame was converted";
    const uint32_t* shown = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(gb_platform_get_presented_frame(&shown, &w, &h), 1);
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 144);
    EXPECT_TRUE(same(shown, first)) << "the presented picture is not the frame's";
    EXPECT_TRUE(same(last_guest_picture(), first)) << "the kept picture is not the frame's";

    // The next frame started drawing before anyone looked: the frame is gone,
    // and no older picture stands in for it.
    finish_frame(2);
    gb_platform_render_machine_frame(ctx);
    // Clearing the mark plays the part of a new frame that has begun to overwrite the buffer. The
    // first frame's picture was available earlier, so a null here shows that it is not handed out
    // again.
    ppu->picture_stale = 0;
    EXPECT_EQ(last_guest_picture(), nullptr);

    // A listed dump wants the frame: converted at once and hashed as before.
    const std::string dir = (std::filesystem::temp_directory_path() / "kestrun-fe-present-bench").string();
    std::filesystem::create_directories(dir);
    gb_platform_set_screenshot_prefix((dir + "/shot").c_str());
    // Rendering raises the counter by one, so the coming frame has the current count plus 1, and
    // that number goes into the dump list.
    const int32_t dumped = gb_frontend().present.frame_count + 1;
    gb_platform_set_dump_frames(std::to_string(dumped).c_str());
    const std::vector<uint32_t> third = finish_frame(3);
    testing::internal::CaptureStdout();
    gb_platform_render_machine_frame(ctx);
    const std::string out = testing::internal::GetCapturedStdout();
    char line[64];
    std::snprintf(line, sizeof(line), "[AUTO] Frame %d hash: %08X", dumped, dump_hash(third.data(), 160, 144));
    EXPECT_NE(out.find(line), std::string::npos) << out;
    // This stands before the kept picture is asked for, so it proves that the dump itself caused
    // the conversion.
    EXPECT_EQ(ppu->picture_stale, 0);
    EXPECT_TRUE(same(last_guest_picture(), third));

    gb_platform_set_dump_frames("");
    gb_platform_set_screenshot_prefix("screenshot");
    std::filesystem::remove_all(dir);
    // The kept picture and the registered pointer are dropped before the machine is destroyed, so
    // the shared state refers to neither afterwards.
    clear_last_guest_picture();
    gb_frontend().run.benchmark_mode = false;
    gb_frontend().run.registered_ctx = nullptr;
    gb_context_destroy(ctx);
}

}  // namespace
