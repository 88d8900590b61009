// The other consoles' binding stores on temporary working folders: the
// files they write (golden files, byte for byte), the readers' rules, the
// controller assignment of the PlayStation and SNES profiles, and the
// writer's promises (nothing replaced that could not be read, names on one
// line, long foreign lines whole).
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "launcher/bindings/binds_hub.h"
#include "launcher/bindings/binds_io.h"
#include "launcher/bindings/binds_stores.h"
#include "launcher/launcher_model.h"

namespace {

// Drives each console's binding store through its public calls and compares the files it leaves
// behind. A typical test writes a file, lets the store's init load it, edits through a setter and
// reads the text back. The stores keep their bindings between calls, so tests load or reset them
// before relying on defaults. Failed reads are simulated by naming a path to
// binds_fail_reads_of(), and from then on the file must keep its bytes. The model tests add the
// player's source, pad identity and labels to what is checked.
std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}
void write_file(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}
// The golden file `name`; with KESTRUN_UPDATE_GOLDEN set, `actual` replaces
// it first (review the diff before committing).
std::string golden(const char* name, const std::string& actual) {
    const std::string path = std::string(KESTRUN_SOURCE_DIR "/tests/launcher_binds/golden/") + name;
    // In update mode the text is compared with what was just written, so the comparison shows
    // nothing about the change itself.
    if (getenv("KESTRUN_UPDATE_GOLDEN")) write_file(path, actual);
    return read_file(path);
}
// The local copy evaluates the argument once although it is used twice, and the do/while makes the
// macro one statement that is safe after an `if`.
#define EXPECT_GOLDEN(actual, name)                \
    do {                                           \
        const std::string got_ = (actual);         \
        EXPECT_EQ(got_, golden(name, got_)) << name; \
    } while (0)
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each test runs in a fresh temporary working folder, so the stores'
// default files land there.
class Store : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kestrun-stores-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        // Must come before chdir(), since TearDown needs the old folder to return to.
        ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        // The driver is chosen when SDL_Init runs, so the hint has to be set first. The dummy
        // driver needs no display.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    void TearDown() override {
        // The simulated failure outlives the fixture object, so it is switched off here or it
        // would reach the next test.
        binds_fail_reads_of(nullptr);
        SDL_Quit();
        // Leaves the temporary folder before deleting it, so the process is not left in a working
        // folder that no longer exists.
        ASSERT_EQ(chdir(old_cwd), 0);
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    std::string at(const char* name) const { return dir + "/" + name; }
    // Builds a freshly loaded model for the named console. An empty `binds` is passed on as a null
    // path, and an empty `config` means config.ini in the test's folder. Both paths are kept in
    // members, so their text outlives the call. Since the model is shared, a second call
    // overwrites the one returned before.
    LauncherModel* model(const char* system_title, const std::string& binds, const std::string& config = "") {
        host = VuvaziLauncherCHostConfig{};
        host.title = "Game";
        host.system_title = system_title;
        host.player_count = 8;
        launcher_model_init(&m, nullptr, &host, nullptr);
        binds_path = binds;
        config_path = config.empty() ? at("config.ini") : config;
        launcher_binds_load(&m, config_path.c_str(), binds_path.empty() ? nullptr : binds_path.c_str());
        return &m;
    }
    std::string dir, binds_path, config_path;
    char old_cwd[1024] = {};
    VuvaziLauncherCHostConfig host{};
    static inline LauncherModel m;
};

// Names longer than the fields are cut and still end in a zero byte.
LauncherGamepadInfo pad(int id, const char* name, const char* guid) {
    LauncherGamepadInfo p{};
    p.instance_id = id;
    snprintf(p.name, sizeof p.name, "%s", name);
    snprintf(p.guid, sizeof p.guid, "%s", guid);
    return p;
}

// ---------------------------------------------------------------- generic

using GenericStore = Store;

TEST_F(GenericStore, a_new_file_holds_the_header_and_both_defaults) {
    testing::internal::CaptureStdout();
    // The bindings live in the process, so both players are put back to their defaults before the
    // file is written; otherwise an earlier test's edits could end up in the golden text.
    for (int p : {1, 2}) lumenkit_keybinds_reset_player(p);
    lumenkit_keybinds_init(nullptr);
    EXPECT_TRUE(has(testing::internal::GetCapturedStdout(), "[Keybinds] Wrote keybinds.ini\n"));
    EXPECT_GOLDEN(read_file(at("keybinds.ini")), "generic_keybinds.ini");
}

TEST_F(GenericStore, reader_rules) {
    // Wanted values are SDL scancodes: 40 is Return, 41 Escape, 27 X and 229 right Shift.
    // "[Player1]" is not recognised, so select keeps its default 229 although the line says
    // Return. An empty, unknown or "None" value unbinds with 0, which differs from a line that is
    // absent. Blanks around section, key and value are dropped.
    struct Case {
        const char* file;
        int player, button, want;
    } cases[] = {
        {"[player1]\nSELECT = Return\n", 1, 7, 40},  // keys are lower-cased
        {"[Player1]\nselect = Return\n", 1, 7, 229}, // section names are case-sensitive
        {"[player2]\nselect = esc\n", 2, 7, 41},     // an alias SDL does not know
        {"[player1]\na = None\n", 1, 0, 0},
        {"[player1]\na =\n", 1, 0, 0},
        {"[player1]\na = Nonsense\n", 1, 0, 0},
        {"[other]\na = Q\n[player1]\n", 1, 0, 27},
        {"  [player2]  \n  b  =  left shift \n", 2, 1, 225},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Buttons the file does not mention are expected at their defaults, so nothing may remain
        // from the case before.
        for (int p : {1, 2}) lumenkit_keybinds_reset_player(p);
        write_file(at("keybinds.ini"), c.file);
        testing::internal::CaptureStdout();
        lumenkit_keybinds_init(nullptr);
        EXPECT_TRUE(has(testing::internal::GetCapturedStdout(), "[Keybinds] Loaded keybinds.ini"));
        EXPECT_EQ(lumenkit_keybinds_get_button(c.player, c.button), c.want);
    }
    // Unbound is written back as "None"; players 0 and 3 are player 1.
    lumenkit_keybinds_set_button(0, 0, 0);
    lumenkit_keybinds_set_button(3, 1, SDL_SCANCODE_K);
    EXPECT_EQ(lumenkit_keybinds_get_button(1, 1), SDL_SCANCODE_K);
    lumenkit_keybinds_save();
    const std::string out = read_file(at("keybinds.ini"));
    EXPECT_TRUE(has(out, "[player1]\na       = None\nb       = K\n")) << out;
    EXPECT_EQ(lumenkit_keybinds_button_count(), 16);
    // Valid indexes run from 0 to 15; the first one past the end gives "?" as its name.
    EXPECT_STREQ(lumenkit_keybinds_button_name(16), "?");
    EXPECT_STREQ(lumenkit_keybinds_button_name(13), "r2");
}

TEST_F(GenericStore, pad_bits_of_a_shared_key_and_a_folder_path) {
    for (int p : {1, 2}) lumenkit_keybinds_reset_player(p);
    lumenkit_keybinds_init((dir + "/sub/game.ini").c_str());  // the folder does not exist: nothing written
    uint8_t keys[SDL_NUM_SCANCODES] = {};
    keys[SDL_SCANCODE_X] = keys[SDL_SCANCODE_UP] = keys[SDL_SCANCODE_Q] = 1;  // a, up and l2
    // Three keys are held but two bits come out, 8 and 128. Player 2 gives the same result because
    // the defaults of both players share these keys.
    EXPECT_EQ(lumenkit_keybinds_read_player(keys, 1), (1u << 3) | (1u << 7));
    EXPECT_EQ(lumenkit_keybinds_read_player(keys, 2), (1u << 3) | (1u << 7));
    EXPECT_EQ(lumenkit_keybinds_read_player(nullptr, 1), 0u);
    keys[SDL_SCANCODE_RETURN] = keys[SDL_SCANCODE_RSHIFT] = keys[SDL_SCANCODE_Z] = keys[SDL_SCANCODE_A] = 1;
    keys[SDL_SCANCODE_S] = keys[SDL_SCANCODE_C] = keys[SDL_SCANCODE_V] = 1;
    keys[SDL_SCANCODE_DOWN] = keys[SDL_SCANCODE_LEFT] = keys[SDL_SCANCODE_RIGHT] = 1;
    // Thirteen keys are down by now, yet the mask has just its twelve low bits set: several
    // buttons can feed one bit, and none reaches bit 12 or above.
    EXPECT_EQ(lumenkit_keybinds_read_player(keys, 1), 0xFFFu);
}

TEST_F(GenericStore, an_unreadable_file_is_never_replaced) {
    const std::string mine = "[player1]\na = Q\n# my notes\n";
    write_file(at("keybinds.ini"), mine);
    binds_fail_reads_of("keybinds.ini");
    lumenkit_keybinds_init(nullptr);
    // Saving after a failed load is the risky step: the memory holds no trace of the Q binding or
    // the note, and writing it out would lose both.
    lumenkit_keybinds_save();
    EXPECT_EQ(read_file(at("keybinds.ini")), mine);
}

// ---------------------------------------------------------------- input.ini

using PadStore = Store;

TEST_F(PadStore, a_new_playstation_file_is_seeded_with_the_runtime_section) {
    const std::string path = at("input.ini");
    lkv_psx_pad_binds_init(path.c_str());
    EXPECT_GOLDEN(read_file(path), "psx_input.ini");
}

TEST_F(PadStore, a_file_without_stick_lines_gains_them_and_keeps_foreign_lines) {
    const std::string path = at("input.ini");
    // This mapping has no ls_ or rs_ lines, which makes init complete and rewrite the file. The
    // missing `down` takes its default dpdown, which `up` already uses, so two directions would
    // share one source.
    write_file(path, "; mine\n[controller]\nenabled = false\n\n[mapping]\nup = dpdown\ncross = b\n");
    lkv_psx_pad_binds_init(path.c_str());
    const std::string out = read_file(path);
    // rfind with position 0 tests for a prefix. The comment and the foreign section come through,
    // but the blank line between the sections does not.
    EXPECT_EQ(out.rfind("; mine\n[controller]\nenabled = false\n[mapping]\n", 0), 0u) << out;
    EXPECT_TRUE(has(out, "ls_up     = lefty-\n"));
    EXPECT_TRUE(has(out, "rs_right  = rightx+\n"));
    EXPECT_TRUE(has(out, "cross     = b\n"));
    EXPECT_TRUE(has(out, "up        = dpup\n"));  // healed: down still holds dpdown
}

TEST_F(PadStore, n64_heal_repairs_a_taken_direction_and_leaves_an_exchange) {
    const std::string path = at("input.ini");
    // Repair depends on two directions sharing a source. With dpdown on both, up goes back to
    // dpup. With dpdown and dpup exchanged, each source is used once, so the player's choice
    // stays.
    struct Case {
        const char* mapping;
        const char* want_up;
        const char* want_down;
        bool rewritten;
    } cases[] = {
        {"dpad_up = dpdown\ndpad_down = dpdown\n", "dpup", "dpdown", true},
        {"dpad_up = dpdown\ndpad_down = dpup\n", "dpdown", "dpup", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mapping);
        const std::string file = std::string("[mapping]\n") + c.mapping;
        write_file(path, file);
        lkv_n64_pad_binds_init(path.c_str());
        char up[32], down[32];
        lkv_n64_pad_binds_source(path.c_str(), "", 4, up, sizeof up);
        lkv_n64_pad_binds_source(path.c_str(), "", 5, down, sizeof down);
        EXPECT_STREQ(up, c.want_up);
        EXPECT_STREQ(down, c.want_down);
        // An exchange must leave the file byte for byte as it was, so loading alone does not
        // rewrite it.
        EXPECT_EQ(read_file(path) != file, c.rewritten);
    }
}

TEST_F(PadStore, reading_rules_guids_values_and_names) {
    const std::string path = at("input.ini");
    // Section names, keys, guids and sources are written in mixed case and are expected in lower
    // case. The deadzone 140 is limited to 100, name_custom 2 counts as 1, and of two sources the
    // first is kept. The name comes from [GamePads], not from the `name` line in the mapping.
    write_file(path,
               "[GamePads]\nABCDEF0123456789 = Blue Pad\n"
               "[MAPPING.ABCDEF0123456789]\ndeadzone = 140\nname_custom = 2\nname = Ignored\n"
               "cross = LEFTSHOULDER,a\ncircle = NONE\nsquare = Disabled\nbogus = a\n"
               "[mapping]\nTriangle = X  \n");
    lkv_psx_pad_binds_init(path.c_str());
    const char* g = "abcdef0123456789";
    char out[64];
    // Row 6 is cross, 5 is circle and 4 is triangle.
    lkv_psx_pad_binds_label(path.c_str(), g, 6, out, sizeof out);
    EXPECT_STREQ(out, "leftshoulder");
    lkv_psx_pad_binds_label(path.c_str(), g, 5, out, sizeof out);
    EXPECT_STREQ(out, "b");  // unbound for the pad: the default map shows
    lkv_psx_pad_binds_label(path.c_str(), "", 4, out, sizeof out);
    EXPECT_STREQ(out, "x");
    lkv_psx_pad_binds_name(path.c_str(), g, out, sizeof out);
    EXPECT_STREQ(out, "Blue Pad");
    EXPECT_EQ(lkv_psx_pad_binds_deadzone(path.c_str(), g), 100);
    EXPECT_EQ(lkv_psx_pad_binds_name_is_custom(path.c_str(), g), 1);
    // The name is the same as before, but the call still saves, which brings the whole file into
    // normal form and drops the unknown key and the ignored name.
    lkv_psx_pad_binds_rename(path.c_str(), g, "Blue Pad");  // an edit rewrites the file
    const std::string file = read_file(path);
    EXPECT_TRUE(has(file, "[gamepads]\nabcdef0123456789 = Blue Pad\n\n[mapping]\n")) << file;
    EXPECT_TRUE(has(file, "[mapping.abcdef0123456789]\ndeadzone  = 100\nname_custom = 1\n")) << file;
    EXPECT_TRUE(has(file, "circle    = none\ncross     = leftshoulder\nsquare    = none\n")) << file;
    EXPECT_FALSE(has(file, "bogus"));
    EXPECT_FALSE(has(file, "Ignored"));
}

TEST_F(PadStore, remember_set_delete_and_the_known_list) {
    const std::string path = at("input.ini");
    const char* g = "0300aaaa5e0400008e02000010010000";
    lkv_psx_pad_binds_init(path.c_str());
    lkv_psx_pad_binds_remember(path.c_str(), g, "Xbox Pad", 30);
    // The generic name "Gamepad" must not replace a real one, and a deadzone of -1 leaves the
    // stored 30 alone.
    lkv_psx_pad_binds_remember(path.c_str(), g, "Gamepad", -1);
    char out[64];
    lkv_psx_pad_binds_name(path.c_str(), g, out, sizeof out);
    EXPECT_STREQ(out, "Xbox Pad");
    EXPECT_EQ(lkv_psx_pad_binds_deadzone(path.c_str(), g), 30);
    lkv_psx_pad_binds_rename(path.c_str(), g, "Mine");
    lkv_psx_pad_binds_remember(path.c_str(), g, "Xbox Pad", -1);
    lkv_psx_pad_binds_name(path.c_str(), g, out, sizeof out);
    EXPECT_STREQ(out, "Mine");  // a custom name stays
    // Kind 0 unbinds, 1 is a button and 2 an axis, for which the direction gives the sign. Axis 99
    // has no SDL name and falls back to "axis" plus that sign.
    struct Case {
        int kind, code, direction;
        const char* want;
    } sets[] = {{2, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 1, "lefttrigger+"},
                {2, 99, 1, "axis+"},
                {2, 99, -1, "axis-"},
                {1, SDL_CONTROLLER_BUTTON_START, 0, "start"},
                {0, 0, 0, "y"}};  // unbound: the default shows
    for (const Case& c : sets) {
        lkv_psx_pad_binds_set(path.c_str(), g, 4, c.kind, c.code, c.direction);
        lkv_psx_pad_binds_label(path.c_str(), g, 4, out, sizeof out);
        EXPECT_STREQ(out, c.want);
    }
    EXPECT_EQ(lkv_psx_pad_binds_known_count(path.c_str()), 1);
    char guid[40], name[64];
    ASSERT_EQ(lkv_psx_pad_binds_known_at(path.c_str(), 0, guid, sizeof guid, name, sizeof name), 1);
    EXPECT_STREQ(guid, g);
    EXPECT_STREQ(name, "Mine");
    // With one known controller the last valid index is 0; asking for index 1 returns 0.
    EXPECT_EQ(lkv_psx_pad_binds_known_at(path.c_str(), 1, guid, sizeof guid, name, sizeof name), 0);
    lkv_psx_pad_binds_delete(path.c_str(), g);
    const std::string file = read_file(path);
    EXPECT_FALSE(has(file, "\n[gamepads]\n"));  // the header's comments name both
    EXPECT_FALSE(has(file, "\n[mapping."));
    // With its section gone the pad reads the default 10 again instead of its saved 30.
    EXPECT_EQ(lkv_psx_pad_binds_deadzone(path.c_str(), g), 10);
}

TEST_F(PadStore, a_seventeenth_controller_writes_nothing) {
    const std::string path = at("input.ini");
    lkv_n64_pad_binds_init(path.c_str());
    // Fills all sixteen places, guid0 to guid15. Each of the three writing calls below then has to
    // refuse guid16 without touching the file.
    for (int i = 0; i < 16; ++i) lkv_n64_pad_binds_remember(path.c_str(), ("guid" + std::to_string(i)).c_str(), "P", 5);
    const std::string before = read_file(path);
    lkv_n64_pad_binds_rename(path.c_str(), "guid16", "Extra");
    lkv_n64_pad_binds_set(path.c_str(), "guid16", 0, 1, 2, 0);
    lkv_n64_pad_binds_save_profile(path.c_str(), "guid16", "Extra", 1, 40);
    EXPECT_EQ(read_file(path), before);
    EXPECT_EQ(lkv_n64_pad_binds_known_count(path.c_str()), 16);
    // Reading an unknown guid still works and gives defaults: deadzone 15 and, for row 2, the left
    // trigger.
    EXPECT_EQ(lkv_n64_pad_binds_deadzone(path.c_str(), "guid16"), 15);
    char out[32];
    lkv_n64_pad_binds_source(path.c_str(), "guid16", 2, out, sizeof out);
    EXPECT_STREQ(out, "lefttrigger+");
}

TEST_F(PadStore, no_path_reads_input_ini_here_every_time) {
    const std::string other = at("other.ini");
    // Loads another file first, so a null path that simply reused the last store would not show
    // "x" below.
    lkv_psx_pad_binds_init(other.c_str());
    write_file(at("input.ini"), "[mapping]\nup = x\nls_up = lefty-\n");
    char out[32];
    lkv_psx_pad_binds_label(nullptr, "", 0, out, sizeof out);
    EXPECT_STREQ(out, "x");
    // Same path, new text: the label has to follow the file, so the earlier load may not be
    // answered from memory. The ls_up line keeps this from being a file that lacks stick lines.
    write_file(at("input.ini"), "[mapping]\nup = a\nls_up = lefty-\n");
    lkv_psx_pad_binds_label(nullptr, "", 0, out, sizeof out);
    EXPECT_STREQ(out, "a");
}

TEST_F(PadStore, foreign_blank_lines_go_unreadable_files_stay_and_names_stay_on_one_line) {
    const std::string path = at("input.ini");
    write_file(path, "[controller]\n\nenabled = true\n\n[mapping]\nls_up = lefty-\n");
    lkv_psx_pad_binds_init(path.c_str());
    // Kept as it is, this name would open a second [mapping] section and bind `up`. Each line
    // break becomes a space, so the text stays a value on one line.
    lkv_psx_pad_binds_remember(path.c_str(), "g1", "Evil\n[mapping]\nup = a", 10);
    std::string out = read_file(path);
    EXPECT_EQ(out.rfind("[controller]\nenabled = true\n[gamepads]\ng1 = Evil [mapping] up = a\n", 0), 0u) << out;
    const std::string before = out;
    binds_fail_reads_of(path.c_str());
    lkv_psx_pad_binds_rename(path.c_str(), "g1", "Other");
    // Both an edit and a fresh load have to leave the file alone while it cannot be read.
    lkv_psx_pad_binds_init(path.c_str());
    EXPECT_EQ(read_file(path), before);
}

TEST_F(PadStore, sibling_paths) {
    // The file name replaces whatever follows the last slash or backslash. An empty file name
    // gives an empty path, not the bare folder. With a size of 8 the result is cut to seven
    // characters and the closing zero.
    struct Case {
        const char* base;
        const char* file;
        size_t size;
        const char* want;
    } cases[] = {{"cfg/keybinds.ini", "input.ini", 64, "cfg/input.ini"},
                 {"a\\b/c\\k.ini", "input.ini", 64, "a\\b/c\\input.ini"},
                 {"keybinds.ini", "input.ini", 64, "input.ini"},
                 {nullptr, "input.ini", 64, "input.ini"},
                 {"cfg/k.ini", "", 64, ""},
                 {"cfg/k.ini", "input.ini", 8, "cfg/inp"}};
    for (const Case& c : cases) {
        // Starts non-empty, so an empty result proves that the call wrote the buffer.
        char out[64] = "x";
        lkv_pad_binds_sibling_path(c.base, c.file, out, c.size);
        EXPECT_STREQ(out, c.want) << (c.base ? c.base : "(null)");
    }
}

// Binds two more specs after the two systems' and asks for a fifth store.
void claim_stores_until_refused() {
    static const char* const keys[1] = {"a"};
    static const char* const defs[1] = {"a"};
    static PadBindSpec specs[3];
    for (PadBindSpec& s : specs) s = {keys, defs, 1, 0, 5, 0, "", nullptr, 0};
    // The folder does not exist, so the stores are claimed without leaving files behind.
    lkv_psx_pad_binds_init("/nonexistent-dir/input.ini");
    lkv_n64_pad_binds_init("/nonexistent-dir/input.ini");
    const bool ok = lkv_pad_binds_init(&specs[0], "/nonexistent-dir/a.ini") &&
                    lkv_pad_binds_init(&specs[1], "/nonexistent-dir/b.ini") &&
                    !lkv_pad_binds_init(&specs[2], "/nonexistent-dir/c.ini");
    // The death test reads the result from the exit code. A failed claim among the first four or
    // an accepted fifth gives 1.
    exit(ok ? 0 : 1);
}

TEST(PadStoreLimit, the_fifth_spec_is_refused_with_its_message) {
    // EXPECT_EXIT runs the call in a child process and matches the pattern against its stderr. The
    // stores claimed there do not use up those of the tests in this process.
    EXPECT_EXIT(claim_stores_until_refused(), ::testing::ExitedWithCode(0),
                "no free store for spec .* raise LKV_PAD_MAX_STORES");
}

// ---------------------------------------------------------------- PlayStation

using PsxStore = Store;

TEST_F(PsxStore, a_new_keyboard_file_holds_five_players) {
    lkv_psx_binds_init("keybinds.ini");
    EXPECT_GOLDEN(read_file(at("keybinds.ini")), "psx_keybinds.ini");
}

TEST_F(PsxStore, two_keys_mouse_names_and_other_layouts) {
    const std::string path = at("keybinds.ini");
    // Player numbers in the calls count from 0, so [player2] is read as player 1. "K, J" fills
    // slots 0 and 1. Section [player9] is beyond the five players, and its Q must not turn up as
    // anyone's cross.
    write_file(path, "[player2]\ntriangle = K, J\ncircle = lmb\n[player9]\ncross = Q\n");
    lkv_psx_binds_init(path.c_str());
    EXPECT_EQ(lkv_psx_binds_get_slot(path.c_str(), 1, 4, 0), SDL_SCANCODE_K);
    EXPECT_EQ(lkv_psx_binds_get_slot(path.c_str(), 1, 4, 1), SDL_SCANCODE_J);
    // Mouse buttons are stored as 512 plus the button number, so the left button is 513 and is
    // saved as "Mouse1", whatever alias the file used.
    EXPECT_EQ(lkv_psx_binds_get(path.c_str(), 1, 5), 513);
    EXPECT_EQ(lkv_psx_binds_get(path.c_str(), 1, 6), SDL_SCANCODE_X);  // lines not in the file keep defaults
    EXPECT_EQ(lkv_psx_binds_get(path.c_str(), 0, 6), SDL_SCANCODE_X);
    lkv_psx_binds_save(path.c_str());
    const std::string out = read_file(path);
    EXPECT_TRUE(has(out, "[player2]\nup        = Up\n")) << out;
    EXPECT_TRUE(has(out, "triangle  = K, J\ncircle    = Mouse1\n"));
    // A player whose every primary reads "None" gets the defaults (its alternates stay).
    std::string none = "[player3]\n";
    // Row 0 alone gets an alternate, F. The defaults must fill the primaries and leave that
    // alternate in slot 1.
    for (int r = 0; r < 24; ++r) none += std::string(kPsxKbKeyName[r]) + " = None" + (r == 0 ? ", F" : "") + "\n";
    write_file(path, none);
    lkv_psx_binds_init(path.c_str());
    EXPECT_EQ(lkv_psx_binds_get(path.c_str(), 2, 4), SDL_SCANCODE_A);
    EXPECT_EQ(lkv_psx_binds_get_slot(path.c_str(), 2, 0, 1), SDL_SCANCODE_F);
    EXPECT_EQ(read_file(path), none);  // not rewritten
    // A file with no layout marker is replaced by the defaults.
    write_file(path, "[player1]\nup = W\ndown = S\nleft = A\nright = D\nstart = Space\n");
    // The old W, S, A, D layout is not merged: the file ends up equal to the golden text of a new
    // one.
    lkv_psx_binds_init(path.c_str());
    EXPECT_EQ(lkv_psx_binds_get(path.c_str(), 0, 0), SDL_SCANCODE_UP);
    EXPECT_GOLDEN(read_file(path), "psx_keybinds.ini");
    // Aliases work in any case. Mouse buttons 1 to 5 give 513 to 517, and "mouse6" and the empty
    // name both give 0, the value for unbound.
    struct Name {
        const char* text;
        int code;
    } names[] = {{"esc", 41}, {"RALT", 230}, {"mouse5", 517}, {"mouse6", 0}, {"rmb", 515}, {"Keypad 8", 96}, {"", 0}};
    for (const Name& n : names) EXPECT_EQ(psx_kb_name_to_scancode(n.text), n.code) << n.text;
}

TEST_F(PsxStore, a_key_serves_one_input_per_player) {
    const std::string path = at("keybinds.ini");
    lkv_psx_binds_init(path.c_str());
    // Assigning a key takes it from whatever input of the same player held it, in either slot.
    lkv_psx_binds_set_slot(path.c_str(), 0, 5, 1, SDL_SCANCODE_Z);  // Z as circle's alternate
    EXPECT_EQ(lkv_psx_binds_get(path.c_str(), 0, 7), 0);            // square held Z
    EXPECT_EQ(lkv_psx_binds_get_slot(path.c_str(), 0, 5, 1), SDL_SCANCODE_Z);
    EXPECT_EQ(lkv_psx_binds_get(path.c_str(), 1, 7), SDL_SCANCODE_Z);  // player 2 untouched
    lkv_psx_binds_set_slot(path.c_str(), 0, 5, 0, SDL_SCANCODE_Z);     // the same key as primary
    // The rule also covers the two slots of one input: making Z the primary empties the alternate
    // that held it.
    EXPECT_EQ(lkv_psx_binds_get_slot(path.c_str(), 0, 5, 1), 0);
    EXPECT_EQ(lkv_psx_binds_get(path.c_str(), 7, 0), 0);  // out of range
}

TEST_F(PsxStore, unreadable_keyboard_file_stays) {
    const std::string path = at("keybinds.ini");
    write_file(path, "[player1]\ncross = Q\n");
    binds_fail_reads_of(path.c_str());
    lkv_psx_binds_init(path.c_str());
    // The edit follows a failed load, so it may change the binding in memory but not the file.
    lkv_psx_binds_set(path.c_str(), 0, 0, SDL_SCANCODE_W);
    EXPECT_EQ(lkv_psx_binds_get(path.c_str(), 0, 0), SDL_SCANCODE_W);  // kept in memory
    EXPECT_EQ(read_file(path), "[player1]\ncross = Q\n");
}

TEST_F(PsxStore, sync_gives_pads_to_gamepad_players) {
    LauncherModel* m = model("PLAYSTATION", at("keybinds.ini"));
    ASSERT_STREQ(m->profile->id, "psx");
    ASSERT_GE(launcher_model_visible_player_count(m), 2);
    // Source 2 is a gamepad and source 1 the keyboard. Instance 0 with an empty guid is a player
    // who wants a pad but has none assigned yet.
    launcher_model_set_source(m, 0, 2, 0, nullptr, "");
    launcher_model_set_source(m, 1, 2, 0, nullptr, "");
    const LauncherGamepadInfo one[1] = {pad(7, "DualSense", "guid-one-0123456789")};
    // Player 0 takes the only pad. For player 1 no free one is left, so it gets the same pad
    // instead of staying without.
    launcher_binds_sync_psx_pad_sources(m, one, 1);
    EXPECT_STREQ(m->settings.pad_guid[0], "guid-one-0123456789");
    EXPECT_STREQ(m->settings.pad_guid[1], "guid-one-0123456789");  // every pad held: both share it
    EXPECT_EQ(m->pad_instance_id[1], 7);
    EXPECT_STREQ(m->pad_name[0], "DualSense");
    char name[64];
    lkv_psx_pad_binds_name(at("input.ini").c_str(), "guid-one-0123456789", name, sizeof name);
    EXPECT_STREQ(name, "");  // the name did not change: nothing to remember
    // An outdated name makes the next sync see a difference, which is what triggers saving the
    // pad's name.
    snprintf(m->pad_name[0], sizeof m->pad_name[0], "Old Name");
    launcher_binds_sync_psx_pad_sources(m, one, 1);
    lkv_psx_pad_binds_name(at("input.ini").c_str(), "guid-one-0123456789", name, sizeof name);
    EXPECT_STREQ(name, "DualSense");  // a new name from the pad is remembered

    // No pad connected: the first remembered pad no other player holds, instance 0.
    lkv_psx_pad_binds_remember(at("input.ini").c_str(), "guid-two-abcdefgh", "", -1);
    launcher_model_set_source(m, 1, 2, 0, nullptr, "");
    launcher_binds_sync_psx_pad_sources(m, nullptr, 0);
    // guid-one is skipped because player 0 still holds it. The remembered pad has no name, so the
    // label below is built from the last eight characters of its guid.
    EXPECT_STREQ(m->settings.pad_guid[1], "guid-two-abcdefgh");
    EXPECT_EQ(m->pad_instance_id[1], 0);
    // The literal is split after \xA6 because a hex escape takes in all hex digits that follow,
    // and "abcdef" would become part of it.
    EXPECT_STREQ(m->pad_name[1], "Controller \xE2\x80\xA6" "abcdefgh");
    EXPECT_EQ(m->pad_instance_id[0], 0);  // not connected any more
    EXPECT_STREQ(m->pad_name[0], "DualSense");
}

TEST_F(PsxStore, deleting_a_pad_moves_its_players_to_the_keyboard) {
    LauncherModel* m = model("PLAYSTATION", at("keybinds.ini"));
    for (int p : {2, 4}) launcher_model_set_source(m, p, 2, 3, "Pad", "shared-guid");
    launcher_model_set_source(m, 0, 2, 4, "Other", "other-guid");
    lkv_psx_pad_binds_remember(at("input.ini").c_str(), "shared-guid", "Pad", 20);
    // This call counts players from 1, so 3 means index 2. The pad is deleted by its guid, which
    // is why index 4, holding the same one, also goes to the keyboard while index 0 keeps its
    // other pad.
    launcher_binds_delete_psx_gamepad(m, 3);
    EXPECT_EQ(m->settings.source[2], 1);
    EXPECT_EQ(m->settings.source[4], 1);
    EXPECT_STREQ(m->settings.pad_guid[4], "");
    EXPECT_EQ(m->settings.source[0], 2);
    EXPECT_EQ(lkv_psx_pad_binds_known_count(at("input.ini").c_str()), 0);
}

TEST_F(PsxStore, prepare_saves_every_used_pad_and_apply_takes_it_back) {
    LauncherModel* m = model("PLAYSTATION", at("keybinds.ini"));
    launcher_model_set_source(m, 0, 2, 0, nullptr, "");
    launcher_model_set_source(m, 1, 2, 0, nullptr, "");
    // Out of range on purpose: it is saved as 100 below.
    m->settings.deadzone[0] = 140;
    m->settings.deadzone[1] = 25;
    const LauncherGamepadInfo pads[2] = {pad(1, "Left Pad", "guid-a"), pad(2, "Right\nPad", "guid-b")};
    // Hands the two free pads to the players in order, then saves a name and a deadzone for each.
    // The line break in the second name is stored as a space.
    launcher_binds_prepare_psx_launch(m, pads, 2);
    EXPECT_STREQ(m->settings.pad_guid[0], "guid-a");
    EXPECT_STREQ(m->settings.pad_guid[1], "guid-b");
    const std::string file = read_file(at("input.ini"));
    EXPECT_TRUE(has(file, "[gamepads]\nguid-a = Left Pad\nguid-b = Right Pad\n")) << file;
    EXPECT_TRUE(has(file, "[mapping.guid-a]\ndeadzone  = 100\n"));
    EXPECT_TRUE(has(file, "[mapping.guid-b]\ndeadzone  = 25\n"));
    m->settings.deadzone[1] = 50;
    // Here the player counts from 0, unlike the delete call. The stored 25 replaces the 50 just
    // set.
    launcher_binds_apply_psx_pad_profile(m, 1);
    EXPECT_EQ(m->settings.deadzone[1], 25);
    EXPECT_STREQ(m->bind_pad_labels[1][6], "a");
}

// ---------------------------------------------------------------- SNES

using SnesStore = Store;

TEST_F(SnesStore, default_labels_lists_and_captures) {
    LauncherModel* m = model("SUPER NINTENDO", "");
    ASSERT_STREQ(m->profile->id, "snes");
    const char* want[12] = {"D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right", "B",     "A",
                            "Y",        "X",          "L1",         "R1",          "Start", "Back"};
    for (int row = 0; row < 12; ++row) EXPECT_STREQ(m->bind_pad_labels[0][row], want[row]) << row;
    // An entry left out at the end keeps its default, while an empty one in the middle stays
    // empty. "Y, X # A, B" ends at the "#", so the third entry is the default DpadLeft. Of
    // thirteen entries the last is dropped, leaving "l" in place 11.
    struct Case {
        const char* value;
        const char* want[3];
        const char* last;
    } cases[] = {{"A, B, X", {"A", "B", "X"}, "Rb"},
                 {"DpadUp,,DpadLeft", {"DpadUp", "", "DpadLeft"}, "Rb"},
                 {"Y, X # A, B", {"Y", "X", "DpadLeft"}, "Rb"},
                 {"a,b,c,d,e,f,g,h,i,j,k,l,m", {"a", "b", "c"}, "l"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The second Controls line must be ignored: the first one in the section counts.
        write_file(config_path, std::string("[GamepadMap]\nControls = ") + c.value + "\nControls = Q\n");
        char order[12][48];
        snes_gamepad_read_config_order(0, order);
        for (int k = 0; k < 3; ++k) EXPECT_STREQ(order[k], c.want[k]);
        EXPECT_STREQ(order[11], c.last);
    }
    write_file(config_path, "# mine\n[GamepadMap]\nControlsP2 = A\n");
    launcher_binds_set_pad_button(m, 1, 8, 2, 4, -1);  // left trigger pulled up: nothing
    EXPECT_EQ(read_file(config_path), "# mine\n[GamepadMap]\nControlsP2 = A\n");
    // Player 1 here is label index 0. Rows and the file use different orders: row 8 is the left
    // shoulder on the page but the eleventh entry of the Controls list, where L2 appears below.
    launcher_binds_set_pad_button(m, 1, 8, 2, 4, 1);
    EXPECT_STREQ(m->bind_pad_labels[0][8], "L2");
    // The short ControlsP2 list is filled up with defaults when it is saved, and its line is
    // replaced in place. The Controls line for player 1 was added after it by the edit before.
    launcher_binds_set_pad_button(m, 2, 0, 1, SDL_CONTROLLER_BUTTON_Y, 0);
    EXPECT_EQ(read_file(config_path),
              "# mine\n[GamepadMap]\nControlsP2 = Y, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n"
              "Controls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, L2, Rb\n");
}

TEST_F(SnesStore, profiles_save_rename_delete_apply_and_hydrate) {
    LauncherModel* m = model("SUPER NINTENDO", "");
    const LauncherGamepadInfo pads[2] = {pad(5, "First", "g-first"), pad(6, "Second", "g-second")};
    launcher_model_set_source(m, 0, 2, 0, nullptr, "");
    launcher_model_set_source(m, 1, 2, 0, nullptr, "");
    // Just one pad is offered, and unlike the PlayStation sync this call does not share it between
    // two players.
    launcher_binds_hydrate_snes_pad_names(m, pads, 1);
    EXPECT_STREQ(m->settings.pad_guid[0], "g-first");
    EXPECT_STREQ(m->settings.pad_guid[1], "");  // one pad: player 2 waits
    launcher_binds_hydrate_snes_pad_names(m, pads, 2);
    EXPECT_STREQ(m->settings.pad_guid[1], "g-second");
    EXPECT_EQ(m->settings.deadzone[1], 10);  // no saved profile: Apply gives 10
    EXPECT_EQ(launcher_binds_snes_profile_exists(m, 1), 0);
    m->settings.deadzone[0] = 33;
    // The SNES profile calls count players from 1, so this saves the deadzone 33 set for index 0.
    launcher_binds_save_snes_gamepad(m, 1);
    EXPECT_EQ(launcher_binds_snes_profile_exists(m, 1), 1);
    launcher_binds_rename_snes_gamepad(m, 1, "Desk\nPad");
    EXPECT_STREQ(m->pad_name[0], "Desk Pad");
    char v[64];
    ASSERT_EQ(snes_profile_get("g-first", "Deadzone", v, sizeof v), 1);
    EXPECT_STREQ(v, "33");
    // Clears the value in memory, so the 33 after Apply can come from the saved profile alone.
    m->settings.deadzone[0] = 0;
    launcher_binds_apply_snes_pad_profile(m, 1);
    EXPECT_EQ(m->settings.deadzone[0], 33);
    // Deleting keeps the section and empties its values, and a profile in that state no longer
    // counts as existing.
    launcher_binds_delete_snes_gamepad(m, 1);
    EXPECT_EQ(launcher_binds_snes_profile_exists(m, 1), 0);
    const std::string file = read_file(config_path);
    EXPECT_TRUE(has(file, "[Controller.g-first]\nControls = \nDeadzone = \nName = \nNameCustom = 0\n")) << file;
    binds_fail_reads_of(config_path.c_str());
    // Saving a profile and editing the button list both go through config.ini, so both have to
    // stop when it cannot be read.
    launcher_binds_save_snes_gamepad(m, 1);
    launcher_binds_set_pad_button(m, 1, 0, 1, SDL_CONTROLLER_BUTTON_A, 0);
    EXPECT_EQ(read_file(config_path), file);
}

// ---------------------------------------------------------------- N64

using N64Store = Store;

TEST_F(N64Store, edits_write_the_runner_format) {
    lkv_n64_binds_init(nullptr);
    EXPECT_FALSE(binds_file_exists("input.cfg"));  // opening writes nothing
    // The arguments after the path are device, input, slot, kind and code. Device 0 is the
    // keyboard and 1 the pad; kind 0 empties the slot.
    lkv_n64_binds_set(nullptr, 0, 0, 0, 0, 0);      // both keyboard slots of A empty: no line
    lkv_n64_binds_set(nullptr, 0, 2, 0, 0, 0);      // Z keeps only its slot-1 line
    lkv_n64_binds_set(nullptr, 1, 9, 1, 5, 3);
    lkv_n64_binds_set(nullptr, 1, 8, 0, 9, 3);      // a kind the format has no name for
    EXPECT_GOLDEN(read_file(at("input.cfg")), "n64_input.cfg");
    char label[32];
    int kind, code;
    lkv_n64_binds_get(nullptr, 0, 0, 0, &kind, &code);
    lkv_n64_binds_label(kind, code, label, sizeof label);
    EXPECT_STREQ(label, "\xE2\x80\x94");
    // An emptied slot leaves no line in the file, so a reload cannot tell it from one never set
    // and uses the default.
    lkv_n64_binds_init(nullptr);  // the next load gives A and Z's slot 0 their defaults
    lkv_n64_binds_get(nullptr, 0, 0, 0, &kind, &code);
    // Kind and code are packed into one number: 1027 is kind 1, a key, with scancode 27. In the
    // same way 1225 is left Shift and 1044 is Space.
    EXPECT_EQ(kind * 1000 + code, 1027);
    lkv_n64_binds_get(nullptr, 0, 2, 0, &kind, &code);
    EXPECT_EQ(kind * 1000 + code, 1225);
    lkv_n64_binds_get(nullptr, 0, 2, 1, &kind, &code);
    EXPECT_EQ(kind * 1000 + code, 1044);
}

TEST_F(N64Store, reader_rules) {
    // Kind 1 with code 27 is the default for A, so the cases expecting it are lines the reader
    // must skip. "none" is different: it really empties the slot, giving kind 0 and code -1. A
    // slot 0 line also clears slot 1, so button 3 survives just when its line comes second.
    struct Case {
        const char* line;
        int device, input, slot, kind, code;
    } cases[] = {
        {"pad.Z.1=button:3\npad.Z.0=button:2\n", 1, 2, 1, 0, -1},  // slot 1 before slot 0 is lost
        {"pad.Z.0=button:2\npad.Z.1=button:3\n", 1, 2, 1, 2, 3},
        {"kb.a.0=key:4\n", 0, 0, 0, 1, 27},                        // names are case-sensitive
        {" kb.A.0=key:4\n", 0, 0, 0, 1, 27},                       // leading blanks
        {"kb.A.2=key:4\n", 0, 0, 0, 1, 27},
        {"kb.A.0=key:\n", 0, 0, 0, 1, 27},
        {"kb.A.0=bogus:4\n", 0, 0, 0, 1, 27},
        {"joy.A.0=key:4\n", 0, 0, 0, 1, 27},
        {"kb.A.0=none\n", 0, 0, 0, 0, -1},
        {"kb.A.0=joyaxis-:3\r\n", 0, 0, 0, 7, 3},
        {"kb.C_UP.0=axis+:2\n", 0, 10, 0, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        write_file(at("input.cfg"), c.line);
        lkv_n64_binds_init(nullptr);
        int kind, code;
        lkv_n64_binds_get(nullptr, c.device, c.input, c.slot, &kind, &code);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(code, c.code);
    }
    // Codes without a name fall back to a general text. Key 600 lies beyond SDL's scancodes and
    // shows its number, pad button 20 becomes "Button", and kind 9, which the format does not
    // know, gives a dash.
    struct Label {
        int kind, code;
        const char* want;
    } labels[] = {{1, 4, "A"},          {1, 600, "Key 600"},  {2, 9, "LB"},       {2, 20, "Button"},
                  {3, 1, "L-Stick Down"}, {4, 3, "R-Stick Up"}, {4, 9, "Axis-"},     {5, 2, "Btn 2"},
                  {6, 1, "Axis 1+"},    {7, 0, "Axis 0-"},    {9, 0, "\xE2\x80\x94"}};
    for (const Label& l : labels) {
        char out[32];
        lkv_n64_binds_label(l.kind, l.code, out, sizeof out);
        EXPECT_STREQ(out, l.want);
    }
}

TEST_F(N64Store, players_share_keyboard_labels_and_an_unreadable_file_stays) {
    LauncherModel* m = model("NINTENDO 64", at("input.cfg"));
    ASSERT_STREQ(m->profile->id, "n64");
    launcher_model_set_source(m, 1, 2, 1, "Pad", "n64-guid");
    // Player 2 is index 1 in the labels. The edit goes into two files: input.cfg gets the pad
    // line, and input.ini gets a mapping section for this guid. Player 1's label for the same row
    // stays "a".
    launcher_binds_set_pad_button(m, 2, 0, 1, SDL_CONTROLLER_BUTTON_X, 0);
    EXPECT_STREQ(m->bind_pad_labels[1][0], "x");
    EXPECT_STREQ(m->bind_pad_labels[0][0], "a");
    EXPECT_STREQ(m->bind_key_labels[0][0], m->bind_key_labels[1][0]);
    EXPECT_TRUE(has(read_file(at("input.cfg")), "pad.A.0=button:2\n"));
    EXPECT_TRUE(has(read_file(at("input.ini")), "[mapping.n64-guid]\n"));
    const std::string before = read_file(at("input.cfg"));
    binds_fail_reads_of(at("input.cfg").c_str());
    lkv_n64_binds_set(at("input.cfg").c_str(), 0, 1, 0, 1, 5);
    EXPECT_EQ(read_file(at("input.cfg")), before);
}

// ---------------------------------------------------------------- NES and Genesis

using NesGenesisStore = Store;

TEST_F(NesGenesisStore, nes_template_camera_keys_and_zapper) {
    lkv_nes_binds_init("keybinds.ini");
    EXPECT_GOLDEN(read_file(at("keybinds.ini")), "nes_keybinds.ini");
    write_file(at("keybinds.ini"), "[player1]\na = K\n[Player2]\na = J\n");
    lkv_nes_binds_init("keybinds.ini");
    EXPECT_EQ(lkv_nes_binds_get("keybinds.ini", 0, 4), SDL_SCANCODE_K);
    EXPECT_EQ(lkv_nes_binds_get("keybinds.ini", 1, 4), SDL_SCANCODE_K);  // "Player2" is not a player section
    const std::string out = read_file(at("keybinds.ini"));
    // The file had no [camera] section, so init adds one after the text already there and leaves
    // those lines unchanged.
    EXPECT_EQ(out.rfind("[player1]\na = K\n[Player2]\na = J\n\n[camera]\nlook_up = Keypad 8\nlook_down = Keypad 2\n", 0), 0u)
        << out;
    lkv_nes_binds_set("keybinds.ini", 0, 5, 513);  // a mouse button has no key name
    EXPECT_TRUE(has(read_file(at("keybinds.ini")), "b = None\n"));
    // "1", "true" and "yes" switch an option on in any case; other words, even "on", count as off.
    struct Zap {
        const char* value;
        int on;
    } zaps[] = {{"TRUE", 1}, {"1", 1}, {"Yes", 1}, {"on", 0}, {"enabled", 0}};
    for (const Zap& z : zaps) {
        write_file(at("keybinds.ini"), std::string("[zapper]\nmouse = ") + z.value + "\ncrosshair = " + z.value + "\n");
        lkv_nes_binds_init("keybinds.ini");
        // Neither value is a valid answer, so a getter that fails to fill one of them is noticed.
        int mouse = -1, cross = -1;
        lkv_nes_zapper_get("keybinds.ini", &mouse, &cross);
        EXPECT_EQ(mouse, z.on) << z.value;
        EXPECT_EQ(cross, z.on) << z.value;
    }
    const std::string before = read_file(at("keybinds.ini"));
    binds_fail_reads_of("keybinds.ini");
    lkv_nes_binds_set("keybinds.ini", 0, 0, SDL_SCANCODE_I);
    lkv_nes_binds_init("keybinds.ini");  // nor are camera keys added to it
    EXPECT_EQ(read_file(at("keybinds.ini")), before);
}

TEST_F(NesGenesisStore, genesis_sections_values_and_foreign_lines) {
    const std::string path = at("settings.ini");
    // At 2007 characters the line is longer than many fixed line buffers, and it has to come back
    // in one piece.
    const std::string long_line = "note = " + std::string(2000, 'x');
    // The pad lines cover one format each. An axis without a sign counts as positive, an
    // unreadable button number becomes 0, and an unknown word unbinds. The rows not listed here
    // keep their defaults, as row 9 shows with button 9.
    write_file(path, "# my settings\n[video]\nscale = 2\n" + long_line + "\n[input.p1]\nkey.Up = 26\n" +
                         "pad.A = axis:5:-\npad.B = axis:5\npad.C = button:zz\npad.X = mystery\n");
    lkv_genesis_binds_init(path.c_str());
    struct Pad {
        int button, kind, code, sign;
    } pads[] = {{4, 2, 5, -1}, {5, 2, 5, 1}, {6, 1, 0, 0}, {8, 0, 0, 0}, {9, 1, 9, 0}};
    for (const Pad& p : pads) {
        int kind, code, sign;
        lkv_genesis_binds_get_pad(path.c_str(), 0, p.button, &kind, &code, &sign);
        // Packs the three results into one comparison: kind 2, axis 5 and sign -1 give 20049, and
        // sign 1 gives 20051.
        EXPECT_EQ(kind * 10000 + code * 10 + sign, p.kind * 10000 + p.code * 10 + p.sign) << p.button;
    }
    EXPECT_EQ(lkv_genesis_binds_get_key(path.c_str(), 0, 0), 26);
    // Index 1 is the second player, so this edit writes [input.p2], which the file did not have.
    lkv_genesis_binds_set_key(path.c_str(), 1, 0, SDL_SCANCODE_T);
    const std::string after_p2 = read_file(path);
    EXPECT_GOLDEN(after_p2, "genesis_settings.ini");
    EXPECT_TRUE(has(after_p2, "\n" + long_line + "\n"));
    lkv_genesis_binds_set_key(path.c_str(), 0, 1, SDL_SCANCODE_G);
    const std::string after_p1 = read_file(path);
    // Compares the text from [input.p2] to the end: an edit for player 1 may not disturb the other
    // player's section. substr() throws if the header was not found.
    EXPECT_EQ(after_p1.substr(after_p1.find("[input.p2]")), after_p2.substr(after_p2.find("[input.p2]")));
    EXPECT_TRUE(has(after_p1, "[input.p1]\nkey.Up = 26\npad.A = axis:5:-\n"));
    EXPECT_TRUE(has(after_p1, "key.Down = 10\n"));
    char label[32];
    // SDL's axis 5 is the right trigger, and the sign is added to its name.
    genesis_pad_label(2, 5, -1, label);
    EXPECT_STREQ(label, "righttrigger-");
    binds_fail_reads_of(path.c_str());
    lkv_genesis_binds_set_key(path.c_str(), 0, 1, SDL_SCANCODE_H);
    EXPECT_EQ(read_file(path), after_p1);
}

}  // namespace
