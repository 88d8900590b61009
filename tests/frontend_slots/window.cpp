// The player's save-state and rewind keys in a real window with the demo
// cartridge, under a virtual X server: F5 saves, F8 brings the saved
// picture back (presented frame and PNG shot), F7 picks the next slot, and
// R held plays the game backwards until it is let go.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "frontend/platform_internal.h"
#include "frontend/save_slots.h"
#include "runtime/bus.h"
#include "runtime/generated_code.h"
#include "runtime/snapshot.h"
#include "runtime/state.h"
#include "tests/frontend_slots/unrunnable_state.h"
#include "tests/support/demo_window.h"
#include "tests/support/xvfb_child.h"

namespace {

namespace fs = std::filesystem;

constexpr uint16_t kFrameCounter = 0xC005;

struct Game : kestrun_test::DemoWindow {
    uint16_t counter(void) {
        return static_cast<uint16_t>(gb_read8(ctx, kFrameCounter) | gb_read8(ctx, kFrameCounter + 1) << 8);
    }
    std::vector<uint32_t> presented(void) {
        const uint32_t* pixels = nullptr;
        int w = 0, h = 0;
        if (!gb_platform_get_presented_frame(&pixels, &w, &h)) return {};
        return std::vector<uint32_t>(pixels, pixels + static_cast<size_t>(w) * h);
    }
    // Presses and lets go of a key, then runs the frame that sees it, with
    // a window shot of that frame.
    kestrun_test::Shot press(const char* key, const std::string& shot_name) {
        EXPECT_TRUE(gb_platform_inject_key(key, -1));
        const kestrun_test::Shot s = shot(shot_name);
        EXPECT_TRUE(running);
        return s;
    }
};

// The corner notice's rectangle in window pixels when it was shown in the
// last frame, grown by `into` (a rectangle from an earlier shot).
ImRect notice_rect(ImRect into = ImRect(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX)) {
    if (ImGuiWindow* w = ImGui::FindWindowByName("##state_notice"); w && w->Active && !w->Hidden)
        into.Add(ImRect(w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y)));
    return into;
}

// A shot's pixels outside `hole`: the notice says what happened ("Saved
// ...", "Loaded ...") and so differs between shots of one picture.
std::vector<uint32_t> outside(const kestrun_test::Shot& shot, const ImRect& hole) {
    std::vector<uint32_t> out;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            if (!(x >= hole.Min.x - 1 && x <= hole.Max.x + 1 && y >= hole.Min.y - 1 && y <= hole.Max.y + 1))
                out.push_back(shot.at(x, y));
    return out;
}

void run_slot_keys(const char* state) {
    ASSERT_TRUE(gb_platform_init(2));
    Game g;
    ASSERT_NO_FATAL_FAILURE(g.start(state, "vellora"));

    for (int i = 0; i < 90; ++i) ASSERT_TRUE(g.frame());
    // Walk right for a while so pictures differ.
    gb_platform_inject_key("Right", 1);
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(g.frame());

    const kestrun_test::Shot saved_shot = g.press("F5", "after_f5");
    const ImRect saved_notice = notice_rect();
    EXPECT_TRUE(fs::exists(std::string(state) + "/vellora.state1"));
    EXPECT_EQ(gb_frontend().slots.state_notice, "Saved state to slot 1.");
    const std::vector<uint32_t> saved_picture = g.presented();
    ASSERT_FALSE(saved_picture.empty());

    for (int i = 0; i < 120; ++i) ASSERT_TRUE(g.frame());
    gb_platform_inject_key("Right", 0);
    ASSERT_TRUE(g.frame());
    EXPECT_NE(g.presented(), saved_picture) << "the game moved on";

    const kestrun_test::Shot loaded_shot = g.press("F8", "after_f8");
    EXPECT_EQ(gb_frontend().slots.state_notice, "Loaded state from slot 1.");
    EXPECT_EQ(g.presented(), saved_picture) << "the presented frame is the saved one";
    ASSERT_EQ(loaded_shot.width, saved_shot.width);
    ASSERT_EQ(loaded_shot.height, saved_shot.height);
    const ImRect notices = notice_rect(saved_notice);
    ASSERT_LT(notices.GetWidth() * notices.GetHeight(), loaded_shot.width * loaded_shot.height / 8.0f)
        << "only the corner notice is left out";
    EXPECT_TRUE(outside(loaded_shot, notices) == outside(saved_shot, notices)) << "the window shows the saved picture";

    g.press("F7", "after_f7");
    EXPECT_EQ(gb_frontend().slots.state_notice, "State slot: 2 (empty)");
    g.press("F5", "after_f5_slot2");
    EXPECT_TRUE(fs::exists(std::string(state) + "/vellora.state2"));
    const std::string all = g.prefs();
    EXPECT_NE(all.find("savestate.slot=1\n"), std::string::npos) << all;

    // R held: each frame shown is an earlier one; letting go plays on. (The
    // ring also holds the frames from before the load; stay after it.)
    for (int i = 0; i < 80; ++i) ASSERT_TRUE(g.frame());
    gb_platform_inject_key("R", 1);
    ASSERT_TRUE(g.frame());
    std::vector<int> counters;
    std::vector<std::vector<uint32_t>> pictures;
    for (int i = 0; i < 60; ++i) {
        ASSERT_TRUE(g.frame());
        counters.push_back(g.counter());
        pictures.push_back(g.presented());
    }
    EXPECT_EQ(gb_frontend().slots.rewind_status, 1);
    for (size_t i = 1; i < counters.size(); ++i) EXPECT_EQ(counters[i], counters[i - 1] - 1) << i;
    EXPECT_NE(pictures.front(), pictures.back());
    gb_platform_inject_key("R", 0);
    ASSERT_TRUE(g.frame());
    ASSERT_TRUE(g.frame());
    const int resumed = g.counter();
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(g.frame());
    EXPECT_EQ(gb_frontend().slots.rewind_status, 0);
    EXPECT_EQ(g.counter(), resumed + 10) << "play resumes on release";

    g.stop();
}

// A slot whose state passes the checks but returns into work RAM at once:
// F8 refuses it with the reason in the corner notice, and the game plays on
// in the window as it was.
void run_unrunnable_slot(const char* state) {
    ASSERT_TRUE(gb_platform_init(2));
    Game g;
    ASSERT_NO_FATAL_FAILURE(g.start(state, "vellora"));
    for (int i = 0; i < 60; ++i) ASSERT_TRUE(g.frame());
    GBContext* ctx = g.ctx;
    const uint16_t ret_at = translated_home_ret(ctx->rom);
    ASSERT_NE(ret_at, 0);
    std::vector<uint8_t> live(gb_state_size(ctx));
    gb_state_save(ctx, live.data());
    ASSERT_NO_FATAL_FAILURE(save_unrunnable_slot(ctx, live, ret_at, 0));
    ASSERT_TRUE(g.frame());

    g.press("F8", "after_f8_unrunnable");
    EXPECT_EQ(gb_frontend().slots.state_notice, "Failed to load state from slot 1: the state could not be run.");
    const uint16_t counted = g.counter();
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(g.frame());
    EXPECT_EQ(uint16_t(g.counter() - counted), 30) << "the game plays on";
    g.shot("after_f8_unrunnable_plays_on");
    g.stop();
}

TEST(SlotKeysWindow, save_load_select_and_rewind_by_keys) { kestrun_test::run_windowed(run_slot_keys); }
TEST(SlotKeysWindow, a_slot_the_game_cannot_run_from_is_refused_in_the_window) {
    kestrun_test::run_windowed(run_unrunnable_slot);
}

}  // namespace
