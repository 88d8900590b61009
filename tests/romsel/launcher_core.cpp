// The launcher's shared files: runtime_prefs.ini keys, rom.cfg, the patch
// choice, and the digests handed to the launcher.
#include "romsel_fixture.h"

#include <signal.h>
#include <sys/wait.h>

#include "host/host_files.h"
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

TEST_F(LauncherCore, integer_keys_read_the_last_matching_line) {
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
        {"window.scale", 3, 5},          // blanks before the key and the '='; the last line wins
        {"window.scale2", 3, 9},
        {"window", 3, 3},                // a prefix of a key is not the key
        {"audio.volume_percent", 7, 0},  // plain integer conversion
        {"video.fullscreen", 0, -1},     // last line without a line end
        {"launcher.skip", 12, 12},
    };
    for (const Case& c : cases) EXPECT_EQ(seam_read_int(prefs().c_str(), c.key, c.fallback), c.value) << c.key;
    EXPECT_EQ(seam_read_int((state + "absent.ini").c_str(), "window.scale", 2), 2);
}

TEST_F(LauncherCore, upsert_replaces_the_first_line_drops_duplicates_keeps_the_rest_and_appends_new_keys) {
    write_text(prefs(), "a=1\r\n# keep me\nb = 2\nb=3\nc=x");
    ASSERT_TRUE(seam_upsert(prefs().c_str(), "b", "20"));
    ASSERT_TRUE(seam_upsert(prefs().c_str(), "d", "new"));
    EXPECT_EQ(read_text(prefs()), "a=1\n# keep me\nb=20\nc=x\nd=new\n");
    EXPECT_FALSE(seam_upsert(prefs().c_str(), "e", "two\nlines"));
    EXPECT_EQ(read_text(prefs()), "a=1\n# keep me\nb=20\nc=x\nd=new\n");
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

// The process dies after the new rom.cfg is written but before it replaces
// the old one: the old choice is still there and still plays.
TEST_F(LauncherCore, a_kill_while_rom_cfg_is_rewritten_keeps_the_old_choice) {
    start_with_expected();
    const std::string rom = elsewhere + "kept.gbc";
    write_file(rom, stock);
    ASSERT_TRUE(launcher_remember_rom(rom.c_str()));
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        g_host_write_before_rename = [](const char*) { raise(SIGKILL); };
        launcher_remember_rom((elsewhere + "other.gbc").c_str());
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(read_text(state + "rom.cfg"), rom + "\n");
    const char* path = choose();
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::string(path), rom);
}

// What rom.cfg names, or what it is, when it cannot be used: each says so
// before the dialog comes (and is cancelled here).
TEST_F(LauncherCore, unusable_rom_cfg_and_rom_files_say_what_is_wrong) {
    start_with_expected();
    const std::string fifo = elsewhere + "fifo.gbc";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = elsewhere + "big.gbc";
    write_text(big, "");
    ASSERT_EQ(truncate(big.c_str(), 9 << 20), 0);
    const std::string missing = elsewhere + "gone.gbc";
    struct Case {
        const char* name;
        std::string cfg;  // written as rom.cfg; "FIFO" makes rom.cfg itself a FIFO
        std::string line;
    } cases[] = {
        {"missing ROM", missing + "\n", "[vellora] ROM file not found: " + missing + " (from rom.cfg)\n"},
        {"FIFO as the ROM", fifo + "\n", "[Launcher] Cannot use " + fifo + " as a ROM: not a regular file\n"},
        {"ROM over 8 MiB", big + "\n", "[Launcher] Cannot use " + big + " as a ROM: larger than 8 MiB\n"},
        {"folder as the ROM", elsewhere + "\n", "[Launcher] Cannot use " + elsewhere + " as a ROM: not a regular file\n"},
        {"over-long line", std::string(600, 'x') + "\n",
         "[Launcher] Ignoring " + state + "rom.cfg: its path is longer than 511 characters\n"},
        {"FIFO as rom.cfg", "FIFO", "[Launcher] Ignoring " + state + "rom.cfg: not a regular file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        launcher_reset();
        start_with_expected();
        script = Script();
        unlink((state + "rom.cfg").c_str());
        if (c.cfg == "FIFO") ASSERT_EQ(mkfifo((state + "rom.cfg").c_str(), 0600), 0);
        else write_text(state + "rom.cfg", c.cfg);
        Output o;
        EXPECT_EQ(choose(&o), nullptr);
        EXPECT_NE(o.err.find(c.line), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find("SHA-256"), std::string::npos) << "not reported as a wrong ROM: " << o.err;
        EXPECT_EQ(file_dialogs(), 1);
    }
    unlink((state + "rom.cfg").c_str());
    unlink(fifo.c_str());
}

}  // namespace
