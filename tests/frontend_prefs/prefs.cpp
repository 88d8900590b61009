// runtime_prefs.ini: line syntax, per-key ranges and defaults, bindings,
// per-game lines, the writer's form and the round trip.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

#include "frontend/frontend_state.h"
#include "frontend/input.h"
#include "frontend/prefs.h"
#include "test_support.h"

namespace {

// Checks how the preferences file becomes the settings and bindings in gb_frontend() and
// gb_slang_prefs(), and how these are written back. The fixture's load puts a text into the state
// folder and runs the program's own loader on it; a test then reads the shared state, or changes
// it, saves and compares the file. That state outlives a single load and a single test, so SetUp
// clears the active game and the game actions, and several tests put back what they changed. The
// later tests deal with saves that must not replace the file.
class Prefs : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = make_state_dir();
        path_ = dir_ + "runtime_prefs.ini";
        g_test_action_count = 0;
        gb_frontend().prefs.active_game_id.clear();
        // Forgets what an earlier test loaded for the game actions, as these marks live in the
        // shared state.
        std::memset(gb_frontend().prefs.game_action_loaded, 0, sizeof(gb_frontend().prefs.game_action_loaded));
    }
    void load(const std::string& text) {
        write_text(path_, text);
        load_runtime_preferences();
    }
    std::string dir_, path_;
};

TEST_F(Prefs, path_is_the_state_folder_file) {
    EXPECT_EQ(runtime_preferences_path(), path_);
}

// One text to load and a condition on the shared state. The condition is a function because it may
// be evaluated only after the load; the last field is printed when it fails.
struct KeyCase {
    const char* text;
    std::function<bool()> check;
    const char* what;
};

TEST_F(Prefs, single_keys_follow_their_conversion_and_range_rules) {
    // The order of the rows matters. Each row is a load of its own, and window.scale keeps its
    // last accepted value across loads: 4 survives the rejected 9 and the next two rows. Other
    // settings return to their defaults first: the volume is 200 after one row and 100 after the
    // next, whose -1 is rejected. Bad numbers are treated per key: a volume of 500 is clamped to
    // 200, while a speed of 50 is ignored.
    const KeyCase cases[] = {
        {"audio.muted=false\n", [] { return gb_frontend().prefs.audio_muted; }, "any value but 0 is true"},
        {"audio.muted=\n", [] { return gb_frontend().prefs.audio_muted; }, "empty value is true"},
        {"audio.enabled=0\n", [] { return !gb_frontend().prefs.audio_enabled; }, "0 is false"},
        {"speed.max_percent=0\n", [] { return gb_frontend().prefs.speed_max_percent == kPrefUnlimitedSpeed; }, "0 is unlimited"},
        {"speed.max_percent=50\n", [] { return gb_frontend().prefs.speed_max_percent == kPrefUnlimitedSpeed; }, "50 is ignored"},
        {"speed.fast_forward_percent=abc\n", [] { return gb_frontend().prefs.speed_fast_forward_percent == 250; }, "abc ignored"},
        {"speed.fast_forward_percent=300x\n", [] { return gb_frontend().prefs.speed_fast_forward_percent == 300; }, "leading number"},
        {"audio.volume_percent=500\n", [] { return gb_frontend().prefs.audio_volume_percent == 200; }, "clamped to 200"},
        {"audio.volume_percent=-1\n", [] { return gb_frontend().prefs.audio_volume_percent == 100; }, "-1 keeps 100"},
        {"audio.latency_ms=0\n", [] { return gb_frontend().prefs.audio_latency_ms == 80; }, "latency must be positive"},
        {"audio.latency_ms=abc\n", [] { return gb_frontend().prefs.audio_latency_ms == 80; }, "no digits reads 0, out of range"},
        {"audio.fast_forward=3\n", [] { return gb_frontend().prefs.audio_fast_forward == 1; }, "0..2 only"},
        {"video.fullscreen=7\n", [] { return gb_frontend().prefs.video_fullscreen == 2; }, "clamped up"},
        {"video.fullscreen=-3\n", [] { return gb_frontend().prefs.video_fullscreen == 0; }, "clamped down"},
        {"  window.scale  =  4  \n", [] { return gb_frontend().prefs.window_scale == 4; }, "blanks around key and value"},
        {"window.scale=9\n", [] { return gb_frontend().prefs.window_scale == 4; }, "9 ignored, previous read kept"},
        {";window.scale=2\n", [] { return gb_frontend().prefs.window_scale == 4; }, "; line matches no key"},
        {"window.scale 3\n", [] { return gb_frontend().prefs.window_scale == 4; }, "no = skipped"},
        {"window.scale=2\nwindow.scale=3\n", [] { return gb_frontend().prefs.window_scale == 3; }, "last line wins"},
        {"savestate.notify_slot=0\n", [] { return !gb_frontend().prefs.notify_slot; }, "legacy key"},
        {"sgb.enabled=0\n", [] { return !gb_frontend().prefs.sgb_colors; }, "legacy sgb.enabled"},
        {"emulation.preemptive_frames=5\n", [] { return gb_frontend().prefs.emulation_preemptive_frames == -1; }, "0..4"},
        {"emulation.rewind_buffer_mb=1024\n", [] { return gb_frontend().prefs.emulation_rewind_buffer_mb == 1024; }, "upper edge"},
        {"savestate.slot=10\n", [] { return gb_frontend().prefs.savestate_slot == 0; }, "0..9"},
        {"launcher.skip=yes\n", [] { return gb_frontend().prefs.launcher_skip == 1; }, "boolean rule, stored 1"},
        {"link.port=abc\n", [] { return gb_frontend().prefs.link_port == 1989; }, "0 is out of range"},
        {"link.port=65536\n", [] { return gb_frontend().prefs.link_port == 1989; }, "above 65535"},
        {"relay.code=0123456789012345678901234567890123456789\n",
         [] { return gb_frontend().prefs.relay_code == "01234567890123456789012345678901"; }, "cut to 32"},
        {"# window.scale=1\n", [] { return gb_frontend().prefs.window_scale == 3; }, "comment"},
        {"shader.slang=/x/y.slangp\n", [] { return gb_slang_prefs().slang_preset_pref == "/x/y.slangp" && gb_slang_prefs().slang_load_pending; },
         "slang marks pending"},
        {"shader.slang_param.gamma=2.5\nshader.slang_param.=1\n",
         [] { return gb_slang_prefs().slang_param_prefs.size() == 1 && gb_slang_prefs().slang_param_prefs["gamma"] == 2.5f; }, "parameter map"},
    };
    for (const KeyCase& c : cases) {
        load(c.text);
        EXPECT_TRUE(c.check()) << c.what << ": " << c.text;
    }
}

// Globals, so that the hooks can be lambdas without captures. The width starts at -1 because 0 is
// a real request, the one that turns the wide view off.
int g_scale_seen = 0, g_width_seen = -1;

TEST_F(Prefs, scale_and_widescreen_reads_reach_the_window_and_the_wide_view) {
    gb_frontend().prefs.hooks.on_window_scale = [](int scale) { g_scale_seen = scale; };
    gb_frontend().prefs.hooks.on_widescreen_request = [](int width) { g_width_seen = width; };
    load("window.scale=6\nvideo.widescreen=1\n");
    EXPECT_EQ(g_scale_seen, 6);
    // Widescreen on asks for a width of 256, and off asks for 0.
    EXPECT_EQ(g_width_seen, 256);
    // The rejected scale must not hold up the next line of the same file, which still reaches its
    // hook.
    load("window.scale=0\nvideo.widescreen=0\n");
    EXPECT_EQ(g_scale_seen, 6);  // rejected value: no side effect
    EXPECT_EQ(g_width_seen, 0);
    // Takes the hooks out again, or the loads of later tests would call them.
    gb_frontend().prefs.hooks = GBPrefsHooks{};
}

TEST_F(Prefs, long_lines_are_read_in_pieces_and_never_overrun) {
    // The line has 18 + 3000 characters, far more than one read takes.
    std::string text = "audio.device_name=" + std::string(3000, 'x') + "\nui.menu_dim=20\n";
    load(text);
    // A read takes 1023 characters, of which the key and its "=" use 18, so 1005 remain as the
    // value. The rest of the line arrives in further pieces that hold no "=" and are skipped, and
    // the line after it is read normally.
    EXPECT_EQ(gb_frontend().prefs.audio_device_name.size(), 1023u - std::strlen("audio.device_name="));
    EXPECT_EQ(gb_frontend().prefs.ui_menu_dim, 20);
}

TEST_F(Prefs, per_game_lines_need_an_id_and_a_key) {
    // The id ends at the first dot after "game.", and the key may contain more dots. The other
    // three lines lack an id, a key or the second dot, and none of them may leave an entry behind.
    load("game.abc.shader.name=crt\ngame..palette=1\ngame.abc.=1\ngame.nodot=1\n");
    ASSERT_EQ(gb_frontend().prefs.per_game.size(), 1u);
    ASSERT_EQ(gb_frontend().prefs.per_game["abc"].size(), 1u);
    EXPECT_EQ(gb_frontend().prefs.per_game["abc"]["shader.name"], "crt");
}

struct BindingCase {
    const char* line;
    bool keyboard;
    // The place that is checked, which need not be the one the line names: the first row writes to
    // slot 2 and looks at slot 0.
    int action, slot;
    // Kind, then code. The kinds are 0 for unbound, 1 for a key, 2 for a controller button, and 3
    // and 4 for the plus and minus side of an axis, so {4, 1} is axis 1 towards minus.
    GBInputBinding expect;
};

TEST_F(Prefs, binding_lines_by_device_and_form) {
    // A number out of range leaves the default in place, while an axis without a direction clears
    // the slot. The key number is cut to 16 bits before its range is checked: 65566 - 65536 = 30
    // lies within 1..511 and is taken as key 30.
    const BindingCase cases[] = {
        {"keyboard.right.2=key:5", true, 0, 0, {1, 79}},          // slot 2 ignored: default stays
        {"keyboard.right.0=button:3", true, 0, 0, {1, 79}},       // keyboard takes keys only
        {"keyboard.right.0=key:0", true, 0, 0, {1, 79}},          // 1..511
        {"keyboard.right.0=key:65566", true, 0, 0, {1, 30}},      // 16-bit value
        {"keyboard.right.1=none", true, 0, 1, {0, 0}},
        {"keyboard.unknown.0=key:5", true, 0, 0, {1, 79}},
        {"keyboard.pause.0=key:44", true, 18, 0, {1, 44}},
        {"controller.up.0=axis:1", false, 2, 0, {0, 0}},          // incomplete axis clears
        {"controller.up.0=axis:1:", false, 2, 0, {0, 0}},
        {"controller.up.1=axis:1:-", false, 2, 1, {4, 1}},
        {"controller.up.1=axis:3:+", false, 2, 1, {3, 3}},
        {"controller.up.1=axis:6:+", false, 2, 1, {4, 1}},        // axis 6 ignored (default axis 1 minus)
        {"controller.b.0=button:21", false, 5, 0, {2, 0}},
        {"controller.b.0=button:20", false, 5, 0, {2, 20}},
        {"controller.b.0=key:5", false, 5, 0, {2, 0}},
    };
    for (const BindingCase& c : cases) {
        // Bindings start from their defaults on each load: the last row expects button 0 again,
        // although the row before it had set button 20.
        load(std::string(c.line) + "\n");
        const GBInputBinding got = (c.keyboard ? gb_frontend().input.keyboard_bindings : gb_frontend().input.controller_bindings)[c.action][c.slot];
        EXPECT_EQ(got.kind, c.expect.kind) << c.line;
        EXPECT_EQ(got.code, c.expect.code) << c.line;
    }
}

// Row 20 of the bindings belongs to the first game action, and its name in the file is "game_"
// followed by the action's id.
TEST_F(Prefs, game_action_default_gives_way_unless_the_file_names_it) {
    g_test_actions[0] = GBGameAction{"morph", "Morph", 21, 0, -1};  // R: rewind's key
    g_test_action_count = 1;
    // An empty file names no key for the action, so its default meets the key of rewind and the
    // action ends up unbound.
    load("");
    EXPECT_EQ(gb_frontend().input.keyboard_bindings[20][0].kind, GB_BINDING_NONE);
    // The same key, but now asked for by the file: the clash with rewind no longer takes it away.
    load("keyboard.game_morph.0=key:21\n");
    EXPECT_EQ(gb_frontend().input.keyboard_bindings[20][0].kind, GB_BINDING_KEY);
    EXPECT_EQ(gb_frontend().input.keyboard_bindings[20][0].code, 21);
    g_test_action_count = 0;
}

// A file that gives a Game Boy button a shortcut's key (written by an older
// launcher or by hand): the button keeps the key, the shortcut loses it, the
// load says so, and a file without such a clash says nothing.
TEST_F(Prefs, a_button_key_that_is_also_a_shortcut_key_is_the_buttons) {
    const struct {
        const char* file;
        GBInputAction button, shortcut;
        int button_slot, key;
        // How the note names the clash: the key, then the shortcut that lost it in brackets.
        const char* named;
    } kCases[] = {
        {"keyboard.right.0=key:67\n", GB_ACTION_RIGHT, GB_ACTION_TOGGLE_MENU, 0, 67, "F10 (Toggle Menu)"},
        {"keyboard.start.1=key:19\n", GB_ACTION_START, GB_ACTION_PAUSE, 1, 19, "P (Pause)"},
        {"keyboard.select.1=key:43\n", GB_ACTION_SELECT, GB_ACTION_FAST_FORWARD, 1, 43, "Tab (Fast Forward (Hold))"},
        {"keyboard.start.0=key:18\n", GB_ACTION_START, GB_ACTION_FRAME_ADVANCE, 0, 18, "O (Frame Advance)"},
        {"keyboard.a.0=key:16\n", GB_ACTION_A, GB_ACTION_TOGGLE_MUTE, 0, 16, "M (Toggle Mute)"},
        // A shortcut the file moved onto a button's key loses it too.
        {"keyboard.pause.1=key:29\n", GB_ACTION_A, GB_ACTION_PAUSE, 0, 29, "Z (Pause)"},
    };
    GBInputState& input = gb_frontend().input;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.file);
        load(c.file);
        EXPECT_EQ(input.keyboard_bindings[c.button][c.button_slot].kind, GB_BINDING_KEY);
        EXPECT_EQ(input.keyboard_bindings[c.button][c.button_slot].code, c.key);
        // The clash can sit in either slot of the shortcut; the last row puts it into slot 1.
        for (int s = 0; s < 2; ++s)
            EXPECT_FALSE(input.keyboard_bindings[c.shortcut][s].kind == GB_BINDING_KEY &&
                         input.keyboard_bindings[c.shortcut][s].code == c.key);
        EXPECT_EQ(runtime_preferences_shortcut_note(),
                  std::string("Keys of Game Boy buttons are no shortcuts here: ") + c.named);
        // The next save writes what the game used.
        save_runtime_preferences();
        // The saved file no longer gives the shortcut that key, so the second load finds no clash
        // and has nothing to report.
        load(read_text(path_));
        EXPECT_EQ(runtime_preferences_shortcut_note(), "");
    }
    // Two clashes make one note. The file names the P key first and F10 second, but the note lists
    // F10 first, so its order is not that of the file.
    load("keyboard.start.1=key:19\nkeyboard.a.1=key:67\n");
    EXPECT_EQ(runtime_preferences_shortcut_note(),
              "Keys of Game Boy buttons are no shortcuts here: F10 (Toggle Menu), P (Pause)");
    // A load without a clash clears the note of the load before.
    load("");
    EXPECT_EQ(runtime_preferences_shortcut_note(), "");
}

// The key a game action's texts name: the file's binding as a load would
// read it (the launcher asks before the game has loaded anything), then the
// binding in use.
TEST_F(Prefs, game_action_key_is_the_one_bound) {
    g_test_actions[0] = GBGameAction{"map", "Map", 17, 0, 8};
    g_test_actions[1] = GBGameAction{"morph", "Morph", 21, 0, -1};  // R: rewind's key
    g_test_action_count = 2;
    // 0 stands for no key. If the first slot is empty, the second one is used. The last row asks
    // for an action beyond the two that exist and gets 0.
    const struct {
        const char* file;
        int action, key;
    } cases[] = {
        {"", 0, 17},
        {"keyboard.game_map.0=key:10\n", 0, 10},
        {"keyboard.game_map.0=key:10\nkeyboard.game_map.0=key:11\n", 0, 11},  // the last line wins
        {"keyboard.game_map.0=none\nkeyboard.game_map.1=key:12\n", 0, 12},
        {"keyboard.game_map.0=none\n", 0, 0},
        {"keyboard.game_map.0=key:9999\n", 0, 17},  // no key: the line is not taken
        {"", 1, 0},                                   // the default gave way to rewind
        {"keyboard.game_morph.0=key:21\n", 1, 21},
        {"", 5, 0},
    };
    for (const auto& c : cases) {
        write_text(path_, c.file);
        // Asked before the load, while the state still holds the bindings of the row before, so
        // the answer has to come from the file and the defaults.
        EXPECT_EQ(runtime_preferences_file_game_action_key(path_.c_str(), c.action), c.key) << c.file;
        // Clears the marks the previous row left, so that each row loads its file like the first
        // load of a run.
        std::memset(gb_frontend().prefs.game_action_loaded, 0, sizeof(gb_frontend().prefs.game_action_loaded));
        load_runtime_preferences();
        EXPECT_EQ(runtime_preferences_game_action_key(c.action), c.key) << c.file;
        // Rebinding in the running game shows at once.
        if (c.action == 0) {
            // Changes the binding in memory only. The file still names the old key, so the answer
            // must come from the bindings in use.
            gb_frontend().input.keyboard_bindings[GB_ACTION_GAME_FIRST][0] = GBInputBinding{GB_BINDING_KEY, 20};
            EXPECT_EQ(runtime_preferences_game_action_key(0), 20);
        }
    }
    // A file that does not exist answers like an empty one, with the action's default key.
    EXPECT_EQ(runtime_preferences_file_game_action_key((dir_ + "absent.ini").c_str(), 0), 17);
    g_test_action_count = 0;
}

// The file is shared with the launcher: lines the front-end does not own
// stay where they were, its own follow in their fixed order.
TEST_F(Prefs, writer_uses_the_fixed_order_omissions_and_keeps_foreign_lines) {
    load("; launcher comment\nmystery.key=1\nlauncher.skip=1\n");
    // The values set from here on are special cases for the writer: unlimited speed is written as
    // 0, -1 and an empty patch file mean that no line is written, and an empty relay address or
    // code still gets its line.
    gb_frontend().prefs.speed_max_percent = kPrefUnlimitedSpeed;
    gb_frontend().prefs.rom_patch_file.clear();
    gb_frontend().prefs.emulation_preemptive_frames = -1;
    gb_frontend().prefs.relay_url.clear();
    gb_frontend().prefs.relay_code.clear();
    save_runtime_preferences();
    const std::string text = read_text(path_);
    // The three loaded lines keep their order at the top, launcher.skip among them although the
    // loader reads it, and the front-end's own keys begin right behind them.
    EXPECT_EQ(text.rfind("; launcher comment\nmystery.key=1\nlauncher.skip=1\naudio.enabled=1\naudio.muted=", 0), 0u)
        << text;
    EXPECT_NE(text.find("\nspeed.max_percent=0\n"), std::string::npos);
    EXPECT_NE(text.find("\nlauncher.skip=1\n"), std::string::npos);
    EXPECT_NE(text.find("\nshader.slang="), std::string::npos);
    EXPECT_NE(text.find("\nrelay.url=\nrelay.code=\n"), std::string::npos);
    EXPECT_EQ(text.find("rom.patch_enabled"), std::string::npos);
    EXPECT_EQ(text.find("rom.patch_file"), std::string::npos);
    EXPECT_EQ(text.find("emulation.preemptive_frames"), std::string::npos);
    EXPECT_EQ(text.find("mystery", text.find("mystery") + 1), std::string::npos);  // once
    // The search starts at 1 to pass over the comment at the very beginning; another semicolon
    // would mean that the comment was written twice.
    EXPECT_EQ(text.find(';', 1), std::string::npos);
    EXPECT_EQ(text.find(" = "), std::string::npos);
    // The keyboard bindings come before the controller bindings.
    EXPECT_LT(text.find("keyboard.frame_advance.1="), text.find("controller.right.0="));
    EXPECT_NE(text.find("\nkeyboard.right.0=key:79\nkeyboard.right.1=key:7\n"), std::string::npos);
    EXPECT_NE(text.find("\ncontroller.right.1=axis:0:+\n"), std::string::npos);
    // Nothing may be left behind under the temporary name next to the file.
    EXPECT_FALSE(read_text(path_ + ".tmp").size());
}

TEST_F(Prefs, saved_file_reads_back_to_the_same_values) {
    load("");
    gb_frontend().prefs.audio_muted = true;
    gb_frontend().prefs.audio_volume_percent = 150;
    gb_frontend().prefs.speed_fast_forward_percent = kPrefUnlimitedSpeed;
    gb_frontend().prefs.window_scale = 3;
    gb_frontend().prefs.video_fullscreen = 1;
    gb_frontend().prefs.emulation_preemptive_frames = 2;
    gb_frontend().prefs.rom_patch_enabled = 1;
    gb_frontend().prefs.rom_patch_file = "/patches/fix.ips";
    gb_frontend().prefs.shader_active = "lcd";
    gb_frontend().prefs.lan_nickname = "Kes";
    gb_frontend().prefs.relay_url = "relay.example:9000";
    gb_frontend().prefs.border_enabled = true;
    gb_frontend().prefs.border_file = "wood.png";
    gb_slang_prefs().slang_param_prefs["gamma"] = 0.1f;
    gb_frontend().prefs.per_game["abc"]["palette"] = "2";
    gb_frontend().input.keyboard_bindings[4][1] = GBInputBinding{GB_BINDING_KEY, 44};
    gb_frontend().input.controller_bindings[6][1] = GBInputBinding{GB_BINDING_AXIS_MINUS, 3};
    save_runtime_preferences();
    const std::string first = read_text(path_);
    EXPECT_NE(first.find("shader.slang_param.gamma=0.1\n"), std::string::npos) << "the shortest text of 0.1f";

    // Overwrites some of the saved values, so that the checks below can pass only if the load
    // brings them back.
    gb_frontend().prefs.audio_muted = false;
    gb_frontend().prefs.audio_volume_percent = 100;
    gb_frontend().prefs.border_file.clear();
    gb_slang_prefs().slang_param_prefs.clear();
    load_runtime_preferences();
    EXPECT_TRUE(gb_frontend().prefs.audio_muted);
    EXPECT_EQ(gb_frontend().prefs.audio_volume_percent, 150);
    EXPECT_EQ(gb_frontend().prefs.speed_fast_forward_percent, kPrefUnlimitedSpeed);
    EXPECT_EQ(gb_frontend().prefs.emulation_preemptive_frames, 2);
    EXPECT_EQ(gb_frontend().prefs.rom_patch_file, "/patches/fix.ips");
    EXPECT_EQ(gb_frontend().prefs.border_file, "wood.png");
    // Compared exactly: the short text 0.1 has to give the very same float that was saved.
    EXPECT_EQ(gb_slang_prefs().slang_param_prefs["gamma"], 0.1f);
    EXPECT_EQ(gb_frontend().prefs.per_game["abc"]["palette"], "2");
    EXPECT_EQ(gb_frontend().input.keyboard_bindings[4][1].code, 44);
    EXPECT_EQ(gb_frontend().input.controller_bindings[6][1].kind, GB_BINDING_AXIS_MINUS);
    // Saving what was just loaded must give the same bytes, so repeated saves neither reorder
    // lines nor pile them up.
    save_runtime_preferences();
    EXPECT_EQ(read_text(path_), first);
}

TEST_F(Prefs, line_breaks_in_values_cannot_add_lines) {
    load("");
    // Written as it stands, the second half would be a line of its own, and the next load would
    // take a patch file from it.
    gb_frontend().prefs.lan_nickname = "Kes\nrom.patch_file=/evil.ips";
    // The same for a value of a single game, here with both line break characters.
    gb_frontend().prefs.per_game["abc"]["shader"] = "x\r\nlauncher.skip=1";
    // -1 means not set, so a 1 after the load could only have come from the broken value.
    gb_frontend().prefs.launcher_skip = -1;
    save_runtime_preferences();
    load_runtime_preferences();
    EXPECT_TRUE(gb_frontend().prefs.rom_patch_file.empty());
    EXPECT_EQ(gb_frontend().prefs.launcher_skip, -1);
    // The break becomes a blank, so the text after it stays part of the nickname.
    EXPECT_EQ(gb_frontend().prefs.lan_nickname, "Kes rom.patch_file=/evil.ips");
    gb_frontend().prefs.lan_nickname.clear();
}

TEST_F(Prefs, failed_save_reports_and_leaves_the_old_file) {
    load("window.scale=2\n");
    save_runtime_preferences();
    const std::string before = read_text(path_);
    // The folder does not exist, so the write has to fail, and it must say so in its result.
    EXPECT_FALSE(runtime_preferences_write_file((dir_ + "missing/runtime_prefs.ini").c_str()));
    EXPECT_EQ(read_text(path_), before);
}

// A file of exactly 1 MiB is read; the writer's keys would make it larger,
// and a larger file is refused at the next start, so it is left as it was
// and the failure says why. Saved again, it answers the same (no "Failed"
// after a replacement).
TEST_F(Prefs, a_save_the_next_load_would_refuse_is_not_written) {
    struct Case {
        const char* name;
        size_t size;
    } cases[] = {
        {"exactly 1 MiB", size_t(1) << 20},
        {"one byte under", (size_t(1) << 20) - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = "ui.menu_dim=10\n";
        // Fills the file up to the exact size with comment lines of at most 1000 characters. After
        // the first 15 bytes, 1 MiB leaves 1048561, which is 1048 full lines and one of 561.
        while (text.size() < c.size) {
            const size_t line = std::min<size_t>(c.size - text.size(), 1000);
            // A line is "#", the filling and a line break, so line - 2 characters fill it. With a
            // single byte left that would wrap below zero, so the byte becomes a bare line break.
            text += line == 1 ? std::string("\n") : "#" + std::string(line - 2, 'x') + "\n";
        }
        load(text);
        // The limit is inclusive: a file of exactly 1 MiB is still read.
        EXPECT_TRUE(runtime_preferences_refusal().empty());
        EXPECT_EQ(gb_frontend().prefs.ui_menu_dim, 10);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            ::testing::internal::CaptureStderr();
            // The comment lines are kept as lines of others, so the writer's own keys come on top
            // of them and push the result over the limit.
            save_runtime_preferences();
            const std::string said = ::testing::internal::GetCapturedStderr();
            EXPECT_EQ(read_text(path_), text);
            EXPECT_NE(said.find("Failed to save runtime prefs to " + path_ + ": it would be larger than 1 MiB"),
                      std::string::npos)
                << said;
            std::string why;
            // The direct call refuses as well and hands the reason to the caller instead of
            // printing it.
            EXPECT_FALSE(runtime_preferences_write_file(path_.c_str(), &why));
            EXPECT_NE(why.find("larger than 1 MiB"), std::string::npos) << why;
        }
        load_runtime_preferences();
        EXPECT_TRUE(runtime_preferences_refusal().empty());
        EXPECT_EQ(gb_frontend().prefs.ui_menu_dim, 10);
    }
}

// A file the program refused to read still holds the player's settings,
// launcher choices, bindings and per-game options: every write of that run
// (the LAN identity's first one included) leaves it as it was, and a later
// load that reads it writes again.
TEST_F(Prefs, a_file_that_was_not_read_is_never_replaced) {
    // Three ways for a load to be refused. The setting stands before the oversized part in the
    // first case and behind it in the second, so neither position may let it through.
    struct Case {
        const char* name;
        std::string text;
        bool unreadable;  // no read permission (a privileged user reads it anyway)
    } cases[] = {
        {"over 1 MiB", "ui.menu_dim=10\ngame.abc.palette=3\n" + std::string(size_t(1) << 20, '#') + "\n", false},
        {"one 2 MiB line", "#" + std::string(size_t(2) << 20, 'x') + "\nui.menu_dim=10\n", false},
        {"no permission", "ui.menu_dim=10\nlan.uuid=kept\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.unreadable && ::geteuid() == 0) continue;  // root reads a 000 file
        write_text(path_, c.text);
        // Without read permission the file can still be replaced through its folder, so the
        // refusal has to come from the program and not from the system.
        if (c.unreadable) ::chmod(path_.c_str(), 0);
        load_runtime_preferences();
        EXPECT_FALSE(runtime_preferences_refusal().empty());
        // A refused file is not applied in part: the 10 at its start is not taken either.
        EXPECT_EQ(gb_frontend().prefs.ui_menu_dim, 60);  // the default
        // Gives the run something new to save, as a first LAN identity would.
        gb_frontend().prefs.lan_uuid = "00000000-0000-4000-8000-000000000000";
        save_runtime_preferences();
        // Writing to the same path directly is refused too, not only the ordinary save.
        EXPECT_FALSE(runtime_preferences_write_file(path_.c_str()));
        ::chmod(path_.c_str(), 0644);
        EXPECT_EQ(read_text(path_), c.text);
        // Another file is written as usual.
        EXPECT_TRUE(runtime_preferences_write_file((dir_ + "other.ini").c_str()));
        std::remove((dir_ + "other.ini").c_str());
    }
    // The test itself puts a readable file in place; loading it lifts the refusal, and the save
    // below must reach the disk again.
    load("ui.menu_dim=10\n");
    EXPECT_TRUE(runtime_preferences_refusal().empty());
    EXPECT_EQ(gb_frontend().prefs.ui_menu_dim, 10);
    gb_frontend().prefs.ui_menu_dim = 20;
    save_runtime_preferences();
    EXPECT_NE(read_text(path_).find("ui.menu_dim=20\n"), std::string::npos);
    // The identity lives in the shared state and would otherwise be written by later tests.
    gb_frontend().prefs.lan_uuid.clear();
}

TEST_F(Prefs, per_game_values_apply_only_for_a_known_game) {
    load("video.palette=0\ngame.abc.hardware_mode=dmg\ngame.abc.palette=3\ngame.abc.shader=smooth\n"
         "game.abc.custom_border=1\n");
    set_active_game_pref("palette", "4");  // no active game: dropped
    EXPECT_EQ(gb_frontend().prefs.per_game["abc"]["palette"], "3");
    // This id has no lines in the file, so the general video.palette=0 stays in force.
    gb_platform_set_game_id(nullptr, "other");
    EXPECT_EQ(gb_frontend().prefs.active_hardware_mode, 3);  // the game's default
    EXPECT_EQ(gb_frontend().prefs.video_palette, 0);
    // Naming the game applies its stored lines at once, without another load: "dmg" becomes mode
    // 1, palette 3 replaces the general 0, and custom_border=1 turns the border on.
    gb_platform_set_game_id(nullptr, "abc");
    EXPECT_EQ(gb_frontend().prefs.active_hardware_mode, 1);
    EXPECT_EQ(gb_frontend().prefs.video_palette, 3);
    EXPECT_EQ(gb_frontend().prefs.shader_active, "smooth");
    EXPECT_TRUE(gb_frontend().prefs.border_enabled);
    // With a game active the setters do store, and always as text: -1 becomes "-1" and false
    // becomes "0", the form the file uses.
    set_active_game_pref_int("cgb_palette", -1);
    set_active_game_pref_bool("sgb_colors", false);
    EXPECT_EQ(gb_frontend().prefs.per_game["abc"]["cgb_palette"], "-1");
    EXPECT_EQ(gb_frontend().prefs.per_game["abc"]["sgb_colors"], "0");
    gb_frontend().prefs.active_game_id.clear();
}

}  // namespace
