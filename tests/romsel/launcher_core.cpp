// The launcher's shared files: runtime_prefs.ini keys, rom.cfg, the patch
// choice, and the digests handed to the launcher.
#include "romsel_fixture.h"

#include "launcher/launcher_rom.h"

namespace {

using namespace romsel;

class LauncherCore : public RomSelect {
protected:
    std::string prefs() const { return state + "runtime_prefs.ini"; }
    void TearDown() override {
        unsetenv("KESTRUN_LAUNCHER");
        RomSelect::TearDown();
    }
};

TEST_F(LauncherCore, integer_keys_read_the_first_matching_line) {
    write_text(prefs(),
               "# comment\r\n"
               "window.scale2=9\n"
               "  window.scale \t= 4\r\n"
               "window.scale=5\n"
               "audio.volume_percent=abc\n"
               "video.fullscreen=-1");
    struct Case {
        const char* key;
        int fallback;
        int value;
    } cases[] = {
        {"window.scale", 3, 4},          // blanks before the key and the '='; first line wins
        {"window.scale2", 3, 9},
        {"window", 3, 3},                // a prefix of a key is not the key
        {"audio.volume_percent", 7, 0},  // plain integer conversion
        {"video.fullscreen", 0, -1},     // last line without a line end
        {"launcher.skip", 12, 12},
    };
    for (const Case& c : cases) EXPECT_EQ(seam_read_int(prefs().c_str(), c.key, c.fallback), c.value) << c.key;
    EXPECT_EQ(seam_read_int((state + "absent.ini").c_str(), "window.scale", 2), 2);
}

TEST_F(LauncherCore, upsert_replaces_the_first_line_keeps_the_rest_and_appends_new_keys) {
    write_text(prefs(), "a=1\r\n# keep me\nb = 2\nb=3\nc=x");
    ASSERT_TRUE(seam_upsert(prefs().c_str(), "b", "20"));
    ASSERT_TRUE(seam_upsert(prefs().c_str(), "d", "new"));
    EXPECT_EQ(read_text(prefs()), "a=1\n# keep me\nb=20\nb=3\nc=x\nd=new\n");
    EXPECT_FALSE(seam_upsert(prefs().c_str(), "e", "two\nlines"));
    EXPECT_EQ(read_text(prefs()), "a=1\n# keep me\nb=20\nb=3\nc=x\nd=new\n");
    EXPECT_EQ(list_dir(state), std::vector<std::string>{"runtime_prefs.ini"});

    const std::string fresh = state + "fresh.ini";
    ASSERT_TRUE(seam_upsert(fresh.c_str(), "window.scale", "3"));
    EXPECT_EQ(read_text(fresh), "window.scale=3\n");
    EXPECT_FALSE(seam_upsert((state + "no/such/folder.ini").c_str(), "k", "v"));
}

TEST_F(LauncherCore, patch_choice_is_on_only_with_a_file_and_reads_back_from_the_last_line) {
    struct Case {
        int enabled;
        const char* file;
        int stored;
    } cases[] = {{1, "/roms/fix.ips", 1}, {1, "", 0}, {1, nullptr, 0}, {0, "/roms/fix.ips", 0}};
    for (const Case& c : cases) {
        ASSERT_TRUE(launcher_save_patch_choice(prefs().c_str(), c.enabled, c.file));
        EXPECT_EQ(seam_read_int(prefs().c_str(), "rom.patch_enabled", -5), c.stored);
        char file[512];
        EXPECT_TRUE(launcher_pref_last_text(prefs().c_str(), "rom.patch_file", file, sizeof file));
        EXPECT_STREQ(file, c.file ? c.file : "");
    }
    write_text(prefs(), "rom.patch_file=/first.bps\nrom.patch_file=" + std::string(600, 'p') + "\n");
    char file[512];
    ASSERT_TRUE(launcher_pref_last_text(prefs().c_str(), "rom.patch_file", file, sizeof file));
    EXPECT_EQ(std::string(file), std::string(511, 'p'));
}

TEST_F(LauncherCore, window_shows_unless_skipped_or_when_the_variable_forces_it) {
    struct Case {
        const char* prefs_text;  // null: no file
        const char* env;         // null: unset
        int wanted;
    } cases[] = {
        {nullptr, nullptr, 1}, {"launcher.skip=0\n", nullptr, 1}, {"launcher.skip=1\n", nullptr, 0},
        {"launcher.skip=1\n", "1", 1}, {"launcher.skip=1\n", "10", 1}, {"launcher.skip=1\n", "0", 0},
        {"launcher.skip=1\n", " 1", 0},
    };
    for (const Case& c : cases) {
        unlink(prefs().c_str());
        if (c.prefs_text) write_text(prefs(), c.prefs_text);
        if (c.env)
            setenv("KESTRUN_LAUNCHER", c.env, 1);
        else
            unsetenv("KESTRUN_LAUNCHER");
        EXPECT_EQ(launcher_window_wanted(prefs().c_str()), c.wanted)
            << (c.prefs_text ? c.prefs_text : "(none)") << " env " << (c.env ? c.env : "(unset)");
    }
}

TEST_F(LauncherCore, digests_go_to_the_launcher_identity_first_as_bytes) {
    uint8_t digests[LAUNCHER_MAX_GAME_DIGESTS][32];
    EXPECT_EQ(launcher_game_digests(digests), 0);  // no expected digest: no identity

    start_with_expected();
    const std::string accepted = sha_hex(near);
    launcher_add_accepted_sha256(accepted.c_str());
    launcher_add_accepted_sha256(std::string(64, 'z').c_str());  // kept by the list, not a digest
    ASSERT_EQ(launcher_game_digests(digests), 2);
    char hex[65];
    gb_sha256_to_hex(digests[0], hex);
    EXPECT_EQ(std::string(hex), sha_hex(stock));
    gb_sha256_to_hex(digests[1], hex);
    EXPECT_EQ(std::string(hex), accepted);

    // With the enhancement patch at hand any near image will do.
    launcher_set_patch_file("vellora.bps");
    install_patch();
    EXPECT_EQ(launcher_game_digests(digests), 0);
}

TEST_F(LauncherCore, picked_game_file_is_written_to_rom_cfg_and_read_back_by_the_game) {
    start_with_expected();
    const std::string rom = elsewhere + "picked.gbc";
    write_file(rom, stock);
    ASSERT_TRUE(launcher_remember_rom(rom.c_str()));
    EXPECT_EQ(read_text(state + "rom.cfg"), rom + "\n");
    const char* path = choose();
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::string(path), rom);
    EXPECT_EQ(file_dialogs(), 0);
}

}  // namespace
