// The runtime menu's footer and its Audio row over the demo cartridge in a
// real window (under a virtual X server): at every window scale from 1x the
// hints and Resume lie wholly in the menu, clear of each other, and show
// letters; with no sound device the game starts with a notice that says so
// and the Audio row reads "No sound device". Shots in
// build/test-artifacts/runtime_menu/.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "frontend/platform_internal.h"
#include "frontend/runtime_menu/render_imgui_text.h"
#include "frontend/runtime_menu_items.h"
#include "tests/support/demo_window.h"
#include "tests/support/xvfb_child.h"

namespace {

VuvaziRuntimeUi* menu(void) { return static_cast<VuvaziRuntimeUi*>(gb_frontend().menu.runtime_ui); }

bool inside(const float inner[4], const float outer[4]) {
    return inner[0] >= outer[0] && inner[1] >= outer[1] && inner[2] <= outer[2] && inner[3] <= outer[3];
}
bool overlap(const float a[4], const float b[4]) { return a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3]; }

// Pixels of a rectangle lighter than its darkest one by more than 60 in a
// channel: the strokes of its letters.
int strokes(const kestrun_test::Shot& shot, const float r[4]) {
    uint32_t dark = 0xFFFFFF;
    int darkest = 3 * 255;
    for (int y = int(r[1]); y < int(r[3]) && y < shot.height; ++y)
        for (int x = int(r[0]); x < int(r[2]) && x < shot.width; ++x) {
            const uint32_t c = shot.at(x, y);
            const int sum = int(c & 0xFF) + int((c >> 8) & 0xFF) + int((c >> 16) & 0xFF);
            if (sum < darkest) darkest = sum, dark = c;
        }
    int lit = 0;
    for (int y = int(r[1]); y < int(r[3]) && y < shot.height; ++y)
        for (int x = int(r[0]); x < int(r[2]) && x < shot.width; ++x) lit += kestrun_test::channel_distance(shot.at(x, y), dark) > 60;
    return lit;
}

void keep_shots(void) {
    const std::string dir = std::string(KESTRUN_BINARY_DIR) + "/test-artifacts/runtime_menu";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    setenv("KESTRUN_KEEP_SHOTS", dir.c_str(), 0);
}

void run_footer(const char* state) {
    for (int scale = 1; scale <= 6; ++scale) {
        SCOPED_TRACE(std::to_string(scale) + "x");
        std::remove((std::string(state) + "/runtime_prefs.ini").c_str());
        ASSERT_TRUE(gb_platform_init(scale));
        kestrun_test::DemoWindow g;
        ASSERT_NO_FATAL_FAILURE(g.start(state));
        gb_frontend().pacing.menu_pauses_game = false;
        g.frames(20);
        ASSERT_NO_FATAL_FAILURE(g.point(1, 1));
        g.tap("Escape");
        ASSERT_TRUE(vuvazi_runtime_ui_is_open(menu()));
        g.frames(2);
        const kestrun_test::Shot shot = g.shot("footer-" + std::to_string(scale) + "x");
        ASSERT_FALSE(shot.pixels.empty());
        float status[4], resume[4], window[4], hints[4][4];
        std::string texts[4];
        runtime_ui_imgui_drawn_rects(status, resume, window);
        const size_t count = runtime_ui_imgui_hints(hints, texts, 4);
        ASSERT_GE(count, 1u) << "a hint is drawn";
        EXPECT_NE(texts[count - 1].find("Navigate"), std::string::npos) << "the navigation hint: " << texts[count - 1];
        if (scale >= 3) {
            EXPECT_EQ(count, 3u) << "all three hints";
        }
        EXPECT_TRUE(inside(resume, window)) << "Resume lies in the menu";
        EXPECT_GE(strokes(shot, resume), 20) << "Resume's label";
        for (size_t i = 0; i < count; ++i) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(inside(hints[i], window)) << hints[i][0] << "," << hints[i][1] << " " << hints[i][2] << ","
                                                  << hints[i][3];
            EXPECT_FALSE(overlap(hints[i], resume)) << "Resume covers the hint";
            for (size_t k = 0; k < i; ++k) EXPECT_FALSE(overlap(hints[i], hints[k]));
            EXPECT_GE(strokes(shot, hints[i]), 20) << "the hint's letters";
        }
        g.tap("Escape");
        g.stop();
    }
}

TEST(MenuFooterWindow, hints_and_resume_are_apart_and_readable_from_1x_to_6x) {
    if (!kestrun_test::in_xvfb_child()) keep_shots();
    kestrun_test::run_windowed(run_footer);
}

void run_no_sound(const char* state) {
    // A driver no SDL has: its audio cannot start, as on a machine
    // without a sound device.
    setenv("SDL_AUDIODRIVER", "kestrun-no-such-driver", 1);
    ASSERT_TRUE(gb_platform_init(3));
    EXPECT_EQ(gb_frontend().audio.audio_device, 0u);
    EXPECT_EQ(gb_frontend().slots.state_notice, kNoSoundDeviceNotice) << "the first notice";
    kestrun_test::DemoWindow g;
    ASSERT_NO_FATAL_FAILURE(g.start(state));
    gb_frontend().pacing.menu_pauses_game = false;  // one frame at a time here, menu or not
    // The notice shows for three seconds from the start; a busy machine may
    // spend them loading, so the shot counts them from here.
    gb_frontend().slots.state_notice_ms = SDL_GetTicks64();
    g.frames(3);
    const kestrun_test::Shot notice = g.shot("no_sound_notice");
    ASSERT_FALSE(notice.pixels.empty());
    // The notice's corner window at the bottom left, against the same
    // corner once the notice is over.
    gb_frontend().slots.state_notice.clear();
    g.frames(2);
    const kestrun_test::Shot after = g.shot("no_sound_notice_over");
    const float s = ImGui::GetIO().FontGlobalScale;
    const int nx = static_cast<int>(8 * s) + 3, ny = notice.height - static_cast<int>(8 * s) - 8;
    EXPECT_GT(kestrun_test::channel_distance(notice.at(nx, ny), after.at(nx, ny)), 40) << "the notice is drawn";

    g.tap("Escape");
    ASSERT_TRUE(vuvazi_runtime_ui_is_open(menu()));
    for (size_t i = 0; i < menu()->section_count && std::string(menu()->sections[menu()->selected_section]) != "Audio"; ++i)
        g.tap("Down");
    g.tap("Return");
    ASSERT_TRUE(menu()->in_section);
    const VuvaziRuntimeUiItem* row = vuvazi_runtime_ui_section_item(menu(), menu()->selected_section, 0);
    ASSERT_NE(row, nullptr);
    ASSERT_STREQ(row->key, "audio.enabled");
    char value[128];
    runtime_ui_imgui_value_text(menu(), row, value, sizeof(value));
    EXPECT_STREQ(value, "No sound device");
    EXPECT_FALSE(vuvazi_runtime_ui_item_enabled(menu(), row)) << "nothing to switch";
    g.frames(2);
    EXPECT_FALSE(g.shot("no_sound_menu").pixels.empty());
    g.stop();
}

TEST(MenuFooterWindow, without_a_sound_device_the_audio_row_and_a_first_notice_say_so) {
    if (!kestrun_test::in_xvfb_child()) keep_shots();
    kestrun_test::run_windowed(run_no_sound);
}

}  // namespace
