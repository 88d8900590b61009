// The launcher platform layer's rules on plain data and on SDL without a
// window: the size fit, the metrics, the environment overrides, the colour
// key, the picker's extension table and the controller slots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_dialog.h"
#include "launcher/launcher_platform.h"
#include "tga.h"
#include "xvfb_self.h"

namespace {

TEST(LauncherPlatformFit, request_fits_the_usable_area_with_floors) {
    struct Case {
        int area_w, area_h, want_w, want_h;
    } cases[] = {
        {1280, 720, 820, 656},    // scaled by 656 / 880
        {1000, 700, 820, 636},    // scaled width 795 raised to 820
        {700, 1000, 636, 600},    // scaled height 508 raised to 600
        {1920, 1080, 1100, 880},  // fits as it is
        {60, 60, 1100, 880},      // no usable area left after the margin
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.area_w) + "x" + std::to_string(c.area_h));
        int w = 0, h = 0;
        launcher_fit_request(1100, 880, true, c.area_w, c.area_h, &w, &h);
        EXPECT_EQ(w, c.want_w);
        EXPECT_EQ(h, c.want_h);
    }
    int w = 0, h = 0;
    launcher_fit_request(1100, 880, false, 0, 0, &w, &h);
    EXPECT_EQ(w, 1100);
    EXPECT_EQ(h, 880);
}

TEST(LauncherPlatformMetrics, scale_ui_size_and_mouse_ratio) {
    // A 150 % display whose window is measured in physical pixels.
    LauncherMetrics m = launcher_compute_metrics(1650, 1320, 1650, 1320, 144.0f, 0);
    EXPECT_FLOAT_EQ(m.ui_scale, 1.5f);
    EXPECT_EQ(m.ui_width, 1100);
    EXPECT_EQ(m.ui_height, 880);
    EXPECT_FLOAT_EQ(m.mouse_ratio, 1.5f);
    // A system that scales the drawable itself: logical window, ratio 1.
    m = launcher_compute_metrics(1100, 880, 2200, 1760, 96.0f, 0);
    EXPECT_FLOAT_EQ(m.ui_scale, 2.0f);
    EXPECT_EQ(m.ui_width, 1100);
    EXPECT_FLOAT_EQ(m.mouse_ratio, 1.0f);
    // 96 DPI, no scaling at all.
    m = launcher_compute_metrics(1100, 880, 1100, 880, 96.0f, 0);
    EXPECT_FLOAT_EQ(m.ui_scale, 1.0f);
    EXPECT_FLOAT_EQ(m.mouse_ratio, 1.0f);
    // A forced scale of 2 on a 2200 x 1760 window.
    m = launcher_compute_metrics(2200, 1760, 2200, 1760, 96.0f, 2.0f);
    EXPECT_FLOAT_EQ(m.ui_scale, 2.0f);
    EXPECT_EQ(m.ui_width, 1100);
    EXPECT_EQ(m.ui_height, 880);
    EXPECT_FLOAT_EQ(m.mouse_ratio, 2.0f);
}

TEST(LauncherPlatformEnv, force_scale_and_usable_bounds_accept_only_good_values) {
    struct ScaleCase {
        const char* text;
        float want;
    } scales[] = {{"1", 0}, {"4.5", 0}, {"abc", 0}, {"", 0}, {nullptr, 0}, {"2", 2.0f}, {"4", 4.0f}, {"1.25", 1.25f}};
    for (const ScaleCase& c : scales) {
        SCOPED_TRACE(c.text ? c.text : "(unset)");
        EXPECT_FLOAT_EQ(launcher_parse_force_scale(c.text), c.want);
    }
    struct BoundsCase {
        const char* text;
        int ok, w, h;
    } bounds[] = {{"800x600", 1, 800, 600}, {"800", 0, 0, 0}, {"0x600", 0, 0, 0}, {"800x-1", 0, 0, 0},
                  {"", 0, 0, 0},            {"x600", 0, 0, 0}};
    for (const BoundsCase& c : bounds) {
        SCOPED_TRACE(c.text);
        SDL_Rect r = {7, 7, 7, 7};
        EXPECT_EQ(launcher_parse_usable_bounds(c.text, &r), c.ok);
        if (c.ok) {
            EXPECT_EQ(r.x, 0);
            EXPECT_EQ(r.y, 0);
            EXPECT_EQ(r.w, c.w);
            EXPECT_EQ(r.h, c.h);
        }
    }
    // The variable itself feeds forced_usable_bounds.
    setenv("LNG_FORCE_USABLE_BOUNDS", "800x600", 1);
    SDL_Rect r;
    EXPECT_EQ(forced_usable_bounds(&r), 1);
    EXPECT_EQ(r.w, 800);
    unsetenv("LNG_FORCE_USABLE_BOUNDS");
    EXPECT_EQ(forced_usable_bounds(&r), 0);
    // 800 x 600 forced: the request fits into 736 x 536 with the floors.
    int w = 0, h = 0;
    launcher_fit_request(1100, 880, true, 800, 600, &w, &h);
    EXPECT_EQ(w, 670);
    EXPECT_EQ(h, 536);
}

TEST(LauncherPlatformPictures, colour_key_at_tolerance_zero_clears_exactly_the_corner_colour) {
    const std::string dir = lkwin::temp_dir();
    const std::string path = dir + "/pad.tga";
    // Corner colour, a near neighbour one step off, and two others.
    const uint32_t key = 0xFF204060u, near = 0xFF204061u, other = 0xFFFFFFFFu;
    std::vector<uint32_t> px = {key, near, other, key, other, key};
    ASSERT_TRUE(lkwin::write_tga(path, 3, 2, 24, px));
    int w = 0, h = 0;
    unsigned char* rgba = launcher_image_load_rgba(path.c_str(), &w, &h);
    ASSERT_NE(rgba, nullptr);
    ASSERT_EQ(w, 3);
    ASSERT_EQ(h, 2);
    EXPECT_EQ(rgba[0], 0x60);  // R of 0xFF204060
    launcher_colorkey_rgba(rgba, w, h, 0);
    const int want_alpha[] = {0, 255, 255, 0, 255, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(rgba[i * 4 + 3], want_alpha[i]) << "pixel " << i;
    launcher_image_free(rgba);
    // A tolerance of 1 takes the neighbour too; a negative one counts as 0.
    rgba = launcher_image_load_rgba(path.c_str(), &w, &h);
    launcher_colorkey_rgba(rgba, w, h, 1);
    EXPECT_EQ(rgba[1 * 4 + 3], 0);
    launcher_image_free(rgba);
    rgba = launcher_image_load_rgba(path.c_str(), &w, &h);
    launcher_colorkey_rgba(rgba, w, h, -5);
    EXPECT_EQ(rgba[1 * 4 + 3], 255);
    launcher_image_free(rgba);
    EXPECT_EQ(launcher_image_load_rgba("", &w, &h), nullptr);
    EXPECT_EQ(launcher_image_load_rgba((dir + "/missing.tga").c_str(), &w, &h), nullptr);
    EXPECT_EQ(w, 0);
    std::remove(path.c_str());
    ::rmdir(dir.c_str());
}

// Script answers for the dialog layer: one path per open request, and the
// warning boxes seen.
struct DialogScript {
    std::string answer;
    int opens = 0;
    std::vector<std::string> warnings;
};
DialogScript g_dialog;
DialogScript answering(const std::string& path) {
    DialogScript d;
    d.answer = path;
    return d;
}

int dialog_answer(void*, int kind, const char* title, const char* text, char* answer, size_t size) {
    if (kind == GB_HOST_DIALOG_WARNING) {
        g_dialog.warnings.push_back(std::string(title) + "|" + text);
        return 0;
    }
    ++g_dialog.opens;
    if (g_dialog.answer.empty()) return 0;
    snprintf(answer, size, "%s", g_dialog.answer.c_str());
    return 1;
}

TEST(LauncherPlatformPicker, extension_table_accepts_matching_files_and_warns_on_others) {
    const std::string dir = lkwin::temp_dir();
    struct Case {
        const char* file;
        std::vector<const char*> patterns;
        int want;
    } cases[] = {
        {"game.gbc", {"*.gbc"}, 1},
        {"GAME.GBC", {"*.gbc"}, 1},  // upper case accepted
        {"game.gb", {"*.gbc"}, 0},   // refused with the warning
        {"game.gb", {"*.gbc", "*.gb"}, 1},
        {"archive.tar.gz", {"*.gz"}, 1},
        {"noext", {"*.gbc", "*.*"}, 1},
        {"noext", {"*.gbc"}, 0},
        {"any.bin", {"*"}, 1},
        {"any.bin", {}, 1},  // no patterns: no filter
    };
    gb_host_dialog_set_script(dialog_answer, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir + "/" + c.file;
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fclose(f);
        g_dialog = answering(path);
        char out[512] = "stale";
        EXPECT_EQ(launcher_try_pick_file("Pick", c.patterns.data(), (int)c.patterns.size(), "Games", out, sizeof out),
                  c.want);
        if (c.want == 1) {
            EXPECT_EQ(std::string(out), path);
            EXPECT_TRUE(g_dialog.warnings.empty());
        } else {
            EXPECT_STREQ(out, "");
            ASSERT_EQ(g_dialog.warnings.size(), 1u);
            EXPECT_EQ(g_dialog.warnings[0],
                      "Pick|That file type is not allowed for this picker.\nPlease choose a file matching the filter "
                      "(for PlayStation discs, select the .cue sheet).");
        }
        std::remove(path.c_str());
    }
    // Cancelled, an unusable buffer, and the refused file's title fallback.
    g_dialog = DialogScript{};
    char out[64] = "stale";
    const char* gbc[] = {"*.gbc"};
    EXPECT_EQ(launcher_try_pick_file(nullptr, gbc, 1, "Games", out, sizeof out), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(launcher_try_pick_file(nullptr, gbc, 1, "Games", nullptr, 10), -1);
    EXPECT_EQ(launcher_try_pick_file(nullptr, gbc, 1, "Games", out, 0), -1);
    {
        const std::string path = dir + "/x.gb";
        fclose(fopen(path.c_str(), "wb"));
        g_dialog = answering(path);
        EXPECT_EQ(launcher_pick_file("", gbc, 1, "Games", out, sizeof out), 0);
        ASSERT_EQ(g_dialog.warnings.size(), 1u);
        EXPECT_EQ(g_dialog.warnings[0].rfind("Select file|", 0), 0u);
        std::remove(path.c_str());
    }
    // A folder request answers only with an existing folder.
    g_dialog = answering(dir);
    EXPECT_EQ(launcher_pick_folder(nullptr, out, sizeof out), 1);
    EXPECT_EQ(std::string(out), dir);
    g_dialog = answering(dir + "/nope");
    EXPECT_EQ(launcher_pick_folder(nullptr, out, sizeof out), 0);
    gb_host_dialog_set_script(nullptr, nullptr);
    ::rmdir(dir.c_str());
}

TEST(LauncherPlatformPicker, no_chooser_answers_minus_one_so_the_builtin_browser_takes_over) {
    gb_host_dialog_set_script(nullptr, nullptr);
    setenv("KESTRUN_NO_NATIVE_DIALOGS", "1", 1);
    EXPECT_EQ(launcher_native_file_picker_available(), 0);
    char out[64] = "stale";
    const char* gbc[] = {"*.gbc"};
    EXPECT_EQ(launcher_try_pick_file("Pick", gbc, 1, "Games", out, sizeof out), -1);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(launcher_pick_rom(out, sizeof out), 0);
    unsetenv("KESTRUN_NO_NATIVE_DIALOGS");
    // No display either: still nothing to run.
    const char* display = getenv("DISPLAY");
    std::string saved = display ? display : "";
    unsetenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    std::string saved_w = wayland ? wayland : "";
    unsetenv("WAYLAND_DISPLAY");
    EXPECT_EQ(launcher_native_file_picker_available(), 0);
    if (!saved.empty()) setenv("DISPLAY", saved.c_str(), 1);
    if (!saved_w.empty()) setenv("WAYLAND_DISPLAY", saved_w.c_str(), 1);
}

class LauncherPlatformPads : public ::testing::Test {
protected:
    void SetUp() override {
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
        ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR), 0) << SDL_GetError();
    }
    void TearDown() override {
        launcher_input_shutdown();
        while (SDL_NumJoysticks() > 0) {
            bool detached = false;
            for (int i = 0; i < SDL_NumJoysticks(); ++i)
                if (SDL_JoystickIsVirtual(i)) {
                    SDL_JoystickDetachVirtual(i);
                    detached = true;
                    break;
                }
            if (!detached) break;
        }
        SDL_Quit();
    }
    static int attach() {
        return SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                         SDL_CONTROLLER_BUTTON_MAX, 0);
    }
};

TEST_F(LauncherPlatformPads, nine_controllers_give_eight_records_and_slots_and_unplugging_frees_one) {
    for (int i = 0; i < 9; ++i) ASSERT_GE(attach(), 0) << SDL_GetError();
    ASSERT_EQ(SDL_NumJoysticks(), 9);
    ASSERT_TRUE(SDL_IsGameController(0));
    LauncherGamepadInfo pads[12];
    EXPECT_EQ(launcher_input_poll(pads, 12, 0), 8);
    EXPECT_EQ(launcher_input_open_slot_count(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_GE(pads[i].instance_id, 0);
        EXPECT_GT(strlen(pads[i].name), 0u);
        EXPECT_EQ(strlen(pads[i].guid), 32u);
        EXPECT_EQ(pads[i].gyro_present, 0);
    }
    // Unplug the first: its slot closes at the next poll, the ninth moves up.
    const int first = pads[0].instance_id;
    SDL_JoystickDetachVirtual(0);
    SDL_PumpEvents();
    EXPECT_EQ(launcher_input_poll(pads, 12, 0), 8);
    for (int i = 0; i < 8; ++i) EXPECT_NE(pads[i].instance_id, first);
    EXPECT_EQ(launcher_input_gamepad_at_rest(first), 1);  // no open controller has that id
    EXPECT_EQ(launcher_input_gamepad_button_mask(first), 0u);
    // The ninth was listed while every slot was taken; the next poll opens it.
    EXPECT_EQ(launcher_input_open_slot_count(), 7);
    EXPECT_EQ(launcher_input_poll(pads, 12, 0), 8);
    EXPECT_EQ(launcher_input_open_slot_count(), 8);
    SDL_JoystickDetachVirtual(0);
    SDL_PumpEvents();
    EXPECT_EQ(launcher_input_poll(pads, 12, 0), 7);
    EXPECT_EQ(launcher_input_open_slot_count(), 7);
    // A capacity below the count limits the records.
    EXPECT_EQ(launcher_input_poll(pads, 3, 0), 3);
}

TEST_F(LauncherPlatformPads, rest_and_button_mask_follow_the_controller) {
    const int index = attach();
    ASSERT_GE(index, 0);
    LauncherGamepadInfo pads[8];
    ASSERT_EQ(launcher_input_poll(pads, 8, 0), 1);
    const int id = pads[0].instance_id;
    SDL_Joystick* j = SDL_JoystickFromInstanceID(id);
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(launcher_input_gamepad_at_rest(id), 1);
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_DPAD_UP, 1);
    SDL_JoystickUpdate();
    EXPECT_EQ(launcher_input_gamepad_button_mask(id), (1u << SDL_CONTROLLER_BUTTON_A) | (1u << SDL_CONTROLLER_BUTTON_DPAD_UP));
    EXPECT_EQ(launcher_input_gamepad_at_rest(id), 0);
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_A, 0);
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_DPAD_UP, 0);
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTX, 7999);
    SDL_JoystickUpdate();
    EXPECT_EQ(launcher_input_gamepad_at_rest(id), 1);
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTX, -8000);
    SDL_JoystickUpdate();
    EXPECT_EQ(launcher_input_gamepad_at_rest(id), 0);
}

}  // namespace
