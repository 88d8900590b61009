// Wide-view arming and the custom frame's size and centring rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "runtime/ppu.h"
#include "runtime/custom_frame.h"
#include "runtime/wide_view.h"

namespace {

// Checks how a requested view width becomes extra columns beside the 160 native ones, and how a
// custom frame gets its size and its centred picture. A width test resets the shared state, sets
// the environment and the command-line request, creates a context and then arms it, which is when
// the request takes effect. Request and environment outlive a context, so these tests undo both
// before they end. Margins, object tracking and custom-frame requests belong to one machine.
struct ArmResult {
    int left, right, width;
};

// Runs one whole arming cycle and copies the results out before the context is destroyed. A null
// `env_width` removes the variable, so a value inherited from the shell can't decide the outcome.
ArmResult arm_with(const char* env_width, int cli, bool dev_override) {
    gbrt_ws_reset_for_tests();
    if (env_width)
        setenv("KESTRUNC_VIEW_WIDTH", env_width, 1);
    else
        unsetenv("KESTRUNC_VIEW_WIDTH");
    if (dev_override)
        setenv("KESTRUNC_WS_WIP", "1", 1);
    else
        unsetenv("KESTRUNC_WS_WIP");
    GBContext* ctx = gb_context_create(nullptr);
    gb_ws_set_cli_request(cli);
    gb_ws_arm(ctx);
    ArmResult r{ctx->wide.extra_left, ctx->wide.extra_right, gb_ws_render_width(ctx)};
    if (ctx->ppu) {
        EXPECT_EQ(ctx->ppu->line_width, r.width);
    }
    gb_context_destroy(ctx);
    gbrt_ws_reset_for_tests();
    unsetenv("KESTRUNC_VIEW_WIDTH");
    unsetenv("KESTRUNC_WS_WIP");
    return r;
}

// A usable environment width wins over the command line, while "0" and "abc" fall back to it. The
// columns beyond 160 are halved and an odd one goes right: 201 leaves 41, so 20 and 21. A request
// for 300 is cut to 256, giving 48 and 48.
TEST(WideView, requested_widths_give_the_documented_margins) {
    struct Case {
        const char* env;
        int cli;
        int left, right;
    };
    // The developer override allows up to 256 columns whatever the game says.
    const Case cases[] = {
        {nullptr, 200, 20, 20}, {nullptr, 201, 20, 21}, {nullptr, 161, 0, 1}, {nullptr, 300, 48, 48},
        {nullptr, 160, 0, 0},   {"0", 200, 20, 20},     {"abc", 201, 20, 21}, {"240", 161, 40, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.env ? c.env : "-") + " / " + std::to_string(c.cli));
        const ArmResult r = arm_with(c.env, c.cli, true);
        EXPECT_EQ(r.left, c.left);
        EXPECT_EQ(r.right, c.right);
        EXPECT_EQ(r.width, 160 + c.left + c.right);
    }
}

TEST(WideView, game_without_opt_in_keeps_160_columns) {
    testing::internal::CaptureStderr();
    const ArmResult r = arm_with(nullptr, 200, false);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.width, 160);
    EXPECT_NE(err.find("[GBWS] view width 200 requested but this game has not opted in"), std::string::npos);
}

TEST(WideView, arming_twice_has_no_second_effect) {
    gbrt_ws_reset_for_tests();
    setenv("KESTRUNC_WS_WIP", "1", 1);
    GBContext* ctx = gb_context_create(nullptr);
    gb_ws_set_cli_request(200);
    gb_ws_arm(ctx);
    // A different width on purpose: if the second arming had any effect, the result would be 256.
    gb_ws_set_cli_request(256);
    gb_ws_arm(ctx);
    EXPECT_EQ(gb_ws_render_width(ctx), 200);
    gb_context_destroy(ctx);
    gbrt_ws_reset_for_tests();
    unsetenv("KESTRUNC_WS_WIP");
}

TEST(WideView, each_machine_arms_and_tracks_objects_on_its_own) {
    gbrt_ws_reset_for_tests();
    setenv("KESTRUNC_WS_WIP", "1", 1);
    GBContext* a = gb_context_create(nullptr);
    GBContext* b = gb_context_create(nullptr);
    gb_ws_set_cli_request(200);
    gb_ws_arm(a);
    EXPECT_EQ(gb_ws_render_width(a), 200);
    EXPECT_EQ(gb_ws_render_width(b), 160);
    EXPECT_EQ(b->ppu->line_width, 160);
    // An object position published on one machine moves no object of the other.
    gb_ws_publish_obj_context(a, 300, 20);
    // Object 0 of `a` gets 300 + 8, as a Game Boy object's X value is its screen column plus 8. On
    // `b` the 20 passed in comes back and is what its shadow entry stores.
    EXPECT_EQ(gb_ws_sidecar_track(a, 0, 20), 308);
    EXPECT_EQ(gb_ws_sidecar_track(b, 0, 20), 20);
    EXPECT_EQ(b->wide.shadow_x16[0], 20);
    // Arming `a` did not use the request up, so `b` gets 200 columns without a new one.
    gb_ws_arm(b);
    EXPECT_EQ(gb_ws_render_width(b), 200);
    EXPECT_EQ(b->ppu->line_width, 200);
    gb_context_destroy(a);
    gb_context_destroy(b);
    gbrt_ws_reset_for_tests();
    unsetenv("KESTRUNC_WS_WIP");
}

// With integer scaling, 500 / 144 gives scale 3 and the frame is 1000 / 3 = 333 by 500 / 3 = 166.
// Without it the height stays and the width follows the window's shape: 144 * 1000 / 500 = 288.
TEST(CustomFrame, fill_size_follows_window_and_scaling) {
    struct Case {
        int window_w, window_h, height, integer_scale;
        int want_w, want_h;
    };
    const Case cases[] = {
        {0, 0, 144, 0, 256, 144},        // no window: 16:9
        {0, 0, 5000, 0, 8192, 5000},     // very tall: width capped
        {1000, 500, 144, 1, 333, 166},   // integer scale 3
        {1000, 500, 144, 0, 288, 144},   // rounded to nearest
        {100, 100, 144, 0, 160, 144},    // narrow window: width at least 160
        {0, 0, 10, 0, 256, 144},         // height clamped up
    };
    for (const Case& c : cases) {
        int w = 0, h = 0;
        gb_custom_fill_size(c.window_w, c.window_h, c.height, c.integer_scale, &w, &h);
        EXPECT_EQ(w, c.want_w) << c.window_w << "x" << c.window_h << " h=" << c.height;
        EXPECT_EQ(h, c.want_h) << c.window_w << "x" << c.window_h << " h=" << c.height;
    }
}

int fake_render(GBContext*, uint32_t*, int, const uint32_t*) { return 0; }

TEST(CustomFrame, resolve_size_needs_a_renderer_and_a_request) {
    GBContext machine{};
    gb_custom_frame_init(&machine);
    int w = 0, h = 0;
    // Made before a renderer is set, this request is kept: the size stays native until the hook
    // appears, then becomes 400 by 300.
    gb_custom_request(&machine, 400, 300, -2, 1);
    gb_custom_resolve_size(&machine, 800, 600, 0, &w, &h);
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 144);
    machine.hooks.custom_render = fake_render;
    gb_custom_resolve_size(&machine, 800, 600, 0, &w, &h);
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 300);
    // Another machine's request is not this one's.
    GBContext other{};
    gb_custom_frame_init(&other);
    gb_custom_resolve_size(&other, 800, 600, 0, &w, &h);
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 144);
    gb_custom_request(&machine, 99999, 1, -2, 1);
    gb_custom_resolve_size(&machine, 800, 600, 0, &w, &h);
    EXPECT_EQ(w, 8192);
    EXPECT_EQ(h, 144);
    // Width -1 asks for the fill width, which without a window is 144 * 16 / 9 = 256.
    gb_custom_request(&machine, -1, 144, -2, 1);
    gb_custom_resolve_size(&machine, 0, 0, 0, &w, &h);
    EXPECT_EQ(w, 256);
}

TEST(CustomFrame, centring_copies_the_middle_columns_into_a_narrow_frame) {
    GBContext machine{};
    gb_custom_frame_init(&machine);
    std::vector<uint32_t> picture(160 * 144);
    for (int y = 0; y < 144; ++y)
        for (int x = 0; x < 160; ++x) picture[y * 160 + x] = 0xFF000000u | uint32_t(y << 8 | x);
    // Narrower and taller than the picture, so one call both crops (160 - 100) / 2 = 30 columns
    // from each side and pads 28 rows above and below.
    gb_custom_set_frame_size(&machine, 100, 200);
    // The filler is not black, so black rows prove that the padding was written.
    std::vector<uint32_t> frame(100 * 200, 0x12345678);
    gb_custom_center_native(&machine, frame.data(), 100, picture.data(), 160);
    EXPECT_EQ(frame[0], 0xFF000000u);  // rows above the picture are black
    const int top = (200 - 144) / 2;
    EXPECT_EQ(frame[top * 100 + 0], picture[30]);       // column 30 of row 0
    EXPECT_EQ(frame[(top + 143) * 100 + 99], picture[143 * 160 + 129]);
    EXPECT_EQ(frame[199 * 100 + 50], 0xFF000000u);
}

}  // namespace
