// The INI upsert, the key-line test and the hotkeys written through them.
#include "fixture.h"

#include "launcher/bindings/hotkeys.h"
#include "launcher/launcher_rom.h"

namespace {

using lkbinds::read_file;
using lkbinds::write_file;

// Checks that writing one key changes one line of an INI file and leaves the others as they were,
// then checks the hotkey functions that rely on this. The INI tests call the writer directly on
// config.ini and compare the whole file. The hotkey tests go through a model: load first, then
// set, then compare both the label and the file. Hotkeys are addressed by index, where 0 is
// Fullscreen, 1 Reset, 2 Pause, 4 Turbo and 14 Rewind.
class IniUpsert : public lkbinds::TempDir {
protected:
    std::string ini() const { return dir + "/config.ini"; }
};

TEST_F(IniUpsert, cases_of_the_section_and_key_search) {
    // Each case is one write into [KeyMap]. With "#Pause=P" above "Pause=Q", writing R changes the
    // second line, because a commented line is taken over just when no active one exists. A
    // replaced line is written anew as "Key = value" with the caller's spelling, so "rewind=F8"
    // becomes "Rewind = F9".
    struct Case {
        const char* name;
        const char* before;  // null: no file
        const char* key;
        const char* value;
        const char* after;
    } cases[] = {
        {"no file", nullptr, "Rewind", "F9", "[KeyMap]\nRewind = F9\n"},
        {"empty file", "", "Rewind", "F9", "[KeyMap]\nRewind = F9\n"},
        {"key replaced, case ignored", "[keymap]\nrewind=F8\nPause = P\n", "Rewind", "F9",
         "[keymap]\nRewind = F9\nPause = P\n"},
        {"commented key replaced", "[KeyMap]\n# Pause = P\nTurbo = Tab\n", "Pause", "Shift+P",
         "[KeyMap]\nPause = Shift+P\nTurbo = Tab\n"},
        {"active key preferred over a commented one", "[KeyMap]\n#Pause=P\nPause=Q\n", "Pause", "R",
         "[KeyMap]\n#Pause=P\nPause = R\n"},
        {"inserted before the blank lines ending the section", "[KeyMap]\nTurbo = Tab\n\n\n[Video]\nx=1\n", "Reset",
         "Ctrl+R", "[KeyMap]\nTurbo = Tab\nReset = Ctrl+R\n\n\n[Video]\nx=1\n"},
        {"empty section: right after the header", "[KeyMap]\n\n[Video]\n", "Reset", "R",
         "[KeyMap]\nReset = R\n\n[Video]\n"},
        {"section appended after an empty line", "[Video]\nx=1", "Reset", "R", "[Video]\nx=1\n\n[KeyMap]\nReset = R\n"},
        {"lines before the first header are never keys", "Reset=Q\n[KeyMap]\n", "Reset", "R",
         "Reset=Q\n[KeyMap]\nReset = R\n"},
        {"a second section of the same name is untouched", "[KeyMap]\nTurbo=Tab\n[Other]\n[KeyMap]\nReset=Q\n", "Reset",
         "R", "[KeyMap]\nTurbo=Tab\nReset = R\n[Other]\n[KeyMap]\nReset=Q\n"},
        {"CR LF in, LF out", "[KeyMap]\r\nTurbo = Tab\r\n", "Turbo", "T", "[KeyMap]\nTurbo = T\n"},
        {"null value", "[KeyMap]\nTurbo = Tab\n", "Turbo", nullptr, "[KeyMap]\nTurbo = \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file of the previous case has to go, or the case without a file would find one.
        std::remove(ini().c_str());
        if (c.before) write_file(ini(), c.before);
        EXPECT_EQ(launcher_ini_kv_write(ini().c_str(), "KeyMap", c.key, c.value), 1);
        EXPECT_EQ(read_file(ini()), c.after);
    }
}

TEST_F(IniUpsert, unreadable_files_and_line_breaks_write_nothing) {
    write_file(ini(), "[KeyMap]\nTurbo = Tab\n");
    // A line break in the value or the key would split the entry into two lines, so the call
    // returns 0 and the file keeps its bytes.
    EXPECT_EQ(launcher_ini_kv_write(ini().c_str(), "KeyMap", "Turbo", "a\r\nb"), 0);
    EXPECT_EQ(launcher_ini_kv_write(ini().c_str(), "KeyMap", "Tur\nbo", "T"), 0);
    EXPECT_EQ(read_file(ini()), "[KeyMap]\nTurbo = Tab\n");
    // A folder where the file should be cannot be read: it stays a folder.
    const std::string folder = dir + "/keys.ini";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    EXPECT_EQ(launcher_ini_kv_write(folder.c_str(), "KeyMap", "Turbo", "T"), 0);
    ::rmdir(folder.c_str());
}

TEST(LineIsKey, table) {
    // The name must match in full, whatever its case, and be followed by "=": "PauseDimmed" and
    // "Pau" both fail for "Pause". The flag decides whether a leading "#" is skipped.
    const struct {
        const char* line;
        const char* key;
        bool comments;
        bool want;
    } cases[] = {
        {"Pause = P", "pause", false, true},   {"  Pause=P", "Pause", false, true},
        {"Pause P", "Pause", false, false},    {"PauseDimmed = P", "Pause", false, false},
        {"# Pause = P", "Pause", false, false}, {"# Pause = P", "Pause", true, true},
        {"#Pause=P", "Pause", true, true},     {"Pau", "Pause", false, false},
    };
    for (const auto& c : cases) EXPECT_EQ(line_is_key_ex(c.line, c.key, c.comments), c.want) << c.line;
}

class Hotkeys : public lkbinds::TempDir {};

TEST_F(Hotkeys, labels_load_from_defaults_and_the_keymap_section) {
    LauncherModel* m = gb_model("SUPER NINTENDO");
    const std::string cfg = dir + "/config.ini";
    launcher_binds_load(m, cfg.c_str(), nullptr);
    EXPECT_STREQ(m->hotkey_labels[0], "Alt+Return");
    EXPECT_STREQ(m->hotkey_labels[5], "");
    // Two Turbo lines are decoys, one before any header and one in [Video]. The value that counts
    // ends at the "#", giving "Tab", and the commented Reset line leaves the default Ctrl+R.
    write_file(cfg, "Turbo = Q\n[Video]\nTurbo = W\n[keymap]\n  Turbo = Tab # fast\nrewind=F9\n# Reset = X\n");
    launcher_binds_load(m, cfg.c_str(), nullptr);
    EXPECT_STREQ(m->hotkey_labels[4], "Tab");
    EXPECT_STREQ(m->hotkey_labels[14], "F9");
    EXPECT_STREQ(m->hotkey_labels[1], "Ctrl+R");
}

TEST_F(Hotkeys, setting_writes_the_keymap_line_and_the_label) {
    LauncherModel* m = gb_model("SUPER NINTENDO");
    const std::string cfg = dir + "/config.ini";
    launcher_binds_load(m, cfg.c_str(), nullptr);
    launcher_binds_set_hotkey(m, 14, SDLK_F9, 0);
    EXPECT_EQ(read_file(cfg), "[KeyMap]\nRewind = F9\n");
    EXPECT_STREQ(m->hotkey_labels[14], "F9");
    launcher_binds_set_hotkey(m, 1, SDLK_r, KMOD_LCTRL);
    EXPECT_STREQ(m->hotkey_labels[1], "Ctrl+R");
    // Left and right modifiers give the same name, so right Alt with left Shift becomes
    // "Alt+Shift".
    launcher_binds_set_hotkey(m, 0, SDLK_RETURN, KMOD_RALT | KMOD_LSHIFT);
    EXPECT_STREQ(m->hotkey_labels[0], "Alt+Shift+Return");
    // Key code 0 unbinds: the label reads "(unbound)" while the file gets an empty value.
    launcher_binds_set_hotkey(m, 2, 0, 0);
    EXPECT_STREQ(m->hotkey_labels[2], "(unbound)");
    EXPECT_EQ(read_file(cfg), "[KeyMap]\nRewind = F9\nReset = Ctrl+R\nFullscreen = Alt+Shift+Return\nPause = \n");
    launcher_binds_set_hotkey(m, 16, SDLK_a, 0);  // out of range: nothing
    EXPECT_EQ(read_file(cfg), "[KeyMap]\nRewind = F9\nReset = Ctrl+R\nFullscreen = Alt+Shift+Return\nPause = \n");
}

TEST_F(Hotkeys, a_game_boy_hotkey_capture_writes_nothing) {
    write_file(prefs, "window.scale=2\n");
    LauncherModel* m = gb_model();
    launcher_binds_load(m, prefs.c_str(), prefs.c_str());
    // No hotkey is visible for this system, so the set call below must leave both the file and the
    // default label F8 alone.
    EXPECT_EQ(launcher_hotkey_visible_mask(m), 0);
    launcher_binds_set_hotkey(m, 14, SDLK_F9, 0);
    EXPECT_EQ(read_file(prefs), "window.scale=2\n");
    EXPECT_STREQ(m->hotkey_labels[14], "F8");
}

}  // namespace
