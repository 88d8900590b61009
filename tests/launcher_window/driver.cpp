// The scripted driver against a model, the boot-timing decision and line,
// and the text lookup.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "launcher/launcher_debug.h"
#include "launcher/launcher_platform.h"

namespace {

// A stand-in model: what the driver's operations did to it.
struct FakeModel {
    int exit_code = 0;
    int view = 0;
    int player = 0;
    // The value -1 stands for no capture yet, so a request for row 0 would still be seen as a
    // change.
    int capture_row = -1;
    int hk_capture = -1;
    // Starts true so that a test can see set_view clear it.
    bool lobby_list_requested = true;
    // Only set_view writes here, so the size counts the view changes that really reached the
    // model.
    std::vector<std::string> log;
};

// The lambdas capture nothing, so they convert to the plain function pointers the table holds.
// Each casts its void* to FakeModel, so the pointer given to launcher_debug_step_ops along with
// this table must be a FakeModel.
LauncherDebugOps fake_ops() {
    LauncherDebugOps ops = {};
    ops.exit_code = [](void* m) { return ((FakeModel*)m)->exit_code; };
    ops.set_exit_code = [](void* m, int c) { ((FakeModel*)m)->exit_code = c; };
    ops.set_view = [](void* m, int v) {
        auto* f = (FakeModel*)m;
        // View 3 is netplay in the name table tested below.
        if (v == 3) f->lobby_list_requested = false;
        f->view = v;
        f->log.push_back("view " + std::to_string(v));
    };
    ops.set_player = [](void* m, int p) { ((FakeModel*)m)->player = p; };
    ops.begin_capture = [](void* m, int r) { ((FakeModel*)m)->capture_row = r; };
    ops.begin_hk_capture = [](void* m, int h) { ((FakeModel*)m)->hk_capture = h; };
    return ops;
}

// The script has no quit, yet it ends with exit code 2, the same code quit gives. The code must
// stay 0 through frame 5, so the wait really holds the script back.
TEST(LauncherDriver, settings_wait_shot_example_runs_over_six_frames) {
    launcher_debug_init_from("view:settings;wait:2;shot:s.png");
    ASSERT_EQ(launcher_debug_active(), 1);
    FakeModel m;
    const LauncherDebugOps ops = fake_ops();
    LauncherPlatform p = {};  // no drawable: the shot is skipped, not failed
    // Capture starts after the init call, which prints its own command count to stderr. The empty
    // check below therefore covers the steps alone.
    testing::internal::CaptureStderr();
    launcher_debug_step_ops(&p, &ops, &m);  // frame 1
    EXPECT_EQ(m.view, 1);
    for (int frame = 2; frame <= 5; ++frame) {
        launcher_debug_step_ops(&p, &ops, &m);
        EXPECT_EQ(m.exit_code, 0) << "frame " << frame;
    }
    launcher_debug_step_ops(&p, &ops, &m);  // frame 6
    EXPECT_EQ(m.exit_code, 2);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "");
    // Once the model has an exit code nothing more runs.
    m.view = 9;
    // The new script would set view 0 if it ran. The model still carries exit code 2 from the
    // first script, so the step must leave the 9 in place.
    launcher_debug_init_from("view:dashboard");
    launcher_debug_step_ops(&p, &ops, &m);
    EXPECT_EQ(m.view, 9);
}

TEST(LauncherDriver, splitting_keeps_sixty_four_non_blank_commands) {
    std::string script;
    // Seventy commands go in, six over the limit. The remainder keeps the player numbers within 0
    // to 7.
    for (int i = 0; i < 70; ++i) script += "player:" + std::to_string(i % 8) + ";";
    launcher_debug_init_from(script.c_str());
    EXPECT_EQ(launcher_debug_command_count(), 64);

    testing::internal::CaptureStderr();
    // Splitting at the semicolons gives seven pieces. Five are empty or only spaces and are
    // dropped, which leaves two, and leading spaces are removed from those kept.
    launcher_debug_init_from(";;   ;  view:credits ;\tquit;;");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[dbg] script: 2 commands\n");
    ASSERT_EQ(launcher_debug_command_count(), 2);
    EXPECT_STREQ(launcher_debug_command(0), "view:credits ");  // trailing blanks stay
    EXPECT_STREQ(launcher_debug_command(1), "\tquit");         // tabs are not skipped

    // A script of blanks and a null script both replace the two commands loaded above and leave
    // the driver inactive.
    launcher_debug_init_from("   ;;");
    EXPECT_EQ(launcher_debug_active(), 0);
    launcher_debug_init_from(nullptr);
    EXPECT_EQ(launcher_debug_active(), 0);
}

TEST(LauncherDriver, commands_reach_the_model_with_their_bounds) {
    // There are eleven commands and each takes one step, so the steps below follow the script's
    // order. A command added here needs a step at the same place.
    launcher_debug_init_from(
        "player:12;player:-3;player:4x;view:netplay;view:nowhere;capbtn:5;caphk:2;wait:junk;bogus;key:nokey;quit");
    FakeModel m;
    const LauncherDebugOps ops = fake_ops();
    LauncherPlatform p = {};
    testing::internal::CaptureStderr();
    launcher_debug_step_ops(&p, &ops, &m);
    // Player 12 is clamped to 7, the highest index.
    EXPECT_EQ(m.player, 7);
    launcher_debug_step_ops(&p, &ops, &m);
    // A negative number is clamped to 0. The 7 from the step before makes this visible.
    EXPECT_EQ(m.player, 0);
    launcher_debug_step_ops(&p, &ops, &m);
    EXPECT_EQ(m.player, 4);  // atoi reads the leading digits
    launcher_debug_step_ops(&p, &ops, &m);
    EXPECT_EQ(m.view, 3);
    EXPECT_FALSE(m.lobby_list_requested);
    launcher_debug_step_ops(&p, &ops, &m);
    EXPECT_EQ(m.view, 3);  // unknown names are ignored
    // The log still holds one entry, so the unknown name never got as far as set_view.
    EXPECT_EQ(m.log.size(), 1u);
    launcher_debug_step_ops(&p, &ops, &m);
    EXPECT_EQ(m.capture_row, 5);
    launcher_debug_step_ops(&p, &ops, &m);
    EXPECT_EQ(m.hk_capture, 2);
    launcher_debug_step_ops(&p, &ops, &m);  // wait:junk waits 0 frames
    launcher_debug_step_ops(&p, &ops, &m);  // bogus
    launcher_debug_step_ops(&p, &ops, &m);  // key:nokey
    // Unknown commands and keys use up their step without ending the script. Had wait:junk held
    // even one frame, quit would not run on the next step.
    EXPECT_EQ(m.exit_code, 0);
    launcher_debug_step_ops(&p, &ops, &m);  // quit
    EXPECT_EQ(m.exit_code, 2);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[dbg] unknown command: bogus\n"), std::string::npos);
    EXPECT_NE(err.find("[dbg] unknown key: nokey\n"), std::string::npos);
}

// Matching is exact and case-sensitive: "settings" gives 1 but "Settings" gives -1, the result for
// a name that is not known.
TEST(LauncherDriver, view_names_map_to_their_views) {
    const struct {
        const char* name;
        int view;
    } cases[] = {{"dashboard", 0}, {"settings", 1}, {"controller", 2}, {"netplay", 3},     {"assist_tools", 5},
                 {"credits", 6},   {"lobby", 7},    {"netplay_mode", 8}, {"mods", -1}, {"Settings", -1}};
    for (const auto& c : cases) EXPECT_EQ(launcher_debug_view_index(c.name), c.view) << c.name;
}

TEST(LauncherDriver, key_click_and_text_commands_push_events) {
    // The key table needs SDL's keyboard, which comes with video.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // Starting SDL can queue events of its own, which would upset the exact count and the indexes
    // below.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    launcher_debug_init_from("key:x;key:escape;click:200.5,100;text:hello there, this text is longer than thirty-one bytes");
    FakeModel m;
    const LauncherDebugOps ops = fake_ops();
    LauncherPlatform p = {};
    for (int i = 0; i < 4; ++i) launcher_debug_step_ops(&p, &ops, &m);
    std::vector<SDL_Event> got;
    SDL_Event e;
    while (SDL_PollEvent(&e)) got.push_back(e);
    // Each key gives a press and a release, the click gives motion, press and release, and the
    // text gives one event: 2 + 2 + 3 + 1 = 8. This must be an assertion that stops the test,
    // since the indexes below would otherwise read past the end.
    ASSERT_EQ(got.size(), 8u);
    EXPECT_EQ(got[0].type, (Uint32)SDL_KEYDOWN);
    EXPECT_EQ(got[0].key.keysym.sym, SDLK_x);
    EXPECT_EQ(got[0].key.keysym.scancode, SDL_SCANCODE_X);
    EXPECT_EQ(got[0].key.state, SDL_PRESSED);
    EXPECT_EQ(got[1].type, (Uint32)SDL_KEYUP);
    EXPECT_EQ(got[1].key.state, SDL_RELEASED);
    EXPECT_EQ(got[2].key.keysym.sym, SDLK_ESCAPE);
    EXPECT_EQ(got[4].type, (Uint32)SDL_MOUSEMOTION);
    // The event holds whole pixels, so 200.5 becomes 200.
    EXPECT_EQ(got[4].motion.x, 200);
    EXPECT_EQ(got[5].type, (Uint32)SDL_MOUSEBUTTONDOWN);
    EXPECT_EQ(got[5].button.button, SDL_BUTTON_LEFT);
    EXPECT_EQ(got[5].button.clicks, 1);
    EXPECT_EQ(got[5].button.y, 100);
    EXPECT_EQ(got[6].type, (Uint32)SDL_MOUSEBUTTONUP);
    EXPECT_EQ(got[7].type, (Uint32)SDL_TEXTINPUT);
    // SDL's text event has room for 32 bytes including the NUL, so the event carries the first 31.
    // The full text stays available through launcher_debug_last_text.
    EXPECT_EQ(std::string(got[7].text.text), std::string("hello there, this text is longer than thirty-one bytes").substr(0, 31));
    EXPECT_STREQ(launcher_debug_last_text(), "hello there, this text is longer than thirty-one bytes");
    SDL_Quit();
}

// Without the counter the answer is no. Otherwise a non-empty psx value decides alone, so "0"
// beats an lng of "1", while an empty one counts as unset and lets lng decide. An lng that is
// null, empty or starts with '0' means no, so "0yes" is off and "yes" is on.
TEST(LauncherBootTiming, decision_table) {
    const struct {
        const char* psx;
        const char* lng;
        bool counter;
        bool want;
    } cases[] = {
        {nullptr, nullptr, true, false}, {nullptr, "1", true, true},  {nullptr, "0", true, false},
        {nullptr, "0yes", true, false},  {nullptr, "yes", true, true}, {"0", "1", true, false},
        {"", "1", true, true},           {"1", nullptr, true, true},   {nullptr, "1", false, false},
        {nullptr, "", true, false},
    };
    for (const auto& c : cases) {
        // A std::string must not be built from a null pointer, so null values are shown as a dash.
        SCOPED_TRACE(std::string(c.psx ? c.psx : "-") + "/" + (c.lng ? c.lng : "-"));
        EXPECT_EQ(launcher_boot_timing_wanted(c.psx, c.lng, c.counter), c.want);
    }
}

TEST(LauncherBootTiming, marks_print_elapsed_and_total_times) {
    // A value left in the environment could override the LNG variable set next.
    unsetenv("PSX_LAUNCHER_BOOT_TIMING");
    setenv("LNG_BOOT_TIMING", "1", 1);
    launcher_boot_timing_reset();
    testing::internal::CaptureStderr();
    launcher_boot_timing_mark("lkv:run_window:enter");
    launcher_boot_timing_mark(nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    // Times are padded on the left, so the pattern allows up to six spaces before the digits. A
    // line of another shape would not match and its label would be missing from the list.
    const std::regex line(R"(\[boot-timing\] \+ {0,6}\d+\.\d ms  total  {0,6}\d+\.\d ms  (\S+)\n)");
    auto it = std::sregex_iterator(err.begin(), err.end(), line);
    std::vector<std::string> labels;
    for (; it != std::sregex_iterator(); ++it) labels.push_back((*it)[1]);
    EXPECT_EQ(labels, (std::vector<std::string>{"lkv:run_window:enter", "?"})) << err;
    // The first mark after a reset starts the clock, so both of its times are exactly zero. The
    // second mark's times vary and are checked by shape alone.
    EXPECT_EQ(err.rfind("[boot-timing] +    0.0 ms  total     0.0 ms  lkv:run_window:enter\n", 0), 0u) << err;

    setenv("LNG_BOOT_TIMING", "0", 1);
    // The reset comes after the environment change and before the next mark, so that the mark
    // works from the new setting.
    launcher_boot_timing_reset();
    testing::internal::CaptureStderr();
    launcher_boot_timing_mark("quiet");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The environment is shared by the whole process, so it is cleared to keep later tests from
    // inheriting the setting.
    unsetenv("LNG_BOOT_TIMING");
    launcher_boot_timing_reset();
}

TEST(LauncherText, lookup_returns_the_text_and_empty_for_null) {
    EXPECT_STREQ(launcher_i18n_text("PLAY"), "PLAY");
    EXPECT_STREQ(launcher_i18n_text(nullptr), "");
    // The test picks no language, so it relies on English being in effect already.
    EXPECT_STREQ(launcher_i18n_language(), "en");
}

}  // namespace
