// The "Advanced" section: the rewind line and the rewind-buffer slider, typed
// values kept in range, the audio device on SDL's dummy driver, and a
// binding capture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "host/host_paths.h"
#include "frontend/platform_internal.h"
#include "frontend/settings_sections.h"
#include "section_ui.h"

namespace fs = std::filesystem;

namespace {

// Gives each test its own empty state directory, known rewind preferences and default bindings.
// The tests draw the section through SectionUi, act on its widgets by id, and then compare three
// things: the shared state behind gb_frontend(), the text on screen, and the text of
// runtime_prefs.ini.
class Advanced : public ::testing::Test {
protected:
    fs::path state;
    void SetUp() override {
        // The process id keeps test programs that run side by side apart. Tests in one process
        // share the path, so the directory is emptied before use.
        state = fs::temp_directory_path() / ("kestrun_settings_advanced_" + std::to_string(::getpid()));
        fs::remove_all(state);
        fs::create_directories(state);
        setenv("KESTRUN_STATE_DIR", state.string().c_str(), 1);
        gb_host_paths_reset();
        // gb_frontend() returns state that outlives a test, so the starting values are set here.
        // The ring test relies on the 20 MB.
        gb_frontend().prefs.emulation_rewind = true;
        gb_frontend().prefs.emulation_rewind_granularity = 1;
        gb_frontend().prefs.emulation_rewind_buffer_mb = 20;
        cancel_binding_capture(gb_frontend().input);
        set_default_input_bindings(gb_frontend().input);
    }
    void TearDown() override {
        // A failed ASSERT returns from the test body before its own cleanup, so the rewind data
        // and the registered context are let go here as well.
        rewind_free();
        gb_frontend().run.registered_ctx = nullptr;
        fs::remove_all(state);
        unsetenv("KESTRUN_STATE_DIR");
        gb_host_paths_reset();
    }
    // The whole file as text. A file that was never written reads as "", which is how a test sees
    // that nothing was saved.
    std::string prefs(void) const {
        std::ifstream in(state / "runtime_prefs.ini");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // The section opened in a fresh frame.
    static void open(SectionUi& ui) {
        ui.press(ui.in_bare("Advanced"));
        ui.frame();
    }
};

TEST(RewindLine, held_seconds_and_the_room_left) {
    struct Case {
        uint32_t entries;
        int granularity;
        uint64_t used, capacity;
        const char* text;
    };
    // At 60 frames a second, 120 entries of 1 frame hold 120 / 60 = 2 s, and 61 entries of 4
    // frames hold 244 / 60, shown as 4 s. The room scales the held time by capacity over use: 2 s
    // * 20 MB / 10 MB = 4 s, and 2 s * 20971520 / 314573 is about 133 s. With a capacity of 0 the
    // line leaves the room out.
    const Case cases[] = {
        {120, 1, 0, 0, "Holds 2 s"},
        {120, 1, 10u << 20, 20u << 20, "Holds 2 s, room for about 4 s (10 MB of 20 MB)"},
        {120, 1, 314573u, 20u << 20, "Holds 2 s, room for about 133 s (0.3 MB of 20 MB)"},
        {60, 1, 10u << 20, 20u << 20, "Holds 1 s"},  // too few entries to judge the room
        {61, 4, 20u << 20, 20u << 20, "Holds 4 s, room for about 4 s (20 MB of 20 MB)"},
        {0, 1, 0, 0, "Holds 0 s"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rewind_hold_text(c.entries, c.granularity, c.used, c.capacity, 20), c.text) << c.entries;
}

TEST(RewindSlider, only_a_finished_drag_to_another_value_commits) {
    GBRewindBufferSlider slider;
    slider.buffer_mb = 20;
    int32_t committed = 0;
    // The drag passes 30, 64 and 40 and comes back to 20 while the slider is held. No held step
    // may commit, however far the value is from the 20 in force.
    for (int mb : {30, 64, 40, 20}) {
        slider.buffer_mb = mb;
        EXPECT_FALSE(rewind_buffer_slider_step(&slider, 20, true, &committed)) << mb;
    }
    EXPECT_FALSE(rewind_buffer_slider_step(&slider, 20, false, &committed)) << "back where it began";
    // The same value of 64 is stepped twice: held, it reports nothing; released, it returns true
    // and hands 64 out through the pointer.
    slider.buffer_mb = 64;
    EXPECT_FALSE(rewind_buffer_slider_step(&slider, 20, true, &committed));
    EXPECT_TRUE(rewind_buffer_slider_step(&slider, 20, false, &committed));
    EXPECT_EQ(committed, 64);
}

// Follows one setting through the slider's working value, the preference, the file and the ring's
// capacity. The first edit wanders to 64 and ends at 20, so it must leave no trace. The second
// ends at 64 and must reach all of them.
TEST_F(Advanced, rewind_buffer_changes_when_the_edit_ends_and_the_ring_is_rebuilt) {
    GBContext* ctx = gb_context_create(vellora_default_config());
    ASSERT_NE(ctx, nullptr);
    gb_frontend().run.registered_ctx = ctx;
    // before_frame() runs with a finished frame on the registered context. After it the ring
    // reports the preference in bytes: 20 << 20 = 20971520.
    ctx->frame_done = 1;
    before_frame();
    GBPlatformRewindInfo info{};
    rewind_fill_info(&info);
    EXPECT_EQ(info.capacity, 20u << 20);

    SectionUi ui(draw_settings_advanced);
    open(ui);
    EXPECT_TRUE(ui.shows("Holds ")) << ui.text();
    const ImGuiID slider = ui.in_bare("Rewind Buffer (MB)");
    // Held by keyboard or pad: active from the first press to the second.
    ImGui::ActivateItem(slider);
    // ActivateItem() only queues a request that ImGui takes up in a later frame, so frames have to
    // pass before ActiveId names the slider.
    ui.frame();
    ui.frame();
    ASSERT_EQ(GImGui->ActiveId, slider);
    for (int mb : {64, 20}) {
        gb_frontend().settings_window.rewind_buffer_slider.buffer_mb = mb;  // as the drag moves it
        ui.frame();
        EXPECT_EQ(gb_frontend().prefs.emulation_rewind_buffer_mb, 20);
    }
    // This second press ends the edit. The working value is 20 again, equal to the preference, so
    // there is nothing to commit.
    ui.press(slider);
    EXPECT_NE(GImGui->ActiveId, slider);
    EXPECT_EQ(gb_frontend().prefs.emulation_rewind_buffer_mb, 20);
    // An empty file proves that no save took place, which a check for the old value alone could
    // not show.
    EXPECT_EQ(prefs(), "") << "nothing changed, nothing written";
    rewind_fill_info(&info);
    EXPECT_EQ(info.capacity, 20u << 20);

    ImGui::ActivateItem(slider);
    ui.frame();
    ui.frame();
    gb_frontend().settings_window.rewind_buffer_slider.buffer_mb = 64;
    ui.frame();
    EXPECT_EQ(gb_frontend().prefs.emulation_rewind_buffer_mb, 20) << "still dragging";
    ui.press(slider);
    EXPECT_EQ(gb_frontend().prefs.emulation_rewind_buffer_mb, 64);
    EXPECT_NE(prefs().find("emulation.rewind_buffer_mb=64\n"), std::string::npos) << prefs();
    // The release changes the preference and the file. The capacity is read after one more
    // before_frame(), and must then be 64 << 20 = 67108864 bytes.
    before_frame();
    rewind_fill_info(&info);
    EXPECT_EQ(info.capacity, 64u << 20);
    // The context is unregistered and the rewind data freed before the context is destroyed, so
    // the shared state keeps no pointer to it.
    gb_frontend().run.registered_ctx = nullptr;
    rewind_free();
    gb_context_destroy(ctx);
}

TEST_F(Advanced, typed_slider_values_stay_in_range) {
    // Both start away from the values expected below, 4 against 1 and 1 against 4, so input that
    // is ignored instead of clamped fails the test.
    gb_frontend().prefs.emulation_rewind_granularity = 4;
    gb_frontend().prefs.emulation_preemptive_frames = 1;
    SectionUi ui(draw_settings_advanced);
    open(ui);
    ui.type(ui.in_bare("Rewind Frames"), "0");
    EXPECT_EQ(gb_frontend().prefs.emulation_rewind_granularity, 1);
    EXPECT_NE(prefs().find("emulation.rewind_granularity=1\n"), std::string::npos) << prefs();
    ui.type(ui.in_bare("Preemptive Frames"), "9");
    EXPECT_EQ(gb_frontend().prefs.emulation_preemptive_frames, 4);
    // The upper end of the same slider: 40 becomes 32, as 0 became 1 at the lower end.
    ui.type(ui.in_bare("Rewind Frames"), "40");
    EXPECT_EQ(gb_frontend().prefs.emulation_rewind_granularity, 32);
}

TEST_F(Advanced, system_default_and_reset_audio_on_the_dummy_driver) {
    // SDL chooses its driver when the audio subsystem starts, so the variable has to be set first.
    // The dummy driver needs no sound hardware.
    SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    // The unknown name goes into the live audio state and the preference alike. The reopen then
    // falls back to the default device, which the section has to report.
    gb_frontend().audio.audio_target_device_name = gb_frontend().prefs.audio_device_name = "No Such Device";
    reopen_audio_output_device(gb_frontend().audio, false);
    refresh_audio_output_devices(gb_frontend().audio);
    SectionUi ui(draw_settings_advanced);
    open(ui);
    EXPECT_TRUE(ui.shows("Requested device unavailable; using default.")) << ui.text();

    const ImGuiID combo = ui.in_bare("Output Device");
    ui.press(combo);
    // ImGui draws an open combo's list in a window of its own, named "##Combo_00" at the first
    // popup level. The entries' ids hang from that window, not from the section's.
    const ImGuiID list = SectionUi::window_id("##Combo_00");
    ui.press(SectionUi::id(list, "System Default"));
    EXPECT_EQ(gb_frontend().audio.audio_target_device_name, "");
    EXPECT_EQ(gb_frontend().prefs.audio_device_name, "");
    EXPECT_NE(gb_frontend().audio.audio_device, 0u);
    EXPECT_EQ(gb_frontend().audio.audio_active_device_name, "System Default");
    EXPECT_NE(prefs().find("audio.device_name=\n"), std::string::npos) << prefs();
    ui.frame();
    EXPECT_TRUE(ui.shows("Active: System Default"));
    EXPECT_FALSE(ui.shows("Requested device unavailable"));

    // Each audio setting exists twice, live and as a preference. Both copies are moved off the
    // expected values, so a reset that misses one of them shows up.
    gb_frontend().audio.audio_output_enabled = gb_frontend().prefs.audio_enabled = false;
    gb_frontend().audio.audio_muted = gb_frontend().prefs.audio_muted = true;
    gb_frontend().audio.audio_latency_ms = gb_frontend().prefs.audio_latency_ms = 200;
    gb_frontend().audio.audio_volume_percent = gb_frontend().prefs.audio_volume_percent = 150;
    gb_frontend().audio.speed_audio_mode = gb_frontend().prefs.audio_fast_forward = 2;
    gb_frontend().audio.audio_target_device_name = gb_frontend().prefs.audio_device_name = "Elsewhere";
    ui.press(ui.in_bare("Reset Audio"));
    EXPECT_TRUE(gb_frontend().audio.audio_output_enabled && gb_frontend().prefs.audio_enabled);
    EXPECT_FALSE(gb_frontend().audio.audio_muted.load() || gb_frontend().prefs.audio_muted);
    EXPECT_EQ(gb_frontend().audio.audio_latency_ms, 80);
    EXPECT_EQ(gb_frontend().prefs.audio_latency_ms, 80);
    EXPECT_EQ(gb_frontend().audio.audio_volume_percent.load(), 100);
    EXPECT_EQ(gb_frontend().prefs.audio_volume_percent, 100);
    EXPECT_EQ(gb_frontend().audio.speed_audio_mode, 1);
    EXPECT_EQ(gb_frontend().prefs.audio_fast_forward, 1);
    EXPECT_EQ(gb_frontend().prefs.audio_device_name, "");
    EXPECT_NE(gb_frontend().audio.audio_device, 0u);
    const std::string saved = prefs();
    EXPECT_NE(saved.find("audio.latency_ms=80\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("audio.muted=0\n"), std::string::npos) << saved;
    // The device is closed while the audio subsystem still runs, and the subsystem is left last.
    audio_output_shutdown(gb_frontend().audio);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

TEST_F(Advanced, capture_line_waits_for_a_key_and_the_key_commits) {
    SectionUi ui(draw_settings_advanced);
    open(ui);
    EXPECT_FALSE(ui.shows("Waiting for"));
    // Slots count from 0 in the code and from 1 on screen, so slot 0 reads as "slot 1" here and
    // slot 1 as "slot 2" further down.
    start_binding_capture(gb_frontend().input, GB_CAPTURE_KEYBOARD, GB_ACTION_UP, 0);
    ui.frame();
    EXPECT_TRUE(ui.shows("Waiting for keyboard input for up slot 1")) << ui.text();
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.scancode = SDL_SCANCODE_I;
    // The event goes straight to the capture handler, past SDL's queue. A true result means that
    // the capture used it up.
    EXPECT_TRUE(input_capture_handle_event(gb_frontend().input, gb_frontend().run.registered_ctx, &key));
    EXPECT_FALSE(gb_frontend().input.binding_capture_active);
    EXPECT_EQ(gb_frontend().input.keyboard_bindings[GB_ACTION_UP][0].kind, GB_BINDING_KEY);
    EXPECT_EQ(gb_frontend().input.keyboard_bindings[GB_ACTION_UP][0].code, SDL_SCANCODE_I);
    ui.frame();
    EXPECT_FALSE(ui.shows("Waiting for"));

    start_binding_capture(gb_frontend().input, GB_CAPTURE_CONTROLLER, GB_ACTION_START, 1);
    ui.frame();
    EXPECT_TRUE(ui.shows("Waiting for controller input for start slot 2"));
    ui.press(ui.in_bare("Cancel Capture"));
    EXPECT_FALSE(gb_frontend().input.binding_capture_active);
    ui.press(ui.in_bare("Reset Controls"));
    EXPECT_NE(gb_frontend().input.keyboard_bindings[GB_ACTION_UP][0].code, SDL_SCANCODE_I);
    EXPECT_NE(prefs().find("="), std::string::npos) << "saved";
}

}  // namespace
