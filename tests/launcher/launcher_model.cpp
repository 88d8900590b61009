// The launcher model's initialisation, settings accessors, player input and
// capture state, and the battery-save import and clear.
#include "launcher/launcher_model.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The model is large (several hundred KiB): keep it off the test's stack.
struct Model {
    std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
    LauncherModel* operator->() { return m.get(); }
    LauncherModel* get() { return m.get(); }
};

VuvaziLauncherCHostConfig host_with_title(const char* title) {
    VuvaziLauncherCHostConfig h;
    std::memset(&h, 0, sizeof h);
    h.system_title = title;
    return h;
}

VuvaziLauncherCSettings blank_settings() {
    VuvaziLauncherCSettings s;
    std::memset(&s, 0, sizeof s);
    return s;
}

Model init_with(const VuvaziLauncherCHostConfig* h, const VuvaziLauncherCSettings* s = nullptr) {
    Model m;
    launcher_model_init(m.get(), s, h, nullptr);
    return m;
}

}  // namespace

// ---- Initialisation ----

TEST(LkModelInit, system_title_chooses_the_profile_as_a_whole_ignoring_case) {
    struct Case {
        const char* title;
        int flag;  // which of the five console-style flags is set (0 none)
        const LauncherSystemProfile* want;
    } cases[] = {
        {"game boy color", 0, &kSystemProfileGbc},
        {"GAME BOY COLOR", 0, &kSystemProfileGbc},
        {"Game Boy", 0, &kSystemProfileGb},
        {"GAME BOY COLOUR", 0, &kSystemProfileSnes},
        {"GAME BOY COLOR", 3, &kSystemProfileGbc},
        {"GAME BOY COLOUR", 1, &kSystemProfilePsx},
        {"GAME BOY COLOUR", 2, &kSystemProfilePsx},
        {"GAME BOY COLOUR", 3, &kSystemProfilePsx},
        {"GAME BOY COLOUR", 4, &kSystemProfilePsx},
        {"GAME BOY COLOUR", 5, &kSystemProfilePsx},
        {"", 0, &kSystemProfileSnes},
        {nullptr, 0, &kSystemProfileSnes},
        {"nintendo", 0, &kSystemProfileNes},
        {"Genesis", 0, &kSystemProfileGenesis},
        {"Nintendo 64", 0, &kSystemProfileN64},
        {"virtual boy", 0, &kSystemProfile_vb},
    };
    for (const Case& c : cases) {
        VuvaziLauncherCHostConfig h = host_with_title(c.title);
        int32_t* flags[] = {nullptr, &h.offers_pad_mode, &h.offers_window_size, &h.offers_renderer, &h.offers_bios,
                            &h.offers_supersampling};
        if (c.flag) *flags[c.flag] = 1;
        Model m = init_with(&h);
        EXPECT_EQ(m->profile, c.want) << (c.title ? c.title : "(null)") << " flag " << c.flag;
    }
    VuvaziLauncherCHostConfig saves = host_with_title("GAME BOY COLOR");
    saves.save_path = "/saves/game.sav";
    EXPECT_TRUE(init_with(&saves)->has_save);
    saves.system_title = "PLAYSTATION";  // memory cards instead of a save row
    EXPECT_FALSE(init_with(&saves)->has_save);

    Model none;
    launcher_model_init(none.get(), nullptr, nullptr, nullptr);
    EXPECT_EQ(none->profile, &kSystemProfileSnes);
    EXPECT_STREQ(none->host.title, "Unknown Game");
    EXPECT_STREQ(none->host.media_label, "ROM");
}

TEST(LkModelInit, player_count_follows_the_host_then_the_profile_maximum) {
    struct Case {
        const char* title;
        int32_t players;
        int want;
    } cases[] = {
        {"GAME BOY COLOR", 0, 1}, {"PLAYSTATION", 0, 2}, {"NINTENDO 64", 5, 4},
        {"PLAYSTATION", 12, 8},   {"PLAYSTATION", -3, 1}, {"SUPER NINTENDO", 7, 2},
    };
    for (const Case& c : cases) {
        VuvaziLauncherCHostConfig h = host_with_title(c.title);
        h.player_count = c.players;
        EXPECT_EQ(init_with(&h)->host.player_count, c.want) << c.title << " " << c.players;
    }
}

// The model keeps one copy of the host's record and repairs it once, so
// every reader sees the defaults, the clamps and flags of 0 or 1.
TEST(LkModelInit, host_record_is_copied_with_defaults_and_clamps_applied) {
    static int32_t (*const kPrepare)(const char*, char*, int32_t, char*, int32_t) =
        [](const char*, char*, int32_t, char*, int32_t) -> int32_t { return 1; };
    static int32_t (*const kToolchain)(void) = []() -> int32_t { return 1; };
    struct Case {
        const char* what;
        void (*edit)(VuvaziLauncherCHostConfig&);
        void (*check)(const VuvaziLauncherCHostConfig&);
    };
    const Case cases[] = {
        {"missing texts take their defaults", [](VuvaziLauncherCHostConfig&) {},
         [](const VuvaziLauncherCHostConfig& h) {
             EXPECT_STREQ(h.title, "Unknown Game");
             EXPECT_STREQ(h.region, "");
             EXPECT_STREQ(h.media_label, "ROM");
             EXPECT_STREQ(h.password_label, "Password");
             EXPECT_EQ(h.password_file_min_size, 2048);
         }},
        {"the row label replaces the password label; a positive size stays",
         [](VuvaziLauncherCHostConfig& h) {
             h.password_label = "Code";
             h.password_row_label = "Continue code";
             h.password_file_min_size = 4096;
         },
         [](const VuvaziLauncherCHostConfig& h) {
             EXPECT_STREQ(h.password_label, "Continue code");
             EXPECT_EQ(h.password_file_min_size, 4096);
         }},
        {"an empty row label keeps the password label",
         [](VuvaziLauncherCHostConfig& h) {
             h.password_label = "Code";
             h.password_row_label = "";
             h.password_file_min_size = -5;
         },
         [](const VuvaziLauncherCHostConfig& h) {
             EXPECT_STREQ(h.password_label, "Code");
             EXPECT_EQ(h.password_file_min_size, 2048);
         }},
        {"counts are clamped",
         [](VuvaziLauncherCHostConfig& h) {
             h.tpak_port_count = -3;
             h.assist_action_count = 12;
             h.default_pad_mode = 5;
             h.sha256_count = 3;  // without a list
             h.fast_forward_min = 3;
             h.fast_forward_max = 6;
         },
         [](const VuvaziLauncherCHostConfig& h) {
             EXPECT_EQ(h.tpak_port_count, 0);
             EXPECT_EQ(h.assist_action_count, VUVAZI_ASSIST_ACTIONS);
             EXPECT_EQ(h.default_pad_mode, 2);
             EXPECT_EQ(h.sha256_count, 0u);
             EXPECT_EQ(h.fast_forward_min, 3);
             EXPECT_EQ(h.fast_forward_max, 6);
         }},
        {"any non-zero flag reads as 1",
         [](VuvaziLauncherCHostConfig& h) {
             h.offers_mouse = 7;
             h.host_binds = -1;
             h.check_crc32 = 2;
             h.offers_rom_patch = 0x100;
         },
         [](const VuvaziLauncherCHostConfig& h) {
             EXPECT_EQ(h.offers_mouse, 1);
             EXPECT_EQ(h.host_binds, 1);
             EXPECT_EQ(h.check_crc32, 1);
             EXPECT_EQ(h.offers_rom_patch, 1);
             EXPECT_EQ(h.offers_gyro, 0);
         }},
        {"without setup the setup fields are dropped",
         [](VuvaziLauncherCHostConfig& h) {
             h.prepare_alt = kPrepare;
             h.prepare_heading = "Prepare";
             h.setup_requires_build = 1;
             h.offers_toolchain_step = 1;
             h.toolchain_status = kToolchain;
             h.force_setup = 1;
         },
         [](const VuvaziLauncherCHostConfig& h) {
             EXPECT_EQ(h.prepare_alt, nullptr);
             EXPECT_EQ(h.prepare_heading, nullptr);
             EXPECT_EQ(h.setup_requires_build, 0);
             EXPECT_EQ(h.offers_toolchain_step, 0);
             EXPECT_EQ(h.toolchain_status, nullptr);
             EXPECT_EQ(h.force_setup, 1);  // not a setup-only field
         }},
        {"with setup they stay",
         [](VuvaziLauncherCHostConfig& h) {
             h.offers_setup = 3;
             h.prepare_alt = kPrepare;
             h.prepare_heading = "Prepare";
             h.setup_requires_build = 4;
             h.offers_toolchain_step = 1;
             h.toolchain_status = kToolchain;
         },
         [](const VuvaziLauncherCHostConfig& h) {
             EXPECT_EQ(h.offers_setup, 1);
             EXPECT_EQ(h.prepare_alt, kPrepare);
             EXPECT_STREQ(h.prepare_heading, "Prepare");
             EXPECT_EQ(h.setup_requires_build, 1);
             EXPECT_EQ(h.offers_toolchain_step, 1);
             EXPECT_EQ(h.toolchain_status, kToolchain);
         }},
        {"the toolchain calls go without a toolchain step",
         [](VuvaziLauncherCHostConfig& h) {
             h.offers_setup = 1;
             h.toolchain_status = kToolchain;
             h.toolchain_missing_text = []() -> const char* { return "missing"; };
         },
         [](const VuvaziLauncherCHostConfig& h) {
             EXPECT_EQ(h.toolchain_status, nullptr);
             EXPECT_EQ(h.toolchain_missing_text, nullptr);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VuvaziLauncherCHostConfig h = host_with_title("PLAYSTATION");
        c.edit(h);
        const VuvaziLauncherCHostConfig given = h;
        Model m = init_with(&h);
        c.check(m->host);
        EXPECT_EQ(std::memcmp(&h, &given, sizeof h), 0) << "the host's own record changed";
    }
}

TEST(LkModelInit, disc_table_keeps_the_leading_discs_with_default_paths) {
    VuvaziLauncherCDisc discs[3] = {{0, "", "/games/a.cue"}, {0, "Second", ""}, {3, "", "/games/c.cue"}};
    VuvaziLauncherCHostConfig h = host_with_title("PLAYSTATION");
    h.discs = discs;
    h.disc_count = 3;
    VuvaziLauncherCSettings s = blank_settings();
    s.disc_number = 3;
    Model m = init_with(&h, &s);
    EXPECT_EQ(m->host.disc_count, 1);
    EXPECT_EQ(m->disc_selected, 0);
    EXPECT_STREQ(m->disc_labels[0], "Disc 1");

    discs[0].default_path = "";
    Model none = init_with(&h, &s);
    EXPECT_EQ(none->host.disc_count, 0);
    EXPECT_EQ(none->host.discs, nullptr);
    EXPECT_EQ(none->disc_selected, -1);
}

TEST(LkModelInit, stored_settings_out_of_range_are_repaired) {
    VuvaziLauncherCHostConfig h = host_with_title("PLAYSTATION");
    const char* renderers[] = {"Software", "OpenGL 3.3"};
    h.renderer_names = renderers;
    h.renderer_count = 2;
    h.offers_renderer = 1;
    h.fast_forward_min = 0;
    h.fast_forward_max = 1;

    struct Case {
        int interval, depth, want_interval, want_depth;
    } cases[] = {{30, 75, 15, 50}, {12, 200, 12, 200}, {1, 100, 1, 100}, {0, 0, 15, 50}};
    for (const Case& c : cases) {
        VuvaziLauncherCSettings s = blank_settings();
        s.rewind_interval = c.interval;
        s.rewind_depth = c.depth;
        s.renderer = 9;
        s.fast_forward_speed = 7;
        Model m = init_with(&h, &s);
        EXPECT_EQ(m->settings.rewind_interval, c.want_interval) << c.interval;
        EXPECT_EQ(m->settings.rewind_depth, c.want_depth) << c.depth;
        EXPECT_EQ(m->settings.renderer, 1);
        EXPECT_EQ(m->host.fast_forward_min, 2);
        EXPECT_EQ(m->host.fast_forward_max, 2);
        EXPECT_EQ(m->settings.fast_forward_speed, 2);
    }
}

TEST(LkModelInit, stored_patch_survives_only_when_the_host_offers_patching) {
    VuvaziLauncherCSettings s = blank_settings();
    s.rom_patch_enabled = 1;
    std::strcpy(s.rom_patch_path, "/patches/fix.ips");
    std::strcpy(s.rom_patch_source, "/old.gb");
    std::strcpy(s.rom_patch_output_crc32, "12345678");

    VuvaziLauncherCHostConfig h = host_with_title("GAME BOY COLOR");
    Model off = init_with(&h, &s);
    EXPECT_EQ(off->settings.rom_patch_enabled, 0);
    EXPECT_STREQ(off->settings.rom_patch_path, "");
    EXPECT_STREQ(off->settings.rom_patch_source, "");

    h.offers_rom_patch = 1;
    Model on = init_with(&h, &s);
    EXPECT_EQ(on->settings.rom_patch_enabled, 1);
    EXPECT_STREQ(on->settings.rom_patch_path, "/patches/fix.ips");
    EXPECT_STREQ(on->settings.rom_patch_source, "");
    EXPECT_STREQ(on->settings.rom_patch_output_crc32, "");
}

TEST(LkModelInit, mouse_defaults_are_installed_for_a_zero_sensitivity) {
    VuvaziLauncherCHostConfig h = host_with_title("PLAYSTATION");
    h.offers_mouse = 1;
    VuvaziLauncherCSettings s = blank_settings();
    Model m = init_with(&h, &s);
    EXPECT_EQ(m->settings.source[0], 1);
    EXPECT_EQ(m->settings.mouse_enabled, 1);
    EXPECT_FLOAT_EQ(m->settings.mouse_sensitivity, 0.06f);
    EXPECT_EQ(m->settings.mouse_invert_y, 1);
    EXPECT_EQ(m->settings.mouse_bind[0], 0);
    EXPECT_EQ(m->settings.mouse_bind[1], 2);
    EXPECT_EQ(m->settings.mouse_bind[2], -1);
    EXPECT_STREQ(launcher_model_player_src_label(m.get(), 0), "Keyboard + Mouse");

    s.mouse_sensitivity = 3.0f;
    EXPECT_FLOAT_EQ(init_with(&h, &s)->settings.mouse_sensitivity, 0.5f);
}

TEST(LkModelInit, game_boy_color_host_starts_on_the_dashboard_with_default_labels) {
    VuvaziLauncherCHostConfig h = host_with_title("GAME BOY COLOR");
    h.title = "Vellora";
    Model m = init_with(&h);
    EXPECT_EQ(m->view, LAUNCHER_VIEW_DASHBOARD);
    EXPECT_EQ(m->exit_code, 0);
    EXPECT_TRUE(m->bios_ready);
    EXPECT_FALSE(m->setup_needed);
    EXPECT_FALSE(m->rom_chosen);
    EXPECT_STREQ(m->rom_display_name, "(none)");
    EXPECT_STREQ(m->bind_key_labels[0][0], "Up");
    EXPECT_STREQ(m->bind_key_labels[0][7], "A");
    EXPECT_STREQ(m->bind_key_labels[0][8], "");  // the Game Boy has eight rows
    EXPECT_STREQ(m->bind_key_labels[1][3], "(unbound)");
    EXPECT_STREQ(m->bind_pad_labels[0][5], "(unbound)");
    EXPECT_EQ(m->np_host_max_players, 2);

    VuvaziLauncherCSettings out = blank_settings();
    m->settings.volume = 77;
    EXPECT_EQ(launcher_model_commit(m.get(), &out), &out);
    EXPECT_EQ(out.volume, 77);
    EXPECT_EQ(launcher_model_commit(m.get(), nullptr), nullptr);
}

TEST(LkModelInit, null_model_operations_do_nothing) {
    launcher_model_init(nullptr, nullptr, nullptr, nullptr);
    launcher_model_set_view(nullptr, 1);
    launcher_model_set_rom(nullptr, "/x.gb");
    launcher_model_set_source(nullptr, 0, 2, 1, "pad", "guid");
    launcher_model_map_all_advance(nullptr);
    EXPECT_EQ(launcher_model_cycle_scale(nullptr), 0);
    EXPECT_EQ(launcher_model_begin_capture(nullptr, 0), 0);
    EXPECT_EQ(launcher_model_visible_player_count(nullptr), 1);
    EXPECT_STREQ(launcher_model_view_mode_label(nullptr), "Native");
    EXPECT_STREQ(launcher_model_player_src_label(nullptr, 0), "None");
    EXPECT_EQ(launcher_model_import_sram(nullptr, "/x"), 0);
}

// ---- Settings accessors ----

TEST(LkModelSettings, game_boy_palettes_cycle_and_wrap_to_dmg) {
    VuvaziLauncherCHostConfig h = host_with_title("GAME BOY COLOR");
    Model m = init_with(&h);
    const char* want[] = {"Game Boy Pocket", "Game Boy Light", "Black & White", "Amber (Phosphor)",
                          "Super Game Boy", "Super Game Boy (No Border)", "DMG"};
    for (const char* name : want) {
        launcher_model_cycle_screen_kind(m.get());
        EXPECT_STREQ(launcher_model_screen_kind_label(m.get()), name);
    }
    m->settings.screen_model = 9;
    launcher_model_cycle_screen_kind(m.get());
    EXPECT_EQ(m->settings.screen_model, 0);
    m->settings.screen_model = -2;
    launcher_model_cycle_screen_kind(m.get());
    EXPECT_EQ(m->settings.screen_model, 1);
}

TEST(LkModelSettings, cycles_from_stored_values) {
    VuvaziLauncherCHostConfig h = host_with_title("PLAYSTATION");
    h.offers_rewind = 1;
    h.offers_vsync = 1;
    Model m = init_with(&h);
    VuvaziLauncherCSettings& s = m->settings;

    struct Case {
        const char* what;
        int32_t* field;
        int from, want;
        void (*step)(LauncherModel*);
    } cases[] = {
        {"freq", &s.sample_rate, 32768, 32000, [](LauncherModel* x) { launcher_model_cycle_freq(x); }},
        {"freq", &s.sample_rate, 32040, 32000, [](LauncherModel* x) { launcher_model_cycle_freq(x); }},
        {"freq", &s.sample_rate, 48000, 32040, [](LauncherModel* x) { launcher_model_cycle_freq(x); }},
        {"interp", &s.interp_fps, 100, 90, launcher_model_cycle_interp_fps},
        {"interp", &s.interp_fps, 240, 0, launcher_model_cycle_interp_fps},
        {"deadzone", &s.deadzone[0], 45, 50, [](LauncherModel* x) { launcher_model_cycle_deadzone_pct(x); }},
        {"deadzone", &s.deadzone[0], 50, 0, [](LauncherModel* x) { launcher_model_cycle_deadzone_pct(x); }},
        {"deadzone", &s.deadzone[0], 52, 0, [](LauncherModel* x) { launcher_model_cycle_deadzone_pct(x); }},
        {"deadzone", &s.deadzone[0], 7, 10, [](LauncherModel* x) { launcher_model_cycle_deadzone_pct(x); }},
        {"interval", &s.rewind_interval, 15, 30, launcher_model_cycle_rewind_interval},
        {"interval", &s.rewind_interval, 30, 1, launcher_model_cycle_rewind_interval},
        {"interval", &s.rewind_interval, 2, 30, launcher_model_cycle_rewind_interval},
        {"depth", &s.rewind_depth, 75, 100, launcher_model_cycle_rewind_depth},
        {"scale", &s.window_scale, 6, 1, [](LauncherModel* x) { launcher_model_cycle_scale(x); }},
        {"scale", &s.window_scale, -1, 1, [](LauncherModel* x) { launcher_model_cycle_scale(x); }},
        {"fullscreen", &s.fullscreen, -4, 1, [](LauncherModel* x) { launcher_model_cycle_fullscreen(x); }},
        {"fullscreen", &s.fullscreen, 3, 0, [](LauncherModel* x) { launcher_model_cycle_fullscreen(x); }},
        {"width", &s.window_width, 1920, 960, [](LauncherModel* x) { launcher_model_cycle_window_size(x); }},
        {"width", &s.window_width, 1000, 1280, [](LauncherModel* x) { launcher_model_cycle_window_size(x); }},
        {"supersampling", &s.supersampling, 0, 2, [](LauncherModel* x) { launcher_model_cycle_supersampling(x); }},
        {"supersampling", &s.supersampling, 7, 1, [](LauncherModel* x) { launcher_model_cycle_supersampling(x); }},
        {"aa", &s.antialiasing, 8, 0, [](LauncherModel* x) { launcher_model_cycle_aa(x); }},
        {"aa", &s.antialiasing, 3, 0, [](LauncherModel* x) { launcher_model_cycle_aa(x); }},
        {"vsync", &s.vsync, 3, 1, launcher_model_cycle_vsync},
        {"vsync", &s.vsync, 0, 2, launcher_model_cycle_vsync},
    };
    for (const Case& c : cases) {
        *c.field = c.from;
        c.step(m.get());
        EXPECT_EQ(*c.field, c.want) << c.what << " from " << c.from;
    }
    EXPECT_EQ(s.deadzone[1], s.deadzone[0]);
}

TEST(LkModelSettings, labels) {
    VuvaziLauncherCHostConfig h = host_with_title("GAME BOY COLOR");
    Model m = init_with(&h);
    VuvaziLauncherCSettings& s = m->settings;
    s.window_width = 1280;
    s.aspect = 2;
    EXPECT_STREQ(launcher_model_window_size_label(m.get()), "1280 \xC3\x97 548");
    s.aspect = 1;
    EXPECT_STREQ(launcher_model_window_size_label(m.get()), "1280 \xC3\x97 720");
    s.window_width = 0;
    s.aspect = 0;
    EXPECT_STREQ(launcher_model_window_size_label(m.get()), "960 \xC3\x97 720");
    s.sample_rate = 44100;
    EXPECT_STREQ(launcher_model_freq_label(m.get()), "44100 Hz");
    s.interp_fps = 0;
    EXPECT_STREQ(launcher_model_interp_fps_label(m.get()), "Display refresh");
    s.window_scale = 0;
    EXPECT_STREQ(launcher_model_scale_label(m.get()), "1x");
    s.fullscreen = 7;
    EXPECT_STREQ(launcher_model_fullscreen_label(m.get()), "Exclusive");
    s.rewind_interval = 7;
    EXPECT_STREQ(launcher_model_rewind_interval_label(m.get()), "15");
    EXPECT_STREQ(launcher_model_audio_device_label(m.get()), "(system default)");
    EXPECT_STREQ(launcher_model_renderer_label_at(m.get(), 0), "Software");
    EXPECT_STREQ(launcher_model_renderer_label_at(m.get(), 1), "OpenGL");
    EXPECT_STREQ(launcher_view_name(5), "Assist Tools");
    EXPECT_STREQ(launcher_view_name(8), "?");
}

TEST(LkModelSettings, aspect_cycles_through_the_offered_choices) {
    struct Case {
        int mask;
        std::vector<int> cycle;  // starting at 0
    } cases[] = {{4, {0, 2, 0}}, {2, {0, 1, 0}}, {6, {0, 1, 2, 0}}, {0, {0, 0}}};
    for (const Case& c : cases) {
        VuvaziLauncherCHostConfig h = host_with_title("PLAYSTATION");
        h.aspect_mask = c.mask;
        Model m = init_with(&h);
        m->settings.aspect = 0;
        for (size_t i = 1; i < c.cycle.size(); ++i) {
            launcher_model_cycle_aspect(m.get());
            EXPECT_EQ(m->settings.aspect, c.cycle[i]) << "mask " << c.mask << " step " << i;
        }
    }
    VuvaziLauncherCHostConfig h = host_with_title("PLAYSTATION");
    h.aspect_mask = 4;
    Model m = init_with(&h);
    launcher_model_cycle_aspect(m.get());
    EXPECT_STREQ(launcher_model_aspect_label(m.get()), "21:9 (Ultrawide)");
    EXPECT_EQ(aspect_choice_count(m.get()), 2);
}

TEST(LkModelSettings, view_mode_walks_native_wide_adaptive) {
    VuvaziLauncherCHostConfig h = host_with_title("SUPER NINTENDO");
    h.offers_widescreen = 1;
    h.offers_adaptive_view = 1;
    Model m = init_with(&h);
    const char* want[] = {"16:9 fixed", "Adaptive", "Native", "16:9 fixed"};
    EXPECT_STREQ(launcher_model_view_mode_label(m.get()), "Native");
    for (const char* label : want) {
        launcher_model_cycle_view_mode(m.get());
        EXPECT_STREQ(launcher_model_view_mode_label(m.get()), label);
    }
    h.aspect_mask = 2;
    Model a = init_with(&h);
    const char* with_mask[] = {"16:9 (Widescreen)", "Adaptive", "4:3 (Native)"};
    for (const char* label : with_mask) {
        launcher_model_cycle_view_mode(a.get());
        EXPECT_STREQ(launcher_model_view_mode_label(a.get()), label);
    }
}

TEST(LkModelSettings, multitap_and_transfer_pak) {
    VuvaziLauncherCHostConfig h = host_with_title("PLAYSTATION");
    h.player_count = 8;
    Model m = init_with(&h);
    EXPECT_EQ(launcher_model_visible_player_count(m.get()), 2);
    launcher_model_toggle_multitap(m.get());
    EXPECT_EQ(launcher_model_visible_player_count(m.get()), 8);
    m->selected_player = 4;
    launcher_model_toggle_multitap(m.get());
    EXPECT_EQ(m->selected_player, 1);

    VuvaziLauncherCHostConfig n64 = host_with_title("NINTENDO 64");
    n64.tpak_port_count = 9;
    Model t = init_with(&n64);
    EXPECT_EQ(t->host.tpak_port_count, 4);
    EXPECT_FALSE(launcher_model_multitap_available(t.get()));
    std::strcpy(t->settings.tpak_rom[1], "/carts/red.gb");
    t->settings.tpak_enabled[1] = 0;
    EXPECT_EQ(launcher_model_tpak_enabled(t.get(), 1), 1);
    launcher_model_toggle_tpak(t.get(), 1);
    EXPECT_EQ(t->settings.tpak_enabled[1], -1);
    launcher_model_toggle_tpak(t.get(), 1);
    EXPECT_EQ(t->settings.tpak_enabled[1], 1);
    launcher_model_clear_tpak(t.get(), 1);
    EXPECT_EQ(launcher_model_tpak_enabled(t.get(), 1), 0);
    launcher_model_toggle_tpak(t.get(), 1);
    EXPECT_EQ(t->settings.tpak_enabled[1], 1);
    launcher_model_set_tpak_rom(t.get(), 4, "/nope.gb");  // outside the ports
    EXPECT_STREQ(t->settings.tpak_rom[3], "");
}

TEST(LkModelSettings, offered_rows_only) {
    VuvaziLauncherCHostConfig h = host_with_title("GAME BOY COLOR");
    Model m = init_with(&h);
    launcher_model_set_vsync(m.get(), 3);
    launcher_model_toggle_rewind_enabled(m.get());
    launcher_model_set_shader_path(m.get(), "/s.slangp");
    launcher_model_set_solar_zip(m.get(), "12345");
    EXPECT_EQ(m->settings.vsync, 0);
    EXPECT_EQ(m->settings.rewind_enabled, 0);
    EXPECT_STREQ(m->settings.shader_path, "");
    EXPECT_STREQ(m->settings.solar_zip, "");

    h.offers_custom_shader = h.offers_solar = 1;
    Model o = init_with(&h);
    launcher_model_set_shader_path(o.get(), "/s.slangp");
    EXPECT_EQ(o->settings.video_backend, 2);
    EXPECT_EQ(o->settings.renderer, 1);
    launcher_model_set_solar_zip(o.get(), " \t 1234567890123456789 ");
    EXPECT_STREQ(o->settings.solar_zip, "123456789012345");
    launcher_model_set_solar_full_sun(o.get(), 5000);
    EXPECT_EQ(o->settings.solar_full_sun, 1200);
}

// ---- Player input and capture ----

TEST(LkModelInput, begin_capture_outside_the_rows_returns_the_row_count) {
    VuvaziLauncherCHostConfig h = host_with_title("GAME BOY COLOR");
    Model m = init_with(&h);
    EXPECT_EQ(launcher_model_begin_capture(m.get(), 8), 8);
    EXPECT_FALSE(m->capturing);
    EXPECT_EQ(launcher_model_begin_capture(m.get(), -1), 8);
    EXPECT_FALSE(m->capturing);

    launcher_model_begin_hk_capture(m.get(), 3);
    EXPECT_EQ(launcher_model_begin_capture(m.get(), 7), 1);
    EXPECT_TRUE(m->capturing);
    EXPECT_TRUE(m->capture_accepts_mouse);
    EXPECT_FALSE(m->hotkey_capturing);  // one capture kind at a time

    launcher_model_set_captured_pad(m.get(), 5);  // a controller code during a key capture
    EXPECT_EQ(m->settings.pad_binds[0][7], 0);
    launcher_model_set_captured_key(m.get(), 44);
    EXPECT_EQ(m->settings.key_binds[0][7], 44);
    launcher_model_cancel_capture(m.get());
    EXPECT_FALSE(m->capturing);
    launcher_model_set_captured_key(m.get(), 45);
    EXPECT_EQ(m->settings.key_binds[0][7], 44);
}

TEST(LkModelInput, pad_modes_of_players_above_two_are_player_two) {
    VuvaziLauncherCHostConfig h = host_with_title("PLAYSTATION");
    h.offers_pad_mode = h.per_player_pad_mode = 1;
    h.player_count = 8;
    Model m = init_with(&h);
    m->settings.source[1] = 2;
    m->settings.pad_mode[3] = 0;
    launcher_model_set_pad_mode(m.get(), 3, 2);
    EXPECT_EQ(m->settings.pad_mode[1], 2);
    EXPECT_EQ(m->settings.pad_mode[3], 0);
    launcher_model_set_pad_mode(m.get(), 5, -4);
    EXPECT_EQ(m->settings.pad_mode[1], 1);

    m->settings.source[0] = 1;  // a keyboard player takes only "D-Pad"
    m->settings.pad_mode[0] = 2;
    launcher_model_set_pad_mode(m.get(), 0, 1);
    EXPECT_EQ(m->settings.pad_mode[0], 2);

    VuvaziLauncherCHostConfig g = host_with_title("SEGA GENESIS");
    g.offers_pad_mode = g.per_player_pad_mode = 1;
    Model gen = init_with(&g);
    EXPECT_EQ(gen->settings.pad_mode[0], 0);  // repaired to the first listed mode
    EXPECT_EQ(launcher_model_active_button_count(gen.get(), 0), 8);
    launcher_model_set_pad_mode(gen.get(), 0, 1);
    EXPECT_EQ(launcher_model_active_button_count(gen.get(), 0), 12);
    launcher_model_set_pad_mode(gen.get(), 0, 2);  // not a listed id
    EXPECT_EQ(gen->settings.pad_mode[0], 1);
}

TEST(LkModelInput, source_labels) {
    VuvaziLauncherCHostConfig h = host_with_title("PLAYSTATION");
    h.player_count = 2;
    Model m = init_with(&h);
    struct Case {
        int source;
        const char* name;
        const char* guid;
        const char* want;
    } cases[] = {
        {2, "Gamepad", "030000005e0400008e02000014010000", "030000005e0400008e02000014010000"},
        {2, "Xbox Controller", "0300", "Xbox Controller"},
        {2, nullptr, nullptr, "Gamepad"},
        {1, "ignored", "ignored", "Keyboard"},
        {0, nullptr, nullptr, "None"},
        {-1, nullptr, nullptr, "None"},
        {9, "Pad", nullptr, "Pad"},
    };
    for (const Case& c : cases) {
        launcher_model_set_source(m.get(), 1, c.source, 17, c.name, c.guid);
        EXPECT_STREQ(launcher_model_player_src_label(m.get(), 1), c.want) << c.want;
    }
    launcher_model_set_source(m.get(), 1, 1, 17, "x", "y");
    EXPECT_EQ(m->pad_instance_id[1], 0);
    EXPECT_STREQ(m->settings.pad_guid[1], "");
}

TEST(LkModelInput, map_all_walks_the_playstation_rows_in_order) {
    VuvaziLauncherCHostConfig h = host_with_title("PLAYSTATION");
    Model m = init_with(&h);
    m->settings.source[0] = 1;
    launcher_model_begin_map_all(m.get());
    std::vector<int> rows;
    for (int i = 0; i < 30 && m->map_all; ++i) {
        ASSERT_TRUE(m->capturing);
        EXPECT_FALSE(m->capture_pad);
        rows.push_back(m->capture_row);
        launcher_model_set_captured_key(m.get(), 100 + m->capture_row);
        launcher_model_map_all_advance(m.get());
    }
    const std::vector<int> want(std::begin(kPsxGamepadBindOrder), std::end(kPsxGamepadBindOrder));
    EXPECT_EQ(rows, want);
    EXPECT_FALSE(m->capturing);
    EXPECT_FALSE(m->map_all);
    EXPECT_EQ(m->map_all_step, 0);
    for (int row = 0; row < 24; ++row) EXPECT_EQ(m->settings.key_binds[0][row], 100 + row);

    // A gamepad player waits for the pad to rest before each later row.
    launcher_model_set_source(m.get(), 0, 2, 3, "Pad", "guid");
    launcher_model_begin_map_all(m.get());
    EXPECT_TRUE(m->capture_pad);
    EXPECT_FALSE(m->map_all_pad);
    launcher_model_map_all_advance(m.get());
    EXPECT_EQ(m->capture_row, 1);
    EXPECT_TRUE(m->map_all_pad);

    VuvaziLauncherCHostConfig gb = host_with_title("GAME BOY COLOR");
    Model g = init_with(&gb);
    launcher_model_begin_map_all(g.get());
    EXPECT_FALSE(g->map_all);
}

TEST(LkModelInput, skip_prompt_and_assist_captures) {
    VuvaziLauncherCHostConfig h = host_with_title("PLAYSTATION");
    h.host_binds = 1;
    h.assist_action_count = 2;
    const int32_t keys[8] = {10, 11}, pads[8] = {20, 21};
    h.assist_default_keys = keys;
    h.assist_default_pads = pads;
    Model m = init_with(&h);
    EXPECT_EQ(m->settings.assist_keys[1], 11);

    launcher_model_begin_assist_capture(m.get(), 2, 0);
    EXPECT_FALSE(m->capturing);
    launcher_model_begin_assist_capture(m.get(), 1, 1);
    launcher_model_set_captured_pad(m.get(), 1005);
    EXPECT_EQ(m->settings.assist_pads[1], 1005);
    launcher_model_reset_assist_bindings(m.get());
    EXPECT_EQ(m->settings.assist_pads[1], 21);

    m->settings.skip_launcher = 1;
    launcher_model_request_skip_toggle(m.get());
    EXPECT_EQ(m->settings.skip_launcher, 0);
    EXPECT_FALSE(m->skip_prompt_open);
    launcher_model_request_skip_toggle(m.get());
    EXPECT_TRUE(m->skip_prompt_open);
    launcher_model_skip_confirm(m.get());
    EXPECT_EQ(m->settings.skip_launcher, 1);
    EXPECT_FALSE(m->skip_prompt_open);
}

// ---- Battery save import and clear ----

namespace {

class LkModelSram : public ::testing::Test {
protected:
    fs::path dir;
    std::string save;
    Model m;
    VuvaziLauncherCHostConfig h;

    void SetUp() override {
        dir = fs::temp_directory_path() / ("lk_model_sram_" + std::to_string(getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        save = (dir / "game.sav").string();
        h = host_with_title("GAME BOY COLOR");
        h.save_path = save.c_str();
        launcher_model_init(m.get(), nullptr, &h, nullptr);
    }
    void TearDown() override { fs::remove_all(dir); }

    static void write(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

}  // namespace

TEST_F(LkModelSram, import_backs_up_the_old_save_then_replaces_it) {
    const std::string old_save(8192 * 3 + 5, '\x11'), fresh(32768, '\x22');
    write(save, old_save);
    write(dir / "other.sav", fresh);
    EXPECT_EQ(launcher_model_import_sram(m.get(), (dir / "other.sav").c_str()), 1);
    EXPECT_EQ(read(save), fresh);
    EXPECT_EQ(read(save + ".bak"), old_save);
    EXPECT_FALSE(fs::exists(save + ".tmp"));
}

TEST_F(LkModelSram, a_backup_that_cannot_be_written_stops_the_import) {
    const std::string old_save(1000, '\x33');
    write(save, old_save);
    write(dir / "other.sav", std::string(64, '\x44'));
    fs::create_directories(save + ".bak");
    EXPECT_EQ(launcher_model_import_sram(m.get(), (dir / "other.sav").c_str()), 0);
    EXPECT_EQ(read(save), old_save);
    EXPECT_EQ(launcher_model_clear_sram(m.get()), 0);
    EXPECT_EQ(read(save), old_save);
    EXPECT_FALSE(fs::exists(save + ".bak.tmp"));
}

TEST_F(LkModelSram, a_failed_import_write_keeps_the_old_save) {
    const std::string old_save(1000, '\x55');
    write(save, old_save);
    write(dir / "other.sav", std::string(64, '\x66'));
    fs::create_directories(save + ".tmp");  // the temporary cannot be created
    EXPECT_EQ(launcher_model_import_sram(m.get(), (dir / "other.sav").c_str()), 0);
    EXPECT_EQ(read(save), old_save);
    // A missing or unreadable source imports nothing either.
    fs::remove(save + ".tmp");
    EXPECT_EQ(launcher_model_import_sram(m.get(), (dir / "missing.sav").c_str()), 0);
    EXPECT_EQ(launcher_model_import_sram(m.get(), dir.c_str()), 0);
    EXPECT_EQ(read(save), old_save);
}

TEST_F(LkModelSram, clear_removes_the_save_after_a_complete_backup) {
    const std::string old_save(20000, '\x77');
    write(save, old_save);
    EXPECT_EQ(launcher_model_clear_sram(m.get()), 1);
    EXPECT_FALSE(fs::exists(save));
    EXPECT_EQ(read(save + ".bak"), old_save);
    EXPECT_EQ(launcher_model_clear_sram(m.get()), 1);  // nothing left to clear
    EXPECT_EQ(read(save + ".bak"), old_save);
}

TEST_F(LkModelSram, new_memory_card_is_stored_only_when_written) {
    const std::string card = (dir / "card1.mcd").string();
    launcher_model_new_memcard(m.get(), 0, card.c_str());
    EXPECT_STREQ(m->settings.memcard_path[0], card.c_str());
    EXPECT_TRUE(m->memcard_created[0]);
    EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 0), 0);
    EXPECT_EQ(fs::file_size(card), 131072u);

    launcher_model_new_memcard(m.get(), 1, (dir / "no" / "such" / "card.mcd").c_str());
    EXPECT_STREQ(m->settings.memcard_path[1], "");
    EXPECT_FALSE(m->memcard_created[1]);
    EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 1), 0x09);
    EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 2), 0);
}
