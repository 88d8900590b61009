// The binding hub and the Game Boy key store on temporary files: defaults,
// the first capture, replacing in place, the reader's rules, line ends,
// unbinding, what the Game Boy profile ignores, and the round trip with the
// front-end's own reader and writer.
#include "fixture.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "frontend/frontend_state.h"
#include "frontend/input.h"
#include "frontend/prefs.h"
#include "launcher/bindings/gb_keys.h"
#include "launcher/bindings/hotkeys.h"
#include "launcher/bindings/nes_genesis_binds.h"
#include "launcher/launcher_rom.h"

namespace {

using lkbinds::read_file;
using lkbinds::write_file;

class GbKeyStore : public lkbinds::TempDir {};

TEST_F(GbKeyStore, defaults_show_and_the_first_capture_writes_exactly_the_eight_lines) {
    LauncherModel* m = gb_model();
    launcher_binds_load(m, prefs.c_str(), prefs.c_str());
    const char* want[8] = {"Up", "Down", "Left", "Right", "Z", "X", "Return", "Backspace"};
    for (int row = 0; row < 8; ++row) EXPECT_STREQ(m->bind_key_labels[0][row], want[row]) << row;
    EXPECT_EQ(read_file(prefs), "");  // loading writes nothing
    launcher_binds_set_button(m, 1, 4, SDL_SCANCODE_C);
    EXPECT_STREQ(m->bind_key_labels[0][4], "C");
    std::string want_file = lkbinds::kEightLines;
    want_file.replace(want_file.find("a.0=key:29"), 10, "a.0=key:6");
    EXPECT_EQ(read_file(prefs), want_file);
}

TEST_F(GbKeyStore, a_line_with_blanks_is_replaced_in_place_and_the_rest_kept_byte_for_byte) {
    write_file(prefs, "# my settings\nwindow.scale=3\n  keyboard.a.0 = key:4\n\nvideo.palette=2\n");
    LauncherModel* m = gb_model();
    launcher_binds_load(m, prefs.c_str(), prefs.c_str());
    EXPECT_STREQ(m->bind_key_labels[0][4], "A");  // read with blanks around '='
    launcher_binds_set_button(m, 1, 4, SDL_SCANCODE_Z);
    EXPECT_EQ(read_file(prefs),
              "# my settings\nwindow.scale=3\nkeyboard.a.0=key:29\n\nvideo.palette=2\n"
              "keyboard.up.0=key:82\nkeyboard.down.0=key:81\nkeyboard.left.0=key:80\nkeyboard.right.0=key:79\n"
              "keyboard.b.0=key:27\nkeyboard.start.0=key:40\nkeyboard.select.0=key:42\n");
}

TEST_F(GbKeyStore, reader_rules_case_forms_and_comments) {
    struct Case {
        const char* file;
        int row;
        int want;
    } cases[] = {
        {"Keyboard.a.0=key:4\n", 4, 29},           // capital K: not ours
        {"keyboard.a.0=key:\n", 4, 0},             // no digits: unbound
        {"keyboard.a.0=key: -7\n", 4, -7},         // blanks and a sign
        {"keyboard.a.0=button:1\n", 4, 29},        // another kind: ignored
        {"keyboard.a.0=none\n", 4, 0},
        {"# keyboard.a.0=key:4\n", 4, 29},         // comments
        {"; keyboard.a.0=key:4\n", 4, 29},
        {"keyboard.a.0=key:4\nkeyboard.a.0=key:5\n", 4, 5},  // a later line wins
        {"keyboard.select.0=key:44\r\n", 7, 44},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        write_file(prefs, c.file);
        lkv_gb_binds_init(prefs.c_str());
        EXPECT_EQ(lkv_gb_binds_get(prefs.c_str(), c.row), c.want);
    }
    // The writer keeps a capital-K line and a comment and appends its own.
    write_file(prefs, "Keyboard.a.0=key:4\n# keyboard.a.0=key:5\n");
    lkv_gb_binds_init(prefs.c_str());
    lkv_gb_binds_set(prefs.c_str(), 4, 30);
    const std::string out = read_file(prefs);
    EXPECT_EQ(out.rfind("Keyboard.a.0=key:4\n# keyboard.a.0=key:5\n", 0), 0u);
    EXPECT_NE(out.find("\nkeyboard.a.0=key:30\n"), std::string::npos);
}

TEST_F(GbKeyStore, crlf_in_lf_out_and_backspace_unbinds_start) {
    write_file(prefs, "window.scale=2\r\nkeyboard.start.0=key:40\r\nlast=1");
    LauncherModel* m = gb_model();
    launcher_binds_load(m, prefs.c_str(), prefs.c_str());
    launcher_binds_set_button(m, 1, 6, 0);
    EXPECT_STREQ(m->bind_key_labels[0][6], "(unbound)");
    const std::string out = read_file(prefs);
    EXPECT_EQ(out.find('\r'), std::string::npos);
    EXPECT_EQ(out.rfind("window.scale=2\nkeyboard.start.0=none\nlast=1\n", 0), 0u) << out;
}

TEST_F(GbKeyStore, other_players_slots_pads_and_cameras_change_nothing) {
    LauncherModel* m = gb_model();
    launcher_binds_load(m, prefs.c_str(), prefs.c_str());
    const std::string player2 = m->bind_key_labels[1][4];
    launcher_binds_set_button(m, 2, 4, SDL_SCANCODE_Q);
    launcher_binds_set_button(m, 1, 8, SDL_SCANCODE_Q);
    launcher_binds_set_button_slot(m, 2, 4, 1, SDL_SCANCODE_Q);
    launcher_binds_set_button_slot(m, 1, 4, 2, SDL_SCANCODE_Q);
    launcher_binds_set_button_slot(m, 1, 8, 1, SDL_SCANCODE_Q);
    launcher_binds_set_pad_button(m, 1, 4, 1, 0, 0);
    launcher_binds_set_camera(m, 0, SDL_SCANCODE_Q);
    launcher_binds_reset_player(m, 2);
    EXPECT_EQ(read_file(prefs), "");
    EXPECT_STREQ(m->bind_key_labels[0][4], "Z");
    EXPECT_EQ(m->bind_key_labels[1][4], player2);
    EXPECT_EQ(lkv_gb_binds_get(prefs.c_str(), 4), 29);
    // An unnamed scancode is labelled unbound but stored as its number.
    launcher_binds_set_button(m, 1, 0, 500);
    EXPECT_STREQ(m->bind_key_labels[0][0], "(unbound)");
    EXPECT_NE(read_file(prefs).find("keyboard.up.0=key:500\n"), std::string::npos);
    // Reset rewrites the defaults.
    launcher_binds_reset_player(m, 1);
    EXPECT_EQ(read_file(prefs), lkbinds::kEightLines);
    EXPECT_STREQ(m->bind_key_labels[0][0], "Up");
}

TEST_F(GbKeyStore, the_front_end_reads_the_store_and_the_store_reads_the_front_end) {
    LauncherModel* m = gb_model();
    launcher_binds_load(m, prefs.c_str(), prefs.c_str());
    launcher_binds_set_button(m, 1, 4, SDL_SCANCODE_Z);
    set_default_input_bindings(gb_frontend().input);
    gb_frontend().input.keyboard_bindings[GB_ACTION_A][0] = GBInputBinding{};
    runtime_preferences_read_file(prefs.c_str());
    EXPECT_EQ(gb_frontend().input.keyboard_bindings[GB_ACTION_A][0].kind, GB_BINDING_KEY);
    EXPECT_EQ(gb_frontend().input.keyboard_bindings[GB_ACTION_A][0].code, 29);

    // The front-end writes its file; the store reads its keys from it.
    const std::string other = dir + "/keys.ini";
    set_default_input_bindings(gb_frontend().input);
    gb_frontend().input.keyboard_bindings[GB_ACTION_B][0] = GBInputBinding{GB_BINDING_KEY, (int16_t)SDL_SCANCODE_K};
    ASSERT_TRUE(runtime_preferences_write_file(other.c_str()));
    lkv_gb_binds_init(other.c_str());
    EXPECT_EQ(lkv_gb_binds_get(other.c_str(), 5), SDL_SCANCODE_K);
}

TEST_F(GbKeyStore, the_launcher_and_the_front_end_writing_in_turn_keep_each_others_lines) {
    // A comment and a key neither side knows, then one line the launcher
    // reads with a stale duplicate after it.
    write_file(prefs, "# mine\nzz.other=1\nwindow.scale=3\nwindow.scale=2\n");
    ASSERT_TRUE(seam_upsert(prefs.c_str(), "rom.patch_file", "/p/fix.ips"));
    EXPECT_EQ(read_file(prefs), "# mine\nzz.other=1\nwindow.scale=3\nwindow.scale=2\nrom.patch_file=/p/fix.ips\n");

    // The front-end reads what the launcher wrote (the last line for a key
    // wins), changes a setting and saves.
    set_default_input_bindings(gb_frontend().input);
    ASSERT_TRUE(runtime_preferences_read_file(prefs.c_str()));
    EXPECT_EQ(gb_frontend().prefs.window_scale, 2);
    EXPECT_EQ(gb_frontend().prefs.rom_patch_file, "/p/fix.ips");
    gb_frontend().prefs.window_scale = 4;
    ASSERT_TRUE(runtime_preferences_write_file(prefs.c_str()));
    std::string out = read_file(prefs);
    EXPECT_EQ(out.rfind("# mine\nzz.other=1\nwindow.scale=4\n", 0), 0u) << out;
    EXPECT_EQ(out.find("window.scale=", out.find("window.scale=") + 1), std::string::npos) << out;
    EXPECT_NE(out.find("\nrom.patch_file=/p/fix.ips\n"), std::string::npos) << out;

    // The launcher binds a key and sets the patch again; the front-end's
    // lines stay, and it reads the launcher's.
    LauncherModel* m = gb_model();
    launcher_binds_load(m, prefs.c_str(), prefs.c_str());
    launcher_binds_set_button(m, 1, 4, SDL_SCANCODE_Q);
    ASSERT_TRUE(seam_upsert(prefs.c_str(), "rom.patch_file", "/p/other.ips"));
    EXPECT_EQ(seam_read_int(prefs.c_str(), "window.scale", 0), 4);
    out = read_file(prefs);
    EXPECT_EQ(out.rfind("# mine\nzz.other=1\nwindow.scale=4\n", 0), 0u) << out;
    set_default_input_bindings(gb_frontend().input);
    ASSERT_TRUE(runtime_preferences_read_file(prefs.c_str()));
    EXPECT_EQ(gb_frontend().input.keyboard_bindings[GB_ACTION_A][0].code, SDL_SCANCODE_Q);
    EXPECT_EQ(gb_frontend().prefs.rom_patch_file, "/p/other.ips");
    EXPECT_EQ(gb_frontend().prefs.window_scale, 4);

    // Emptied on the front-end's side, its line goes; the others stay.
    gb_frontend().prefs.rom_patch_file.clear();
    ASSERT_TRUE(runtime_preferences_write_file(prefs.c_str()));
    out = read_file(prefs);
    EXPECT_EQ(out.find("rom.patch_file="), std::string::npos) << out;
    EXPECT_EQ(out.rfind("# mine\nzz.other=1\nwindow.scale=4\n", 0), 0u) << out;
    EXPECT_NE(out.find("\nkeyboard.a.0=key:20\n"), std::string::npos) << out;
    EXPECT_EQ(lkv_gb_binds_get(prefs.c_str(), 4), SDL_SCANCODE_Q);
    gb_frontend().prefs.window_scale = 5;
}

TEST_F(GbKeyStore, a_file_that_cannot_be_read_is_left_as_it_was) {
    const std::string before = "window.scale=4\nkeyboard.a.0=key:4\n";
    write_file(prefs, before);
    LauncherModel* m = gb_model();
    launcher_binds_load(m, prefs.c_str(), prefs.c_str());
    launcher_prefs_fail_reads_for_tests(1);
    launcher_binds_set_button(m, 1, 4, SDL_SCANCODE_X);
    launcher_binds_reset_player(m, 1);
    launcher_prefs_fail_reads_for_tests(0);
    EXPECT_EQ(read_file(prefs), before);
    // Values with line breaks are refused by the preference writer.
    const char* key = "k";
    const char* value = "a\nb";
    EXPECT_EQ(launcher_pref_upsert_many(prefs.c_str(), &key, &value, 1), 0);
    EXPECT_EQ(read_file(prefs), before);
}

// The hub's reader is the host's: a FIFO, a link to /dev/zero or a file past
// the cap in a store's place is refused at once (no blocked open, no read
// without end), the defaults show, and an edit writes over none of them.
// Each run is a child with an alarm (and, outside the address sanitizer, a
// memory limit), so a reader that blocks or grows fails instead of hanging.
TEST_F(GbKeyStore, special_or_oversized_store_files_are_refused_and_kept) {
    const std::string big = "keyboard.a.0=key:4\n" + std::string(size_t(2) << 20, '#') + "\n";
    struct Store {
        const char* name;
        std::string path;
        void (*edit)(LauncherModel* m, const char* path);
    } stores[] = {
        {"the Game Boy keys", prefs,
         [](LauncherModel* m, const char* path) {
             launcher_binds_load(m, path, path);
             if (std::strcmp(m->bind_key_labels[0][4], "Z") != 0) ::_exit(3);  // the default shows
             launcher_binds_set_button(m, 1, 4, SDL_SCANCODE_X);
             launcher_binds_reset_player(m, 1);
         }},
        {"an ini upsert", dir + "/config.ini",
         [](LauncherModel*, const char* path) {
             if (launcher_ini_kv_write(path, "Hotkeys", "pause", "P") != 0) ::_exit(4);
         }},
    };
    for (const Store& store : stores) {
        for (const char* kind : {"FIFO", "/dev/zero", "2 MiB"}) {
            SCOPED_TRACE(std::string(store.name) + ", " + kind);
            const char* path = store.path.c_str();
            ::unlink(path);
            if (std::strcmp(kind, "FIFO") == 0) ASSERT_EQ(::mkfifo(path, 0600), 0);
            else if (std::strcmp(kind, "/dev/zero") == 0) ASSERT_EQ(::symlink("/dev/zero", path), 0);
            else write_file(path, big);
            LauncherModel* m = gb_model();
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                ::alarm(20);
#if !defined(__SANITIZE_ADDRESS__)
                rlimit memory{size_t(2) << 30, size_t(2) << 30};
                ::setrlimit(RLIMIT_AS, &memory);
#endif
                store.edit(m, path);
                ::_exit(0);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << (WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                        : "exit " + std::to_string(WEXITSTATUS(status)));
            struct stat st {};
            ASSERT_EQ(::lstat(path, &st), 0);
            if (std::strcmp(kind, "FIFO") == 0) EXPECT_TRUE(S_ISFIFO(st.st_mode));
            else if (std::strcmp(kind, "/dev/zero") == 0) EXPECT_TRUE(S_ISLNK(st.st_mode));
            else EXPECT_EQ(read_file(path), big);
            ::unlink(path);
        }
    }
}

TEST(BindsHelpers, key_labels_tokens_and_trims) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
    const struct {
        int code;
        const char* want;
    } labels[] = {{0, "(unbound)"}, {513, "Mouse1"}, {517, "Mouse5"}, {29, "Z"}, {40, "Return"}, {-3, "(unbound)"}};
    for (const auto& c : labels) {
        char out[32];
        launcher_key_label(c.code, out);
        EXPECT_STREQ(out, c.want) << c.code;
    }
    SDL_Quit();
    EXPECT_TRUE(ieq("KeyMap", 6, "keymap"));
    EXPECT_FALSE(ieq("KeyMapX", 7, "keymap"));
    EXPECT_TRUE(token_eq("ABC", "abc"));
    char text[] = " \tvalue \t\r";
    EXPECT_STREQ(trim_token(text), "value");
    size_t len = 7;
    EXPECT_EQ(read_whole("/nonexistent/file", &len), nullptr);
    EXPECT_EQ(len, 0u);
}

}  // namespace

// The light-gun toggles reach the binding store's file once the store has
// loaded (it installs itself as the model's writer).
class NesLightGun : public lkbinds::TempDir {};

TEST_F(NesLightGun, toggles_write_the_store_once_it_has_loaded) {
    const std::string keys = dir + "/keybinds.ini";
    host = VuvaziLauncherCHostConfig{};
    host.title = "Tunnel Game";
    host.system_title = "NINTENDO ENTERTAINMENT SYSTEM";
    host.system_id = "nes";
    host.player_count = 2;
    host.offers_zapper = 1;
    host.binds_path = keys.c_str();
    launcher_model_init(&model, nullptr, &host, nullptr);
    launcher_binds_load(&model, prefs.c_str(), keys.c_str());
    int mouse = -1, cross = -1;
    launcher_model_toggle_zapper_mouse(&model);
    lkv_nes_zapper_get(keys.c_str(), &mouse, &cross);
    EXPECT_EQ(mouse, model.zapper_mouse);
    launcher_model_toggle_zapper_crosshair(&model);
    lkv_nes_zapper_get(keys.c_str(), &mouse, &cross);
    EXPECT_EQ(cross, model.zapper_crosshair);
    EXPECT_EQ(mouse, model.zapper_mouse);
    // Both started on and were switched off, in the file too.
    const std::string text = lkbinds::read_file(keys);
    EXPECT_NE(text.find("\nmouse = false\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\ncrosshair = false\n"), std::string::npos) << text;
    std::remove(keys.c_str());
}

namespace {

// Store order up, down, left, right, a, b, start, select.
const GBInputAction kStoreActions[GB_KEY_ACTIONS] = {GB_ACTION_UP, GB_ACTION_DOWN, GB_ACTION_LEFT, GB_ACTION_RIGHT,
                                                     GB_ACTION_A,  GB_ACTION_B,    GB_ACTION_START, GB_ACTION_SELECT};

TEST_F(GbKeyStore, both_keys_are_the_front_ends_defaults) {
    set_default_input_bindings(gb_frontend().input);
    for (int i = 0; i < GB_KEY_ACTIONS; ++i) {
        SCOPED_TRACE(kGbActionName[i]);
        const GBInputBinding* b = gb_frontend().input.keyboard_bindings[kStoreActions[i]];
        EXPECT_EQ(b[0].kind == GB_BINDING_KEY ? b[0].code : 0, kGbDefaults[i]);
        EXPECT_EQ(b[1].kind == GB_BINDING_KEY ? b[1].code : 0, kGbDefaults2[i]);
    }
}

TEST_F(GbKeyStore, reset_to_defaults_clears_the_taken_key_line) {
    write_file(prefs, "");
    LauncherModel* m = gb_model();
    launcher_binds_load(m, prefs.c_str(), prefs.c_str());
    launcher_binds_set_button_slot(m, 1, 6, 1, SDL_SCANCODE_Z);
    ASSERT_STRNE(m->bind_note, "");
    launcher_binds_reset_player(m, 1);
    EXPECT_STREQ(m->bind_note, "");
}

TEST_F(GbKeyStore, a_captured_key_leaves_every_other_button_and_slot) {
    // Each case: the file before, the (row, slot, key) stored, then what each
    // slot of the eight rows holds and which second-key lines the file has.
    const struct Case {
        const char* name;
        const char* file;
        int row, slot, key;
        int32_t first[GB_KEY_ACTIONS], second[GB_KEY_ACTIONS];
        const char* second_lines;  // the file's keyboard.*.1 lines, in order
        const char* note;          // the page's status line after it
    } cases[] = {
        {"A on the A key takes Left's second key", "", 4, 0, SDL_SCANCODE_A,
         {82, 81, 80, 79, 4, 27, 40, 42}, {26, 22, 0, 7, 13, 14, 0, 229}, "keyboard.left.1=none\n",
         "The A key moved to A; Left lost it but keeps the Left key"},
        {"Start's second key on Z takes A's first", "", 6, 1, SDL_SCANCODE_Z,
         {82, 81, 80, 79, 0, 27, 40, 42}, {26, 22, 4, 7, 13, 14, 29, 229}, "keyboard.start.1=key:29\n",
         "The Z key moved to Start (second key); A lost it but keeps the J key"},
        {"a key already on the row's other slot moves", "", 1, 0, SDL_SCANCODE_S,
         {82, 22, 80, 79, 29, 27, 40, 42}, {26, 0, 4, 7, 13, 14, 0, 229}, "keyboard.down.1=none\n",
         "The S key moved to Down; Down (second key) lost it and is now unbound"},
        {"the same key again changes nothing else", "", 0, 0, SDL_SCANCODE_UP,
         {82, 81, 80, 79, 29, 27, 40, 42}, {26, 22, 4, 7, 13, 14, 0, 229}, "", ""},
        {"a second key read from the file is taken too", "keyboard.b.1=key:44\n", 7, 0, SDL_SCANCODE_SPACE,
         {82, 81, 80, 79, 29, 27, 40, 44}, {26, 22, 4, 7, 13, 0, 0, 229}, "keyboard.b.1=none\n",
         "The Space key moved to Select; B lost it but keeps the X key"},
        {"a button left with no key says it is unbound", "", 4, 0, SDL_SCANCODE_RETURN,
         {82, 81, 80, 79, 40, 27, 0, 42}, {26, 22, 4, 7, 13, 14, 0, 229}, "",
         "The Return key moved to A; Start lost it and is now unbound"},
        {"a second line the file has is rewritten at its default", "keyboard.up.1=key:26\n", 2, 1, SDL_SCANCODE_Q,
         {82, 81, 80, 79, 29, 27, 40, 42}, {26, 22, 20, 7, 13, 14, 0, 229},
         "keyboard.up.1=key:26\nkeyboard.left.1=key:20\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(prefs, c.file);
        LauncherModel* m = gb_model();
        launcher_binds_load(m, prefs.c_str(), prefs.c_str());
        launcher_binds_set_button_slot(m, 1, c.row, c.slot, c.key);
        EXPECT_STREQ(m->bind_note, c.note);
        std::string second_lines;
        std::istringstream lines(read_file(prefs));
        for (std::string line; std::getline(lines, line);)
            if (line.find(".1=") != std::string::npos) second_lines += line + "\n";
        EXPECT_EQ(second_lines, c.second_lines);
        for (int i = 0; i < GB_KEY_ACTIONS; ++i) {
            SCOPED_TRACE(kGbActionName[i]);
            EXPECT_EQ(lkv_gb_binds_get_slot(prefs.c_str(), i, 0), c.first[i]);
            EXPECT_EQ(lkv_gb_binds_get_slot(prefs.c_str(), i, 1), c.second[i]);
            char want[32];
            launcher_key_label(c.second[i], want);
            EXPECT_STREQ(m->bind_key2_labels[0][i], want);
        }
        // The front-end reads the same keys back.
        set_default_input_bindings(gb_frontend().input);
        runtime_preferences_read_file(prefs.c_str());
        for (int i = 0; i < GB_KEY_ACTIONS; ++i) {
            const GBInputBinding* b = gb_frontend().input.keyboard_bindings[kStoreActions[i]];
            EXPECT_EQ(b[0].kind == GB_BINDING_KEY ? b[0].code : 0, c.first[i]) << kGbActionName[i];
            EXPECT_EQ(b[1].kind == GB_BINDING_KEY ? b[1].code : 0, c.second[i]) << kGbActionName[i];
        }
    }
}

// The launcher's list of the game window's shortcut keys is the front-end's.
TEST_F(GbKeyStore, the_shortcut_keys_are_the_front_ends) {
    GBInputState& input = gb_frontend().input;
    set_default_input_bindings(input);
    for (int i = 0; i < GB_SHORTCUT_KEYS; ++i) {
        const int a = GB_ACTION_FAST_FORWARD + i;
        SCOPED_TRACE(kGbShortcutKeys[i].config);
        EXPECT_STREQ(kGbShortcutKeys[i].config, input_action_config_name(input, a));
        EXPECT_STREQ(kGbShortcutKeys[i].name, input.input_action_names[a]);
        EXPECT_EQ(input.keyboard_bindings[a][0].kind, GB_BINDING_KEY);
        EXPECT_EQ(input.keyboard_bindings[a][0].code, kGbShortcutKeys[i].key);
        EXPECT_EQ(input.keyboard_bindings[a][1].kind, GB_BINDING_NONE);
    }
}

// A joypad key laid over one of the game window's shortcut keys, at its
// default or where the file moved it: the page says the shortcut lost it,
// the file unbinds that shortcut slot, and the front-end then reads the key
// as the button's alone.
TEST_F(GbKeyStore, a_key_taken_from_a_game_window_shortcut_is_said_and_unbound) {
    const struct Case {
        const char* name;
        const char* file;
        int row, slot, key;
        GBInputAction shortcut;
        int shortcut_slot;
        const char* line;  // the shortcut's line afterwards
        const char* note;
    } cases[] = {
        {"Right on F10", "", 3, 0, SDL_SCANCODE_F10, GB_ACTION_TOGGLE_MENU, 0, "keyboard.toggle_menu.0=none\n",
         "The F10 key moved to Right; the game window's Toggle Menu shortcut lost it"},
        {"Start's second key on P", "", 6, 1, SDL_SCANCODE_P, GB_ACTION_PAUSE, 0, "keyboard.pause.0=none\n",
         "The P key moved to Start (second key); the game window's Pause shortcut lost it"},
        {"Select's second key on Tab", "", 7, 1, SDL_SCANCODE_TAB, GB_ACTION_FAST_FORWARD, 0,
         "keyboard.fast_forward.0=none\n",
         "The Tab key moved to Select (second key); the game window's Fast Forward (Hold) shortcut lost it"},
        {"Start on O", "", 6, 0, SDL_SCANCODE_O, GB_ACTION_FRAME_ADVANCE, 0, "keyboard.frame_advance.0=none\n",
         "The O key moved to Start; the game window's Frame Advance shortcut lost it"},
        {"A on M", "", 4, 0, SDL_SCANCODE_M, GB_ACTION_TOGGLE_MUTE, 0, "keyboard.toggle_mute.0=none\n",
         "The M key moved to A; the game window's Toggle Mute shortcut lost it"},
        {"a shortcut's second key from the file", "keyboard.pause.1=key:20\n", 5, 0, SDL_SCANCODE_Q, GB_ACTION_PAUSE,
         1, "keyboard.pause.1=none\n", "The Q key moved to B; the game window's Pause shortcut lost it"},
        {"a shortcut the file moved away leaves its default key free", "keyboard.pause.0=key:44\n", 6, 0,
         SDL_SCANCODE_P, GB_ACTION_PAUSE, 0, "keyboard.pause.0=key:44\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(prefs, c.file);
        LauncherModel* m = gb_model();
        launcher_binds_load(m, prefs.c_str(), prefs.c_str());
        launcher_binds_set_button_slot(m, 1, c.row, c.slot, c.key);
        EXPECT_STREQ(m->bind_note, c.note);
        const std::string file = read_file(prefs);
        EXPECT_NE(file.find(c.line), std::string::npos) << file;
        EXPECT_EQ(lkv_gb_binds_get_slot(prefs.c_str(), c.row, c.slot), c.key);
        GBInputState& input = gb_frontend().input;
        set_default_input_bindings(input);
        runtime_preferences_read_file(prefs.c_str());
        int holders = 0;
        for (int a = 0; a < GB_ACTION_GAME_FIRST; ++a)
            for (int s = 0; s < 2; ++s)
                holders += input.keyboard_bindings[a][s].kind == GB_BINDING_KEY && input.keyboard_bindings[a][s].code == c.key;
        EXPECT_EQ(holders, 1) << "the key is one action's";
        if (c.note[0]) {
            EXPECT_EQ(input.keyboard_bindings[c.shortcut][c.shortcut_slot].kind, GB_BINDING_NONE);
        }
    }
}

// Auto Map All over i j k l m n o u: each taking is told, together, once
// the map is done (the page gathers them while it runs).
TEST_F(GbKeyStore, an_auto_map_tells_every_taking_together) {
    write_file(prefs, "");
    LauncherModel* m = gb_model();
    launcher_binds_load(m, prefs.c_str(), prefs.c_str());
    m->bind_note_gather = true;
    const SDL_Scancode keys[8] = {SDL_SCANCODE_I, SDL_SCANCODE_J, SDL_SCANCODE_K, SDL_SCANCODE_L,
                                  SDL_SCANCODE_M, SDL_SCANCODE_N, SDL_SCANCODE_O, SDL_SCANCODE_U};
    for (int row = 0; row < 8; ++row) launcher_binds_set_button_slot(m, 1, row, 0, keys[row]);
    m->bind_note_gather = false;
    EXPECT_STREQ(m->bind_note,
                 "The J key moved to Down; A lost it but keeps the Z key. "
                 "The K key moved to Left; B lost it but keeps the X key. "
                 "The M key moved to A; the game window's Toggle Mute shortcut lost it. "
                 "The O key moved to Start; the game window's Frame Advance shortcut lost it");
}

// A key change the file could not take: the page says where and why, the
// file is as it was, and the next change that is written clears the word.
TEST_F(GbKeyStore, a_change_that_could_not_be_saved_is_said_with_where_and_why) {
    const std::string junk(size_t(1) << 20, 'j');
    const std::string not_a_folder = dir + "/plain", fifo = dir + "/fifo.ini";
    const struct Case {
        const char* name;
        std::string path;
        std::function<void()> make;
        const char* why;
    } cases[] = {
        {"1 MiB of junk", prefs, [&] { write_file(prefs, junk); }, "it would be larger than"},
        {"a FIFO", fifo, [&] { ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0); }, "not a regular file"},
        {"a folder that is a file", not_a_folder + "/runtime_prefs.ini", [&] { write_file(not_a_folder, "x"); }, ""},
        // Even for root: no file can be made there, as in a read-only folder.
        {"a folder that takes no file", "/proc/runtime_prefs.ini", [] {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        LauncherModel* m = gb_model();
        launcher_binds_load(m, c.path.c_str(), c.path.c_str());
        launcher_binds_set_button_slot(m, 1, 2, 0, SDL_SCANCODE_I);
        EXPECT_STREQ(m->bind_key_labels[0][2], "I");
        const std::string note = m->save_note;
        EXPECT_NE(note.find("Not saved: " + c.path + " could not be written ("), std::string::npos) << note;
        EXPECT_NE(note.find(c.why), std::string::npos) << note;
        EXPECT_NE(note.find("The game and the next start keep the keys the file had."), std::string::npos) << note;
        if (c.path == prefs) {
            EXPECT_EQ(read_file(prefs), junk) << "the file is left as it was";
        }
        std::remove(c.path.c_str());
        std::remove(not_a_folder.c_str());
        // Written again: the word goes.
        if (c.path == prefs) {
            launcher_binds_set_button_slot(m, 1, 2, 0, SDL_SCANCODE_U);
            EXPECT_STREQ(m->save_note, "");
        }
    }
}

}  // namespace
